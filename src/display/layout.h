#pragma once
// Where the 640x480 picture goes on a desktop: the scale and the place, kept apart from X so
// that the rules can be tested on their own.

#include "show/screen.h" // picture_width, picture_height

struct picture_place {
    int x, y;          // top-left corner inside the window
    int width, height; // the scaled picture's size
};

// Full screen on a monitor of w x h: the largest whole-number scale that fits, centred; where
// that leaves more than a fifth of the height unused, or the monitor is smaller than the
// picture, the largest 4:3 size that fits instead.
picture_place fill_screen(int w, int h);

// A window on a monitor of w x h: the largest whole-number scale whose window still leaves a
// tenth of each side of the monitor free (for panels and the frame); 1 at the least.
int window_scale(int w, int h);

// The picture's size in that window (x and y 0): at window_scale, or on a monitor smaller than
// the picture the largest 4:3 size that fits on it.
picture_place window_picture(int w, int h);

// A rectangle of the desktop, in the root window's pixels.
struct desktop_rect {
    int x, y, width, height;
};

// Which of the monitors the show goes on, where the viewer is: the one that holds most of the
// terminal window it was started from (when known and on a monitor), else the one under the
// pointer (when known), else the primary (-1: none), else the first.
int viewer_monitor(const desktop_rect* monitors, int count, const desktop_rect* terminal,
                   const desktop_rect* pointer, int primary);

// The picture at `scale`, centred in a window of w x h (clipped when the window is smaller).
picture_place centre(int w, int h, int width, int height);
