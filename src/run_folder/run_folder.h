#pragma once
// Where an installed program finds its files, and the private folder it runs in.

#include <string>

// `relative` (a path from the folder of the installed programs, such as
// "../share/daybreak/music.dat") resolved against the folder this program was started from.
std::string installed_file(const char* relative);

// The folder run folders go in: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
std::string run_folder_base();

// Creates a folder for this run only (mode 0700), `name`-XXXXXX in run_folder_base().
// Returns its path, or "" with errno set.
std::string make_run_folder(const char* name);

// Removes the run folder and whatever is left in it.
void remove_run_folder(const std::string& folder);
