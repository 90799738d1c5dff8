// The show's own X window: full screen on its monitor, or a window at a whole-number scale.
// Pictures reach it converted to its true-colour pixels through shared memory (MIT-SHM), or
// through the X connection where that is refused.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "display/backend.h"
#include "display/convert.h"
#include "display/layout.h"
#include "show/screen.h"

namespace {

// What an open window holds; a close frees it and starts again from these values.
struct x_state {
    Display* display = nullptr;
    Window window = 0;
    Colormap colours = 0;
    Cursor no_pointer = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 24;
    bool indexed = false; // an 8-bit pseudo-colour screen: the picture's indices are its pixels
    pixel_format format{};
    bool full = false;
    int picture_w = 0, picture_h = 0; // the picture's size in a window
    int window_w = 0, window_h = 0;

    picture_place place{};
    scale_map map;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool shared = false;

    kept_picture kept; // the palette as the window's pixels, the picture for a repaint

    // What the error handlers note, while a request that may fail is waited for.
    bool lookup_failed = false;
    bool attach_refused = false;
};

x_state x;

Atom atom(const char* name) {
    return XInternAtom(x.display, name, False);
}

// The bytes of a pixel at `depth` in images: 1, 2 or 4 (0 for any other size).
int pixel_bytes(int of_depth) {
    int count = 0, bytes = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(x.display, &count);
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == of_depth &&
            (formats[i].bits_per_pixel == 8 || formats[i].bits_per_pixel == 16 ||
             formats[i].bits_per_pixel == 32))
            bytes = formats[i].bits_per_pixel / 8;
    if (formats) XFree(formats);
    return bytes;
}

// The visual the window is drawn in: the screen's own where it is true colour of 15, 16, 24
// or 30 bits (the pixels converted to its masks), else one of those depths the screen offers
// beside it (24 first). False on a screen of 256 colours with none of them.
bool true_colour_visual(XVisualInfo& found, int& bytes) {
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(x.display, DefaultScreen(x.display)));
    int count = 0;
    XVisualInfo* own = XGetVisualInfo(x.display, VisualIDMask, &wanted, &count);
    const bool own_fits =
        own && own->c_class == TrueColor &&
        (own->depth == 15 || own->depth == 16 || own->depth == 24 || own->depth == 30) &&
        pixel_bytes(own->depth) != 0;
    if (own_fits) found = *own;
    if (own) XFree(own);
    if (own_fits) {
        bytes = pixel_bytes(found.depth);
        return true;
    }
    for (const int of_depth : {24, 30, 16, 15})
        if (XMatchVisualInfo(x.display, DefaultScreen(x.display), of_depth, TrueColor, &found) &&
            pixel_bytes(of_depth) != 0) {
            bytes = pixel_bytes(of_depth);
            return true;
        }
    return false;
}

// An 8-bit screen's own 256 colours: the picture goes on it as it is, its palette loaded into
// the window's colormap, as on a VGA card.
bool pseudo_colour_visual(XVisualInfo& found) {
    return XMatchVisualInfo(x.display, DefaultScreen(x.display), 8, PseudoColor, &found) &&
           found.colormap_size == 256 && pixel_bytes(8) == 1;
}

