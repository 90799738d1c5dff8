/*
 * Renders the song on demand and tells which part of it is heard at a moment. Each device pull
 * tops up a byte queue frame by frame, and each frame leaves a mark at its first output sample, so
 * that a sample reported by the device leads back to a song status. web_output_start comes before
 * web_output_open, as it resets the state they share; with no song set, pulls give silence.
 */
#include "web/output.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "song/frames.h"
#include "sound/settings.h"
#include "web/audio.h"

namespace {

constexpr int frame_bytes = 4; // 16-bit stereo

struct output_state {
    xmp_context song = nullptr;
    bool ended = false;
    std::vector<uint8_t> ahead; // rendered, not yet pulled
    int64_t rendered = 0;       // output sample where the next rendered frame starts
    song_marks marks;
    // Indexed by position * 256 + row, so position 2, row 5 is entry 517; -1 means not rendered
    // yet.
    std::vector<int64_t> row_starts = std::vector<int64_t>(256 * 256, -1);
    bool device_open = false;
    int64_t last_heard = 0;
};
output_state out;

// The song's next frame into `ahead`, its mark and its row's first sample kept; false at the
// song's end (it plays once, as the show's does).
bool render_frame() {
    song_frame frame;
    // A loop count above 0 means the song has wrapped round: that frame is dropped, and `ended`
    // keeps later pulls from rendering more.
    if (out.ended || !out.song || !song_render_frame(out.song, frame) ||
        frame.status.loop_count > 0 || frame.bytes == 0) {
        out.ended = true;
        return false;
    }
    song_mark_push(out.marks, {out.rendered, frame.status});
    int64_t& start = out.row_starts[(frame.status.position & 255) * 256 + (frame.status.row & 255)];
    // A row spans several frames and may be played again; its earliest sample stays.
    if (start < 0) start = out.rendered;
    out.ahead.insert(out.ahead.end(), frame.sound, frame.sound + frame.bytes);
    out.rendered += frame.bytes / frame_bytes;
    return true;
}

} // namespace

bool web_output_start(xmp_context song) {
    const sound_settings settings = sound_default_settings();
    if (xmp_start_player(song, settings.rate, 0) != 0) return false;
    xmp_set_player(song, XMP_PLAYER_INTERP, settings.interpolation);
    // Carried over the reset, so that web_output_close still closes a device already open.
    const bool device_open = out.device_open;
    out = output_state{};
    out.song = song;
    out.device_open = device_open;
    return true;
}

void web_output_pull(uint8_t* into, int bytes) {
    while (out.ahead.size() < size_t(bytes) && render_frame()) {
    }
    const size_t done = std::min(out.ahead.size(), size_t(bytes));
    std::memcpy(into, out.ahead.data(), done);
    std::memset(into + done, 0, size_t(bytes) - done); // after the song's end: silence
    out.ahead.erase(out.ahead.begin(), out.ahead.begin() + done);
}

bool web_output_open() {
    sound_internal::device_format format{};
    out.device_open =
        web_audio.open(nullptr, nullptr, format, web_output_pull) && web_audio.start();
    return out.device_open;
}

void web_output_close() {
    if (out.device_open) web_audio.close();
    out.device_open = false;
}

int64_t web_output_heard_at(std::chrono::steady_clock::time_point when) {
    sound_internal::device_position where{};
    if (!out.device_open || !web_audio.position(where)) return -1;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when - where.at).count();
    // A moment 20 ms after the report adds 882 samples; an earlier one subtracts.
    return where.heard + ns * 44100 / 1'000'000'000;
}

play_status web_output_status_at(std::chrono::steady_clock::time_point when) {
    const int64_t heard = web_output_heard_at(when);
    // With no report, the last known sample stands in, so the status holds still.
    if (heard >= 0) out.last_heard = heard;
    return song_status_at(out.marks, out.last_heard);
}

int64_t web_output_row_start(int position, int row) {
    if (position < 0 || position > 255 || row < 0 || row > 255) return -1;
    return out.row_starts[position * 256 + row];
}
