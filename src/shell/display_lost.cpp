#include "shell/display_lost.h"

#include <X11/Xlib.h>

namespace {

void (*on_lost)() = nullptr;

// Xlib's input/output error handler: the connection is gone and must not be used again.
// Xlib ends the program itself should a handler return, so this one never does.
int connection_broken(Display*) {
    on_lost();
    return 0;
}

} // namespace

void display_on_lost(void (*lost)()) {
    on_lost = lost;
    XSetIOErrorHandler(connection_broken);
}
