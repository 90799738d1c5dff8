/*
 * Keeps virtual time in integers, with every wait and pause going through advance_to, which stops
 * at each tick on the way to call the listener; vclock_start resets it all for a new rate.
 */
#include "capture/clock.h"

namespace {

int64_t rate = 70;                     // frames a second
int64_t sample_length = 2 * rate;      // in units
int64_t frame_length = 2 * audio_rate; // in units
int64_t now = 0;                       // in units
int64_t ticks = 0;
frame_listener listener = nullptr;

int64_t tick_time(int64_t m) {
    return m * frame_length - sample_length / 2;
}

// Passes every tick in (now, time].
void advance_to(int64_t time) {
    while (tick_time(ticks + 1) <= time) {
        ++ticks;
        // Set before the call, so a listener that reads the clock sees its own tick's time.
        now = tick_time(ticks);
        if (listener) listener(ticks);
    }
    if (time > now) now = time;
}

} // namespace

void vclock_start(int fps, frame_listener on_tick) {
    rate = fps;
    sample_length = 2 * rate;
    frame_length = 2 * audio_rate;
    now = 0;
    ticks = 0;
    listener = on_tick;
}

int64_t vclock_now() {
    return now / sample_length;
}
int64_t vclock_ticks() {
    return ticks;
}
int64_t vclock_frame_sample(int64_t frame) {
    return frame * audio_rate / rate;
}
int64_t vclock_next_display() {
    return vclock_frame_sample(ticks + 1);
}

void vclock_wait_tick() {
    advance_to(tick_time(ticks + 1));
}

void vclock_wait_retrace() {
    // The + 1 makes the target strictly later: at 70 fps, from 88200 it goes to 176400.
    advance_to((now / frame_length + 1) * frame_length);
}

void vclock_pause(int milliseconds) {
    // Dividing first drops the part sample: 15 ms gives 661, not 661.5.
    advance_to(now + milliseconds * audio_rate / 1000 * sample_length);
}
