#include "capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using wall_clock = std::chrono::steady_clock;

bool shown = false;
int64_t expected = 0;
int rate = 70;
wall_clock::time_point started, last_drawn;
int64_t last_frames = 0;

double seconds_since(wall_clock::time_point then) {
    return std::chrono::duration<double>(wall_clock::now() - then).count();
}

void draw(int64_t frames) {
    const int64_t total = std::max(expected, frames);
    const double elapsed = std::max(seconds_since(started), 1e-6);
    const double speed = static_cast<double>(frames) / rate / elapsed;
    const double left = speed > 0 ? static_cast<double>(total - frames) / rate / speed : 0;
    const int width = 30;
    const int filled = total > 0 ? static_cast<int>(width * frames / total) : 0;
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %lld/%lld frames  %.1fx real time  %d:%02d left ", bar,
                 static_cast<long long>(frames), static_cast<long long>(total), speed,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    last_drawn = wall_clock::now();
}

} // namespace

void progress_start(int64_t expected_frames, int fps) {
    shown = isatty(2);
    expected = expected_frames;
    rate = fps;
    started = last_drawn = wall_clock::now();
    last_frames = 0;
}

void progress_update(int64_t frames) {
    last_frames = frames;
    if (shown && seconds_since(last_drawn) >= 0.1) draw(frames);
}

void progress_finish() {
    if (!shown) return;
    expected = last_frames;
    draw(last_frames);
    std::fputc('\n', stderr);
    shown = false;
}
