// Allegro's side of the display: the two graphics drivers and the retrace rule.
#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "display/display.h"
#include "display/layout.h"
#include "display/window.h"

namespace {

void (*wait_for_retrace)() = nullptr;
bool active = false; // one of our drivers holds the screen
BITMAP* canvas = nullptr;
PALETTE loaded; // what the DAC holds: the latest palette load
unsigned char shown[picture_width * picture_height];
PALETTE shown_palette; // what the window shows
// A tick has passed and the retrace it comes just before has not yet been waited for: the
// next palette load takes effect at that retrace, without waiting for another frame.
bool retrace_due = false;

bool canvas_changed() {
    if (std::memcmp(shown_palette, loaded, sizeof(PALETTE)) != 0) return true;
    for (int y = 0; y < picture_height; ++y)
        if (std::memcmp(shown + y * picture_width, canvas->line[y], picture_width) != 0)
            return true;
    return false;
}

void show_if_changed() {
    if (!canvas_changed()) return;
    window_show(canvas, loaded);
    for (int y = 0; y < picture_height; ++y)
        std::memcpy(shown + y * picture_width, canvas->line[y], picture_width);
    std::memcpy(shown_palette, loaded, sizeof(PALETTE));
}

// A palette load waits for the retrace. Right after a tick that is the retrace the tick comes
// just before, as in the capture: the load takes effect now and nothing is shown yet, so a
// clear before it never reaches the screen. Otherwise the step's picture so far is shown and
// the load waits for the next tick.
void retrace_wait() {
    if (retrace_due) {
        retrace_due = false;
        return;
    }
    if (active) show_if_changed();
    if (wait_for_retrace)
        wait_for_retrace();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / 70));
}

void load_palette(const RGB* palette, int from, int to, int retrace_sync) {
    if (retrace_sync) retrace_wait();
    for (int i = from; i <= to; ++i)
        loaded[i] = palette[i];
}

BITMAP* open_screen(int w, int h, int virtual_w, int virtual_h, int depth, bool full_screen) {
    if (w != picture_width || h != picture_height || virtual_w > w || virtual_h > h || depth != 8) {
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "this display shows 640x480 in 8 bits only");
        return nullptr;
    }
    const char* reason = "";
    if (!window_open(full_screen, &reason)) {
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, reason);
        return nullptr;
    }
    canvas = create_bitmap_ex(8, w, h);
    if (canvas == nullptr) {
        window_close();
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "out of memory for the screen");
        return nullptr;
    }
    clear_bitmap(canvas);
    std::memcpy(loaded, black_palette, sizeof(PALETTE));
    std::memcpy(shown_palette, black_palette, sizeof(PALETTE));
    std::memset(shown, 0, sizeof shown);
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
    window_close();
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

} // namespace

void display_install(void (*wait_retrace)()) {
    wait_for_retrace = wait_retrace;
    // allegro_init makes a new list each time: ours are in it when they lead it.
    if (_unix_gfx_driver_list && _unix_gfx_driver_list[0].driver == &full_screen_driver) return;
    // Each goes to the head of the list: the window first, so full screen comes before it.
    _unix_register_gfx_driver(GFX_XWINDOWS, &window_driver, TRUE, 1);
    _unix_register_gfx_driver(GFX_XWINDOWS_FULLSCREEN, &full_screen_driver, TRUE, 1);
}

// Nothing is drawn between the wait before a tick and the tick, so the picture is already up
// to date here: only the retrace and the window's events are left.
void display_after_tick() {
    if (!active) return;
    retrace_due = true;
    window_events();
}

void display_before_wait() {
    if (active) show_if_changed();
}
