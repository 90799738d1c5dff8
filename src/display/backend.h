#pragma once
// The windows the display shows the screen in: a table of back ends, each in a file of its own
// (x_window.cpp, wayland_window.cpp), and what they share (backend.cpp): the palette as the
// window's pixels, the latest picture for a repaint, and the keys.

#include <allegro.h>

#include <cstdint>

#include "display/convert.h"

struct window_backend {
    const char* name;
    // Opens and shows the window, full screen or at a whole-number scale. False with a reason
    // (a line of text) and nothing left open when the desktop lacks what the window needs.
    bool (*open)(bool full_screen, const char** reason);
    void (*close)(); // safe when not open
    // Puts picture, seen through palette, on the window: scaled, centred on black. The memory
    // of the picture may be written again once it returns.
    void (*show)(BITMAP* picture, const RGB* palette);
    // Handles what happened to the window: a repaint, a new size or scale, and keys and the
    // close of the window, which both put a key into Allegro's keyboard buffer for the key test.
    void (*events)();
};

// The show's own Wayland surface, where WAYLAND_DISPLAY names a compositor that answers and
// offers xdg-shell and shared-memory buffers (wayland_window.h).
extern const window_backend wayland_window;
// The show's own X window on the display DISPLAY names, in true colour of 15, 16, 24 or 30 bits
// or on a screen of 256 colours of its own. Named "Daybreak" with the class "daybreak".
extern const window_backend x_window;

// The order the display tries them in: the first that opens shows the screen.
const window_backend* const window_backends[] = {&wayland_window, &x_window};

// What a window keeps of the pictures it is given: the palette as its pixels, and the latest
// picture with its palette, drawn again after a new layout or an exposure.
struct kept_picture {
    window_colours pixels;
    PALETTE pixels_palette; // the palette `pixels` was made from
    bool pixels_made = false;
    BITMAP* picture = nullptr;
    PALETTE palette;
};

// The palette as the window's pixels of `format`: made anew only when it is not the palette
// they were last made from.
const window_colours& window_pixels(kept_picture& kept, const RGB* palette,
                                    const pixel_format& format);

// The picture and its palette kept for a repaint.
void keep_picture(kept_picture& kept, BITMAP* picture, const RGB* palette);

// A key pressed in the window, by its keysym (X's and XKB's are the same numbers) and the
// character it types (0: none): any key but a modifier goes into Allegro's keyboard buffer,
// as its character where that is below 128.
void window_key(uint32_t keysym, uint32_t character);

// The close button, or the compositor's close of the window: it ends the show as a key does.
void window_close_asked();

// The window could not have the memory or descriptor a picture of its size needs (`cause`: the
// errno of the refusal): the show ends there (display_on_failure).
[[noreturn]] void window_short_of(int cause);

// The Wayland compositor's connection broke or it stopped answering: the show ends there when the
// program asked for that (display_on_failure); otherwise this returns and the surface is closed.
void window_compositor_lost();
