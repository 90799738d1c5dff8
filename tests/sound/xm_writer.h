#pragma once
// Small test songs for the sound kit's tests and benchmarks, written with the song
// generator's own XM writer.

#include <string>

#include "xm.h"

// A song of `patterns` patterns of `rows` rows, played in order 0..patterns-1, that
// strikes a note on channel 0 at every row (pitch climbing with the row) on a looped
// square wave; `restart` is the order it loops back to.
xm_module xm_test_song(int patterns, int rows, int restart = 0, int speed = 6, int bpm = 125);

// Writes `song` as an XM file at `path`; false when the file cannot be written.
bool xm_write(const std::string& path, const xm_module& song);

// Seconds one row lasts at `speed` and `bpm`.
inline double xm_row_seconds(int speed, int bpm) {
    return speed * 2.5 / bpm;
}
