#pragma once
// Where the frames and the audio go: ffmpeg making a video (raw frames on its standard
// input, the audio on a second pipe), a folder of PNG frames and a WAV file, or raw frames.
// Every function reports its own failures on stderr. Only files the capture made are ever
// removed, and a file asked for takes its name only when it is complete.

#include <allegro.h>

#include <cstdint>

#include "capture/options.h"

bool capture_output_open(const capture_options& options);
// Frame `index` (from 0): the picture through its palette, and its stereo sample pairs. A
// frame that shows what the one before showed is not converted again.
bool capture_output_frame(int64_t index, BITMAP* picture, const RGB* palette, const int16_t* pcm,
                          int pairs);
// Finishes every file; false when anything failed, and then nothing partial is left.
bool capture_output_close();
// Stops at once after a failure elsewhere: ends ffmpeg and removes what was written.
void capture_output_abort();
