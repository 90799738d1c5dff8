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
    // The times are a compositor's: its repaint is the display's, whatever rate the clock
    // was set to (the X display's, which says nothing of the compositor's).
    bool compositor = false;
    // Whether the times are the moments pictures reached the screen (the X server's blanks, a
    // compositor's reports of a hardware flip at its stated refresh); false where they are no
    // better than an estimate, possibly late by an unknown stretch.
    bool exact = true;
    // Where they are estimates: how long before a fitted time a picture must be committed to
    // make the repaint that time reports, as the commits that missed it have shown; else 0.
    std::chrono::nanoseconds ahead{0};
};
// The blanks seen recently fitted to a straight line: false when too few have been seen
// or the newest is not recent.
bool vblank_predict(vblank_fit& fit);

// A frame the display reports on screen (a Wayland compositor): committed at `committed`,
// shown at `shown`, its output refreshing every `period` (zero when unknown); `exact` when the
// compositor says the time is that of a hardware flip at a vertical blank. From the first
// report on, these are the blanks the fit is made from, in place of the X server's.
void vblank_note_presented(std::chrono::steady_clock::time_point committed,
                           std::chrono::steady_clock::time_point shown,
                           std::chrono::nanoseconds period, bool exact);
// Whole frames the display's pictures reach the screen after the blank following their tick,
// as last reported exactly; 0 on X, where they show at that blank, and where the reports are
// estimates, which cannot say how late a picture really comes.
int vblank_frames_late();

// The blanks kept, oldest first, as (count, time): for tests and measurements.
struct vblank_seen {
    uint64_t msc;
    std::chrono::steady_clock::time_point time;
};
std::vector<vblank_seen> vblank_history();

} // namespace sound_internal