void load_colormap(const RGB* palette) {
    XColor entries[256];
    for (int i = 0; i < 256; ++i) {
        entries[i].pixel = static_cast<unsigned long>(i);
        const dac_colour shown = dac_shows(palette[i]);
        entries[i].red = static_cast<unsigned short>(shown.r * 257);
        entries[i].green = static_cast<unsigned short>(shown.g * 257);
        entries[i].blue = static_cast<unsigned short>(shown.b * 257);
        entries[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(x.display, x.colours, entries, 256);
    XFlush(x.display);
}

int note_failure(Display*, XErrorEvent*) {
    x.lookup_failed = true;
    return 0;
}

// The terminal window the show was started from, where the terminal names it in WINDOWID,
// as a rectangle of the desktop; false when there is none or it is not on this screen.
bool terminal_window(desktop_rect& found) {
    const char* named = std::getenv("WINDOWID");
    if (named == nullptr || *named == '\0') return false;
    char* end = nullptr;
    const unsigned long id = std::strtoul(named, &end, 0);
    if (*end != '\0' || id == 0) return false;
    x.lookup_failed = false;
    XErrorHandler before = XSetErrorHandler(note_failure);
    XWindowAttributes attributes{};
    Window child;
    int x_on_root = 0, y_on_root = 0;
    const bool known = XGetWindowAttributes(x.display, id, &attributes) && !x.lookup_failed &&
                       attributes.root == DefaultRootWindow(x.display) &&
                       XTranslateCoordinates(x.display, id, attributes.root, 0, 0, &x_on_root,
                                             &y_on_root, &child) &&
                       !x.lookup_failed;
    XSync(x.display, False);
    XSetErrorHandler(before);
    if (!known || x.lookup_failed) return false;
    found = {x_on_root, y_on_root, attributes.width, attributes.height};
    return true;
}

bool pointer_place(desktop_rect& found) {
    Window root, child;
    int root_x, root_y, window_x, window_y;
    unsigned int buttons;
    if (!XQueryPointer(x.display, DefaultRootWindow(x.display), &root, &child, &root_x, &root_y,
                       &window_x, &window_y, &buttons))
        return false;
    found = {root_x, root_y, 1, 1};
    return true;
}

// The monitor the window goes on, where the viewer is (viewer_monitor); the whole screen
// without RandR's monitors.
desktop_rect desktop_monitor() {
    desktop_rect chosen{0, 0, DisplayWidth(x.display, DefaultScreen(x.display)),
                        DisplayHeight(x.display, DefaultScreen(x.display))};
    int event_base, error_base, count = 0;
    if (!XRRQueryExtension(x.display, &event_base, &error_base)) return chosen;
    XRRMonitorInfo* monitors =
        XRRGetMonitors(x.display, DefaultRootWindow(x.display), True, &count);
    if (monitors == nullptr) return chosen;
    std::vector<desktop_rect> rects;
    int primary = -1;
    for (int i = 0; i < count; ++i) {
        rects.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
        if (monitors[i].primary) primary = i;
    }
    XRRFreeMonitors(monitors);
    if (rects.empty()) return chosen;
    desktop_rect terminal, pointer;
    const bool has_terminal = terminal_window(terminal), has_pointer = pointer_place(pointer);
    return rects[viewer_monitor(rects.data(), count, has_terminal ? &terminal : nullptr,
                                has_pointer ? &pointer : nullptr, primary)];
}

int note_refusal(Display*, XErrorEvent*) {
    x.attach_refused = true;
    return 0;
}

void free_image() {
    if (x.image == nullptr) return;
    if (x.shared) {
        XShmDetach(x.display, &x.segment);
        XSync(x.display, False);
        shmdt(x.segment.shmaddr);
    }
    XDestroyImage(x.image); // frees the data too when it is not shared
    x.image = nullptr;
    x.shared = false;
}

// The image the picture is converted into: in shared memory when the server takes it. The
// segment is marked for removal at once, so nothing is left behind however the program ends.
// Memory refused for the image ends the show.
void make_image(int w, int h) {
    free_image();
    if (XShmQueryExtension(x.display)) {
        x.image = XShmCreateImage(x.display, x.visual, x.depth, ZPixmap, nullptr, &x.segment, w, h);
        if (x.image) {
            x.segment.shmid =
                shmget(IPC_PRIVATE, size_t(x.image->bytes_per_line) * h, IPC_CREAT | 0600);
            x.segment.shmaddr = x.segment.shmid >= 0
                                    ? static_cast<char*>(shmat(x.segment.shmid, nullptr, 0))
                                    : reinterpret_cast<char*>(-1);
            if (x.segment.shmaddr != reinterpret_cast<char*>(-1)) {
                x.image->data = x.segment.shmaddr;
                x.segment.readOnly = False;
                x.attach_refused = false;
                XErrorHandler before = XSetErrorHandler(note_refusal);
                XShmAttach(x.display, &x.segment);
                XSync(x.display, False);
                XSetErrorHandler(before);
                shmctl(x.segment.shmid, IPC_RMID, nullptr);
                if (!x.attach_refused) {
                    x.shared = true;
                    return;
                }
                shmdt(x.segment.shmaddr);
            } else if (x.segment.shmid >= 0) {
                shmctl(x.segment.shmid, IPC_RMID, nullptr);
            }
            x.image->data = nullptr;
            XDestroyImage(x.image);
            x.image = nullptr;
        }
    }
    x.image = XCreateImage(x.display, x.visual, x.depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    if (x.image == nullptr) window_short_of(ENOMEM);
    x.image->data = static_cast<char*>(std::malloc(size_t(x.image->bytes_per_line) * h));
    if (x.image->data == nullptr) window_short_of(ENOMEM);
}

// The picture's place for the window's present size, and an image to match.
void lay_out() {
    x.place = x.full ? fill_screen(x.window_w, x.window_h)
                     : centre(x.window_w, x.window_h, x.picture_w, x.picture_h);
    if (x.image && x.image->width == x.place.width && x.image->height == x.place.height) return;
    x.map = make_scale_map(x.place.width, x.place.height, picture_width, picture_height);
    make_image(x.place.width, x.place.height);
}

void put_image() {
    if (x.shared)
        XShmPutImage(x.display, x.window, x.gc, x.image, 0, 0, x.place.x, x.place.y, x.place.width,
                     x.place.height, False);
    else
        XPutImage(x.display, x.window, x.gc, x.image, 0, 0, x.place.x, x.place.y, x.place.width,
                  x.place.height);
    XSync(x.display, False); // the server has read the image: it may be written again
}

void name_window() {
    XStoreName(x.display, x.window, "Daybreak");
    const char name[] = "Daybreak";
    XChangeProperty(x.display, x.window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    char instance[] = "daybreak", class_name[] = "daybreak";
    XClassHint hint{instance, class_name};
    XSetClassHint(x.display, x.window, &hint);
    Atom close = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(x.display, x.window, &close, 1);
}

void hide_pointer() {
    static const char empty[1] = {0};
    Pixmap blank = XCreateBitmapFromData(x.display, x.window, empty, 1, 1);
    XColor black{};
    x.no_pointer = XCreatePixmapCursor(x.display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(x.display, blank);
    XDefineCursor(x.display, x.window, x.no_pointer);
}

// A window manager that follows the desktop conventions puts the window in full-screen
// state; without one the window's own size and place already cover the monitor.
void ask_full_screen() {
    Atom state = atom("_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(x.display, x.window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&state), 1);
}

// The window's place and size, the size fixed for a window that is not full screen.
void fix_size(int left, int top, int w, int h, bool fixed) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PSize | (fixed ? PMinSize | PMaxSize : 0);
    hints->x = left;
    hints->y = top;
    hints->width = hints->min_width = hints->max_width = w;
    hints->height = hints->min_height = hints->max_height = h;
    XSetWMNormalHints(x.display, x.window, hints);
    XFree(hints);
}

// Maps the window and waits (a second at most) until it shows, then gives it the keyboard.
void map_and_focus() {
    XMapRaised(x.display, x.window);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    XEvent event;
    while (!XCheckTypedWindowEvent(x.display, x.window, MapNotify, &event)) {
        if (std::chrono::steady_clock::now() > give_up) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XSetInputFocus(x.display, x.window, RevertToParent, CurrentTime);
    XSync(x.display, False);
}

void on_key(XKeyEvent& key) {
    char text[8] = {};
    KeySym symbol = NoSymbol;
    XLookupString(&key, text, sizeof text, &symbol, nullptr);
    window_key(static_cast<uint32_t>(symbol), static_cast<unsigned char>(text[0]));
}

bool x_open(bool full_screen, const char** reason) {
    x.display = XOpenDisplay(nullptr);
    if (x.display == nullptr) {
        *reason = "no X display (check DISPLAY)";
        return false;
    }
    XVisualInfo found;
    int bytes = 0;
    x.indexed = !true_colour_visual(found, bytes);
    if (x.indexed && !pseudo_colour_visual(found)) {
        *reason = "the X display offers neither true colour nor 256 colours of its own";
        XCloseDisplay(x.display);
        x = {};
        return false;
    }
    if (x.indexed) bytes = 1;
    x.visual = found.visual;
    x.depth = found.depth;
    x.format = {static_cast<uint32_t>(found.red_mask), static_cast<uint32_t>(found.green_mask),
                static_cast<uint32_t>(found.blue_mask), bytes};
    x.full = full_screen;
    const Window root = DefaultRootWindow(x.display);
    x.colours = XCreateColormap(x.display, root, x.visual, x.indexed ? AllocAll : AllocNone);
    int left = 0, top = 0;
    if (x.full) {
        const desktop_rect monitor = desktop_monitor();
        left = monitor.x;
        top = monitor.y;
        x.window_w = monitor.width;
        x.window_h = monitor.height;
    } else {
        const desktop_rect monitor = desktop_monitor();
        const picture_place size = window_picture(monitor.width, monitor.height);
        x.picture_w = x.window_w = size.width;
        x.picture_h = x.window_h = size.height;
        left = monitor.x + (monitor.width - x.window_w) / 2;
        top = monitor.y + (monitor.height - x.window_h) / 2;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = x.colours;
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    x.window = XCreateWindow(x.display, root, left, top, x.window_w, x.window_h, 0, x.depth,
                             InputOutput, x.visual,
                             CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    x.gc = XCreateGC(x.display, x.window, 0, nullptr);
    name_window();
    fix_size(left, top, x.window_w, x.window_h, !x.full);
    if (x.full) {
        ask_full_screen();
        hide_pointer();
    }
    lay_out();
    map_and_focus();
    // A window manager installs the colormap of the window it focuses; without one the full
    // screen window installs its own.
    if (x.indexed && x.full) XInstallColormap(x.display, x.colours);
    return true;
}

void x_close() {
    if (x.display == nullptr) return;
    free_image();
    if (x.no_pointer) XFreeCursor(x.display, x.no_pointer);
    if (x.gc) XFreeGC(x.display, x.gc);
    if (x.window) XDestroyWindow(x.display, x.window);
    if (x.colours) XFreeColormap(x.display, x.colours);
    XCloseDisplay(x.display);
    x = {};
}

void x_show(BITMAP* picture, const RGB* palette) {
    if (x.display == nullptr) return;
    const window_colours& pixels = window_pixels(x.kept, palette, x.format);
    scale_rows(picture, pixels, x.map, x.image->data, x.image->bytes_per_line, 0, x.place.height);
    put_image();
    if (x.indexed) load_colormap(palette);
    keep_picture(x.kept, picture, palette);
}

void x_events() {
    if (x.display == nullptr) return;
    bool repaint = false;
    while (XPending(x.display)) {
        XEvent event;
        XNextEvent(x.display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            repaint = true;
        } else if (event.type == ConfigureNotify && (event.xconfigure.width != x.window_w ||
                                                     event.xconfigure.height != x.window_h)) {
            x.window_w = event.xconfigure.width;
            x.window_h = event.xconfigure.height;
            lay_out();
            XClearWindow(x.display, x.window);
            repaint = true;
        } else if (event.type == KeyPress) {
            on_key(event.xkey);
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == atom("WM_DELETE_WINDOW")) {
            window_close_asked();
        }
    }
    if (repaint && x.kept.picture) x_show(x.kept.picture, x.kept.palette);
}

} // namespace

const window_backend x_window = {"X", x_open, x_close, x_show, x_events};
