#pragma once
// The progress bar on standard error: frames done and the total, speed as a multiple of real
// time, time left. It fits the terminal's width as it is at each redraw, and is silent when
// standard error is not a terminal.

#include <cstdint>

// True when a bar would show: standard error is a terminal.
bool progress_wanted();
void progress_start(int64_t total_frames, int fps);
void progress_update(int64_t frames);
// Draws the last state (a full bar only when every frame was done) and ends the line.
void progress_finish();
