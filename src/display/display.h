#pragma once
// The display: Allegro graphics drivers of our own whose `screen` is a 640x480, 256-colour
// memory bitmap, shown on the desktop in the show's own X window. Allegro's calls keep doing
// what they are made for; what the viewer sees follows the retrace rule below.
//
// What the viewer sees at a retrace is the finished result of the step up to that point. The
// frame tick that begins a main-loop pass shows what the step before it drew. A palette load
// waits for the retrace, and what it loads shows together with the drawing that follows it,
// at the next moment the show waits (the next palette load, a pause, or the end of the step):
// so a clear that the same step paints over is never on screen.

// Puts the drivers at the head of Allegro's list, after allegro_init and before set_gfx_mode:
// full screen, which GFX_AUTODETECT picks (id XWFS), and a window at a whole-number scale,
// which `gfx_card = XWIN` in allegro.cfg asks for. A palette load with retrace sync waits with
// wait_retrace (the frame clock); without one, for a 70 Hz period. Safe to call twice.
void display_install(void (*wait_retrace)());

// The step before this frame's tick has finished: its result goes on screen if it changed,
// and the window's events are handled. Does nothing unless one of the drivers is in use.
void display_step_finished();

// The show is about to wait (for the next frame, or in a pause): what it drew since the last
// retrace goes on screen now.
void display_before_wait();
