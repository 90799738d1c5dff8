/*
 * Draws a one-line progress display on standard error from state shared by the functions below.
 * Updates record the latest frame count but redraw only when a tenth of a second has passed since
 * the last drawing; finishing draws the recorded count once more and ends the line. Starting must
 * come first, as it sets the total, the rate and the start time that the figures are computed
 * from.
 */
#include "capture/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using wall_clock = std::chrono::steady_clock;

bool shown = false;
int64_t total = 0;
int rate = 70;
wall_clock::time_point started, last_drawn;
int64_t last_frames = 0;

double seconds_since(wall_clock::time_point then) {
    return std::chrono::duration<double>(wall_clock::now() - then).count();
}

int terminal_width() {
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

void draw(int64_t frames) {
    const double elapsed = std::max(seconds_since(started), 1e-6);
    // Seconds of show per second of real time: 700 frames at rate 70 after 5 s give 2.0, and 700
    // more would then take another 5 s.
    const double speed = static_cast<double>(frames) / rate / elapsed;
    const double left = speed > 0 ? static_cast<double>(total - frames) / rate / speed : 0;
    char text[128];
    std::snprintf(text, sizeof text, " %lld/%lld frames  %.1fx real time  %d:%02d left",
                  static_cast<long long>(frames), static_cast<long long>(total), speed,
                  static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    // One column stays free: a line that fills the last column wraps on some terminals.
    const int room = terminal_width() - 1;
    std::string line = text;
    // Two columns go to the brackets. With 79 columns of room and 40 characters of text the bar
    // gets 37; below 10 it is left out.
    const int bar = std::min(40, room - static_cast<int>(line.size()) - 2);
    if (bar >= 10) {
        const int filled = total > 0 ? static_cast<int>(bar * frames / total) : 0;
        line = "[" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + line;
    }
    if (static_cast<int>(line.size()) > room) line.resize(std::max(room, 0));
    // Back to the line's start and clear it, so that a narrower terminal keeps one line.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    last_drawn = wall_clock::now();
}

} // namespace

bool progress_wanted() {
    return isatty(2);
}

void progress_start(int64_t total_frames, int fps) {
    shown = progress_wanted();
    total = total_frames;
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
    draw(last_frames);
    std::fputc('\n', stderr);
    shown = false;
}
