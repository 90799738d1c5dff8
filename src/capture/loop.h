#pragma once
// The show's main loop on the virtual clock: poll the play status, wait for the next frame,
// one timeline step; nothing catches up on frames that a long step let pass.

#include <atomic>
#include <cstdint>

enum class loop_result { ended, interrupted, failed, too_long };

// The number of the signal that asked the capture to stop, 0 for none. Written by the signal
// handler (a lock-free atomic is safe there), read by the main thread and the writers.
extern std::atomic<int> capture_interrupted;
static_assert(std::atomic<int>::is_always_lock_free);
extern bool capture_failed; // set when the frames can no longer be written

// Runs passes until the end cue (capture_ended), an interrupt, a failure, or `limit` frames
// of show time: the show's length limit, or the end of the part asked for.
loop_result capture_loop(int64_t limit);
