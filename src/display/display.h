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
//
// Every wait of the show goes through this layer (the frame's wait, a palette load's, a
// pause), and each one presents the canvas first and handles the window's events (repaints,
// keys, the close button) while it lasts: through fades and pauses too.

#include <cstdint>

// Starts Allegro as allegro_init does, on the X display DISPLAY names; where there is none but
// a Wayland compositor answers, on Allegro's platform-free system with our graphics drivers as
// its list, so that the show needs no X server in a Wayland session. 0 on success, -1 when
// neither starts (allegro_error then says why Allegro's own did not).
int display_start_allegro();

// Allegro's keyboard, and the timer it needs, where Allegro runs on an X display. Without one
// there is none: the keys come from the window (display_wait_frame's events) and the terminal.
void display_start_keyboard();

// Puts the drivers at the head of Allegro's list, after allegro_init and before set_gfx_mode:
// full screen, which GFX_AUTODETECT picks (id XWFS), and a window at a whole-number scale,
// which `gfx_card = XWIN` in allegro.cfg asks for. wait_tick is the frame clock's wait: it
// returns just after the next tick. Without one the display waits a 70 Hz period. Safe to call
// twice.
void display_install(void (*wait_tick)());

// After set_gfx_mode has found a screen: why our drivers declined it and another driver
// (Allegro's own window) holds it, as a line of text; null when ours is in use.
const char* display_declined();

// Shows the canvas: what was drawn so far, through the latest palette load, goes on the window
// now, if it changed since the last present. Does nothing unless one of the drivers is in use.
void display_present();

// The end of a step: presents it, waits for the frame clock's next tick and handles the
// window's events. That tick's retrace is the next palette load's.
void display_wait_frame();

// A pause of the step: presents it, and handles the window's events for `milliseconds`. The
// retrace of the step's tick has then passed: the next palette load waits for the next one.
void display_pause(int milliseconds);

// From now on `presented` is told of each frame the compositor reports on screen: when it was
// committed and when it was shown (steady-clock nanoseconds), the output's refresh period in
// nanoseconds (0 when unknown), and whether that time is exact (a hardware flip at a vertical
// blank) or an estimate (1 or 0). Only a Wayland compositor reports them; on X the frame clock
// watches the X server's blanks itself.
void display_on_presented(void (*presented)(int64_t committed_ns, int64_t shown_ns,
                                            int64_t period_ns, int exact));

// What ends the show from inside the display; each hook must end the program without returning.
// `short_of` is called when a picture of the window's size cannot have the memory (or the
// descriptor) it needs, with the errno of the refusal: ENOMEM, EMFILE. `compositor_lost` is
// called when the Wayland surface's connection breaks, or its compositor has not answered for
// several seconds (wayland_window.h). Without them a shortage aborts and a lost compositor only
// closes the surface. Both run on the thread that shows the pictures.
void display_on_failure(void (*short_of)(int cause), void (*compositor_lost)());
