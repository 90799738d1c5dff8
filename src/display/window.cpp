#include "display/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "display/convert.h"
#include "show/screen.h"

namespace {

Display* x = nullptr;
Window window = 0;
Colormap colours = 0;
Cursor no_pointer = 0;
GC gc = nullptr;
Visual* visual = nullptr;
int depth = 24;
bool indexed = false; // an 8-bit pseudo-colour screen: the picture's indices are its pixels
pixel_format format{};
bool full = false;
int window_picture_w = 0, window_picture_h = 0; // the picture's size in a window
int window_w = 0, window_h = 0;

picture_place place{};
scale_map map;
XImage* image = nullptr;
XShmSegmentInfo segment{};
bool shared = false;

BITMAP* last_picture = nullptr; // what the window shows, for a repaint after a resize
PALETTE last_palette;
window_colours window_pixels; // the palette as the window's pixels
PALETTE pixels_palette;       // the palette `window_pixels` was made from
bool pixels_made = false;

Atom atom(const char* name) {
    return XInternAtom(x, name, False);
}

// The bytes of a pixel at `depth` in images: 1, 2 or 4 (0 for any other size).
int pixel_bytes(int of_depth) {
    int count = 0, bytes = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(x, &count);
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
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x)));
    int count = 0;
    XVisualInfo* own = XGetVisualInfo(x, VisualIDMask, &wanted, &count);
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
        if (XMatchVisualInfo(x, DefaultScreen(x), of_depth, TrueColor, &found) &&
            pixel_bytes(of_depth) != 0) {
            bytes = pixel_bytes(of_depth);
            return true;
        }
    return false;
}

// An 8-bit screen's own 256 colours: the picture goes on it as it is, its palette loaded into
// the window's colormap, as on a VGA card.
bool pseudo_colour_visual(XVisualInfo& found) {
    return XMatchVisualInfo(x, DefaultScreen(x), 8, PseudoColor, &found) &&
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
    XStoreColors(x, colours, entries, 256);
    XFlush(x);
}

bool lookup_failed = false;
int note_failure(Display*, XErrorEvent*) {
    lookup_failed = true;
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
    lookup_failed = false;
    XErrorHandler before = XSetErrorHandler(note_failure);
    XWindowAttributes attributes{};
    Window child;
    int x_on_root = 0, y_on_root = 0;
    const bool known =
        XGetWindowAttributes(x, id, &attributes) && !lookup_failed &&
        attributes.root == DefaultRootWindow(x) &&
        XTranslateCoordinates(x, id, attributes.root, 0, 0, &x_on_root, &y_on_root, &child) &&
        !lookup_failed;
    XSync(x, False);
    XSetErrorHandler(before);
    if (!known || lookup_failed) return false;
    found = {x_on_root, y_on_root, attributes.width, attributes.height};
    return true;
}

bool pointer_place(desktop_rect& found) {
    Window root, child;
    int root_x, root_y, window_x, window_y;
    unsigned int buttons;
    if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &window_x,
                       &window_y, &buttons))
        return false;
    found = {root_x, root_y, 1, 1};
    return true;
}

