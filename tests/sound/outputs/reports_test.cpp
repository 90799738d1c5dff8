// The position from reports that may be ahead of the loudspeaker but never behind it.
#include "sound/outputs/reports.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace sound_internal;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

constexpr int rate = 48'000;
const steady::time_point start{std::chrono::seconds(100)};
constexpr report_views views{std::chrono::seconds(1), std::chrono::seconds(4)};
constexpr int64_t cycle = 1024; // a server's graph cycle, 21.3 ms

int64_t frames(milliseconds time) {
    return time.count() * rate / 1000;
}

// Where a server reading whole cycles ahead puts the loudspeaker when asked at random moments:
// ahead by the part of the cycle not yet played.
struct cycle_server {
    uint32_t seed = 1;
    int64_t lead() {
        seed = seed * 1103515245 + 12345;
        return cycle - (seed >> 8) % cycle;
    }
};

using at_moment = std::function<int64_t(milliseconds)>;

// A report every 30 ms up to `until`, of a loudspeaker `behind(t)` frames behind t * rate,
// each ahead of it by `lead(t)`.
void report_until(heard_reports& reports, milliseconds until, const at_moment& behind,
                  const at_moment& lead) {
    for (milliseconds t{0}; t <= until; t += milliseconds(30))
        reports_add(reports, {frames(t) - behind(t) + lead(t), start + t});
}

int64_t none(milliseconds) {
    return 0;
}

int64_t lowest_at(const heard_reports& reports, milliseconds now) {
    int64_t heard = 0;
    EXPECT_TRUE(reports_lowest(reports, start + now, rate, views, heard));
    return heard;
}

// The lowest of many reports scattered over a cycle is near the loudspeaker, and the longer
// the latency holds, the nearer: the seconds before the last one hold a report ahead by a
// tenth of a millisecond, while the last second's are all 2 ms ahead or more.
TEST(heard_reports, lowest_of_reports_ahead_by_a_cycle_finds_the_loudspeaker) {
    heard_reports reports;
    cycle_server server;
    report_until(reports, milliseconds(3990), none, [&](milliseconds) { return server.lead(); });
    const auto now = milliseconds(4000);
    const int64_t truth = frames(now);
    EXPECT_GE(lowest_at(reports, now), truth);
    EXPECT_LE(lowest_at(reports, now) - truth, frames(milliseconds(1)) / 2);

    heard_reports steady_one;
    report_until(steady_one, milliseconds(3990), none, [&](milliseconds t) {
        if (t == milliseconds(1470)) return frames(milliseconds(1)) / 10;
        const int64_t lead = server.lead();
        return t >= milliseconds(3000) ? std::max(lead, frames(milliseconds(2))) : lead;
    });
    EXPECT_NEAR(static_cast<double>(lowest_at(steady_one, now) - truth),
                static_cast<double>(frames(milliseconds(1)) / 10), 1.0);
}

// A change of buffering: a grown latency shows at once, a shrunk one within the recent view,
// whether or not the reports scatter.
TEST(heard_reports, follows_a_change_of_latency) {
    struct step {
        const char* what;
        int64_t later; // frames the loudspeaker falls behind from 2 s on
        milliseconds asked;
        bool scattered;
        int64_t expected_behind;
    } steps[] = {
        {"grown, at once", frames(milliseconds(100)), milliseconds(2025), false,
         frames(milliseconds(100))},
        {"shrunk, not yet", -frames(milliseconds(50)), milliseconds(2500), false, 0},
        {"shrunk, after a second", -frames(milliseconds(50)), milliseconds(3100), false,
         -frames(milliseconds(50))},
        {"shrunk by a third of a cycle among scattered reports", -cycle / 3, milliseconds(3100),
         true, -cycle / 3},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        heard_reports reports;
        cycle_server server;
        report_until(
            reports, s.asked, [&](milliseconds t) { return t >= milliseconds(2000) ? s.later : 0; },
            [&](milliseconds) { return s.scattered ? server.lead() : 0; });
        const int64_t behind = frames(s.asked) - lowest_at(reports, s.asked);
        const double within = s.scattered ? frames(milliseconds(2)) : frames(milliseconds(1));
        EXPECT_NEAR(static_cast<double>(behind), static_cast<double>(s.expected_behind), within);
    }
}

// A server that reports the loudspeaker itself, on a clock that gains on ours: the reports
// of the recent view hold, not the older ones that the difference of clocks carries back.
TEST(heard_reports, exact_reports_on_a_gaining_clock_keep_to_the_recent_view) {
    heard_reports reports;
    const auto gained = [](milliseconds t) { return -t.count() * rate / 10'000'000; };
    report_until(reports, milliseconds(3990), gained, none);
    const auto now = milliseconds(4000);
    const int64_t truth = frames(now) - gained(now);
    EXPECT_LE(truth - lowest_at(reports, now), frames(milliseconds(1)) / 8);
}

TEST(heard_reports, none_or_only_old_ones_tell_nothing) {
    heard_reports reports;
    int64_t heard = 0;
    EXPECT_FALSE(reports_lowest(reports, start, rate, views, heard));
    reports_add(reports, {0, start});
    EXPECT_TRUE(reports_lowest(reports, start + milliseconds(999), rate, views, heard));
    EXPECT_FALSE(reports_lowest(reports, start + milliseconds(1001), rate, views, heard));
}

} // namespace
