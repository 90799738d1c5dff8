#pragma once
// The shell's frame clock: frame_counter, which the sound kit's timer thread adds to once per
// display frame (on_pre_retrace), and the main loop's wait for its next change
// (wait_next_frame). count_tick and wait_tick are that count and that wait, for any counter
// with one writer and one waiting thread: the tests and benchmarks that run the sound kit's
// frame clock as the show does use them too.

#include <atomic>
#include <cstdint>

// Display frames counted by the frame clock. One writer (on_pre_retrace, in the sound
// kit's timer thread) and one reader (wait_next_frame); only a change of value means anything.
extern std::atomic<uint32_t> frame_counter;

void on_pre_retrace();
void wait_next_frame();

// One more tick, waking the waiting thread.
inline void count_tick(std::atomic<uint32_t>& ticks) {
    ticks.fetch_add(1, std::memory_order_relaxed);
    ticks.notify_one();
}

// Returns once `ticks` differs from `noted` (a value read before): at once when a tick has come
// since, however many ticks that was.
inline void wait_tick(const std::atomic<uint32_t>& ticks, uint32_t noted) {
    ticks.wait(noted, std::memory_order_relaxed);
}
