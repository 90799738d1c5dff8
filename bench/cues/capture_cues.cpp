// The capture's cues on its virtual clock: the show's own loop (the status at the display
// time of the frame a pass draws) against a copy of the old loop (the status heard at the
// poll), both drawing into the capture's canvas, every frame fingerprinted.

#include "cue_bench.h"

#include <vector>

#include "capture/capture_drawing.h"
#include "capture/clock.h"
#include "capture/frame.h"
#include "capture/loop.h"
#include "capture/offline_sound.h"
#include "show/timeline.h"

namespace {

constexpr int fps = 70;
constexpr long long limit = 20LL * 60 * sample_rate;

std::vector<uint64_t> hashes;       // frame index -> fingerprint
std::map<cue_key, long long> drawn; // cue -> first frame its drawing landed in
std::vector<uint8_t> rgb(frame_bytes);
shown_picture last; // the picture of the last frame fingerprinted

void on_frame(int64_t tick) {
    if (picture_changed(last, canvas, canvas_palette)) {
        frame_to_rgb(canvas, canvas_palette, rgb.data());
        hashes.push_back(frame_hash(rgb.data(), frame_bytes));
    } else {
        hashes.push_back(hashes.back());
    }
    static_cast<void>(tick);
}

// After a clear or blit (just after a tick) or a palette load (at a retrace) the drawing is
// in the frame that the last tick began.
void note() {
    drawn.emplace(cue_key{play_status.position, play_status.row}, vclock_ticks());
}

const show_drawing recording = {
    [] { capture_drawing.clear(), note(); },
    [](const RGB* p) { capture_drawing.palette(p), note(); },
    [](BITMAP* b, int x, int y, int w, int h) { capture_drawing.blit(b, x, y, w, h), note(); },
    capture_drawing.fade,
    capture_drawing.pause,
    capture_drawing.end,
};

// The loop as it was: the status of the row heard at the poll.
void old_loop() {
    capture_ended = false;
    while (!capture_ended && vclock_now() < limit) {
        play_status = offline_status_at(vclock_now());
        vclock_wait_tick();
        run_timeline();
    }
}

} // namespace

offsets capture_offsets(bool status_at_display) {
    hashes.clear();
    last.valid = false;
    drawn.clear();
    offsets found;
    if (!offline_open((build_dir + "/music.xm").c_str()) || !capture_drawing_start()) return found;
    drawing = &recording;
    vclock_start(fps, on_frame);
    if (status_at_display)
        capture_loop(limit);
    else
        old_loop();
    capture_drawing_stop();
    offline_close();
    const bool choose = picture_cues.empty();
    for (const auto& [cue_at, frame] : drawn) {
        if (frame <= 0 || frame >= static_cast<long long>(hashes.size())) continue;
        if (choose && hashes[frame] != hashes[frame - 1]) picture_cues.push_back(cue_at);
    }
    for (const cue_key& cue_at : picture_cues) {
        const auto at = drawn.find(cue_at);
        if (at == drawn.end()) continue;
        found[cue_at] =
            (vclock_frame_sample(at->second) - row_starts().at(cue_at)) * 1000.0 / sample_rate;
    }
    return found;
}
