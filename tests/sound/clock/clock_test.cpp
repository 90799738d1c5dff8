// The frame clock: ticks at the rate it is given, calls its callbacks in order, and
// stops for good in sound_close.

#include "sound/clock/clock.h"
#include "sound/clock/vblank.h"
#include "sound/sound.h"
#include "sound_test_support.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace sound_internal; // the sound layer's own parts

namespace {

// What the callbacks saw: one letter per call, in calling order.
constexpr int log_size = 4096;
char call_log[log_size];
std::atomic<int> calls{0};

void note(char which) {
    const int at = calls.fetch_add(1);
    if (at < log_size) call_log[at] = which;
}
void pre_retrace() {
    note('p');
}
void immediate() {
    note('i');
}
void in_retrace() {
    note('r');
}

int count(char which) {
    int n = 0;
    for (int i = 0; i < std::min(calls.load(), log_size); ++i)
        n += call_log[i] == which;
    return n;
}

struct frame_clock : ::testing::Test {
    env_setting driver{"SDL_AUDIODRIVER", "dummy"};
    void SetUp() override {
        calls = 0;
        sound_startup();
        ASSERT_EQ(sound_init(), 1);
    }
    void TearDown() override { sound_close(); }
};

struct rate_case {
    uint32_t rate; // thousandths of a hertz
};

struct clock_rates : frame_clock, ::testing::WithParamInterface<rate_case> {};

TEST_P(clock_rates, ticks_match_the_rate) {
    const uint32_t rate = GetParam().rate;
    ASSERT_EQ(sound_set_timer_callbacks(rate, 1, pre_retrace, nullptr, nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int ticks = calls.load();
    EXPECT_NEAR(ticks, 1.5 * rate / 1000.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(rates, clock_rates,
                         ::testing::Values(rate_case{70000}, rate_case{59940}, rate_case{144000}),
                         [](const auto& case_info) {
                             return std::to_string(case_info.param.rate);
                         });

TEST_F(frame_clock, all_three_callbacks_run_in_order_at_each_tick) {
    ASSERT_EQ(sound_set_timer_callbacks(100000, 1, pre_retrace, immediate, in_retrace), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sound_close();
    const int n = calls.load();
    ASSERT_GE(n, 3 * 25);
    ASSERT_EQ(n % 3, 0) << "a tick was cut short";
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(call_log[i], "pir"[i % 3]) << "call " << i;
}

TEST_F(frame_clock, a_new_rate_replaces_the_old_one) {
    ASSERT_EQ(sound_set_timer_callbacks(200000, 1, immediate, nullptr, nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(sound_set_timer_callbacks(50000, 1, pre_retrace, nullptr, nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sound_close();
    EXPECT_NEAR(count('i'), 100, 3);
    EXPECT_NEAR(count('p'), 50, 2);
}

TEST_F(frame_clock, nothing_runs_after_close) {
    ASSERT_EQ(sound_set_timer_callbacks(250000, 1, pre_retrace, immediate, in_retrace), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sound_close(), 1);
    const int at_close = calls.load();
    EXPECT_GT(at_close, 0);
    EXPECT_EQ(at_close % 3, 0) << "close returned in the middle of a tick";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), at_close);
    EXPECT_EQ(sound_close(), 1);
}

TEST_F(frame_clock, rates_out_of_range_are_refused) {
    for (uint32_t rate : {0u, clock_lowest_rate - 1, clock_highest_rate + 1})
        EXPECT_EQ(sound_set_timer_callbacks(rate, 1, pre_retrace, nullptr, nullptr), 0) << rate;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 0);
}

TEST(clock_tick_time, deadlines_are_exact_however_far_the_clock_has_run) {
    using std::chrono::nanoseconds;
    struct tick_case {
        uint64_t tick;
        uint32_t rate;
        int64_t ns;
    };
    const tick_case cases[] = {
        {1, 70000, 14'285'714},                                  // 1/70 s, rounded down
        {7, 70000, 100'000'000},                                 // 7 ticks: exactly 0.1 s
        {70ULL * 86'400, 70000, 86'400'000'000'000},             // a day at 70 Hz
        {250ULL * 86'400 * 365, 250000, 31'536'000'000'000'000}, // a year at 250 Hz
        {2997, 59940, 50'000'000'000},                           // 59.94 Hz: 2997 ticks in 50 s
    };
    for (const tick_case& c : cases)
        EXPECT_EQ(clock_tick_time(c.tick, c.rate), nanoseconds(c.ns)) << c.tick << " @ " << c.rate;
}

} // namespace

// A compositor's report of each frame on screen (sound_display_presented) takes the place of
// the X server's blanks: the frames are counted by the periods between them, so a frame the
// compositor skipped leaves a gap, and the frames between commit and showing are noted.
namespace {

struct presented_case {
    const char* name;
    double shown_after_commit; // frames from commit to showing
    int late;                  // whole frames the clock then looks ahead
    int64_t period_ns;         // as reported; 0 when the compositor does not know it
};

struct presented_times : ::testing::TestWithParam<presented_case> {
    void TearDown() override { vblank_stop(); }
};

TEST_P(presented_times, are_the_blanks_the_clock_fits) {
    const presented_case& c = GetParam();
    constexpr int64_t period = 16'666'667;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
            .count();
    const int frames = 24, skipped = 10;
    for (int i = 0; i < frames; ++i) {
        if (i == skipped) continue;
        const int64_t shown = now - (frames - i) * period;
        const auto ahead = static_cast<int64_t>(c.shown_after_commit * period);
        sound_display_presented(shown - ahead, shown, c.period_ns, 1);
    }
    const std::vector<vblank_seen> blanks = vblank_history();
    ASSERT_EQ(blanks.size(), size_t(frames - 1));
    EXPECT_EQ(blanks.back().msc - blanks.front().msc, uint64_t(frames - 1)) << "the gap is kept";
    vblank_fit fit;
    ASSERT_TRUE(vblank_predict(fit));
    EXPECT_NEAR(static_cast<double>(fit.period.count()), period, 1000.0);
    EXPECT_EQ(vblank_frames_late(), c.late);
}

// The display time the play status is taken at moves by the frames the compositor reports
// its pictures take to reach the screen, and by nothing else.
TEST_F(frame_clock, display_time_counts_the_compositor_frames) {
    ASSERT_EQ(sound_set_timer_callbacks(60000, 0, pre_retrace, nullptr, nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const steady::time_point after = steady::now() + std::chrono::milliseconds(500);
    steady::time_point at_blank, two_later;
    ASSERT_TRUE(clock_next_display(after, at_blank));
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
            .count();
    sound_display_presented(now - 2 * 16'666'667, now, 16'666'667, 1);
    ASSERT_TRUE(clock_next_display(after, two_later));
    const std::chrono::duration<double, std::milli> moved = two_later - at_blank;
    EXPECT_NEAR(moved.count(), 2 * 1000.0 / 60, 0.01);
}

INSTANTIATE_TEST_SUITE_P(compositor, presented_times,
                         ::testing::Values(presented_case{"shown_at_the_next_blank", 0.035, 0,
                                                          16'666'667},
                                           presented_case{"a_frame_later", 1.035, 1, 16'666'667},
                                           presented_case{"two_frames_later", 2.2, 2, 16'666'667},
                                           presented_case{"period_unknown", 1.035, 1, 0}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The clock and a compositor in a closed loop, on simulated time: each tick the show commits a
// picture, the compositor shows it at its first repaint after the commit and reports it as it
// does. Each model is one compositor's reports as measured: a flip reported exactly (weston's
// DRM back end), reports that come late by a timer and state a refresh the compositor does not
// keep (weston's X11 back end: flags 0, "60 Hz", reports 9.6 ms after the repaint at 70 Hz),
// irregular ones (a repaint's timer that wanders, repaints skipped, a report that stalls until
// just before the next). Whatever the reports, a
// picture is never on screen before the moment its play status was taken at, and its repaint
// comes less than a quarter frame after that moment (and the repaint's wander), so that each
// row is in the first repaint after it is heard; the ticks come once per repaint, and nothing
// drifts.
struct compositor_model {
    const char* name;
    double hz;           // the rate it repaints at
    double stated_hz;    // the refresh its reports state; 0: none
    bool exact;          // its reports say a flip at a vertical blank
    double window_ms;    // a commit must come this long before the picture is on screen
    double reported_ms;  // the report comes this long after the picture is on screen
    double wander_ms;    // each repaint comes up to this much later than its grid
    int skip_every;      // every n-th repaint does not happen; 0: none
    int stall_every = 0; // every n-th report comes a frame late (a loaded compositor's timer)
};

struct repaint_loop : ::testing::TestWithParam<compositor_model> {
    void TearDown() override { vblank_stop(); }
};

TEST_P(repaint_loop, each_row_shows_in_the_first_repaint_after_it_is_heard) {
    using std::chrono::nanoseconds;
    const compositor_model& m = GetParam();
    const auto ms = [](double v) { return nanoseconds(static_cast<int64_t>(v * 1e6)); };
    const nanoseconds frame = ms(1000.0 / m.hz);
    const nanoseconds stated = m.stated_hz > 0 ? ms(1000.0 / m.stated_hz) : nanoseconds{0};
    // Simulated time starts now, so that the reports are never stale to the fit.
    const steady::time_point base = steady::now() + std::chrono::milliseconds(50);
    std::vector<steady::time_point> screen; // when each repaint's picture is on screen
    uint64_t seed = 12345;
    for (int k = 0; k < 3000; ++k) {
        if (m.skip_every && k % m.skip_every == m.skip_every - 1) continue;
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double wander = m.wander_ms * double(seed >> 40) / double(1 << 24);
        screen.push_back(base + k * frame + ms(wander));
    }
    struct report {
        steady::time_point committed, shown, arrives;
    };
    std::vector<report> pending;
    const nanoseconds draw = ms(0.3); // from a tick to its commit
    steady::time_point tick = base;
    int ticks = 0, early = 0, late = 0, measured = 0;
    steady::time_point settled;
    double first_sum = 0, last_sum = 0;
    const int settle = 200, counted = 1200;
    while (ticks < settle + counted) {
        // The reports that came by this tick, in the order they came.
        for (auto r = pending.begin(); r != pending.end();)
            if (r->arrives <= tick) {
                sound_display_presented(r->committed.time_since_epoch().count(),
                                        r->shown.time_since_epoch().count(), stated.count(),
                                        m.exact);
                r = pending.erase(r);
            } else {
                ++r;
            }
        vblank_fit fit;
        followed_tick next{tick + ms(1000.0 / 60), ms(1000.0 / 60 * 0.035)}; // free at 60 Hz
        if (vblank_predict(fit)) next = clock_follow(fit, tick, vblank_frames_late());
        tick = next.deadline;
        const steady::time_point committed = tick + draw;
        const steady::time_point moment = tick + next.to_display; // the play status's
        const auto shows = std::find_if(screen.begin(), screen.end(), [&](steady::time_point s) {
            return s - ms(m.window_ms) >= committed;
        });
        ASSERT_NE(shows, screen.end());
        // A stalled report comes just before the next one, which is on time.
        const bool stalled = m.stall_every && ticks % m.stall_every == m.stall_every - 1;
        const nanoseconds stall = stalled ? frame - ms(0.05) : nanoseconds{0};
        pending.push_back({committed, *shows + ms(m.reported_ms) + stall,
                           *shows + ms(m.reported_ms) + stall + ms(0.1)});
        if (++ticks <= settle) {
            settled = tick;
            continue;
        }
        // A row heard up to the moment is in the picture, one heard after it in the next: the
        // picture's repaint must come at that moment (a fit's rounding aside) or a little after,
        // so that every row heard before a repaint is in it.
        const double after_ms = std::chrono::duration<double, std::milli>(*shows - moment).count();
        early += after_ms < -0.25;
        late += after_ms > 1000.0 / m.hz / 4 + m.wander_ms;
        (measured < counted / 2 ? first_sum : last_sum) += after_ms;
        ++measured;
    }
    const double span_s = std::chrono::duration<double>(tick - settled).count();
    EXPECT_EQ(early, 0) << "pictures on screen before their play status's moment";
    const int skipped = m.skip_every ? counted / m.skip_every : 0; // shown a frame later
    // A repaint that wanders comes now and then earlier than the commits learned to expect.
    const int allowed = (m.wander_ms > 0 ? counted / 25 : counted / 50) + skipped;
    EXPECT_LE(late, allowed) << "rows heard before a repaint left out of it";
    EXPECT_NEAR(span_s * m.hz, counted, counted * 0.005) << "one tick a repaint";
    EXPECT_NEAR(first_sum / (counted / 2), last_sum / (counted / 2), 0.5) << "drift, ms";
}

INSTANTIATE_TEST_SUITE_P(
    reports, repaint_loop,
    ::testing::Values(compositor_model{"exact_60", 60, 60, true, 7, 0, 0, 0},
                      compositor_model{"exact_144", 144, 144, true, 4, 0, 0, 0},
                      compositor_model{"exact_75_skipping", 75, 75, true, 7, 0, 0, 7},
                      compositor_model{"late_70_stated_60", 70.07, 60, false, 0, 9.6, 0, 0},
                      compositor_model{"late_61_stated_60", 61.5, 60, false, 0, 9.6, 0, 0},
                      compositor_model{"late_144", 144, 144, false, 0, 4, 0, 0},
                      compositor_model{"irregular_70", 70, 60, false, 0, 9.6, 1.5, 0},
                      compositor_model{"stalling_70", 70, 60, false, 0, 9.6, 0, 0, 23},
                      compositor_model{"irregular_120_skipping", 120, 0, false, 1, 3, 0.8, 11},
                      compositor_model{"estimate_on_time_60", 60, 60, false, 2, 0, 0, 0}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace

// ---- On a display that reports its vertical blanks (Xvfb pretends to, at 60 Hz).
// These run in the CTest entry that starts its own Xvfb (it sets SOUND_TEST_XVFB).

namespace {

std::vector<steady::time_point> tick_times;
void timed_tick() {
    if (tick_times.size() < tick_times.capacity()) tick_times.push_back(steady::now());
}

struct frame_clock_on_display : ::testing::Test {
    env_setting driver{"SDL_AUDIODRIVER", "dummy"};
    void SetUp() override {
        if (!getenv("SOUND_TEST_XVFB")) GTEST_SKIP() << "needs the Xvfb of its CTest entry";
        tick_times.clear();
        tick_times.reserve(1000);
        sound_startup();
        ASSERT_EQ(sound_init(), 1);
    }
    void TearDown() override { sound_close(); }
};

TEST_F(frame_clock_on_display, ticks_come_just_before_each_blank) {
    ASSERT_EQ(sound_set_timer_callbacks(60000, 1, timed_tick, nullptr, nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(clock_following());
    const std::vector<vblank_seen> blanks = vblank_history();
    const std::vector<steady::time_point> ticks = tick_times;
    sound_close();
    ASSERT_GE(blanks.size(), 32u);
    int checked = 0;
    int off = 0;
    for (const steady::time_point tick : ticks) {
        if (tick < blanks.front().time || tick > blanks.back().time) continue;
        auto next = std::find_if(blanks.begin(), blanks.end(),
                                 [tick](const vblank_seen& b) { return b.time >= tick; });
        const double before_ms =
            std::chrono::duration<double, std::milli>(next->time - tick).count();
        ++checked;
        off += before_ms < 0 || before_ms > 3.0; // lead 0.6 ms; Xvfb's own blanks wander
    }
    EXPECT_GE(checked, 30);
    EXPECT_LE(off, checked / 10) << off << " of " << checked << " ticks not just before a blank";
}

struct free_case {
    const char* name;
    uint32_t rate;
    int sync;
};

struct frame_clock_free : frame_clock_on_display, ::testing::WithParamInterface<free_case> {};

TEST_P(frame_clock_free, runs_free_at_its_rate_when_it_cannot_follow) {
    const free_case& c = GetParam();
    ASSERT_EQ(sound_set_timer_callbacks(c.rate, c.sync, timed_tick, nullptr, nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(clock_following());
    sound_close();
    EXPECT_NEAR(static_cast<double>(tick_times.size()), 1.5 * c.rate / 1000, 2.0);
}

INSTANTIATE_TEST_SUITE_P(display, frame_clock_free,
                         ::testing::Values(free_case{"blanks_at_another_rate", 70000, 1},
                                           free_case{"not_asked_to_follow", 60000, 0}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
