// The cost of presenting one changed frame at 3840x2160 (p50, p99) on the show's Wayland
// surface, on a headless weston of its own (3840x2160: 1920x1080 at scale 2, the pixman
// renderer), against the X window on an Xvfb of the same size (the peer), both drawing the
// picture at 4x, and how many frames the compositor reported on screen meanwhile, with the
// mean time from a commit to its frame's display time (what the play status looks ahead by). A
// picture that finds every buffer still the compositor's is drawn at the next events instead, which
// is not counted here (headless weston composes at about 28 Hz, fewer than the 70 presented).
//
// Run in the build tree: bench/display/wayland_bench (needs weston and Xvfb, not a display).
#include <benchmark/benchmark.h>

#include <allegro.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/layout.h"
#include "sound/sound.h"

#include "display_servers.h"

namespace {

using namespace display_servers;

std::atomic<uint32_t> ticks{0};
void on_tick() {
    ticks.fetch_add(1);
    ticks.notify_all();
}
void wait_tick() {
    const uint32_t noted = ticks.load();
    ticks.wait(noted);
}

std::atomic<int> presented{0};
std::atomic<int64_t> commit_to_screen_ns{0}; // summed over the frames reported
void on_presented(int64_t committed, int64_t shown, int64_t, int) {
    presented.fetch_add(1);
    commit_to_screen_ns.fetch_add(shown - committed);
}

BITMAP* noise_picture(unsigned seed) {
    BITMAP* picture = create_bitmap_ex(8, picture_width, picture_height);
    std::mt19937 random(seed);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x)
            picture->line[y][x] = static_cast<unsigned char>(random());
    return picture;
}

// 300 changed frames presented, one a tick of a free 70 Hz clock, as the show presents them.
void present_figures(benchmark::State& state, const std::string& prefix) {
    display_install(wait_tick);
    display_on_presented(on_presented);
    if (set_gfx_mode(GFX_AUTODETECT, picture_width, picture_height, 0, 0) != 0) {
        state.SkipWithError(allegro_error);
        return;
    }
    BITMAP* pictures[2] = {noise_picture(1), noise_picture(2)};
    PALETTE palette;
    for (int i = 0; i < 256; ++i)
        palette[i].r = palette[i].g = palette[i].b = static_cast<unsigned char>(i / 4);
    set_palette(palette);
    presented = 0;
    commit_to_screen_ns = 0;
    std::vector<double> presents;
    for (int i = 0; i < 300; ++i) {
        display_wait_frame(); // the tick, and the window's events after it
        blit(pictures[i % 2], screen, 0, 0, 0, 0, picture_width, picture_height);
        const auto start = steady::now();
        display_present();
        presents.push_back(ms_since(start));
    }
    state.counters[prefix + "present_p50_ms"] = quantile(presents, 0.5);
    state.counters[prefix + "present_p99_ms"] = quantile(presents, 0.99);
    if (presented > 0) {
        state.counters[prefix + "frames_shown"] = presented.load();
        state.counters[prefix + "commit_to_screen_ms"] =
            double(commit_to_screen_ns.load()) / presented.load() / 1e6;
    }
    state.counters[prefix + "present_mean_ms"] =
        std::accumulate(presents.begin(), presents.end(), 0.0) / double(presents.size());
    destroy_bitmap(pictures[0]);
    destroy_bitmap(pictures[1]);
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

void BM_present_4k(benchmark::State& state) {
    const std::string runtime = std::filesystem::temp_directory_path() / "wayland-bench-XXXXXX";
    std::vector<char> folder(runtime.begin(), runtime.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no runtime folder");
        return;
    }
    setenv("XDG_RUNTIME_DIR", folder.data(), 1);
    for (auto _ : state) {
        const xvfb x({"-screen", "0", "3840x2160x24", "-nolisten", "tcp", "-noreset"});
        server weston({"weston", "--backend=headless-backend.so", "--use-pixman", "--width=1920",
                       "--height=1080", "--scale=2", "--socket=wayland-bench", "--idle-time=0",
                       "--no-config"},
                      std::string(folder.data()) + "/wayland-bench");
        setenv("DISPLAY", x.name.c_str(), 1);
        allegro_init();
        install_timer();
        sound_set_timer_callbacks(70000, 0, on_tick, nullptr, nullptr);
        unsetenv("WAYLAND_DISPLAY");
        present_figures(state, "x11_");
        setenv("WAYLAND_DISPLAY", "wayland-bench", 1);
        present_figures(state, "wayland_");
        sound_close();
        allegro_exit();
    }
    std::filesystem::remove_all(folder.data());
}

} // namespace

BENCHMARK(BM_present_4k)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
