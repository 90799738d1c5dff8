#include "capture/clock.h"

namespace {

int64_t now = 0;
int64_t retraces = 0;
int64_t samples_per_frame = audio_rate / 70;
retrace_listener listener = nullptr;

} // namespace

void clock_start(int fps, retrace_listener on_retrace) {
    now = 0;
    retraces = 0;
    samples_per_frame = audio_rate / fps;
    listener = on_retrace;
}

int64_t clock_now() {
    return now;
}
int64_t clock_retraces() {
    return retraces;
}
int64_t clock_samples_per_frame() {
    return samples_per_frame;
}

void clock_advance_to(int64_t sample) {
    while ((retraces + 1) * samples_per_frame <= sample) {
        ++retraces;
        now = retraces * samples_per_frame;
        if (listener) listener(retraces);
    }
    if (sample > now) now = sample;
}

void clock_wait_retrace() {
    clock_advance_to((now / samples_per_frame + 1) * samples_per_frame);
}

void clock_pause(int milliseconds) {
    clock_advance_to(now + milliseconds * audio_rate / 1000);
}
