#pragma once
#include <allegro.h>

#include <cstddef>
#include <string>

// Records the running program's own file (run_folder's program_path) before Allegro starts:
// without /proc (a chroot) the data file behind it is found by that name.
void show_data_program(const std::string& path);

// Loads the data file appended to the running executable ("#"); null on failure, and null
// when what it holds does not fit the object table (show/objects.h).
DATAFILE* load_show_data();

// Whether a loaded data file holds exactly the table's objects in index order, each of its
// kind: a bitmap of its width and height at 8 bits, a palette of 256 entries, the grabber's
// information. Reads nothing but `data`.
bool show_data_fits_objects(const DATAFILE* data);

// Whether the appended block (sizes, body and trailer) is framed right and every object in it
// lies within its bounds, so that Allegro's loader can read it without harm.
bool show_block_is_whole(const unsigned char* block, std::size_t size);