// The monitor the window goes on, where the viewer is (viewer_monitor); the whole screen
// without RandR's monitors.
desktop_rect desktop_monitor() {
    desktop_rect chosen{0, 0, DisplayWidth(x, DefaultScreen(x)),
                        DisplayHeight(x, DefaultScreen(x))};
    int event_base, error_base, count = 0;
    if (!XRRQueryExtension(x, &event_base, &error_base)) return chosen;
    XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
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

bool attach_refused = false;
int note_refusal(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

void free_image() {
    if (image == nullptr) return;
    if (shared) {
        XShmDetach(x, &segment);
        XSync(x, False);
        shmdt(segment.shmaddr);
    }
    XDestroyImage(image); // frees the data too when it is not shared
    image = nullptr;
    shared = false;
}

// The image the picture is converted into: in shared memory when the server takes it. The
// segment is marked for removal at once, so nothing is left behind however the program ends.
void make_image(int w, int h) {
    free_image();
    if (XShmQueryExtension(x)) {
        image = XShmCreateImage(x, visual, depth, ZPixmap, nullptr, &segment, w, h);
        if (image) {
            segment.shmid =
                shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
            segment.shmaddr = segment.shmid >= 0
                                  ? static_cast<char*>(shmat(segment.shmid, nullptr, 0))
                                  : reinterpret_cast<char*>(-1);
            if (segment.shmaddr != reinterpret_cast<char*>(-1)) {
                image->data = segment.shmaddr;
                segment.readOnly = False;
                attach_refused = false;
                XErrorHandler before = XSetErrorHandler(note_refusal);
                XShmAttach(x, &segment);
                XSync(x, False);
                XSetErrorHandler(before);
                shmctl(segment.shmid, IPC_RMID, nullptr);
                if (!attach_refused) {
                    shared = true;
                    return;
                }
                shmdt(segment.shmaddr);
            } else if (segment.shmid >= 0) {
                shmctl(segment.shmid, IPC_RMID, nullptr);
            }
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
        }
    }
    image = XCreateImage(x, visual, depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * h));
}

// The picture's place for the window's present size, and an image to match.
void lay_out() {
    place = full ? fill_screen(window_w, window_h)
                 : centre(window_w, window_h, window_picture_w, window_picture_h);
    if (image && image->width == place.width && image->height == place.height) return;
    map = make_scale_map(place.width, place.height, picture_width, picture_height);
    make_image(place.width, place.height);
}

void put_image() {
    if (shared)
        XShmPutImage(x, window, gc, image, 0, 0, place.x, place.y, place.width, place.height,
                     False);
    else
        XPutImage(x, window, gc, image, 0, 0, place.x, place.y, place.width, place.height);
    XSync(x, False); // the server has read the image: it may be written again
}

void name_window() {
    XStoreName(x, window, "Daybreak");
    const char name[] = "Daybreak";
    XChangeProperty(x, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    char instance[] = "daybreak", class_name[] = "daybreak";
    XClassHint hint{instance, class_name};
    XSetClassHint(x, window, &hint);
    Atom close = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(x, window, &close, 1);
}

void hide_pointer() {
    static const char empty[1] = {0};
    Pixmap blank = XCreateBitmapFromData(x, window, empty, 1, 1);
    XColor black{};
    no_pointer = XCreatePixmapCursor(x, blank, blank, &black, &black, 0, 0);
    XFreePixmap(x, blank);
    XDefineCursor(x, window, no_pointer);
}

// A window manager that follows the desktop conventions puts the window in full-screen
// state; without one the window's own size and place already cover the monitor.
void ask_full_screen() {
    Atom state = atom("_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(x, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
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
    XSetWMNormalHints(x, window, hints);
    XFree(hints);
}

// Maps the window and waits (a second at most) until it shows, then gives it the keyboard.
void map_and_focus() {
    XMapRaised(x, window);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    XEvent event;
    while (!XCheckTypedWindowEvent(x, window, MapNotify, &event)) {
        if (std::chrono::steady_clock::now() > give_up) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    XSync(x, False);
}

void on_key(XKeyEvent& key) {
    char text[8] = {};
    KeySym symbol = NoSymbol;
    XLookupString(&key, text, sizeof text, &symbol, nullptr);
    if (IsModifierKey(symbol)) return;
    const unsigned char ascii = static_cast<unsigned char>(text[0]);
    simulate_keypress(ascii != 0 ? ascii : KEY_UNKNOWN1 << 8);
}

} // namespace

bool window_open(bool full_screen, const char** reason) {
    x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        *reason = "no X display (check DISPLAY)";
        return false;
    }
    XVisualInfo found;
    int bytes = 0;
    indexed = !true_colour_visual(found, bytes);
    if (indexed && !pseudo_colour_visual(found)) {
        *reason = "the X display offers neither true colour nor 256 colours of its own";
        XCloseDisplay(x);
        x = nullptr;
        return false;
    }
    if (indexed) bytes = 1;
    visual = found.visual;
    depth = found.depth;
    format = {static_cast<uint32_t>(found.red_mask), static_cast<uint32_t>(found.green_mask),
              static_cast<uint32_t>(found.blue_mask), bytes};
    full = full_screen;
    const Window root = DefaultRootWindow(x);
    colours = XCreateColormap(x, root, visual, indexed ? AllocAll : AllocNone);
    int left = 0, top = 0;
    if (full) {
        const desktop_rect monitor = desktop_monitor();
        left = monitor.x;
        top = monitor.y;
        window_w = monitor.width;
        window_h = monitor.height;
    } else {
        const desktop_rect monitor = desktop_monitor();
        const picture_place size = window_picture(monitor.width, monitor.height);
        window_picture_w = window_w = size.width;
        window_picture_h = window_h = size.height;
        left = monitor.x + (monitor.width - window_w) / 2;
        top = monitor.y + (monitor.height - window_h) / 2;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = colours;
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    window = XCreateWindow(x, root, left, top, window_w, window_h, 0, depth, InputOutput, visual,
                           CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    gc = XCreateGC(x, window, 0, nullptr);
    name_window();
    fix_size(left, top, window_w, window_h, !full);
    if (full) {
        ask_full_screen();
        hide_pointer();
    }
    lay_out();
    map_and_focus();
    // A window manager installs the colormap of the window it focuses; without one the full
    // screen window installs its own.
    if (indexed && full) XInstallColormap(x, colours);
    return true;
}

void window_close() {
    if (x == nullptr) return;
    free_image();
    if (no_pointer) XFreeCursor(x, no_pointer);
    if (gc) XFreeGC(x, gc);
    if (window) XDestroyWindow(x, window);
    if (colours) XFreeColormap(x, colours);
    XCloseDisplay(x);
    x = nullptr;
    window = 0;
    colours = 0;
    no_pointer = 0;
    gc = nullptr;
    last_picture = nullptr;
    pixels_made = false;
}

void window_show(BITMAP* picture, const RGB* palette) {
    if (x == nullptr) return;
    if (!pixels_made || std::memcmp(pixels_palette, palette, sizeof(PALETTE)) != 0) {
        make_window_colours(palette, format, window_pixels);
        std::memcpy(pixels_palette, palette, sizeof(PALETTE));
        pixels_made = true;
    }
    scale_rows(picture, window_pixels, map, image->data, image->bytes_per_line, 0, place.height);
    put_image();
    if (indexed) load_colormap(palette);
    last_picture = picture;
    std::memcpy(last_palette, palette, sizeof(PALETTE));
}

void window_events() {
    if (x == nullptr) return;
    bool repaint = false;
    while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            repaint = true;
        } else if (event.type == ConfigureNotify &&
                   (event.xconfigure.width != window_w || event.xconfigure.height != window_h)) {
            window_w = event.xconfigure.width;
            window_h = event.xconfigure.height;
            lay_out();
            XClearWindow(x, window);
            repaint = true;
        } else if (event.type == KeyPress) {
            on_key(event.xkey);
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == atom("WM_DELETE_WINDOW")) {
            simulate_keypress(27); // the close button ends the show as a key does
        }
    }
    if (repaint && last_picture) window_show(last_picture, last_palette);
}
