#include "shell/shell.h"

std::atomic<uint32_t> frame_counter{0};

// Runs in the sound kit's timer thread once per display frame: count it and wake the main
// loop, which sleeps in wait_next_frame rather than spinning on a processor core.
void on_pre_retrace() {
    frame_counter.fetch_add(1, std::memory_order_relaxed);
    frame_counter.notify_one();
}

// Returns at the next change of frame_counter, however many ticks came before the call.
void wait_next_frame() {
    const uint32_t noted = frame_counter.load(std::memory_order_relaxed);
    frame_counter.wait(noted, std::memory_order_relaxed);
}
