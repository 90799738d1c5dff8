#pragma once
// The virtual clock of the capture: time counts samples of the 44100 Hz audio track since the
// music started. A retrace falls every `clock_samples_per_frame()` samples; each retrace that
// time passes hands the picture of the frame that ends there to the clock's listener.

#include <cstdint>

inline constexpr int64_t audio_rate = 44100;

using retrace_listener = void (*)(int64_t retrace); // retrace m ends video frame m - 1

// Starts at time 0 with no retrace passed. `fps` must divide audio_rate.
void clock_start(int fps, retrace_listener listener);
int64_t clock_now();
int64_t clock_retraces();
int64_t clock_samples_per_frame();

// Moves time forward to `sample`, passing every retrace in (now, sample].
void clock_advance_to(int64_t sample);
// Moves time to the first retrace after now: what a wait for the vertical retrace does.
void clock_wait_retrace();
// Moves time forward by `milliseconds`, rounded down to whole samples.
void clock_pause(int milliseconds);
