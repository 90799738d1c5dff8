#include "web/audio.h"

#include <emscripten.h>

#include <vector>

#include "sound/outputs/reports.h"

using namespace sound_internal;

namespace {

constexpr int audio_rate = 44100;   // the show's own rate: the context plays it as it is
constexpr int buffer_frames = 2048; // a pull's length: 46 ms
device_pull pull = nullptr;
std::vector<int16_t> buffer(2 * buffer_frames);
// The browser's reports scatter by its render quantum (128 frames, 2.9 ms) and more, as the
// context's output timestamp steps: the position is their filtered lowest, as on the pulse
// server's path, with its views.
heard_reports reports;
constexpr report_views views{std::chrono::seconds(1), std::chrono::seconds(4)};

EM_JS(bool, audio_open, (int rate, int frames), { return Daybreak.audioOpen(rate, frames); });
EM_JS(bool, audio_start, (), { return Daybreak.audioStart(); });
EM_JS(void, audio_close, (), { Daybreak.audioClose(); });
// The sample heard at a moment: false until the node has played its first buffer.
EM_JS(bool, audio_position, (double* heard, double* at), {
    const where = Daybreak.audioPosition();
    if (!where) return false;
    HEAPF64[heard >> 3] = where[0];
    HEAPF64[at >> 3] = where[1];
    return true;
});

bool open(const char*, const char*, device_format& format, device_pull into) {
    format = {audio_rate, 2, 16, buffer_frames};
    pull = into;
    reports = {};
    return audio_open(audio_rate, buffer_frames);
}

bool start() {
    return audio_start();
}

void close() {
    audio_close();
    pull = nullptr;
}

void lock() {} // the node pulls on the page's one thread, between the show's steps
void unlock() {}

bool position(device_position& where) {
    double heard = 0, at = 0;
    if (!audio_position(&heard, &at)) return false;
    reports_add(reports, {static_cast<int64_t>(heard), steady_at(at)});
    const auto now = std::chrono::steady_clock::now();
    int64_t lowest = 0;
    if (!reports_lowest(reports, now, audio_rate, views, lowest)) return false;
    where = {lowest, now};
    return true;
}

bool list(const char*, std::vector<std::string>& devices) {
    devices.clear(); // the browser chooses the output
    return true;
}

// The browser's audio context has no server to lose: at worst it is suspended, a stall.
bool lost() {
    return false;
}

} // namespace

std::chrono::steady_clock::time_point steady_at(double ms) {
    const auto since = std::chrono::duration<double, std::milli>(ms);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(since));
}

// The node's pull: `frames` stereo pairs of the song, 16-bit, for it to play.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_pull(int frames) {
    buffer.resize(2 * size_t(frames));
    if (pull) pull(reinterpret_cast<uint8_t*>(buffer.data()), frames * 4);
    return buffer.data();
}

const device_backend web_audio = {.name = "webaudio",
                                  .open = open,
                                  .start = start,
                                  .close = close,
                                  .lock = lock,
                                  .unlock = unlock,
                                  .position = position,
                                  .lost = lost,
                                  .list = list};
