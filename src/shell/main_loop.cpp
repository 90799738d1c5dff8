#include "display/display.h"
#include "shell/console.h"
#include "shell/live_drawing.h"
#include "shell/shell.h"
#include "show/timeline.h"

struct play_status play_status;
const show_drawing* drawing = &live_drawing;

namespace {

void poll_play_status() {
    sound_get_play_status(play_handle, &play_status);
}

void next_frame() {
    poll_play_status();
    display_wait_frame(); // the step's picture on screen, then wait_next_frame
}

} // namespace

// One pass per display frame; a pass that overruns its frame loses the frames in between.
void main_loop() {
    for (;;) {
        next_frame();
        run_timeline();
        if (key_waiting()) shut_down();
    }
}
