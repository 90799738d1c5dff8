// Prints the length of the show's fades at speeds 1 and 12, in milliseconds (the shortest of
// three), on the display the show would open (GFX_AUTODETECT) on DISPLAY, with palette loads
// on a 70 Hz frame clock.
#include <allegro.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "display/display.h"
#include "shell/frame_clock.h"
#include "shell/live_drawing.h"
#include "show/screen.h"
#include "sound/sound.h"

namespace {

double fade_ms(int speed) {
    PALETTE palette;
    for (int i = 0; i < 256; ++i)
        palette[i].r = palette[i].g = palette[i].b = static_cast<unsigned char>(i / 4);
    set_palette(palette);
    const auto start = std::chrono::steady_clock::now();
    live_drawing.fade(speed);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main() {
    if (allegro_init() != 0) return 1;
    install_timer();
    // The show's frame clock and its wait, the clock free-running.
    sound_set_timer_callbacks(70000, 0, on_pre_retrace, nullptr, nullptr);
    display_install(wait_next_frame);
    if (set_gfx_mode(GFX_AUTODETECT, picture_width, picture_height, 0, 0) != 0) {
        std::fprintf(stderr, "fade_probe: %s\n", allegro_error);
        return 1;
    }
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x)
            screen->line[y][x] = static_cast<unsigned char>(x ^ y);
    // Its first palette load waits for the next tick, up to a frame: the shortest of three
    // is the fade's own length.
    double slow = 1e9, fast = 1e9;
    for (int i = 0; i < 3; ++i) {
        slow = std::min(slow, fade_ms(1));
        fast = std::min(fast, fade_ms(12));
    }
    std::printf("%.1f %.1f\n", slow, fast);
    sound_close(); // stops the frame clock
    allegro_exit();
    return 0;
}
