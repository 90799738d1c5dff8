// Allegro's side of the display: its start (on an X display, or without one in a Wayland
// session), the two graphics drivers and the retrace rule.
#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "display/backend.h"
#include "display/display.h"
#include "display/layout.h"
#include "display/wayland_wait.h"
#include "show/screen.h"

namespace {

void (*wait_for_tick)() = nullptr;
bool active = false;            // one of our drivers holds the screen
const char* declined = nullptr; // why the last open of our window failed
// Where the screen is shown: the first of window_backends that opened.
const window_backend* window = nullptr;
BITMAP* canvas = nullptr;
PALETTE loaded;      // what the DAC holds: the latest palette load
shown_picture shown; // what the window shows
// A tick has passed and the retrace it comes just before has not yet been waited for: the
// next palette load takes effect at that retrace, without waiting for another frame.
bool retrace_due = false;

void wait_tick() {
    if (wait_for_tick)
        wait_for_tick();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / 70));
}

// The display's one wait for the frame clock: the canvas is presented first, and the window's
// events that came meanwhile are handled once the tick is there.
void present_and_wait_tick() {
    display_present();
    wait_tick();
    if (active) window->events();
    retrace_due = true;
}

// A palette load waits for the retrace. Right after a tick that is the retrace the tick comes
// just before, as in the capture: the load takes effect now and nothing is shown yet, so a
// clear before it never reaches the screen. Otherwise the step's picture so far is shown and
// the load waits for the next tick.
void retrace_wait() {
    if (!retrace_due) present_and_wait_tick();
    retrace_due = false;
}

void load_palette(const RGB* palette, int from, int to, int retrace_sync) {
    if (retrace_sync) retrace_wait();
    for (int i = from; i <= to; ++i)
        loaded[i] = palette[i];
}

// The first of the windows that opens; false when none does, with the last one's reason (the X
// window's, which a desktop without Wayland has) in `declined`.
bool open_first_window(bool full_screen) {
    declined = nullptr;
    for (const window_backend* backend : window_backends) {
        const char* reason = "";
        if (backend->open(full_screen, &reason)) {
            window = backend;
            declined = nullptr;
            return true;
        }
        declined = reason;
    }
    return false;
}

BITMAP* open_screen(int w, int h, int virtual_w, int virtual_h, int depth, bool full_screen) {
    if (w != picture_width || h != picture_height || virtual_w > w || virtual_h > h || depth != 8) {
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "this display shows 640x480 in 8 bits only");
        return nullptr;
    }
    if (!open_first_window(full_screen)) {
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, declined);
        return nullptr;
    }
    canvas = create_bitmap_ex(8, w, h);
    if (canvas == nullptr) {
        window->close();
        window = nullptr;
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "out of memory for the screen");
        return nullptr;
    }
    clear_bitmap(canvas);
    std::memcpy(loaded, black_palette, sizeof(PALETTE));
    // The window opens black: a black canvas through a black palette is already shown.
    std::fill(shown.pixels.begin(), shown.pixels.end(), 0);
    std::memcpy(shown.palette, black_palette, sizeof(PALETTE));
    shown.valid = true;
    retrace_due = false;
    active = true;
    return canvas;
}

BITMAP* open_full_screen(int w, int h, int vw, int vh, int depth) {
    return open_screen(w, h, vw, vh, depth, true);
}

BITMAP* open_window(int w, int h, int vw, int vh, int depth) {
    return open_screen(w, h, vw, vh, depth, false);
}

// Allegro destroys the screen bitmap itself after this.
void close_screen(BITMAP*) {
    active = false;
    canvas = nullptr;
    if (window) window->close();
    window = nullptr;
}

GFX_DRIVER make_driver(int id, const char* name, BITMAP* (*open)(int, int, int, int, int),
                       bool windowed) {
    GFX_DRIVER driver{};
    driver.id = id;
    driver.name = driver.desc = driver.ascii_name = name;
    driver.init = open;
    driver.exit = close_screen;
    driver.vsync = retrace_wait;
    driver.set_palette = load_palette;
    driver.w = picture_width;
    driver.h = picture_height;
    driver.linear = TRUE;
    driver.windowed = windowed;
    return driver;
}

GFX_DRIVER full_screen_driver =
    make_driver(GFX_XWINDOWS_FULLSCREEN, "Daybreak full screen", open_full_screen, false);
GFX_DRIVER window_driver = make_driver(GFX_XWINDOWS, "Daybreak window", open_window, true);

// Without an X display: Allegro's platform-free system, whose graphics drivers are ours alone
// (the Wayland surface shows the screen), and which has no timer or keyboard of its own.
_DRIVER_INFO own_drivers[] = {{GFX_XWINDOWS_FULLSCREEN, &full_screen_driver, TRUE},
                              {GFX_XWINDOWS, &window_driver, TRUE},
                              {0, nullptr, 0}};
SYSTEM_DRIVER without_x;

_DRIVER_INFO* own_driver_list() {
    return own_drivers;
}

// A Wayland compositor answers where WAYLAND_DISPLAY names one, within the surface's own wait.
bool compositor_answers() {
    const int64_t give_up = wayland_steady_ns() + wayland_answer_ns;
    wl_display* compositor = wayland_connect_by(give_up);
    if (compositor == nullptr) return false;
    const bool answered = wayland_roundtrip_by(compositor, give_up);
    wl_display_disconnect(compositor);
    return answered;
}

} // namespace

int display_start_allegro() {
    if (allegro_init() == 0) return 0;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0' || !compositor_answers()) return -1;
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return -1;
    without_x = *system_driver;
    without_x.gfx_drivers = own_driver_list;
    system_driver = &without_x;
    return 0;
}

void display_start_keyboard() {
    if (system_driver == &without_x) return; // the surface and the terminal give the keys
    install_timer();
    // Allegro's X keyboard opens an input method, and Xlib's own compiles the locale's whole
    // Compose table for it (some 10 ms under a UTF-8 locale). The show reads key presses, not
    // composed text: Xlib's XCOMPOSEFILE naming an empty file leaves that work out. A Compose
    // file the user names stays in force.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    install_keyboard();
}

void display_install(void (*wait_tick)()) {
    wait_for_tick = wait_tick;
    if (system_driver == &without_x) return; // its list is ours already
    // allegro_init makes a new list each time: ours are in it when they lead it.
    if (_unix_gfx_driver_list && _unix_gfx_driver_list[0].driver == &full_screen_driver) return;
    // Each goes to the head of the list: the window first, so full screen comes before it.
    _unix_register_gfx_driver(GFX_XWINDOWS, &window_driver, TRUE, 1);
    _unix_register_gfx_driver(GFX_XWINDOWS_FULLSCREEN, &full_screen_driver, TRUE, 1);
}

const char* display_declined() {
    return active ? nullptr : declined;
}

void display_present() {
    if (active && picture_changed(shown, canvas, loaded)) window->show(canvas, loaded);
}

void display_wait_frame() {
    present_and_wait_tick();
}

// Window events are looked at every few milliseconds; the pause itself ends on time.
void display_pause(int milliseconds) {
    display_present();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        if (active) window->events();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(5)));
    }
    retrace_due = false;
}
