/*
 * Redirects stderr, swaps environment variables and timestamps what comes through a pipe, each for
 * the lifetime of an object. The listener's own thread fills stream and arrivals without a lock,
 * and frame_at works from those arrivals. Joining that thread in stop() is what makes the figures
 * final.
 */
#include "sound_test_support.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

stderr_capture::stderr_capture(const std::string& name) : file(name) {
    fflush(stderr);
    // The duplicate keeps the old stderr open, since dup2 closes whatever fd 2 held.
    saved = dup(2);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
}

stderr_capture::~stderr_capture() {
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
}

std::string stderr_capture::text() const {
    fflush(stderr);
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

env_setting::env_setting(const char* variable, const char* value) : name(variable) {
    const char* current = getenv(variable);
    had = current != nullptr;
    // Copied before the change, because setenv or unsetenv may invalidate the pointer getenv
    // returned.
    if (had) old = current;
    if (value)
        setenv(variable, value, 1);
    else
        unsetenv(variable);
}

env_setting::~env_setting() {
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}

namespace {
constexpr std::chrono::milliseconds same_write{5}; // reads closer than this: one write
}

disk_listener::disk_listener(const std::string& pipe_path, int bytes) : frame_bytes(bytes) {
    mkfifo(pipe_path.c_str(), 0600);
    // Without O_NONBLOCK, opening a FIFO for reading would block until a writer opened it.
    fd = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
    reader = std::thread([this] {
        char buffer[65536];
        while (reading) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            const steady::time_point now = steady::now();
            if (n <= 0) continue;
            stream.insert(stream.end(), buffer, buffer + n);
            // Rounded down, so a partly received frame counts once its last byte is in. A merged
            // read raises the frame count but keeps the first read's time.
            const int64_t total = static_cast<int64_t>(stream.size()) / frame_bytes;
            // One write that reaches us in two reads is still one buffer.
            if (!arrivals.empty() && now - arrivals.back().time < same_write)
                arrivals.back().frames = total;
            else
                arrivals.push_back({now, total});
        }
    });
}

disk_listener::~disk_listener() {
    stop();
}

void disk_listener::stop() {
    // The destructor calls this again after an explicit stop(); a joined thread is no longer
    // joinable, so fd is closed once.
    if (!reader.joinable()) return;
    reading = false;
    reader.join();
    close(fd);
}

// With arrivals of 2048 frames at 0 s and 4096 at 0.05 s, at 44100 Hz, t = 0.06 s gives 2048 + 441
// = 2489. By 0.2 s the cap holds it at 4096 until more arrives. Before the first arrival it is 0.
double disk_listener::frame_at(steady::time_point t, int rate) const {
    auto next = std::upper_bound(arrivals.begin(), arrivals.end(), t,
                                 [](steady::time_point v, const arrival& a) { return v < a.time; });
    if (next == arrivals.begin()) return 0;
    const arrival& a = *(next - 1);
    const int64_t begin = next - 1 == arrivals.begin() ? 0 : (next - 2)->frames;
    const double played = std::chrono::duration<double>(t - a.time).count() * rate;
    return begin + std::min(played, static_cast<double>(a.frames - begin));
}
