#pragma once
// The X display's connection breaking under the program (its server ended with the desktop
// session), as the platform reports it.

// From now on `lost` is called, in place of the X library's own "exit from inside", on the
// thread that first finds a connection to the display broken; `short_of` (with ENOMEM) instead
// when the connection was closed because the library could not allocate memory for it, which
// Xlib reports the same way. Each must end the program without returning, using only calls
// that are safe at any moment: other threads run on and may hold the library's locks.
// Installed before any connection is opened.
void display_on_lost(void (*lost)(), void (*short_of)(int cause));
