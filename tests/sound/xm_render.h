#pragma once
// libxmp's own rendering of a module, frame by frame, as the reference that the sound
// kit's output is compared with.

#include <cstdint>
#include <string>
#include <vector>

struct xm_rendering {
    std::vector<int16_t> samples; // interleaved stereo, 16-bit
    struct row_start {
        int64_t frame; // sample frame index where the row begins
        int position;
        int row;
        int loop_count;
    };
    std::vector<row_start> rows;
};

// Renders `path` at `rate` Hz, stereo 16-bit, with `interpolation`, for at least
// `frames` sample frames (libxmp loops the song by itself).
xm_rendering xm_render(const std::string& path, int rate, int interpolation, int64_t frames);

// Index of the first non-zero value in `samples`, or samples.size() when all are zero.
size_t first_sound(const std::vector<int16_t>& samples);
