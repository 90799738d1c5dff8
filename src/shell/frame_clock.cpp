#include "shell/frame_clock.h"

std::atomic<uint32_t> frame_counter{0};

// Runs in the sound kit's timer thread once per display frame: count it and wake the main
// loop, which sleeps in wait_next_frame rather than spinning on a processor core.
void on_pre_retrace() {
    count_tick(frame_counter);
}

// Returns at the next change of frame_counter, however many ticks came before the call.
void wait_next_frame() {
    wait_tick(frame_counter, frame_counter.load(std::memory_order_relaxed));
}
