#include "capture/loop.h"

#include "capture/capture_drawing.h"
#include "capture/clock.h"
#include "capture/offline_sound.h"
#include "show/timeline.h"

std::atomic<int> capture_interrupted{0};
bool capture_failed = false;

loop_result capture_loop(int64_t limit) {
    capture_ended = capture_failed = false;
    for (;;) {
        // As live: the row heard when the frame this pass draws is on screen.
        play_status = offline_status_at(vclock_next_display());
        vclock_wait_tick();
        run_timeline();
        if (capture_ended) return loop_result::ended;
        if (capture_interrupted) return loop_result::interrupted;
        if (capture_failed) return loop_result::failed;
        if (vclock_ticks() >= limit) return loop_result::too_long;
    }
}
