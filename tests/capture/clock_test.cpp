// The virtual clock and the blocking actions on it: which frames each wait lets pass, and
// the palettes a fade shows, frame by frame.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/capture_drawing.h"
#include "capture/clock.h"

namespace {

std::vector<int64_t> ticks_seen;
std::vector<int> first_red_seen; // entry 1's red component in each frame, for the fades

void note_tick(int64_t tick) {
    ticks_seen.push_back(tick);
}
void note_palette(int64_t) {
    first_red_seen.push_back(canvas_palette[1].r);
}

enum class step { tick, retrace, pause };

struct clock_case {
    const char* name;
    int fps;
    std::vector<step> steps;
    int64_t frames; // frames closed after all steps
    int64_t now;    // samples
};

class VirtualClock : public testing::TestWithParam<clock_case> {};

TEST_P(VirtualClock, PassesTheFramesALiveRunWould) {
    const clock_case& c = GetParam();
    ticks_seen.clear();
    vclock_start(c.fps, note_tick);
    for (step s : c.steps) {
        if (s == step::tick) vclock_wait_tick();
        if (s == step::retrace) vclock_wait_retrace();
        if (s == step::pause) vclock_pause(300);
    }
    EXPECT_EQ(vclock_ticks(), c.frames);
    EXPECT_EQ(vclock_now(), c.now);
    // A pass starting now draws after the next tick, into the frame that tick's retrace
    // begins, even when now is a retrace (after a palette load) whose frame has begun.
    EXPECT_EQ(vclock_next_display(), vclock_frame_sample(c.frames + 1));
    // Every frame is handed over once, in order.
    ASSERT_EQ(ticks_seen.size(), static_cast<size_t>(c.frames));
    for (size_t i = 0; i < ticks_seen.size(); ++i)
        EXPECT_EQ(ticks_seen[i], static_cast<int64_t>(i) + 1);
}

using enum step;
INSTANTIATE_TEST_SUITE_P(
    Waits, VirtualClock,
    testing::Values(
        // A tick falls half a sample before its frame's retrace.
        clock_case{"one_tick", 70, {tick}, 1, 629},
        // The retrace right after a tick belongs to the same frame: no frame is lost.
        clock_case{"palette_after_tick", 70, {tick, retrace}, 1, 630},
        // A second load waits a whole frame.
        clock_case{"two_loads", 70, {tick, retrace, retrace}, 2, 1260},
        // The next tick after a palette load is the following frame's.
        clock_case{"load_then_tick", 70, {tick, retrace, tick}, 2, 1259},
        // 300 ms are exactly 21 frames at 70 Hz and 18 at 60 Hz.
        clock_case{"pause_70", 70, {tick, retrace, pause}, 22, 630 + 13230},
        clock_case{"pause_60", 60, {tick, retrace, pause}, 19, 735 + 13230},
        // A tick after a pause does not make up for the frames the pause took.
        clock_case{"tick_after_pause", 70, {tick, retrace, pause, tick}, 23, 23 * 630 - 1},
        // From the start, the first retrace closes frame 0 on its way.
        clock_case{"retrace_first", 70, {retrace}, 1, 630},
        // Rates that do not divide 44100: frames begin at exact fractions of a sample
        // (918.75 samples at 48 Hz), ticks half a sample before, and nothing drifts.
        clock_case{"one_tick_48", 48, {tick}, 1, 918},
        clock_case{"pause_48", 48, {tick, retrace, pause}, 15, 918 + 13230},
        clock_case{"ticks_48", 48, {tick, tick, tick, tick, retrace}, 4, 3675},
        clock_case{"pause_1", 1, {tick, retrace, pause, tick}, 2, 2 * 44100 - 1},
        clock_case{"pause_240", 240, {tick, retrace, pause}, 73, 183 + 13230}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Frame k's audio begins at floor(k * 44100 / fps): the frames' audio adds up to the track.
TEST(VirtualClockAudio, FramesCoverTheTrackWithoutGapsOrDrift) {
    for (int fps : {1, 24, 30, 48, 50, 60, 70, 240}) {
        vclock_start(fps, nullptr);
        EXPECT_EQ(vclock_frame_sample(0), 0);
        EXPECT_EQ(vclock_frame_sample(fps), audio_rate) << fps;
        EXPECT_EQ(vclock_frame_sample(3600 * fps), 3600 * audio_rate) << fps;
        EXPECT_EQ(vclock_frame_sample(1), audio_rate / fps) << fps;
    }
}

class Fade : public testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() { install_allegro(SYSTEM_NONE, &errno, std::atexit); }
    void SetUp() override { ASSERT_TRUE(capture_drawing_start()); }
    void TearDown() override { capture_drawing_stop(); }
};

// fade_out from a palette whose entry 1 is at full red: ceil(64/N) levels 0, N, 2N, ...,
// each shown for two frames (every load waits a retrace), then black.
TEST_P(Fade, ShowsEachLevelForTwoFramesThenBlack) {
    const int speed = GetParam();
    PALETTE bright;
    std::memcpy(bright, black_palette, sizeof bright);
    bright[1].r = 63;
    std::memcpy(canvas_palette, bright, sizeof bright);
    first_red_seen.clear();
    vclock_start(70, note_palette);
    vclock_wait_tick();
    capture_fade(speed);
    vclock_wait_tick(); // the main loop's next wait closes the fade's last frame

    const int steps = (64 + speed - 1) / speed;
    std::vector<int> expected = {63}; // the frame before the fade's first retrace
    for (int level = 0; level < 64; level += speed) {
        expected.push_back(63 * (63 - level) / 64);
        expected.push_back(63 * (63 - level) / 64);
    }
    expected.push_back(0);
    EXPECT_EQ(static_cast<int>(first_red_seen.size()), 2 * steps + 2) << "frames seen";
    EXPECT_EQ(first_red_seen, expected);
    EXPECT_EQ(std::memcmp(canvas_palette, black_palette, sizeof(PALETTE)), 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Fade, testing::Values(12, 1, 64, 7));

} // namespace
