#pragma once
// The show's own X window: full screen on its monitor, or a window at a whole-number scale,
// named "Daybreak" with the class "daybreak". Pictures reach it converted to its true-colour
// pixels through shared memory (MIT-SHM), or through the X connection where that is refused.

#include <allegro.h>

#include "display/layout.h"

// Opens and maps the window on the X display DISPLAY names. False with a reason (a line of
// text) when there is no display or it offers no true-colour visual of 15, 16, 24 or 30 bits.
bool window_open(bool full_screen, const char** reason);
void window_close(); // safe when not open

// Puts picture, seen through palette, on the window: scaled, centred on black. Returns once
// the X server has copied it, so the next call may reuse the memory at once.
void window_show(BITMAP* picture, const RGB* palette);

// Handles what happened to the window: a repaint after exposure, a new size, and keys and
// the close button, which both put a key into Allegro's keyboard buffer for the key test.
void window_events();
