#include "capture/run.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "capture/capture_drawing.h"
#include "capture/clock.h"
#include "capture/frame.h"
#include "capture/loop.h"
#include "capture/offline_sound.h"
#include "capture/output.h"
#include "capture/progress.h"

namespace {

constexpr int64_t never = std::numeric_limits<int64_t>::max();

std::vector<int16_t> pcm;
int64_t first_frame = 0, end_frame = never; // the part of the show that is kept
int64_t frames_written = 0;

// Tick m ends video frame m - 1: the picture as the display showed it, and its audio.
// Frames before the part only take their audio off the track.
void capture_frame(int64_t tick) {
    const int64_t index = tick - 1;
    if (capture_failed || index >= end_frame) return;
    const int64_t from = vclock_frame_sample(index), to = vclock_frame_sample(tick);
    pcm.resize(2 * (to - from));
    offline_audio(from, to, pcm.data());
    if (index < first_frame) return;
    ++frames_written;
    if (!capture_output_frame(index - first_frame, canvas, canvas_palette,
                              canvas_changed || index == first_frame, pcm.data(),
                              static_cast<int>(to - from)))
        capture_failed = true;
    canvas_changed = false;
    progress_update(index + 1 - first_frame);
}

int64_t frames_in(int64_t milliseconds, int fps) {
    return (milliseconds * fps + 999) / 1000;
}

// The first frame that begins at or after `point`, or -1 for a row the song has not
// reached (in the pass before).
int64_t frame_at(const show_point& point, int fps) {
    if (!point.is_row) return frames_in(point.milliseconds, fps);
    const int64_t sample = offline_row_start(point.position, point.row);
    return sample < 0 ? -1 : (sample * fps + audio_rate - 1) / audio_rate;
}

std::string clock_text(int64_t frames, int fps) {
    const int64_t seconds = frames / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// How far the first pass must run: to the end of a part given in time, else to the limit.
int64_t first_pass_limit(const capture_options& options) {
    if (options.to.set && !options.to.is_row) return frame_at(options.to, options.fps);
    if (options.duration_ms > 0 && !options.from.is_row)
        return frames_in(options.from.milliseconds, options.fps) +
               frames_in(options.duration_ms, options.fps);
    return frames_in(default_limit_ms, options.fps);
}

void say_empty(int64_t show_frames, int fps) {
    std::fprintf(stderr,
                 "%s: nothing to capture: the part asked for is empty (the show "
                 "lasts %s)\n",
                 capture_name, clock_text(show_frames, fps).c_str());
}

// Finds the part to keep. False (with a message) when it cannot be had.
bool choose_part(const capture_options& options, int64_t show_frames) {
    const int fps = options.fps;
    first_frame = options.from.set ? frame_at(options.from, fps) : 0;
    if (first_frame < 0) {
        std::fprintf(stderr, "%s: the song never reaches %d/%d (--from)\n", capture_name,
                     options.from.position, options.from.row);
        return false;
    }
    end_frame = show_frames;
    if (options.to.set && frame_at(options.to, fps) >= 0)
        end_frame = std::min(end_frame, frame_at(options.to, fps));
    if (options.duration_ms > 0)
        end_frame = std::min(end_frame, first_frame + frames_in(options.duration_ms, fps));
    if (first_frame < end_frame) return true;
    std::fprintf(stderr,
                 "%s: nothing to capture: the part asked for is empty (the show "
                 "lasts %s)\n",
                 capture_name, clock_text(show_frames, fps).c_str());
    return false;
}

int out_of_memory() {
    std::fprintf(stderr, "%s: out of memory for the picture\n", capture_name);
    return exit_failed;
}

int interrupted() {
    std::fprintf(stderr, "%s: interrupted\n", capture_name);
    return exit_signal + capture_interrupted;
}

} // namespace

int run_capture(const capture_options& options) {
    const int64_t limit = first_pass_limit(options);
    int64_t show_frames = limit;
    // A first pass of the timeline without output tells how long the show runs, for the
    // progress bar's total, and where the rows named by --from and --to fall; then the song
    // starts again. Without a bar or a row, the capture's own pass finds the end.
    if (progress_wanted() || options.from.is_row || options.to.is_row) {
        if (!capture_drawing_start()) return out_of_memory();
        first_frame = end_frame = never;
        vclock_start(options.fps, capture_frame);
        const loop_result scanned = capture_loop(limit);
        capture_drawing_stop();
        if (scanned == loop_result::interrupted) return interrupted();
        show_frames = std::min(vclock_ticks(), limit);
        if (!offline_restart()) return exit_failed;
    }
    if (!choose_part(options, show_frames)) return exit_failed;

    if (!capture_output_open(options)) return exit_failed;
    if (!capture_drawing_start()) {
        capture_output_abort();
        return out_of_memory();
    }
    frames_written = 0;
    vclock_start(options.fps, capture_frame);
    progress_start(end_frame - first_frame, options.fps);
    const loop_result result = capture_loop(end_frame);
    progress_finish();
    capture_drawing_stop();
    if (result == loop_result::interrupted || result == loop_result::failed) {
        capture_output_abort();
        return result == loop_result::interrupted ? interrupted() : exit_failed;
    }
    if (frames_written == 0) { // the show ended before the part began
        capture_output_abort();
        say_empty(vclock_ticks(), options.fps);
        return exit_failed;
    }
    if (!capture_output_close()) return exit_failed;
    if (result == loop_result::too_long && end_frame == limit && !options.to.set &&
        options.duration_ms < 0)
        std::fprintf(stderr,
                     "%s: the show did not reach its end cue within %s; the video ends "
                     "there\n",
                     capture_name, clock_text(limit, options.fps).c_str());
    return exit_done;
}
