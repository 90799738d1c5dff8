#include "web/drawing.h"

#include <emscripten.h>

#include <cstring>

#include "capture/capture_drawing.h"
#include "shell/texts.h"
#include "show/cues.h"
#include "show/fade.h"
#include "show/screen.h"
#include "web/audio.h"
#include "web/canvas.h"
#include "web/frame.h"
#include "web/output.h"
#include "web/page.h"

namespace {

shown_picture on_page;
uint32_t palette_frame = UINT32_MAX; // the frame whose retrace the latest palette load took
const cue* step_cue = nullptr;       // the cue whose step runs, until its picture is on the page

// The cue log: when each cue's picture came on screen (its frame's display time) against the
// sample heard then, where its row begins in the sound, and the display's frame time; and
// whether the cue only fades (its first frame is the picture 1/64 darker).
EM_JS(void, log_cue,
      (int position, int row, double shown_ms, double heard, double row_start, double frame_ms,
       bool fade_only),
      { Daybreak.logCue(position, row, shown_ms, heard, row_start, frame_ms, fade_only); });

// The first load after a tick takes that tick's retrace; a later one (a fade's) shows the
// step so far and waits for the next frame's.
void load_palette(const RGB* palette) {
    if (palette_frame == frame_counter) web_next_frame();
    palette_frame = frame_counter;
    std::memcpy(canvas_palette, palette, sizeof(PALETTE));
}

void fade(int speed) {
    fade_to_black(canvas_palette, speed, load_palette);
}

// What was drawn stands on the page through the pause.
void pause(int milliseconds) {
    const double end = emscripten_get_now() + milliseconds;
    do
        web_next_frame();
    while (emscripten_get_now() < end);
}

} // namespace

const show_drawing web_drawing = {
    .clear = capture_drawing.clear,
    .palette = load_palette,
    .blit = capture_drawing.blit,
    .fade = fade,
    .pause = pause,
    .end = web_shut_down,
};

void web_next_frame() {
    web_present();
    web_wait_frame();
    web_canvas.events();
}

void web_present() {
    if (!picture_changed(on_page, canvas, canvas_palette)) return;
    web_canvas.show(canvas, canvas_palette);
    if (!step_cue) return;
    const cue& c = *step_cue;
    const double shown_ms = frame_time_ms + frame_interval_ms; // on screen at the next frame
    const int64_t heard = web_output_heard_at(steady_at(shown_ms));
    const bool fade_only = !c.clear && c.palette == no_palette && c.blits[0].object == no_object;
    log_cue(c.position, c.row, shown_ms, double(heard),
            double(web_output_row_start(c.position, c.row)), frame_interval_ms, fade_only);
    step_cue = nullptr;
}

void web_cue_begins(const cue* c) {
    step_cue = c;
}

EM_JS(void, stay_suspended, (), { Asyncify.handleSleep(function(){}); });

void web_shut_down() {
    web_output_close();
    page_show_picture(false);
    page_clear();
    page_say(closing_text);
    web_halt("ended");
}

void web_halt(const char* state) {
    page_state(state);
    for (;;)
        stay_suspended();
}
