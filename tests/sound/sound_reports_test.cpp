// The position from reports that may be ahead of the loudspeaker but never behind it.
#include "music/sound_reports.h"

#include <gtest/gtest.h>

namespace {

using namespace sound_internal;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

constexpr int rate = 48'000;
const steady::time_point start{std::chrono::seconds(100)};
constexpr auto lifetime = std::chrono::seconds(1);

int64_t frames(milliseconds time) {
    return time.count() * rate / 1000;
}

// A server that reads a 21.3 ms cycle at its start and reports at random moments within
// it: each report is ahead by the part of the cycle not yet played. The loudspeaker plays
// frame f(t) = t * rate; the lowest report is within a millisecond of it.
TEST(heard_reports, lowest_of_reports_ahead_by_a_cycle_finds_the_loudspeaker) {
    heard_reports reports;
    const int64_t cycle = 1024;
    uint32_t seed = 1;
    for (int i = 0; i < 40; ++i) {
        const auto at = start + milliseconds(25 * i);
        seed = seed * 1103515245 + 12345;
        const int64_t into = (seed >> 8) % cycle; // frames of the cycle played so far
        const int64_t playing = frames(milliseconds(25 * i));
        reports_add(reports, {playing - into + cycle, at});
    }
    int64_t heard = 0;
    const auto now = start + milliseconds(25 * 39 + 10);
    ASSERT_TRUE(reports_lowest(reports, now, rate, lifetime, heard));
    const int64_t truth = frames(milliseconds(25 * 39 + 10));
    EXPECT_GE(heard, truth);
    EXPECT_LE(heard - truth, frames(milliseconds(1)));
}

// A change of buffering: a grown latency shows at once, a shrunk one within the lifetime.
TEST(heard_reports, follows_a_change_of_latency) {
    struct step {
        const char* what;
        int64_t later; // frames the loudspeaker falls behind from 1 s on
        milliseconds asked;
        int64_t expected_behind;
    } steps[] = {
        {"grown, at once", frames(milliseconds(100)), milliseconds(1025),
         frames(milliseconds(100))},
        {"shrunk, not yet", -frames(milliseconds(50)), milliseconds(1500), 0},
        {"shrunk, after a second", -frames(milliseconds(50)), milliseconds(2100),
         -frames(milliseconds(50))},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        heard_reports reports;
        for (int i = 0; i <= 2200 / 30; ++i) {
            const auto t = milliseconds(30 * i);
            if (t > s.asked) break;
            const int64_t behind = t >= milliseconds(1000) ? s.later : 0;
            reports_add(reports, {frames(t) - behind, start + t});
        }
        int64_t heard = 0;
        ASSERT_TRUE(reports_lowest(reports, start + s.asked, rate, lifetime, heard));
        EXPECT_NEAR(static_cast<double>(frames(s.asked) - heard),
                    static_cast<double>(s.expected_behind), frames(milliseconds(1)));
    }
}

TEST(heard_reports, none_or_only_old_ones_tell_nothing) {
    heard_reports reports;
    int64_t heard = 0;
    EXPECT_FALSE(reports_lowest(reports, start, rate, lifetime, heard));
    reports_add(reports, {0, start});
    EXPECT_TRUE(reports_lowest(reports, start + milliseconds(999), rate, lifetime, heard));
    EXPECT_FALSE(reports_lowest(reports, start + milliseconds(1001), rate, lifetime, heard));
}

} // namespace
