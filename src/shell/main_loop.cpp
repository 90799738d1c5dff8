#include "display/display.h"
#include "shell/console.h"
#include "shell/live_drawing.h"
#include "shell/shell.h"
#include "show/timeline.h"

struct play_status play_status;
const show_drawing* drawing = &live_drawing;

void poll_play_status() {
    sound_get_play_status(play_handle, &play_status);
}

void next_frame() {
    poll_play_status();
    display_before_wait(); // the step's finished picture goes on screen
    wait_next_frame();
    display_after_tick(); // this tick's retrace is the next palette load's
}

// One pass per display frame; a pass that overruns its frame loses the frames in between.
void main_loop() {
    for (;;) {
        next_frame();
        run_timeline();
        if (key_waiting()) shut_down();
    }
}
