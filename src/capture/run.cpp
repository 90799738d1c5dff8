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
    if (!capture_output_frame(index - first_frame, canvas, canvas_palette, pcm.data(),
                              static_cast<int>(to - from)))
        capture_failed = true;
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

// The part asked for holds no frame: what the show's length is, as far as it was run.
void say_empty(int64_t show_frames, bool show_ended, int fps) {
    if (show_ended)
        std::fprintf(stderr,
                     "%s: nothing to capture: the part asked for is empty (the show "
                     "lasts %s)\n",
                     capture_name, clock_text(show_frames, fps).c_str());
    else
        std::fprintf(stderr,
                     "%s: nothing to capture: the part asked for begins after %s, where the "
                     "capture of a show that has not ended by then stops (name --to or "
                     "--duration to go further)\n",
                     capture_name, clock_text(show_frames, fps).c_str());
}

enum class part { chosen, never_reached, empty };

// Finds the part to keep in a show of `show_frames` frames.
part choose_part(const capture_options& options, int64_t show_frames) {
    const int fps = options.fps;
    first_frame = options.from.set ? frame_at(options.from, fps) : 0;
    if (first_frame < 0) return part::never_reached;
    end_frame = show_frames;
    if (options.to.set && frame_at(options.to, fps) >= 0)
        end_frame = std::min(end_frame, frame_at(options.to, fps));
    if (options.duration_ms > 0)
        end_frame = std::min(end_frame, first_frame + frames_in(options.duration_ms, fps));
    return first_frame < end_frame ? part::chosen : part::empty;
}

// The first frame --only names that the capture did not reach, or -1.
int64_t missing_chosen_frame(const capture_options& options, int64_t frames) {
    for (int64_t index : options.only)
        if (index >= frames) return index;
    return -1;
}

int out_of_memory() {
    std::fprintf(stderr, "%s: out of memory for the picture\n", capture_name);
    return exit_failed;
}

int interrupted() {
    std::fprintf(stderr, "%s: interrupted\n", capture_name);
    return exit_signal + capture_interrupted;
}

// A first pass of the timeline without output: how long the show runs, for the progress
// bar's total and a part that begins after the end, and where the rows named by --from and
// --to fall; then the song starts again. False when interrupted or out of memory (with its
// exit code in `code`).
bool first_pass(int fps, int64_t limit, int64_t& show_frames, bool& show_ended, int& code) {
    if (!capture_drawing_start()) {
        code = out_of_memory();
        return false;
    }
    first_frame = end_frame = never;
    vclock_start(fps, capture_frame);
    const loop_result scanned = capture_loop(limit);
    capture_drawing_stop();
    if (scanned == loop_result::interrupted) {
        code = interrupted();
        return false;
    }
    show_frames = std::min(vclock_ticks(), limit);
    show_ended = scanned == loop_result::ended;
    if (!offline_restart()) {
        code = exit_failed;
        return false;
    }
    return true;
}

} // namespace

int run_capture(const capture_options& options) {
    const int64_t limit = first_pass_limit(options);
    int64_t show_frames = limit;
    bool scanned = false, show_ended = false;
    int code = exit_failed;
    // Without a bar or a row, the capture's own pass finds the end.
    if (progress_wanted() || options.from.is_row || options.to.is_row) {
        if (!first_pass(options.fps, limit, show_frames, show_ended, code)) return code;
        scanned = true;
    }
    part chosen = choose_part(options, show_frames);
    if (chosen == part::empty && !scanned) { // how long the show is, to say so
        if (!first_pass(options.fps, limit, show_frames, show_ended, code)) return code;
        scanned = true;
        chosen = choose_part(options, show_frames);
    }
    if (chosen == part::never_reached) {
        std::fprintf(stderr, "%s: the song never reaches %d/%d (--from)\n", capture_name,
                     options.from.position, options.from.row);
        return exit_failed;
    }
    if (chosen == part::empty) {
        say_empty(show_frames, show_ended, options.fps);
        return exit_failed;
    }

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
        say_empty(vclock_ticks(), true, options.fps);
        return exit_failed;
    }
    if (const int64_t missing = missing_chosen_frame(options, frames_written); missing >= 0) {
        capture_output_abort();
        std::fprintf(stderr, "%s: there is no frame %lld (--only): the frames go from 0 to %lld\n",
                     capture_name, static_cast<long long>(missing),
                     static_cast<long long>(frames_written - 1));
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
