// The play status the main loop polls, with the disk driver standing in for a sound card:
// it names the row heard when the frame drawn after the coming tick is on screen.

#include "shell/frame_clock.h"
#include "sound/clock/clock.h"
#include "sound/clock/vblank.h"
#include "sound/settings.h"
#include "sound/sound.h"
#include "sound_test_support.h"
#include "xm_render.h"
#include "xm_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <xmp.h>

using namespace sound_internal; // the sound layer's own parts

// Under a sanitizer everything runs many times slower, beside the fuzz runs: the output's
// timing is then not a sound card's, so the check is looser there (a row off, and fewer polls
// that can be checked). The normal build checks the timing exactly.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define DISPLAY_STATUS_UNTIMED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define DISPLAY_STATUS_UNTIMED 1
#endif

namespace {

#ifdef DISPLAY_STATUS_UNTIMED
constexpr int polls_checked_share = 4; // at least a quarter of the passes' polls
#else
constexpr int polls_checked_share = 2;
#endif

using std::chrono::nanoseconds;
constexpr int rate = 44100;
constexpr double run_seconds = 4;
constexpr std::chrono::microseconds boundary{3000}; // output timing noise near a row change

std::atomic<uint32_t> ticks{0};
std::vector<steady::time_point> tick_times(1000);

void on_tick() {
    const uint32_t n = ticks.load(std::memory_order_relaxed);
    if (n < tick_times.size()) tick_times[n] = steady::now();
    count_tick(ticks);
}

struct poll_record {
    play_status status;
    uint32_t tick; // the tick the pass waited for, from 0
};

// A pass as the show's main loop makes it: poll, then wait for the next tick.
std::vector<poll_record> run_passes(sound_playing* song,
                                    std::map<uint64_t, steady::time_point>& blanks) {
    std::vector<poll_record> polls;
    const steady::time_point start = steady::now();
    while (seconds_since(start) < run_seconds) {
        const uint32_t noted = ticks.load(std::memory_order_relaxed);
        play_status status{};
        sound_get_play_status(song, &status);
        wait_tick(ticks, noted);
        polls.push_back({status, noted});
        for (const vblank_seen& v : vblank_history())
            blanks[v.msc] = v.time;
    }
    return polls;
}

bool same_row(const xm_rendering::row_start& a, const play_status& b) {
    return a.position == b.position && a.row == b.row && a.loop_count == b.loop_count;
}

// On Xvfb (SOUND_TEST_XVFB) the clock follows the server's 60 Hz blanks, and a frame is on
// screen from the blank the server stamps for the retrace after its tick; without a display
// the clock runs free at 70 Hz, and the retrace is 3.5% of a frame after each tick. The
// status the pass polled before that tick must be the row the output plays then.
TEST(display_status, poll_names_the_row_heard_when_the_next_frame_is_shown) {
    const bool on_xvfb = std::getenv("SOUND_TEST_XVFB") != nullptr;
    const uint32_t clock_rate = on_xvfb ? 60000 : 70000;
    scratch_folder dir{"sound-test"};
    const std::string song_file = dir.file("song.xm");
    ASSERT_TRUE(xm_write(song_file, xm_test_song(3, 16, 1, 3, 125))); // rows of 60 ms
    const std::string pipe = dir.file("out.fifo");
    disk_listener listener(pipe);
    env_setting driver("SDL_AUDIODRIVER", "disk");
    env_setting file("SDL_DISKAUDIOFILE", pipe.c_str());
    sound_startup();
    sound_config.buffer_samples = 2048;
    ASSERT_EQ(sound_init(), 1);
    ticks = 0;
    ASSERT_EQ(sound_set_timer_callbacks(clock_rate, 1, on_tick, nullptr, nullptr), 1);
    sound_playing* song = sound_play_module(sound_load_module(song_file.c_str()), 1);
    ASSERT_NE(song, nullptr);
    // On Xvfb the clock runs free until it has seen enough blanks to follow them, and the
    // tick it planned before then is still a free one.
    const steady::time_point asked = steady::now();
    while (on_xvfb && !clock_following() && seconds_since(asked) < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (on_xvfb) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::map<uint64_t, steady::time_point> blanks;
    const std::vector<poll_record> polls = run_passes(song, blanks);
    const bool followed = clock_following();
    sound_close();
    listener.stop();
    if (on_xvfb) {
        ASSERT_TRUE(followed) << "the clock did not follow Xvfb's blanks";
    }

    const int64_t frames = static_cast<int64_t>(listener.stream.size() / 4);
    const xm_rendering ref = xm_render(song_file, rate, 0, XMP_INTERP_SPLINE, frames);
    const int64_t song_start = first_sound(listener.stream, 4) - first_sound(ref.bytes, 4);
    // The row heard at `t`, by the output's own timing.
    const auto row_at = [&](steady::time_point t) -> const xm_rendering::row_start* {
        const double heard = listener.frame_at(t, rate) - song_start;
        auto after = std::upper_bound(ref.rows.begin(), ref.rows.end(), heard,
                                      [](double h, const auto& r) { return h < r.frame; });
        return after == ref.rows.begin() ? nullptr : &*(after - 1);
    };
    // The retrace a tick comes shortly before, as planned; on Xvfb the blank stamped nearest
    // to it, and none when the server skipped that blank.
    const nanoseconds period = clock_tick_time(1, clock_rate);
    const auto planned_after = [&](steady::time_point tick) { return tick + clock_lead(period); };
    const auto display_after = [&](steady::time_point tick) {
        const steady::time_point planned = planned_after(tick);
        if (!on_xvfb) return planned;
        for (const auto& [msc, time] : blanks)
            if (time > planned - period / 2 && time <= planned + period / 2) return time;
        return steady::time_point::max();
    };

    int checked = 0;
    int wrong = 0;
    for (const poll_record& p : polls) {
        if (p.tick >= std::min<uint32_t>(ticks, tick_times.size())) continue;
        const steady::time_point shown = display_after(tick_times[p.tick]);
        if (shown == steady::time_point::max()) continue;
        const xm_rendering::row_start* heard = row_at(shown);
        if (!heard) continue; // before the song
        ++checked;
        if (same_row(*heard, p.status)) continue;
        // Within the output's timing noise of a row change, either row is right; so it is
        // between the planned retrace and the blank Xvfb stamped, whose own timer wanders.
        const steady::time_point planned = planned_after(tick_times[p.tick]);
        const xm_rendering::row_start* early = row_at(std::min(shown, planned) - boundary);
        const xm_rendering::row_start* late = row_at(std::max(shown, planned) + boundary);
        if ((early && same_row(*early, p.status)) || (late && same_row(*late, p.status))) continue;
#ifdef DISPLAY_STATUS_UNTIMED
        // A sanitizer's build beside other work keeps no sound card's timing: a poll may
        // name the row before or after the one heard, never one further off.
        const auto index_of = [&](const play_status& status) {
            for (size_t i = 0; i < ref.rows.size(); ++i)
                if (same_row(ref.rows[i], status)) return static_cast<ptrdiff_t>(i);
            return PTRDIFF_MIN / 2; // a row the song never plays
        };
        if (std::abs(index_of(p.status) - (heard - ref.rows.data())) <= 1) continue;
#endif
        if (wrong++ < 5)
            ADD_FAILURE() << "tick " << p.tick << ": reported " << p.status.position << "/"
                          << p.status.row << ", heard " << heard->position << "/" << heard->row
                          << " from "
                          << (listener.frame_at(shown, rate) - song_start - heard->frame) * 1000 /
                                 rate
                          << " ms before the frame was shown (Xvfb's blank "
                          << std::chrono::duration<double, std::milli>(shown - planned).count()
                          << " ms from the planned retrace)";
    }
    EXPECT_GT(checked, static_cast<int>(run_seconds * clock_rate / 1000) / polls_checked_share);
    EXPECT_EQ(wrong, 0) << "of " << checked << " polls";
}

} // namespace
