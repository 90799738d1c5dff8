#pragma once
// libxmp's own rendering of a module, frame by frame, as the reference that the sound
// kit's output is compared with.

#include <cstdint>
#include <string>
#include <vector>

struct xm_rendering {
    std::vector<uint8_t> bytes; // interleaved samples as the output device receives them
    int frame_bytes = 4;        // bytes per sample frame
    struct row_start {
        int64_t frame; // sample frame index where the row begins
        int position;
        int row;
        int loop_count;
    };
    std::vector<row_start> rows;
};

// Renders `path` at `rate` Hz with libxmp's format `flags` (XMP_FORMAT_*: 0 is stereo
// 16-bit) and `interpolation`, for at least `frames` sample frames; libxmp loops the
// song by itself.
xm_rendering xm_render(const std::string& path, int rate, int flags, int interpolation,
                       int64_t frames);

// The first sample frame in `bytes` that is not silent (all zero), or the frame count.
int64_t first_sound(const std::vector<uint8_t>& bytes, int frame_bytes);
