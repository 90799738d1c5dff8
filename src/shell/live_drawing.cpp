// The timeline's drawing bound to Allegro's calls on the visible screen.
#include <allegro.h>

#include "display/display.h"
#include "shell/live_drawing.h"
#include "shell/shell.h"
#include "show/fade.h"

const show_drawing live_drawing = {
    .clear = [] { clear_bitmap(screen); },
    .palette = [](const RGB* palette) { set_palette(palette); },
    .blit = [](BITMAP* from, int x, int y, int w, int h) { blit(from, screen, 0, 0, x, y, w, h); },
    // fade_out's own steps, each palette load on the frame clock's retrace: with Allegro's timer
    // installed fade_out would pace itself by the timer's 70 Hz count instead of the display.
    .fade =
        [](int speed) {
            PALETTE current;
            get_palette(current);
            fade_to_black(current, speed, [](const RGB* palette) { set_palette(palette); });
        },
    .pause = display_pause, // what was drawn stands on screen through the pause
    .end = [] { shut_down(); },
};
