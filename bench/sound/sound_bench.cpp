// Figures for the sound kit, each from one long run:
//  - frame_clock: |tick - ideal| (p50, p99, max) and drift over 30 s at 70 Hz while the
//    music plays, with the process CPU share meanwhile; peer: a plain sleep_until clock
//    measured the same way in the same run.
//  - status_offset: for every row change that sound_get_play_status reports, how far the
//    output (the disk driver writing into a pipe we read and timestamp) is from the
//    sample where that row starts, in ms; positive when the status follows the sound.
//    The output buffer is 2048 samples here (see disk_listener). The frame clock is not
//    set, so the status is that of the sound heard at the poll.
// Run: build/sound_bench (about 90 s).

#include "sound/clock/clock.h"
#include "sound/settings.h"
#include "sound/sound.h"
#include "sound_test_support.h"
#include "xm_render.h"
#include "xm_writer.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <thread>
#include <vector>
#include <xmp.h>

using namespace sound_internal; // the sound layer's own parts

namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;

constexpr uint32_t clock_rate = 70000; // thousandths of a hertz
constexpr double clock_seconds = 30;
constexpr double status_seconds = 20;
constexpr int sample_rate = 44100;
constexpr int status_buffer = 2048; // sample frames

double ms(nanoseconds d) {
    return duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1)));
    return values[at];
}

// ---- Frame clock

std::vector<steady::time_point> ticks;
std::atomic<size_t> tick_count{0};

void on_tick() {
    const size_t at = tick_count.load(std::memory_order_relaxed);
    if (at < ticks.size()) ticks[at] = steady::now();
    tick_count.store(at + 1, std::memory_order_relaxed);
}

struct tick_figures {
    double p50, p99, max, drift;
};

// Jitter against the ideal grid through the first tick at the nominal period; drift is
// how far the last tick lies from its place on that grid, i.e. what has added up.
tick_figures measure_ticks(const std::vector<steady::time_point>& t, size_t n) {
    const nanoseconds period(1'000'000'000'000LL / clock_rate);
    std::vector<double> error;
    // The grid's origin: the median offset, so that one late first tick does not skew it.
    std::vector<double> offsets;
    for (size_t k = 0; k < n; ++k)
        offsets.push_back(ms(t[k] - t[0] - k * period));
    const double origin = percentile(offsets, 0.5);
    for (double o : offsets)
        error.push_back(std::abs(o - origin));
    // Drift: the mean offset of the last second against that of the first second.
    const size_t second = clock_rate / 1000;
    double first = 0, last = 0;
    for (size_t k = 0; k < second; ++k) {
        first += offsets[k] / second;
        last += offsets[n - 1 - k] / second;
    }
    return {percentile(error, 0.5), percentile(error, 0.99), percentile(error, 1.0), last - first};
}

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

void report(benchmark::State& state, const char* prefix, const tick_figures& f) {
    state.counters[std::string(prefix) + "p50_ms"] = f.p50;
    state.counters[std::string(prefix) + "p99_ms"] = f.p99;
    state.counters[std::string(prefix) + "max_ms"] = f.max;
    state.counters[std::string(prefix) + "drift_ms"] = f.drift;
}

// The peer: a thread that sleeps until each absolute deadline, nothing more.
tick_figures plain_clock(double seconds) {
    const size_t n = static_cast<size_t>(seconds * clock_rate / 1000);
    std::vector<steady::time_point> t(n);
    std::thread worker([&] {
        const steady::time_point start = steady::now();
        for (size_t k = 0; k < n; ++k) {
            std::this_thread::sleep_until(start +
                                          nanoseconds((k + 1) * 1'000'000'000'000ULL / clock_rate));
            t[k] = steady::now();
        }
    });
    worker.join();
    return measure_ticks(t, n);
}

