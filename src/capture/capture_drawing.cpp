#include "capture/capture_drawing.h"

#include <cstring>

#include "capture/clock.h"
#include "capture/frame.h"
#include "show/fade.h"

BITMAP* canvas = nullptr;
PALETTE canvas_palette;
bool capture_ended = false;

// The globals the timeline reads; this program owns them.
const show_drawing* drawing = nullptr;
struct play_status play_status{};
DATAFILE* show_data = nullptr;

namespace {

// A palette load waits for the next retrace, then the display shows the new entries.
void load_palette(const RGB* palette) {
    vclock_wait_retrace();
    std::memcpy(canvas_palette, palette, sizeof(PALETTE));
}

void clear_canvas() {
    clear_bitmap(canvas);
}

void blit_to_canvas(BITMAP* source, int x, int y, int w, int h) {
    blit(source, canvas, 0, 0, x, y, w, h);
}

// The end cue sets a flag and returns; the capture's loop stops after the step.
void end_show() {
    capture_ended = true;
}

} // namespace

const show_drawing capture_drawing = {
    .clear = clear_canvas,
    .palette = load_palette,
    .blit = blit_to_canvas,
    .fade = capture_fade,
    .pause = vclock_pause,
    .end = end_show,
};

void capture_fade(int speed) {
    fade_to_black(canvas_palette, speed, load_palette);
}

bool capture_drawing_start() {
    set_color_depth(8);
    canvas = create_bitmap_ex(8, picture_width, picture_height);
    if (!canvas) return false;
    clear_bitmap(canvas);
    std::memcpy(canvas_palette, black_palette, sizeof(PALETTE));
    drawing = &capture_drawing;
    return true;
}

void capture_drawing_stop() {
    if (canvas) destroy_bitmap(canvas);
    canvas = nullptr;
    drawing = nullptr;
}
