// The sound kit's music output: what reaches the device, and the play status that
// follows what is heard.

#include "song/frames.h"
#include "sound/output.h"
#include "sound/settings.h"
#include "sound/sound.h"
#include "sound_test_support.h"
#include "xm_render.h"
#include "xm_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <xmp.h>

using namespace sound_internal; // the sound layer's own parts

namespace {

constexpr int rate = 44100;
constexpr int speed = 3; // rows of 60 ms at 125 BPM
constexpr int bpm = 125;

// A short song (2 patterns of 4 rows, 0.48 s) that loops back to order 1.
struct sound_fixture : ::testing::Test {
    scratch_folder dir{"sound-test"};
    std::string module_path = dir.file("song.xm");
    void SetUp() override {
        ASSERT_TRUE(xm_write(module_path, xm_test_song(2, 4, 1, speed, bpm)));
        sound_startup();
    }
    void TearDown() override { sound_close(); }
};

// ---- The disk driver stands in for a sound card: the file is what the card would play.

struct disk_case {
    const char* name;
    int loop;
    int channels;
    int bits;
};

struct disk_output : sound_fixture, ::testing::WithParamInterface<disk_case> {};

TEST_P(disk_output, file_holds_the_song_at_real_time_length) {
    const disk_case& c = GetParam();
    const std::string raw = dir.file("out.raw");
    env_setting driver("SDL_AUDIODRIVER", "disk");
    env_setting file("SDL_DISKAUDIOFILE", raw.c_str());
    sound_config.channels = c.channels;
    sound_config.bits = c.bits;
    const steady::time_point start = steady::now();
    ASSERT_EQ(sound_init(), 1);
    sound_module* module = sound_load_module(module_path.c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_NE(sound_play_module(module, c.loop), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sound_close();
    const double wall = seconds_since(start);

    const int flags = (c.channels == 1 ? XMP_FORMAT_MONO : 0) | (c.bits == 8 ? XMP_FORMAT_8BIT : 0);
    const std::vector<uint8_t> out = read_bytes(raw);
    const int frame_bytes = c.channels * c.bits / 8;
    const int64_t frames = static_cast<int64_t>(out.size()) / frame_bytes;
    EXPECT_NEAR(frames / (wall * rate), 1.0, 0.05) << frames << " frames in " << wall << " s";

    // From its first sound on, the file is libxmp's own rendering of the song, byte for
    // byte, across the loops; once through when the song does not loop, then silence.
    const int64_t begin = first_sound(out, frame_bytes);
    ASSERT_LT(begin, frames) << "the output is silent";
    ASSERT_GT(frames - begin, rate / 2) << "too little of the song was written";
    const xm_rendering ref = xm_render(module_path, rate, flags, XMP_INTERP_SPLINE, frames);
    ASSERT_EQ(ref.frame_bytes, frame_bytes);
    const int64_t offset = first_sound(ref.bytes, frame_bytes);
    int64_t song_end = static_cast<int64_t>(ref.bytes.size()) / frame_bytes;
    if (c.loop == 0)
        for (const auto& row : ref.rows)
            if (row.loop_count > 0) {
                song_end = row.frame;
                break;
            }
    size_t mismatches = 0;
    int64_t first_mismatch = 0;
    for (int64_t i = begin * frame_bytes; i < frames * frame_bytes; ++i) {
        const int64_t at = i - begin * frame_bytes + offset * frame_bytes;
        const uint8_t expected = at < song_end * frame_bytes ? ref.bytes[at] : 0;
        if (out[i] != expected && mismatches++ == 0) first_mismatch = i / frame_bytes;
    }
    EXPECT_EQ(mismatches, 0u) << "first difference at frame " << first_mismatch
                              << " (song starts at " << begin << ")";
}

INSTANTIATE_TEST_SUITE_P(formats, disk_output,
                         ::testing::Values(disk_case{"stereo16_loop_forever", 1, 2, 16},
                                           disk_case{"stereo16_once", 0, 2, 16},
                                           disk_case{"mono8_loop_forever", 1, 1, 8}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- The silent device: no sound, but the status runs in real time.

struct silent_case {
    const char* name;
    const char* driver_env; // SDL_AUDIODRIVER
    bool no_sound;          // the dialog's "no sound"
    bool alsa_without_pcm;  // ALSA reads an empty configuration: no device can open
};

struct silent_output : sound_fixture, ::testing::WithParamInterface<silent_case> {};

TEST_P(silent_output, status_follows_the_song_in_real_time_and_nothing_prints) {
    const silent_case& c = GetParam();
    env_setting driver("SDL_AUDIODRIVER", c.driver_env);
    const std::string empty_config = dir.file("alsa.conf");
    std::ofstream{empty_config};
    env_setting alsa_config("ALSA_CONFIG_PATH",
                            c.alsa_without_pcm ? empty_config.c_str() : nullptr);
    sound_config.silent = c.no_sound;
    stderr_capture errors(dir.file("stderr.txt"));

    ASSERT_EQ(sound_init(), 1);
    sound_playing* song = sound_play_module(sound_load_module(module_path.c_str()), 1);
    ASSERT_NE(song, nullptr);
    // Every change of (loop, position, row) with the time it was seen.
    struct change {
        double time;
        play_status status;
    };
    std::vector<change> changes;
    const steady::time_point start = steady::now();
    play_status last{-1, -1, -1, -1, -1};
    while (seconds_since(start) < 2.5) {
        play_status now{};
        ASSERT_EQ(sound_get_play_status(song, &now), 1);
        if (now.row != last.row || now.position != last.position ||
            now.loop_count != last.loop_count)
            changes.push_back({seconds_since(start), now});
        last = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    sound_close();
    EXPECT_EQ(errors.text(), "");

    ASSERT_GT(changes.size(), 20u);
    EXPECT_EQ(changes.front().status.position, 0);
    EXPECT_EQ(changes.front().status.row, 0);
    // Seconds a row, fitted through every change after the first (a least-squares line, so that
    // one late look at the status moves it little). SDL's dummy driver pulls a few tenths of a
    // percent fast (its timer rounds down to the millisecond); the status follows the steady
    // clock, not those pulls.
    double mean_row = 0, mean_time = 0;
    for (size_t i = 1; i < changes.size(); ++i) {
        mean_row += double(i);
        mean_time += changes[i].time;
    }
    mean_row /= double(changes.size() - 1);
    mean_time /= double(changes.size() - 1);
    double covariance = 0, variance = 0;
    for (size_t i = 1; i < changes.size(); ++i) {
        covariance += (double(i) - mean_row) * (changes[i].time - mean_time);
        variance += (double(i) - mean_row) * (double(i) - mean_row);
    }
    const double row_seconds = covariance / variance;
    EXPECT_NEAR(xm_row_seconds(speed, bpm) / row_seconds, 1.0, 0.002);
    int wraps = 0;
    for (size_t i = 1; i < changes.size(); ++i) {
        const play_status& before = changes[i - 1].status;
        const play_status& after = changes[i].status;
        EXPECT_EQ(after.sync_info, -1);
        EXPECT_EQ(after.pattern, after.position); // the test song plays pattern n at order n
        if (after.loop_count == before.loop_count) continue;
        ++wraps;
        EXPECT_EQ(after.loop_count, before.loop_count + 1);
        EXPECT_EQ(before.position, 1); // the last order, last row ...
        EXPECT_EQ(before.row, 3);
        EXPECT_EQ(after.position, 1); // ... back to the restart order
        EXPECT_EQ(after.row, 0);
    }
    EXPECT_GE(wraps, 4); // 2.5 s over a 0.48 s song, then 0.24 s loops
}

INSTANTIATE_TEST_SUITE_P(devices, silent_output,
                         // ALSA without a device to open has plenty to say about it; the silent
                         // device takes over and none of it reaches the terminal.
                         ::testing::Values(silent_case{"dummy_driver", "dummy", false, false},
                                           silent_case{"no_sound_chosen", nullptr, true, false},
                                           silent_case{"alsa_without_device", "alsa", false, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// With a long output buffer (93 ms) the player renders a row and a half at a time; the
// status must still change row by row as the rows are heard, every 60 ms, not in bursts
// at each buffer.
TEST_F(sound_fixture, status_changes_row_by_row_within_a_long_buffer) {
    env_setting driver("SDL_AUDIODRIVER", "dummy");
    sound_config.buffer_samples = 4096;
    ASSERT_EQ(sound_init(), 1);
    sound_playing* song = sound_play_module(sound_load_module(module_path.c_str()), 1);
    ASSERT_NE(song, nullptr);
    std::vector<double> changes;
    play_status last{};
    const steady::time_point start = steady::now();
    while (seconds_since(start) < 2.0) {
        play_status now{};
        sound_get_play_status(song, &now);
        if (now.row != last.row || now.position != last.position)
            changes.push_back(seconds_since(start));
        last = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    sound_close();
    ASSERT_GT(changes.size(), 20u);
    int uneven = 0;
    for (size_t i = 2; i < changes.size(); ++i)
        uneven += std::abs(changes[i] - changes[i - 1] - xm_row_seconds(speed, bpm)) > 0.010;
    EXPECT_LE(uneven, static_cast<int>(changes.size()) / 20) << "of " << changes.size() << " rows";
}

// ---- Handles and the order of calls.

TEST_F(sound_fixture, calls_out_of_order_fail_quietly_and_close_is_always_safe) {
    EXPECT_EQ(sound_close(), 1); // nothing open yet: the ESC path
    EXPECT_EQ(sound_close(), 1);
    sound_module* module = sound_load_module(module_path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(sound_play_module(module, 1), nullptr) << "no output before sound_init";
    env_setting driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(sound_init(), 1);
    EXPECT_EQ(sound_load_module(dir.file("missing.xm").c_str()), nullptr);
    EXPECT_EQ(sound_load_module(nullptr), nullptr);
    std::ofstream(dir.file("junk.xm")) << "not a module at all";
    EXPECT_EQ(sound_load_module(dir.file("junk.xm").c_str()), nullptr);
    play_status status{7, 7, 7, 7, 7};
    EXPECT_EQ(sound_get_play_status(nullptr, &status), 0);
    EXPECT_EQ(status.position, 7) << "a failed poll leaves the record alone";
    sound_playing* song = sound_play_module(module, 1);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(sound_get_play_status(song, nullptr), 0);
    EXPECT_EQ(sound_get_play_status(song, &status), 1);
    EXPECT_EQ(status.sync_info, -1);
    EXPECT_EQ(sound_close(), 1);
    EXPECT_EQ(sound_get_play_status(song, &status), 0) << "the handle died with close";
    EXPECT_EQ(sound_close(), 1);
}

// The decoder ends the program with exit() while music and clock run; that must end
// with its exit code, not with an abort from threads still running at exit.
void tick_nothing() {}
TEST_F(sound_fixture, exit_while_playing_ends_with_the_exit_code) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            sound_init();
            sound_set_timer_callbacks(70000, 1, tick_nothing, nullptr, nullptr);
            sound_play_module(sound_load_module(module_path.c_str()), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fs::remove_all(dir.path); // exit() skips the fixture's own clean-up
            std::exit(4);
        },
        ::testing::ExitedWithCode(4), "");
}

// ---- The marks that tie frames to output samples.

TEST(song_marks, status_at_a_sample_is_the_last_mark_started_by_then) {
    song_marks ring;
    EXPECT_EQ(song_status_at(ring, 100).sync_info, -1) << "no marks: the zero status";
    // Frames of 100 samples from sample 1000 on; row = frame number.
    const int frames = song_marks::capacity + 10; // overwrites the oldest ten
    for (int f = 0; f < frames; ++f)
        song_mark_push(ring, {1000 + 100 * f, {0, 0, f, -1, 0}});
    struct probe {
        int64_t sample;
        int row;
    };
    const probe probes[] = {
        {1000 + 100 * 10, 10},             // the oldest kept mark, exactly
        {0, 10},                           // before every kept mark: the oldest
        {1000 + 100 * 20 - 1, 19},         // one sample before a frame starts
        {1000 + 100 * 20, 20},             // the first sample of a frame
        {1000 + 100 * frames, frames - 1}, // past the last: the last
    };
    for (const probe& p : probes)
        EXPECT_EQ(song_status_at(ring, p.sample).row, p.row) << p.sample;
}

} // namespace
