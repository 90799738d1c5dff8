// The display's refresh rate: computed from mode timings, 0 whenever it cannot be read.

#include "sound/clock/refresh.h"
#include "sound/sound.h"
#include "sound_test_support.h"

#include <gtest/gtest.h>

using namespace sound_internal; // the sound layer's own parts

namespace {

TEST(refresh_from_timings, rate_is_dot_clock_over_totals_within_range) {
    struct timing_case {
        const char* name;
        uint64_t dot_clock;
        uint32_t h_total, v_total;
        bool interlaced, double_scan;
        int32_t rate;
    };
    const timing_case cases[] = {
        {"VGA 640x480@60", 25'175'000, 800, 525, false, false, 59'940},
        {"VGA text 70 Hz", 28'322'000, 900, 449, false, false, 70'087},
        {"1080p 60", 148'500'000, 2200, 1125, false, false, 60'000},
        {"1440p 144", 586'586'000, 2720, 1497, false, false, 144'059},
        {"1080i fields", 74'250'000, 2200, 1125, true, false, 60'000},
        {"double scan 320x200", 25'175'000, 800, 449, false, true, 35'043},
        {"no dot clock (Xvfb)", 0, 800, 525, false, false, 0},
        {"no totals", 25'175'000, 0, 0, false, false, 0},
        {"too slow", 25'175'000, 800, 1000, false, false, 0},
        {"too fast", 586'586'000, 1000, 1000, false, false, 0},
    };
    for (const timing_case& c : cases)
        EXPECT_EQ(
            refresh_from_timings(c.dot_clock, c.h_total, c.v_total, c.interlaced, c.double_scan),
            c.rate)
            << c.name;
}

// Without a display, or with one that cannot be reached, there is nothing to read.
TEST(sound_get_refresh_rate, zero_without_a_display_and_nothing_printed) {
    scratch_folder dir{"sound-test"};
    stderr_capture errors(dir.file("stderr.txt"));
    {
        env_setting no_display("DISPLAY", nullptr);
        EXPECT_EQ(sound_get_refresh_rate(), 0);
    }
    {
        env_setting bad_display("DISPLAY", ":987654");
        EXPECT_EQ(sound_get_refresh_rate(), 0);
    }
    EXPECT_EQ(errors.text(), "");
}

// Xvfb's modes carry no timings: 0. Runs only in the CTest entry that starts an Xvfb
// (it sets SOUND_TEST_XVFB), since a developer's own display has a real rate.
TEST(sound_get_refresh_rate, zero_under_xvfb) {
    if (!getenv("SOUND_TEST_XVFB")) GTEST_SKIP() << "needs the Xvfb of its CTest entry";
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    scratch_folder dir{"sound-test"};
    stderr_capture errors(dir.file("stderr.txt"));
    EXPECT_EQ(sound_get_refresh_rate(), 0);
    EXPECT_EQ(errors.text(), "");
}

} // namespace
