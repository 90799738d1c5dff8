#pragma once
// Where the 640x480 picture goes on a desktop: the scale and the place, kept apart from X so
// that the rules can be tested on their own.

inline constexpr int picture_width = 640;
inline constexpr int picture_height = 480;

struct picture_place {
    int x, y;          // top-left corner inside the window
    int width, height; // the scaled picture's size
};

// Full screen on a monitor of w x h: the largest whole-number scale that fits, centred; where
// that leaves more than a fifth of the height unused, the largest 4:3 size that fits instead.
picture_place fill_screen(int w, int h);

// A window on a monitor of w x h: the largest whole-number scale whose window still leaves a
// tenth of each side of the monitor free (for panels and the frame); 1 at the least.
int window_scale(int w, int h);

// The picture at `scale`, centred in a window of w x h (clipped when the window is smaller).
picture_place centre(int w, int h, int width, int height);
