#include "web/frame.h"

#include <emscripten.h>

uint32_t frame_counter = 0;
double frame_time_ms = 0;
double frame_interval_ms = 1000.0 / 60;

EM_JS(void, sleep_until_frame, (), {
    Asyncify.handleSleep(function(wake) {
        requestAnimationFrame(function(time) {
            Module._on_animation_frame(time);
            wake();
        });
    });
});

// The animation frame's callback: its time, and the display's frame time from the gaps
// between frames, a missed frame (a gap of two or more) aside.
extern "C" EMSCRIPTEN_KEEPALIVE void on_animation_frame(double time) {
    const double gap = time - frame_time_ms;
    if (frame_counter > 0 && gap > 0 && gap < 1.5 * frame_interval_ms)
        frame_interval_ms += (gap - frame_interval_ms) / 8;
    frame_time_ms = time;
    ++frame_counter;
}

void web_wait_frame() {
    sleep_until_frame();
}

double web_next_display_ms() {
    return frame_time_ms + 2 * frame_interval_ms;
}
