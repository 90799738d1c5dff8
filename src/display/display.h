#pragma once
// The display: Allegro graphics drivers of our own whose `screen` is a 640x480, 256-colour
// memory bitmap, shown on the desktop in the show's own X window. Allegro's calls keep doing
// what they are made for; what the viewer sees follows the retrace rule below.
//
// What the viewer sees at a retrace is the finished result of the step up to that point. A
// step runs right after a frame tick, shortly before the retrace that tick announces; its
// picture goes on screen when the step has finished, or earlier when it blocks (a palette load
// that waits for a later retrace, or a pause). The first palette load after a tick takes effect
// at that tick's retrace and shows nothing by itself, so a clear that the same step paints over
// is never on screen; the capture counts its frames by the same rule.

// Puts the drivers at the head of Allegro's list, after allegro_init and before set_gfx_mode:
// full screen, which GFX_AUTODETECT picks (id XWFS), and a window at a whole-number scale,
// which `gfx_card = XWIN` in allegro.cfg asks for. A palette load with retrace sync waits with
// wait_retrace (the frame clock); without one, for a 70 Hz period. Safe to call twice.
void display_install(void (*wait_retrace)());

// A frame tick has just passed: the next palette load takes effect at this tick's retrace, and
// the window's events are handled. Does nothing unless one of the drivers is in use.
void display_after_tick();

// The show is about to wait (for the next frame, or in a pause): what it drew goes on screen
// now, if it changed.
void display_before_wait();
