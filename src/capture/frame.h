#pragma once
// One video frame: the 8-bit picture seen through its palette, as the VGA DAC shows it, with
// each pixel enlarged to scale x scale (nearest neighbour) before any conversion.

#include <allegro.h>

#include <cstdint>

#include "show/screen.h"

inline constexpr int frame_bytes = picture_width * picture_height * 3;

// The bytes of one frame at `scale`, in each of the formats below.
constexpr int64_t rgb_bytes(int scale) {
    return int64_t(frame_bytes) * scale * scale;
}
constexpr int64_t bgr0_bytes(int scale) {
    return rgb_bytes(scale) / 3 * 4;
}
constexpr int64_t yuv420_bytes(int scale) {
    return rgb_bytes(scale) / 2;
}

// Packed RGB, three bytes a pixel, rows top to bottom.
void frame_to_rgb(BITMAP* picture, const RGB* palette, uint8_t* rgb, int scale = 1);

// Packed B, G, R and a zero byte, four bytes a pixel (FFmpeg's bgr0): what the lossless
// video stores.
void frame_to_bgr0(BITMAP* picture, const RGB* palette, uint8_t* bgr0, int scale = 1);

// Planar YUV 4:2:0 (BT.601, limited range, as ffmpeg converts RGB by default): a full-size
// Y plane, then the U and V planes at half size each way, every chroma sample the rounded
// mean of its 2x2 pixels of the enlarged picture. At an even scale every 2x2 block lies
// inside one pixel of the show, so no colour bleeds over an edge; at an odd one at most one
// enlarged pixel's width of an edge is shared.
void frame_to_yuv420(BITMAP* picture, const RGB* palette, uint8_t* yuv, int scale = 1);

// An FNV-1a style hash of the frame's bytes: a stable fingerprint for comparing captures.
uint64_t frame_hash(const uint8_t* rgb, int bytes);
