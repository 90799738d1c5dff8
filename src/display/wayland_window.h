#pragma once
// The show's own Wayland surface (wayland_window in backend.h), the same role as the X window in
// a Wayland session: full screen on the output the compositor gives it, or a window at a
// whole-number scale, with the title "Daybreak" and the app id "daybreak". It is drawn at the
// output's physical pixels (its buffer scale, or its fractional scale where the compositor
// offers one), and tells when each frame reached the screen (display_on_presented). Keys go
// into Allegro's keyboard buffer as in the X window; once a frame that showed nothing new is
// committed, so that the compositor keeps telling the times.

#include <cstdint>

#include "display/layout.h"

// For tests and measurements: where the picture is, in the surface's physical pixels.
picture_place wayland_picture_place();

// For tests and measurements: the surface's timing as it stands. The compositor's presentation
// clock (a clockid_t), the output's refresh period that idle frames are paced by, and whether
// a picture waits for a buffer the compositor still holds.
struct wayland_timing {
    int presentation_clock;
    int64_t frame_ns;
    bool drawing_due;
};
wayland_timing wayland_timing_now();
