// The live show's cues: the sound kit with its frame clock and the disk driver writing into a
// pipe whose writes are stamped as they arrive, and the show's main loop (poll, wait for the
// tick, one timeline step) with drawing that only notes when each picture would be seen. A
// picture is seen at the first retrace after it is drawn, a palette at the retrace its load
// waits for; blocking actions wait as Allegro's do (palette loads for a retrace, fades 2
// loads a level and one more, the pause 300 ms).

#include "cue_bench.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "shell/frame_clock.h"
#include "show/timeline.h"
#include "sound/clock/clock.h"
#include "sound/clock/vblank.h"
#include "sound/output.h"
#include "sound/settings.h"
#include "sound/sound.h"
#include "sound_test_support.h"
#include "xm_render.h"

using namespace sound_internal; // the sound layer's own parts

namespace {

using std::chrono::nanoseconds;

std::atomic<uint32_t> ticks{0};
std::vector<steady::time_point> tick_times(20000);
uint32_t clock_rate = 70000;
bool show_ended = false;

void on_tick() {
    const uint32_t n = ticks.load(std::memory_order_relaxed);
    if (n < tick_times.size()) tick_times[n] = steady::now();
    count_tick(ticks);
}

double ms(nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

nanoseconds period() {
    return clock_tick_time(1, clock_rate);
}
nanoseconds lead() {
    return clock_lead(period());
}

struct seen {
    steady::time_point time; // drawn at, or the retrace a palette load waited for
    bool at_retrace;
    uint32_t tick; // the tick the pass waited for, from 0
};
std::map<cue_key, seen> drawn; // each cue's first drawing
uint32_t pass_tick = 0;

void note(steady::time_point time, bool at_retrace) {
    drawn.emplace(cue_key{play_status.position, play_status.row},
                  seen{time, at_retrace, pass_tick});
}

// The blanks the server stamps, kept from the watcher's short history as they come.
std::mutex blanks_mutex;
std::map<uint64_t, steady::time_point> blanks;
std::atomic<bool> keeping{false};

void keep_blanks() {
    while (keeping) {
        for (const vblank_seen& v : vblank_history()) {
            std::lock_guard lock(blanks_mutex);
            blanks[v.msc] = v.time;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Waits for the next retrace, as set_palette does, and returns when it was planned: the one
// after the next tick, or the one before it when that is still to come (just after a tick).
steady::time_point wait_retrace() {
    const steady::time_point now = steady::now();
    steady::time_point retrace;
    if (!clock_next_display(now, retrace)) retrace = now;
    if (retrace - period() > now) retrace -= period();
    std::this_thread::sleep_until(retrace);
    return retrace;
}

const show_drawing recording = {
    [] { note(steady::now(), false); },
    [](const RGB*) { note(wait_retrace(), true); },
    [](BITMAP*, int, int, int, int) { note(steady::now(), false); },
    [](int speed) {
        for (int level = 0; level < 64; level += speed)
            wait_retrace(), wait_retrace();
        wait_retrace();
    },
    [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); },
    [] { show_ended = true; },
};

// The display's rate: Xvfb's (or a screen's) blanks when they can be seen, else 70 Hz.
uint32_t display_rate() {
    if (!vblank_start()) return 70000;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    vblank_fit fit;
    if (!vblank_predict(fit)) return 70000;
    return static_cast<uint32_t>(1e12 / static_cast<double>(fit.period.count()) + 0.5);
}

} // namespace

offsets live_offsets(bool status_at_display, double& frame_ms) {
    offsets found;
    scratch_folder dir{"cue-bench"};
    const std::string pipe = dir.file("out.fifo");
    disk_listener listener(pipe);
    env_setting driver("SDL_AUDIODRIVER", "disk");
    env_setting file("SDL_DISKAUDIOFILE", pipe.c_str());
    sound_startup();
    sound_config.buffer_samples = 2048; // see disk_listener
    if (!sound_init()) return found;
    clock_rate = display_rate();
    frame_ms = 1000.0 / (clock_rate / 1000.0);
    sound_module* module = sound_load_module((build_dir + "/music.xm").c_str());
    ticks = 0;
    drawn.clear();
    show_ended = false;
    drawing = &recording;
    sound_set_timer_callbacks(clock_rate, 1, on_tick, nullptr, nullptr);
    sound_playing* song = sound_play_module(module, 1);
    blanks.clear();
    keeping = true;
    std::thread keeper(keep_blanks);
    const steady::time_point start = steady::now();
    while (!show_ended && seconds_since(start) < 150) {
        if (status_at_display)
            sound_get_play_status(song, &play_status);
        else
            play_status = output_heard_status();
        const uint32_t noted = ticks.load(std::memory_order_relaxed);
        wait_tick(ticks, noted);
        pass_tick = noted;
        run_timeline();
    }
    keeping = false;
    keeper.join();
    const bool followed = clock_following();
    sound_close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.stop();

    // The retraces: the server's blank stamps when the clock followed them, else the
    // clock's own, a lead after each tick.
    std::vector<steady::time_point> retraces;
    if (followed)
        for (const auto& [msc, time] : blanks)
            retraces.push_back(time);
    else
        for (uint32_t k = 0; k < std::min<uint32_t>(ticks, tick_times.size()); ++k)
            retraces.push_back(tick_times[k] + lead());
    const auto first_retrace = [&](steady::time_point from) {
        auto at = std::lower_bound(retraces.begin(), retraces.end(), from);
        return at == retraces.end() ? steady::time_point::max() : *at;
    };

    const int64_t frames = static_cast<int64_t>(listener.stream.size() / 4);
    const xm_rendering ref = xm_render(build_dir + "/music.xm", sample_rate, 0,
                                       sound_default_settings().interpolation, frames);
    const int64_t song_start = first_sound(listener.stream, 4) - first_sound(ref.bytes, 4);
    for (const cue_key& cue_at : picture_cues) {
        const auto at = drawn.find(cue_at);
        if (at == drawn.end()) continue;
        const steady::time_point shown =
            first_retrace(at->second.at_retrace ? at->second.time - period() / 2 : at->second.time);
        if (shown == steady::time_point::max()) continue;
        const double heard = listener.frame_at(shown, sample_rate) - song_start;
        found[cue_at] = (heard - row_starts().at(cue_at)) * 1000.0 / sample_rate;
        // A cue outside the goal under the status rule in use: how its pass went. A palette
        // load that starts after its retrace (the tick comes only 3.5% of a frame before it)
        // waits for the next one; a row that starts just after a frame's display time may be
        // told a frame late by the output's timing noise.
        if (status_at_display && (found[cue_at] < 0 || found[cue_at] >= frame_ms) &&
            at->second.tick < tick_times.size())
            std::printf("  cue %d/%d: %+.1f ms; drawn %.2f ms after the tick its pass waited for, "
                        "shown %.2f ms after it\n",
                        cue_at.first, cue_at.second, found[cue_at],
                        ms(at->second.time - tick_times[at->second.tick]),
                        ms(shown - tick_times[at->second.tick]));
    }
    return found;
}
