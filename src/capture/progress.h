#pragma once
// The progress bar on standard error: frames done and the expected total, speed as a
// multiple of real time, time left. Silent when standard error is not a terminal.

#include <cstdint>

void progress_start(int64_t expected_frames, int fps);
void progress_update(int64_t frames);
void progress_finish();
