#pragma once
// Renders a module with libxmp, by default as the show plays it with its default sound
// settings: 44100 Hz, 16-bit stereo, spline interpolation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <xmp.h>

struct rendered_row {
    int position;
    int row;
    size_t frame; // first frame of the row
};

struct render_options {
    int rate = 44100;
    int channels = 2; // 1 or 2
    int interpolation = XMP_INTERP_SPLINE;
};

struct rendered_song {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;   // interleaved by channel
    std::vector<rendered_row> rows; // in play order, up to the song's first loop
    std::string error;              // empty when the module loaded and played
};

// Plays the module in file `path`, or in memory, from its start until the song loops for the
// first time.
rendered_song render_module(const std::string& path, const render_options& options = {});
rendered_song render_module(const std::vector<uint8_t>& module, const render_options& options = {});

// Level of samples [begin, end) in dB relative to full scale (-inf for silence).
double peak_dbfs(const std::vector<int16_t>& s, size_t begin, size_t end);
double rms_dbfs(const std::vector<int16_t>& s, size_t begin, size_t end);

// First frame of `position`/`row`, or SIZE_MAX when the song never gets there.
size_t frame_of(const rendered_song& song, int position, int row);
