#pragma once
// The frame clock of the page: the browser's animation frames. Each frame's callback is the
// clock's tick (on_animation_frame, the native on_pre_retrace): it adds 1 to frame_counter and
// wakes the show, which waits for it in web_wait_frame. Nothing spins: between two frames the
// show is suspended and the browser runs.

#include <cstdint>

extern uint32_t frame_counter;
extern double frame_time_ms;     // the latest frame's time, on performance.now()'s clock
extern double frame_interval_ms; // the display's frame time, as the frames' times show it

// Suspends the show until the next animation frame has ticked.
void web_wait_frame();

// When the frame drawn after the coming tick is on screen: the frame after that tick's.
double web_next_display_ms();
