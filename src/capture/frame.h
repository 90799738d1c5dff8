#pragma once
// One video frame: the 8-bit picture seen through its palette, as the VGA DAC shows it.

#include <allegro.h>

#include <cstdint>

#include "show/dac.h"

inline constexpr int frame_width = 640;
inline constexpr int frame_height = 480;
inline constexpr int frame_bytes = frame_width * frame_height * 3;

// Writes the picture's pixels as packed RGB, three bytes a pixel, rows top to bottom.
void frame_to_rgb(BITMAP* picture, const RGB* palette, uint8_t* rgb);

// The same frame as planar YUV 4:2:0 (BT.601, limited range, as ffmpeg converts RGB by
// default): a full-size Y plane, then the U and V planes at half size each way, every
// chroma sample the rounded mean of its 2x2 pixels.
inline constexpr int frame_yuv_bytes = frame_width * frame_height * 3 / 2;
void frame_to_yuv420(BITMAP* picture, const RGB* palette, uint8_t* yuv);

// An FNV-1a style hash of the frame's bytes: a stable fingerprint for comparing captures.
uint64_t frame_hash(const uint8_t* rgb, int bytes);
