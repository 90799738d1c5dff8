// The show's windows opened, closed and opened again: on an Xvfb and on a headless weston, each
// time on a server of a new size started for it. The second open is like a first one: the
// picture in the place the new size gives it, its pixels on the X screen, and on Wayland the
// surface's timing as a fresh open has it, however the first one left it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <allegro.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "display/display.h"
#include "display/layout.h"
#include "display/wayland_window.h"
#include "show/screen.h"

#include "display_servers.h"

namespace {

using namespace display_servers;

struct screen_size {
    int w, h;
};

// Two sizes, each at a whole-number scale: 1280x1024 shows the picture at 2x in a band, 800x600
// at 1x in its middle.
const screen_size sizes[] = {{1280, 1024}, {800, 600}};

// A picture of stripes, each row a colour of its own, through a palette of distinct greys.
struct test_picture {
    BITMAP* bitmap = create_bitmap_ex(8, picture_width, picture_height);
    PALETTE palette;
    explicit test_picture(int seed) {
        for (int y = 0; y < picture_height; ++y)
            for (int x = 0; x < picture_width; ++x)
                bitmap->line[y][x] = static_cast<unsigned char>((x / 8 + y + seed) % 64);
        for (int i = 0; i < 256; ++i)
            palette[i].r = palette[i].g = palette[i].b = static_cast<unsigned char>(i % 64);
    }
    ~test_picture() { destroy_bitmap(bitmap); }
    test_picture(const test_picture&) = delete;
    test_picture& operator=(const test_picture&) = delete;
};

// Opens the show's screen full screen, puts `picture` on it and shows it.
void open_and_show(const test_picture& picture) {
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT, picture_width, picture_height, 0, 0), 0)
        << allegro_error;
    ASSERT_EQ(display_declined(), nullptr);
    set_palette(picture.palette);
    blit(picture.bitmap, screen, 0, 0, 0, 0, picture_width, picture_height);
    display_present();
}

void close_screen() {
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

// Allegro for one open, on the servers the environment names now.
struct allegro_session {
    allegro_session() {
        allegro_init();
        display_install(nullptr);
    }
    ~allegro_session() { allegro_exit(); }
    allegro_session(const allegro_session&) = delete;
    allegro_session& operator=(const allegro_session&) = delete;
};

// --- The X window --------------------------------------------------------------------------

// The picture's pixel at (x, y) as the X screen shows it at `place`, in 8-bit grey.
int grey_on_screen(XImage* shot, const picture_place& place, int x, int y) {
    const unsigned long pixel = XGetPixel(shot, place.x + x * place.width / picture_width,
                                          place.y + y * place.height / picture_height);
    return static_cast<int>(pixel & 0xff); // blue
}

// Every 7th row and column of the picture as the screen shows it at `place`; the corner
// outside the picture black.
void expect_on_x_screen(Display* x, const test_picture& picture, const picture_place& place) {
    XImage* shot = XGetImage(x, DefaultRootWindow(x), 0, 0, DisplayWidth(x, 0), DisplayHeight(x, 0),
                             AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    int wrong = 0;
    for (int y = 0; y < picture_height; y += 7)
        for (int x_at = 0; x_at < picture_width; x_at += 7) {
            const int index = picture.bitmap->line[y][x_at];
            const int want = dac_shows(picture.palette[index]).b;
            wrong += grey_on_screen(shot, place, x_at, y) != want;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the picture not where " << place.x << "," << place.y << " "
                        << place.width << "x" << place.height << " puts them";
    if (place.x > 0 || place.y > 0) {
        EXPECT_EQ(XGetPixel(shot, 0, 0) & 0xffffff, 0u);
    }
    XDestroyImage(shot);
}

TEST(Reopen, XWindowOnANewScreen) {
    unsetenv("WAYLAND_DISPLAY");
    for (int open = 0; open < 2; ++open) {
        const screen_size size = sizes[open];
        const xvfb server({"-screen", "0",
                           std::to_string(size.w) + "x" + std::to_string(size.h) + "x24",
                           "-nolisten", "tcp", "-noreset"});
        ASSERT_FALSE(server.name.empty());
        const std::string display = server.name;
        setenv("DISPLAY", display.c_str(), 1);
        const allegro_session allegro;
        const test_picture picture(open * 17);
        open_and_show(picture);
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        expect_on_x_screen(x, picture, fill_screen(size.w, size.h));
        XCloseDisplay(x);
        close_screen();
    }
}

// --- The Wayland surface -------------------------------------------------------------------

std::atomic<int> presented{0};
void on_presented(int64_t, int64_t, int64_t, int) {
    presented.fetch_add(1);
}

// Frames until the compositor has told of one shown after now (two seconds at the most).
bool frame_shown() {
    const int before = presented.load();
    for (int frame = 0; frame < 140; ++frame) {
        display_wait_frame();
        if (presented.load() > before) return true;
    }
    return false;
}

TEST(Reopen, WaylandSurfaceOnANewCompositor) {
    const std::string runtime = std::filesystem::temp_directory_path() / "reopen-test-XXXXXX";
    std::string folder = runtime;
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    // Allegro's system driver wants an X display, as Xwayland gives one on a Wayland desktop.
    const xvfb x_server({"-nolisten", "tcp", "-noreset"});
    ASSERT_FALSE(x_server.name.empty());
    setenv("DISPLAY", x_server.name.c_str(), 1);
    display_on_presented(on_presented);
    for (int open = 0; open < 2; ++open) {
        const screen_size size = sizes[open];
        const std::string socket = "reopen-" + std::to_string(open);
        server weston({"weston", "--backend=headless-backend.so", "--use-pixman",
                       "--width=" + std::to_string(size.w), "--height=" + std::to_string(size.h),
                       "--socket=" + socket, "--idle-time=0", "--no-config"},
                      folder + "/" + socket);
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        const allegro_session allegro;
        const test_picture pictures[] = {test_picture(open * 17), test_picture(open * 17 + 1)};
        ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT, picture_width, picture_height, 0, 0), 0)
            << allegro_error;
        // Fresh, whatever the first open left: no picture waits for a buffer, and idle frames
        // keep the period of a 60 Hz output (the compositor's own, or the one assumed before it
        // tells).
        const wayland_timing fresh = wayland_timing_now();
        EXPECT_FALSE(fresh.drawing_due) << "open " << open;
        EXPECT_NEAR(fresh.frame_ns, 16'666'667, 1000) << "open " << open;
        const picture_place want = fill_screen(size.w, size.h);
        const picture_place got = wayland_picture_place();
        EXPECT_EQ(got.x, want.x) << "open " << open;
        EXPECT_EQ(got.y, want.y) << "open " << open;
        EXPECT_EQ(got.width, want.width) << "open " << open;
        EXPECT_EQ(got.height, want.height) << "open " << open;
        // The first picture after the open is drawn, and the compositor tells when it is shown.
        set_palette(pictures[0].palette);
        blit(pictures[0].bitmap, screen, 0, 0, 0, 0, picture_width, picture_height);
        EXPECT_TRUE(frame_shown()) << "open " << open;
        // Pictures presented faster than the compositor gives the buffers back: the last
        // waits for one, and this close leaves it waiting.
        for (int i = 0; i < 4; ++i) {
            blit(pictures[i % 2].bitmap, screen, 0, 0, 0, 0, picture_width, picture_height);
            display_present();
        }
        EXPECT_TRUE(wayland_timing_now().drawing_due) << "open " << open;
        close_screen();
    }
    display_on_presented(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
