#include "show/timeline.h"

#include "show/cues.h"

namespace {

RGB* palette_object(int index) {
    return static_cast<RGB*>(show_data[index].dat);
}
BITMAP* bitmap_object(int index) {
    return static_cast<BITMAP*>(show_data[index].dat);
}

void run_cue(const cue& c) {
    if (c.clear) drawing->clear();
    if (c.palette != no_palette) drawing->palette(palette_object(c.palette));
    for (const cue_blit& b : c.blits)
        if (b.object != no_object) {
            BITMAP* picture = bitmap_object(b.object);
            drawing->blit(picture, b.x, b.y, picture->w, picture->h);
        }
    if (c.pause) drawing->pause(cue_pause_milliseconds);
    if (c.fade > 0) drawing->fade(c.fade);
    if (c.end) drawing->end();
}

} // namespace

void run_timeline() {
    // The position and row polled before this frame's wait; a cue's actions cannot change
    // them, so every comparison of the step sees the same pair.
    const int32_t position = play_status.position;
    const int32_t row = play_status.row;
    for (const cue& c : show_cues)
        if (c.position == position && c.row == row) run_cue(c);
}
