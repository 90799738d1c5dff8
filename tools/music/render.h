#pragma once
// Renders a module with libxmp as the show hears it: 44100 Hz, 16-bit stereo.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct rendered_row {
    int position;
    int row;
    size_t frame; // first stereo frame of the row
};

struct rendered_song {
    std::vector<int16_t> samples;   // interleaved left, right
    std::vector<rendered_row> rows; // in play order, up to the song's first loop
    std::string error;              // empty when the module loaded and played
};

constexpr int render_rate = 44100;

// Plays the module in file `path`, or in memory, from its start until the song loops for the
// first time.
rendered_song render_module(const std::string& path);
rendered_song render_module(const std::vector<uint8_t>& module);

// Level of samples [begin, end) in dB relative to full scale (-inf for silence).
double peak_dbfs(const std::vector<int16_t>& s, size_t begin, size_t end);
double rms_dbfs(const std::vector<int16_t>& s, size_t begin, size_t end);

// First stereo frame of `position`/`row`, or SIZE_MAX when the song never gets there.
size_t frame_of(const rendered_song& song, int position, int row);
