// The output when its sound path stalls or fails for good: a stand-in device that plays in
// real time and then stops telling, either for a while (a server stopped) or for ever with
// the path's word that it is gone (a server killed, its sink unloaded).

#include "sound/output.h"
#include "sound/outputs/device.h"
#include "sound/sound.h"
#include "sound_test_support.h"
#include "xm_writer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <xmp.h>

using namespace sound_internal; // the sound layer's own parts

namespace {

// ---- A device that pulls one buffer per buffer's time, and hears each sample a fixed
// latency after it pulled it, until it is told to stall or to be lost.

enum class stand_in_state { playing, stalled, lost };

struct stand_in_device {
    static constexpr int rate = 44100;
    static constexpr int buffer = 512;   // sample frames a pull
    static constexpr int latency = 2048; // sample frames from a pull to the loudspeaker
    device_pull pull = nullptr;
    std::vector<uint8_t> chunk;
    std::thread thread;
    std::atomic<bool> running = false;
    std::atomic<stand_in_state> state = stand_in_state::playing;
    std::mutex pulling; // the device's lock
    std::mutex telling; // guards the two below
    int64_t pulled = 0;
    device_position stamp{}; // heard at the last pull, as the device tells it
};

stand_in_device stand_in;

void stand_in_plays() {
    steady::time_point next = steady::now();
    while (stand_in.running) {
        if (stand_in.state != stand_in_state::playing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = steady::now();
            continue;
        }
        {
            std::lock_guard lock(stand_in.pulling);
            stand_in.pull(stand_in.chunk.data(), static_cast<int>(stand_in.chunk.size()));
        }
        {
            std::lock_guard lock(stand_in.telling);
            stand_in.stamp = {stand_in.pulled - stand_in_device::latency, steady::now()};
            stand_in.pulled += stand_in_device::buffer;
        }
        next += std::chrono::microseconds(1'000'000LL * stand_in_device::buffer /
                                          stand_in_device::rate);
        std::this_thread::sleep_until(next);
    }
}

const device_backend stand_in_backend{
    "stand-in",
    [](const char*, const char*, device_format& format, device_pull pull) {
        format = {stand_in_device::rate, 2, 16, stand_in_device::buffer};
        stand_in.pull = pull;
        stand_in.chunk.assign(stand_in_device::buffer * 4, 0);
        stand_in.pulled = 0;
        stand_in.stamp = {};
        stand_in.state = stand_in_state::playing;
        return true;
    },
    [] {
        stand_in.running = true;
        stand_in.thread = std::thread(stand_in_plays);
        return true;
    },
    [] {
        stand_in.running = false;
        if (stand_in.thread.joinable()) stand_in.thread.join();
    },
    [] { stand_in.pulling.lock(); },
    [] { stand_in.pulling.unlock(); },
    [](device_position& where) {
        if (stand_in.state != stand_in_state::playing) return false;
        std::lock_guard lock(stand_in.telling);
        where = stand_in.stamp;
        return stand_in.pulled > 0;
    },
    [] { return stand_in.state == stand_in_state::lost; },
    [](const char*, std::vector<std::string>&) { return true; },
};

constexpr int speed = 3; // rows of 60 ms at 125 BPM
constexpr int bpm = 125;

// A song's moment as one number that grows row by row: 4 rows a pattern, and each loop
// plays the last pattern again.
int row_number(const play_status& status) {
    return (status.position + status.loop_count) * 4 + status.row;
}

struct row_change {
    double time;
    int row;
};

// The status polled every half millisecond for `seconds`: each change of row, with its time
// from `start`.
void watch(double seconds, steady::time_point start, std::vector<row_change>& changes) {
    const steady::time_point end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                       std::chrono::duration<double>(seconds));
    while (steady::now() < end) {
        const int row = row_number(output_status_at(steady::now()));
        if (changes.empty() || changes.back().row != row)
            changes.push_back({seconds_since(start), row});
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

struct path_fault {
    const char* name;
    stand_in_state state; // what the device does from 0.6 s on, for 1 s
    bool resumes;         // then plays again (a server stopped and continued)
};

struct faulty_path : ::testing::TestWithParam<path_fault> {
    scratch_folder dir{"lost-test"};
    xmp_context song = xmp_create_context();
    void SetUp() override {
        const std::string module = dir.file("song.xm");
        ASSERT_TRUE(xm_write(module, xm_test_song(2, 4, 1, speed, bpm)));
        ASSERT_EQ(xmp_load_module(song, module.c_str()), 0);
        sound_startup();
    }
    void TearDown() override {
        output_close();
        xmp_release_module(song);
        xmp_free_context(song);
    }
};

// Stopped, the status holds where it was heard, and goes on when the path does; lost, it goes
// on at once on the steady clock, in step with the rows heard before, however long the path
// stays silent.
TEST_P(faulty_path, status_waits_for_a_stall_and_runs_on_without_a_lost_path) {
    const path_fault& fault = GetParam();
    ASSERT_TRUE(output_open_on(stand_in_backend));
    ASSERT_TRUE(output_start_song(song, 1));
    const steady::time_point start = steady::now();
    std::vector<row_change> changes;
    watch(0.6, start, changes);
    const size_t before = changes.size();
    stand_in.state = fault.state;
    const double faulted = seconds_since(start);
    watch(1.0, start, changes);
    const size_t during = changes.size();
    const double resumed = seconds_since(start);
    if (fault.resumes) stand_in.state = stand_in_state::playing;
    watch(0.5, start, changes);
    output_close();
    EXPECT_EQ(output_lost(), fault.state == stand_in_state::lost)
        << "the loss, as the shell hears of it";

    ASSERT_GE(before, 8u) << "the song did not play";
    const double row_seconds = xm_row_seconds(speed, bpm);
    const double frame = 1.0 / 70;
    if (fault.state == stand_in_state::stalled) {
        // The first look after the stop may still see a row the path had played by then.
        for (size_t i = before; i < during; ++i)
            if (changes[i].time > faulted + 0.002)
                ADD_FAILURE() << "row " << changes[i].row << " at " << changes[i].time - faulted
                              << " s into the stall";
        EXPECT_GE(changes.size() - during, 6u) << "the status did not go on after the stall";
        return;
    }
    // Every change after the loss falls on the rows' grid of before, within a frame, and
    // none is missing.
    const row_change last = changes[before - 1];
    ASSERT_GE(changes.size() - before,
              static_cast<size_t>((resumed + 0.5 - faulted) / row_seconds) - 1)
        << "rows stopped coming after the path was lost";
    for (size_t i = before; i < changes.size(); ++i) {
        const row_change& change = changes[i];
        const double rows = (change.time - last.time) / row_seconds;
        EXPECT_EQ(change.row - last.row, std::lround(rows)) << "at " << change.time << " s";
        EXPECT_NEAR(rows, std::round(rows), frame / row_seconds) << "at " << change.time << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(faults, faulty_path,
                         ::testing::Values(path_fault{"stopped", stand_in_state::stalled, true},
                                           path_fault{"lost", stand_in_state::lost, false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
