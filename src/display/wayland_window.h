#pragma once
// The show's own Wayland surface, the same role as the X window (window.h) in a Wayland
// session: full screen on the output the compositor gives it, or a window at a whole-number
// scale, with the title "Daybreak" and the app id "daybreak". It is drawn at the output's
// physical pixels (its buffer scale, or its fractional scale where the compositor offers one),
// and tells when each frame reached the screen (display_on_presented).

#include <allegro.h>

#include "display/layout.h"

// Connects to the compositor WAYLAND_DISPLAY names and shows the surface. False, with nothing
// left open, when there is no Wayland session or its compositor lacks what the surface needs
// (xdg-shell, shared-memory buffers): the X window is then used instead.
bool wayland_open(bool full_screen);
void wayland_close(); // safe when not open

// Puts picture, seen through palette, on the surface: scaled, centred on black.
void wayland_show(BITMAP* picture, const RGB* palette);

// Handles what the compositor sent: a new size or scale, keys (put into Allegro's keyboard
// buffer, as in the X window), the close of a window, and the times frames were shown. Once a
// frame that showed nothing new is committed, so that the compositor keeps telling the times.
void wayland_events();

// For tests and measurements: where the picture is, in the surface's physical pixels.
picture_place wayland_picture_place();