void frame_clock(benchmark::State& state) {
    scratch_folder dir{"sound-bench"};
    const std::string song = dir.file("song.xm");
    xm_write(song, xm_test_song(4, 16, 0, 6, 125));
    env_setting driver("SDL_AUDIODRIVER", "dummy");
    for (auto _ : state) {
        ticks.assign(static_cast<size_t>(clock_seconds * clock_rate / 1000) + 200, {});
        tick_count = 0;
        sound_startup();
        sound_init();
        sound_module* module = sound_load_module(song.c_str());
        const double cpu0 = process_cpu_seconds();
        const steady::time_point wall0 = steady::now();
        sound_set_timer_callbacks(clock_rate, 1, on_tick, nullptr, nullptr);
        sound_play_module(module, 1);
        std::this_thread::sleep_for(duration<double>(clock_seconds));
        const double cpu = process_cpu_seconds() - cpu0;
        const double wall = seconds_since(wall0);
        const bool real_time = clock_real_time();
        sound_close();
        const size_t n = std::min(tick_count.load(), ticks.size());
        const tick_figures ours = measure_ticks(ticks, n);
        const tick_figures peer = plain_clock(clock_seconds);
        report(state, "", ours);
        report(state, "peer_", peer);
        state.counters["p99_vs_peer"] = ours.p99 / peer.p99;
        state.counters["ticks"] = static_cast<double>(n);
        state.counters["expected_ticks"] = wall * clock_rate / 1000;
        state.counters["cpu_percent"] = 100 * cpu / wall;
        state.counters["real_time_priority"] = real_time ? 1 : 0;
    }
}

// ---- Play status against the output

struct reported_row {
    steady::time_point time;
    play_status status;
};

void status_offset(benchmark::State& state) {
    scratch_folder dir{"sound-bench"};
    const std::string song = dir.file("song.xm");
    xm_write(song, xm_test_song(3, 16, 1, 3, 125));
    const std::string pipe = dir.file("out.fifo");
    env_setting driver("SDL_AUDIODRIVER", "disk");
    env_setting file("SDL_DISKAUDIOFILE", pipe.c_str());
    for (auto _ : state) {
        disk_listener listener(pipe);
        sound_startup();
        sound_config.buffer_samples = status_buffer;
        sound_init();
        sound_playing* playing = sound_play_module(sound_load_module(song.c_str()), 1);
        std::vector<reported_row> rows;
        play_status last{-1, -1, -1, -1, -1};
        const steady::time_point start = steady::now();
        while (seconds_since(start) < status_seconds) {
            play_status now{};
            sound_get_play_status(playing, &now);
            if (now.row != last.row || now.position != last.position ||
                now.loop_count != last.loop_count)
                rows.push_back({steady::now(), now});
            last = now;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        sound_close();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        listener.stop();
        const std::vector<uint8_t>& stream = listener.stream;

        const int64_t frames = static_cast<int64_t>(stream.size() / 4);
        const xm_rendering ref = xm_render(song, sample_rate, 0, XMP_INTERP_SPLINE, frames);
        const int64_t song_start = first_sound(stream, 4) - first_sound(ref.bytes, 4);
        std::vector<double> offsets;
        size_t next = 1;
        // The first report, position 0 row 0, is the status before the song is heard at
        // all: it cannot differ from row 0's own, so it has no offset to measure.
        for (size_t i = 1; i < rows.size(); ++i) {
            const reported_row& r = rows[i];
            while (next < ref.rows.size() && !(ref.rows[next].position == r.status.position &&
                                               ref.rows[next].row == r.status.row &&
                                               ref.rows[next].loop_count == r.status.loop_count))
                ++next;
            if (next == ref.rows.size()) break;
            const double heard = listener.frame_at(r.time, sample_rate);
            const double row_start = static_cast<double>(song_start + ref.rows[next].frame);
            offsets.push_back((heard - row_start) * 1000.0 / sample_rate);
        }
        std::vector<double> size;
        for (double o : offsets)
            size.push_back(std::abs(o));
        state.counters["rows"] = static_cast<double>(offsets.size());
        state.counters["rows_reported"] = static_cast<double>(rows.size());
        state.counters["offset_p50_ms"] = percentile(offsets, 0.5);
        state.counters["abs_offset_p99_ms"] = percentile(size, 0.99);
        state.counters["abs_offset_max_ms"] = percentile(size, 1.0);
        state.counters["output_buffer_ms"] = status_buffer * 1000.0 / sample_rate;
    }
}

} // namespace

BENCHMARK(frame_clock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(status_offset)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
