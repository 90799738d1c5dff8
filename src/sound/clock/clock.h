#pragma once
// The frame clock: the sound kit's "timer interrupt", a thread of its own that calls the
// frame callbacks once per display frame on absolute deadlines, so that no error adds up.

#include "sound/clock/vblank.h"
#include "sound/sound.h"

#include <chrono>
#include <cstdint>

namespace sound_internal {

// Starts the thread; it idles until clock_set gives it a rate. Safe to call twice. False
// when no thread can be made (a limit on threads or memory); errno then says which.
bool clock_start();
// From now on, tick at `rate` thousandths of a hertz, the first tick one period from now.
// Each tick calls pre_retrace, immediate and in_retrace, in that order, skipping nulls.
// With `sync`, and while the display's vertical blanks can be seen and come at that
// rate (or a compositor reports its frames, at whatever rate it repaints), each tick comes
// a little before a blank (clock_follow); otherwise the clock runs free on its own absolute
// deadlines.
bool clock_set(uint32_t rate, int sync, sound_callback pre_retrace, sound_callback immediate,
               sound_callback in_retrace);
// A tick that follows the display's blanks: when it comes, and how long after it its picture
// is on screen. The first fitted blank more than half a frame after `last_tick`, less the lead
// (3.5% of a frame) and, where a compositor's times are estimates, less how far ahead of them
// its commits must come (fit.ahead). Where the times are exact, the picture is on screen at
// that blank plus the `frames_late` whole frames the compositor reports its pictures take;
// where they are estimates, nothing says when, so the picture counts as on screen at the tick
// itself: the play status is the one heard then, and the picture, committed in time for the
// compositor's next repaint, is in the first repaint after its row is heard, never before.
struct followed_tick {
    std::chrono::steady_clock::time_point deadline;
    std::chrono::nanoseconds to_display;
};
followed_tick clock_follow(const vblank_fit& fit, std::chrono::steady_clock::time_point last_tick,
                           int frames_late);
// Whether the ticks follow the display's vertical blank at this moment.
bool clock_following();
// The display time of the picture drawn after the first tick later than `after` (now, or a
// later moment): the vertical retrace that tick comes shortly before, from the clock's own
// plan (the blanks it follows, or its free-running grid, where the retrace is taken to come
// as far after each tick as it would when following), plus the whole frames the display
// reports its pictures take beyond it (a compositor's). False while the clock is idle.
bool clock_next_display(std::chrono::steady_clock::time_point after,
                        std::chrono::steady_clock::time_point& display);
// Whether the clock thread got the real-time priority it asks the system for.
bool clock_real_time();
// Stops and joins the thread: no callback runs once this returns. Safe when not running.
void clock_stop();

// The lowest and highest rates the clock accepts, in thousandths of a hertz.
constexpr uint32_t clock_lowest_rate = 1'000;
constexpr uint32_t clock_highest_rate = 1'000'000;

// Following the display, a tick comes this share of a frame before the vertical blank: the
// picture drawn after a tick is on screen that long after it.
inline std::chrono::nanoseconds clock_lead(std::chrono::nanoseconds period) {
    return period * 35 / 1000;
}

// Time from the clock's start to tick number `tick` (1 is the first) at `rate`, exact to
// the nanosecond however many ticks have passed.
std::chrono::nanoseconds clock_tick_time(uint64_t tick, uint32_t rate);

} // namespace sound_internal
