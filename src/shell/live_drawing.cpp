// The timeline's drawing bound to Allegro's calls on the visible screen.
#include <allegro.h>

#include "shell/live_drawing.h"
#include "shell/shell.h"

const show_drawing live_drawing = {
    [] { clear_bitmap(screen); },
    [](const RGB* palette) { set_palette(palette); },
    [](BITMAP* source, int x, int y, int w, int h) { blit(source, screen, 0, 0, x, y, w, h); },
    [](int speed) { fade_out(speed); },
    [](int milliseconds) { rest(milliseconds); },
    [] { shut_down(); },
};
