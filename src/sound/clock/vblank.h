#pragma once
// Follows the display's vertical blank through the X server's Present extension: a thread
// of its own asks to be told of every blank and keeps the latest ones with their times. Where
// the display reports when its frames were shown (a Wayland compositor), those times are kept
// instead.

#include <chrono>
#include <cstdint>
#include <vector>

namespace sound_internal {

// Starts watching the blanks of the screen DISPLAY names; false when there is no display
// or it does not report them. Safe to call twice.
bool vblank_start();
void vblank_stop(); // safe when not watching

struct vblank_fit {
    std::chrono::steady_clock::time_point origin; // time of blank number `msc`
    uint64_t msc;
    std::chrono::nanoseconds period;
};
// The blanks seen recently fitted to a straight line: false when too few have been seen
// or the newest is not recent.
bool vblank_predict(vblank_fit& fit);

// A frame the display reports on screen (a Wayland compositor): committed at `committed`,
// shown at `shown`, its output refreshing every `period` (zero when unknown). From the first
// report on, these are the blanks the fit is made from, in place of the X server's.
void vblank_note_presented(std::chrono::steady_clock::time_point committed,
                           std::chrono::steady_clock::time_point shown,
                           std::chrono::nanoseconds period);
// Whole frames the display's pictures reach the screen after the blank following their tick,
// as last reported; 0 on X, where they show at that blank.
int vblank_frames_late();

// The blanks kept, oldest first, as (count, time): for tests and measurements.
struct vblank_seen {
    uint64_t msc;
    std::chrono::steady_clock::time_point time;
};
std::vector<vblank_seen> vblank_history();

} // namespace sound_internal
