#pragma once

// Expands the LZW music archive `archive_name` into "temp.xm" in the current directory.
// Returns with "temp.xm" written and both files closed. On a failure it prints its message,
// removes "temp.xm" and ends the program with the failure's exit code (2, 3, 4 or 5) through
// archive_failure_exit; out of memory (3) it prints nothing.
void decode_music_archive(const char* archive_name);

// The exit code of a decoder that found no memory for its table.
constexpr int archive_out_of_memory = 3;

// How a failure of decode_music_archive ends the program: std::exit unless the program puts
// its own clean-up here (it must not return).
extern void (*archive_failure_exit)(int exit_code);
