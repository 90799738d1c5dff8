#pragma once
// Shared pieces of the sound kit's tests: stderr capture, environment, timing and the disk
// driver's output as it is written; the scratch folder comes from the tests' common support
// (scratch_folder).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// Sends fd 2 into a file while it lives; text() reads what arrived.
struct stderr_capture {
    explicit stderr_capture(const std::string& file);
    ~stderr_capture();
    std::string text() const;
    std::string file;
    int saved;
};

// Sets an environment variable for the life of the object (nullptr: unset it).
struct env_setting {
    env_setting(const char* name, const char* value);
    ~env_setting();
    std::string name;
    bool had;
    std::string old;
};

inline double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// The disk driver's output (SDL_AUDIODRIVER=disk) read from a named pipe as it is written,
// each write stamped with the time it arrived: the sound as a card would play it, and when.
// Use an output buffer of 2048 samples or more: SDL's disk driver writes through stdio,
// which holds smaller buffers back and writes them in pairs, while a buffer of 8 KB goes
// straight into the pipe the moment the driver writes it.
struct disk_listener {
    explicit disk_listener(const std::string& pipe_path, int frame_bytes = 4);
    ~disk_listener();
    void stop(); // ends the reading; then the figures below hold still
    struct arrival {
        steady::time_point time;
        int64_t frames; // sample frames received up to and including this write
    };
    // The output position at `t`, in sample frames: the write that arrived last plays from
    // its arrival on, at `rate`, until the next one comes.
    double frame_at(steady::time_point t, int rate) const;
    std::vector<uint8_t> stream;
    std::vector<arrival> arrivals;
    int frame_bytes;
    int fd = -1;
    std::atomic<bool> reading{true};
    std::thread reader;
};
