// The display's figures at four desktop sizes (1366x768 is between whole scales), each on an X
// server of its own (Xvfb) started here: the length of the show's fades at speeds 1 and 12 on
// a 70 Hz frame clock (against fade_out on Allegro's own window, as the show was before), the
// cost of presenting one changed frame (p50, p99) against Allegro's own 8-bit window with
// stretch_blit to the same scaled size (the peer), and the show's processor share over its
// first 20 s, before its first fade.
//
// Run in the build tree: bench/display/display_bench (needs Xvfb, not a display).
#include <benchmark/benchmark.h>

#include <allegro.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "display/layout.h"
#include "shell/frame_clock.h"
#include "shell/live_drawing.h"
#include "sound/sound.h"

#include "display_servers.h"

namespace {

using namespace display_servers;

// An Xvfb of w x h on a display number of its own, for the length of one benchmark.
struct x_server {
    xvfb server;
    x_server(int w, int h)
        : server({"-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24", "-nolisten",
                  "tcp", "-noreset"}) {
        setenv("DISPLAY", server.name.c_str(), 1);
    }
};

BITMAP* noise_picture(unsigned seed) {
    BITMAP* picture = create_bitmap_ex(8, picture_width, picture_height);
    std::mt19937 random(seed);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x)
            picture->line[y][x] = static_cast<unsigned char>(random());
    return picture;
}

void grey_palette(PALETTE palette) {
    for (int i = 0; i < 256; ++i)
        palette[i].r = palette[i].g = palette[i].b = static_cast<unsigned char>(i / 4);
}

// Fades at speeds 1 and 12 over a picture, five times each: the shortest is the fade's own
// length (its first load waits up to a frame for a tick), the longest shows that spread.
void fade_figures(BITMAP* picture, void (*fade)(int speed), const std::string& prefix,
                  benchmark::State& state) {
    PALETTE palette;
    grey_palette(palette);
    std::vector<double> slow, fast;
    for (int i = 0; i < 5; ++i) {
        blit(picture, screen, 0, 0, 0, 0, picture_width, picture_height);
        set_palette(palette);
        auto start = steady::now();
        fade(1);
        slow.push_back(ms_since(start));
        set_palette(palette);
        start = steady::now();
        fade(12);
        fast.push_back(ms_since(start));
    }
    state.counters[prefix + "fade_out_1_ms"] = quantile(slow, 0);
    state.counters[prefix + "fade_out_1_max_ms"] = quantile(slow, 1);
    state.counters[prefix + "fade_out_12_ms"] = quantile(fast, 0);
    state.counters[prefix + "fade_out_12_max_ms"] = quantile(fast, 1);
}

// Allegro's own 8-bit window: its fades at 640x480 (the show's before our display), and at
// the scale our display would use a frame drawn with stretch_blit, the peer for the cost of
// presenting a changed frame.
void peer_present(int w, int h, benchmark::State& state) {
    const picture_place place = fill_screen(w, h);
    set_color_depth(8);
    BITMAP* pictures[2] = {noise_picture(1), noise_picture(2)};
    // The fades as the show made them before: Allegro's own window, unscaled.
    if (set_gfx_mode(GFX_XWINDOWS, picture_width, picture_height, 0, 0) != 0) return;
    fade_figures(pictures[0], fade_out, "peer_", state);
    if (set_gfx_mode(GFX_XWINDOWS, place.width, place.height, 0, 0) != 0) return;
    PALETTE palette;
    grey_palette(palette);
    set_palette(palette);
    std::vector<double> frames, palettes;
    for (int i = 0; i < 100; ++i) {
        const auto start = steady::now();
        stretch_blit(pictures[i % 2], screen, 0, 0, picture_width, picture_height, 0, 0,
                     place.width, place.height);
        frames.push_back(ms_since(start));
        palette[1].r = static_cast<unsigned char>(i % 64);
        const auto loaded = steady::now();
        set_palette_range(palette, 0, 255, FALSE);
        palettes.push_back(ms_since(loaded));
    }
    state.counters["peer_stretch_p50_ms"] = quantile(frames, 0.5);
    state.counters["peer_stretch_p99_ms"] = quantile(frames, 0.99);
    state.counters["peer_palette_p50_ms"] = quantile(palettes, 0.5);
    destroy_bitmap(pictures[0]);
    destroy_bitmap(pictures[1]);
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

// Our display: fades as the show makes them, and changed frames presented at a retrace.
void display_figures(benchmark::State& state) {
    display_install(wait_next_frame); // the show's frame clock at 70 Hz, free-running
    if (set_gfx_mode(GFX_AUTODETECT, picture_width, picture_height, 0, 0) != 0) {
        state.SkipWithError(allegro_error);
        return;
    }
    BITMAP* pictures[2] = {noise_picture(1), noise_picture(2)};
    PALETTE palette;
    grey_palette(palette);
    fade_figures(pictures[0], live_drawing.fade, "", state);
    set_palette(palette);
    std::vector<double> presents;
    for (int i = 0; i < 300; ++i) {
        wait_next_frame();
        blit(pictures[i % 2], screen, 0, 0, 0, 0, picture_width, picture_height);
        const auto start = steady::now();
        display_present();
        presents.push_back(ms_since(start));
    }
    state.counters["present_p50_ms"] = quantile(presents, 0.5);
    state.counters["present_p99_ms"] = quantile(presents, 0.99);
    destroy_bitmap(pictures[0]);
    destroy_bitmap(pictures[1]);
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The show itself from its start (its standard input empty) through its first 20 s: scene
// changes and strips, no fade yet. Its processor share from 1 s to 20 s.
double show_cpu_share() {
    const std::string folder = std::filesystem::temp_directory_path() / "display-bench-XXXXXX";
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return -1;
    std::filesystem::copy_file(MUSIC_PATH, std::string(name.data()) + "/music.dat");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(name.data()) != 0) _exit(127);
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(DEMO_PATH, DEMO_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = process_cpu_seconds(pid);
    const auto start = steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(19));
    const double share = (process_cpu_seconds(pid) - before) / (ms_since(start) / 1000);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(name.data());
    return share;
}

void BM_display(benchmark::State& state, int w, int h) {
    for (auto _ : state) {
        x_server server(w, h);
        allegro_init();
        install_timer();
        peer_present(w, h, state);
        sound_set_timer_callbacks(70000, 0, on_pre_retrace, nullptr,
                                  nullptr); // the frame clock, free-running
        display_figures(state);
        sound_close(); // stops the frame clock
        allegro_exit();
        state.counters["show_cpu_%_no_fade"] = 100 * show_cpu_share();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_display, 640x480, 640, 480)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_display, 1366x768, 1366, 768)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_display, 1920x1080, 1920, 1080)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_display, 3840x2160, 3840, 2160)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
