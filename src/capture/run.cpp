#include "capture/run.h"

#include <cstdio>
#include <vector>

#include "capture/capture_drawing.h"
#include "capture/clock.h"
#include "capture/frame.h"
#include "capture/loop.h"
#include "capture/offline_sound.h"
#include "capture/output.h"
#include "capture/progress.h"

namespace {

// A show that runs this long without reaching its end cue never will.
constexpr int64_t show_limit = 20 * 60 * audio_rate;

std::vector<int16_t> pcm;

// Tick m ends video frame m - 1: the picture as the display showed it, and its audio.
void capture_frame(int64_t tick) {
    if (capture_failed) return;
    const int64_t per_frame = clock_samples_per_frame();
    pcm.resize(2 * per_frame);
    offline_audio((tick - 1) * per_frame, tick * per_frame, pcm.data());
    if (!output_frame(tick - 1, canvas, canvas_palette, canvas_changed, pcm.data(),
                      static_cast<int>(per_frame)))
        capture_failed = true;
    canvas_changed = false;
    progress_update(tick);
}

} // namespace

int run_capture(const capture_options& options) {
    if (!output_open(options)) return exit_failed;
    if (!capture_drawing_start()) {
        std::fprintf(stderr, "capture: out of memory for the picture\n");
        output_abort();
        return exit_failed;
    }
    clock_start(options.fps, capture_frame);
    progress_start(static_cast<int64_t>(offline_song_ms()) * options.fps / 1000, options.fps);
    const loop_result result = capture_loop(show_limit);
    progress_finish();
    capture_drawing_stop();
    if (result != loop_result::ended) {
        output_abort();
        if (result == loop_result::interrupted) {
            std::fprintf(stderr, "capture: interrupted\n");
            return exit_interrupt;
        }
        if (result == loop_result::too_long)
            std::fprintf(stderr, "capture: the show did not reach its end within 20 minutes\n");
        return exit_failed;
    }
    return output_close() ? exit_done : exit_failed;
}
