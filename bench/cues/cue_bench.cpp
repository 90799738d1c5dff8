// Figures: for every cue that changes the picture, the time from its row's first heard sample
// to the first frame that shows it (ms: p50, p99, min, max, mean), for the capture (virtual
// clock, 70 fps) and for the live show (the frame clock and the disk driver, whose writes
// are stamped as they arrive; frames shown at the retrace after their tick, from the X
// server's blank stamps on Xvfb or the clock's own schedule without a display). The peer in
// every run is the old rule: the status of the row heard at the poll. Goal: every offset in
// [0, one frame), mean under 8 ms.
// Run: build/cue_bench (about 4.5 minutes: the live show twice), or under
// xvfb-run -a -s "-noreset" to follow Xvfb's blanks.

#include "cue_bench.h"

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <xmp.h>

#include "show/timeline.h"
#include "sound/settings.h"
#include "xm_render.h"

std::vector<cue_key> picture_cues;

const std::map<cue_key, long long>& row_starts() {
    static std::map<cue_key, long long> starts;
    if (starts.empty()) {
        const xm_rendering song =
            xm_render(build_dir + "/music.xm", sample_rate, 0,
                      sound_default_settings().interpolation, 140LL * sample_rate);
        for (const auto& row : song.rows)
            starts.emplace(cue_key{row.position, row.row}, row.frame);
    }
    return starts;
}

bool load_show_data_file() {
    if (show_data) return true;
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    set_color_depth(8);
    show_data = load_datafile((build_dir + "/show.dat").c_str());
    return show_data != nullptr;
}

namespace {

struct figures {
    double p50, p99, min, max, mean;
    size_t count;
};

figures figures_of(const offsets& found) {
    std::vector<double> v;
    for (const auto& [cue_at, ms] : found)
        v.push_back(ms);
    if (v.empty()) return {NAN, NAN, NAN, NAN, NAN, 0};
    std::sort(v.begin(), v.end());
    const auto at = [&](double p) { return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)]; };
    return {
        at(0.5), at(0.99), v.front(), v.back(), std::accumulate(v.begin(), v.end(), 0.0) / v.size(),
        v.size()};
}

} // namespace

void report(benchmark::State& state, const std::string& prefix, const offsets& found) {
    const figures f = figures_of(found);
    state.counters[prefix + "p50_ms"] = f.p50;
    state.counters[prefix + "p99_ms"] = f.p99;
    state.counters[prefix + "min_ms"] = f.min;
    state.counters[prefix + "max_ms"] = f.max;
    state.counters[prefix + "mean_ms"] = f.mean;
    state.counters[prefix + "cues"] = static_cast<double>(f.count);
}

void print_row(const std::string& name, const offsets& found, double frame_ms) {
    const figures f = figures_of(found);
    size_t within = 0;
    for (const auto& [cue_at, ms] : found)
        within += ms >= 0 && ms < frame_ms;
    std::printf("%-34s %6zu %8.2f %8.2f %8.2f %8.2f %8.2f %9zu\n", name.c_str(), f.count, f.p50,
                f.p99, f.min, f.max, f.mean, within);
    if (within < f.count && within > f.count / 2) { // the few outside, when they are few
        std::printf("%34s", "outside [0, one frame):");
        for (const auto& [cue_at, ms] : found)
            if (ms < 0 || ms >= frame_ms)
                std::printf(" %d/%d %+.1f", cue_at.first, cue_at.second, ms);
        std::printf("\n");
    }
    std::fflush(stdout);
}

namespace {

void print_header(const char* what, double frame_ms) {
    std::printf("\n%s (one frame: %.2f ms)\n%-34s %6s %8s %8s %8s %8s %8s %9s\n", what, frame_ms,
                "rule", "cues", "p50", "p99", "min", "max", "mean", "in_frame");
}

void capture_cues(benchmark::State& state) {
    if (!load_show_data_file()) {
        state.SkipWithError("cannot load build/show.dat");
        return;
    }
    for (auto _ : state) {
        const offsets ours = capture_offsets(true);
        const offsets today = capture_offsets(false);
        report(state, "", ours);
        report(state, "today_", today);
        const double frame_ms = 1000.0 / 70;
        print_header("capture, 70 fps: first changed frame after the row's first sample, ms",
                     frame_ms);
        print_row("status at the display time", ours, frame_ms);
        print_row("today: status heard at the poll", today, frame_ms);
    }
}

void live_cues(benchmark::State& state) {
    if (!load_show_data_file() || picture_cues.empty()) {
        state.SkipWithError("needs build/show.dat and the capture's run first");
        return;
    }
    for (auto _ : state) {
        double frame_ms = 0;
        const offsets today = live_offsets(false, frame_ms);
        const offsets ours = live_offsets(true, frame_ms);
        report(state, "", ours);
        report(state, "today_", today);
        print_header("live, disk driver: first shown frame after the row's first heard sample, ms",
                     frame_ms);
        print_row("status at the display time", ours, frame_ms);
        print_row("today: status heard at the poll", today, frame_ms);
    }
}

} // namespace

BENCHMARK(capture_cues)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(live_cues)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
