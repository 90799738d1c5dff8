#pragma once
// The music output of the page: the song rendered one libxmp frame at a time (song/frames.h,
// the core the native output and the capture share) into the page's sound device, each
// frame's status marked at the output sample where it starts, and the status told for the
// sample heard at a given moment, as the native output tells it.

#include <chrono>
#include <cstdint>
#include <xmp.h>

#include "sound/play_status.h"

// Starts `song` (a context with the module loaded) from its start, once through, with the
// show's own settings; the device's pulls then render it. Without a device the pulls come
// from web_output_pull alone.
bool web_output_start(xmp_context song);
// What the device pulls: `bytes` bytes of 16-bit stereo sound at 44100 Hz.
void web_output_pull(uint8_t* into, int bytes);
// Opens and starts the page's sound device (web/audio.h) on web_output_pull.
bool web_output_open();
void web_output_close();

// The output sample heard at `when`, as the device reports it; -1 while it has not told.
int64_t web_output_heard_at(std::chrono::steady_clock::time_point when);
// The status of the sample heard at `when`.
struct play_status web_output_status_at(std::chrono::steady_clock::time_point when);
// The first output sample of `position` and `row`, or -1 while not rendered yet.
int64_t web_output_row_start(int position, int row);
