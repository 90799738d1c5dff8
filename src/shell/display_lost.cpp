#include "shell/display_lost.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cerrno>

namespace {

void (*on_lost)() = nullptr;
void (*on_short_of)(int) = nullptr;

// Xlib's input/output error handler: the connection is gone and must not be used again.
// Xlib ends the program itself should a handler return, so this one never does. The XCB
// connection under it says why: a server that went away, or memory refused to the library.
int connection_broken(Display* display) {
    if (display &&
        xcb_connection_has_error(XGetXCBConnection(display)) == XCB_CONN_CLOSED_MEM_INSUFFICIENT)
        on_short_of(ENOMEM);
    on_lost();
    return 0;
}

} // namespace

void display_on_lost(void (*lost)(), void (*short_of)(int cause)) {
    on_lost = lost;
    on_short_of = short_of;
    XSetIOErrorHandler(connection_broken);
}
