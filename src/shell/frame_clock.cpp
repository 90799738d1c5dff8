#include "shell/console.h"
#include "shell/shell.h"
#include "show/timeline.h"

std::atomic<uint32_t> frame_counter{0};
struct play_status play_status;

// Runs in the sound kit's timer thread once per display frame: count it and wake the main
// loop, which sleeps in wait_next_frame rather than spinning on a processor core.
void on_pre_retrace() {
    frame_counter.fetch_add(1, std::memory_order_relaxed);
    frame_counter.notify_one();
}

void poll_play_status() {
    sound_get_play_status(play_handle, &play_status);
}

// Returns at the next change of frame_counter, however many ticks came before the call.
void wait_next_frame() {
    const uint32_t noted = frame_counter.load(std::memory_order_relaxed);
    frame_counter.wait(noted, std::memory_order_relaxed);
}

void next_frame() {
    poll_play_status();
    wait_next_frame();
}

// One pass per display frame; a pass that overruns its frame loses the frames in between.
void main_loop() {
    for (;;) {
        next_frame();
        run_timeline();
        if (key_waiting()) shut_down();
    }
}
