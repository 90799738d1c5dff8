#pragma once
// The show's main loop on the virtual clock: poll the play status, wait for the next frame,
// one timeline step; nothing catches up on frames that a long step let pass.

#include <csignal>
#include <cstdint>

enum class loop_result { ended, interrupted, failed, too_long };

extern volatile std::sig_atomic_t capture_interrupted; // set by a signal handler
extern bool capture_ended;                             // set when the show's end cue ran
extern bool capture_failed; // set when the frames can no longer be written

// Runs passes until the end cue, an interrupt, a failure, or `limit` samples of show time.
loop_result capture_loop(int64_t limit);
