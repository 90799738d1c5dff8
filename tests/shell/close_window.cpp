// Asks every top-level window with the given name to close, as a window manager's close
// button does (a WM_DELETE_WINDOW message). Exit 1 when no such window exists.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

// Goes through the direct children of the root window and sends a close request to each one whose
// stored name equals NAME exactly, so windows sharing a name all get one. Exit 0 means at least
// one request was sent, not that a window has closed; exit 2 means wrong usage or no display.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "close_window: no X display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    int closed = 0;
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && std::strcmp(name, argv[1]) == 0) {
            XEvent message = {};
            message.xclient.type = ClientMessage;
            message.xclient.window = children[i];
            message.xclient.message_type = protocols;
            message.xclient.format = 32;
            // Format 32 data is passed in longs, even where a long has 64 bits.
            message.xclient.data.l[0] = static_cast<long>(delete_window);
            message.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &message);
            ++closed;
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    // XSendEvent may leave the requests in the client's queue; closing the display flushes them to
    // the server.
    XCloseDisplay(display);
    return closed > 0 ? 0 : 1;
}
