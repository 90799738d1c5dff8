#pragma once
// A small FastTracker 2 XM writer for the tests and benchmarks: one instrument with one
// looped 8-bit sample, any number of patterns, unpacked pattern data.

#include <cstdint>
#include <string>
#include <vector>

struct xm_note {
    uint8_t note = 0; // 1..96, 97 key off, 0 nothing
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

using xm_pattern = std::vector<std::vector<xm_note>>; // [row][channel]

struct xm_song {
    int channels = 2;
    int speed = 6; // ticks per row
    int bpm = 125;
    int restart = 0;
    std::vector<uint8_t> orders;
    std::vector<xm_pattern> patterns;
    std::vector<int8_t> sample; // looped as a whole
};

std::vector<uint8_t> xm_build(const xm_song& song);
bool xm_write(const std::string& path, const xm_song& song);

// A song of `patterns` patterns of `rows` rows, played in order 0..patterns-1, that
// strikes a note on channel 0 at every row (pitch climbing with the row) on a square
// wave; `restart` is the order it loops back to.
xm_song xm_test_song(int patterns, int rows, int restart = 0, int speed = 6, int bpm = 125);

// Seconds one row lasts at `speed` and `bpm`.
inline double xm_row_seconds(int speed, int bpm) {
    return speed * 2.5 / bpm;
}
