#pragma once
// The show's cue table: what the timeline draws at which song position and row.

#include <array>
#include <span>

inline constexpr int no_object = -1;
inline constexpr int no_palette = no_object;

// One opaque copy of a whole picture, at its own size, from the show data to the screen.
struct cue_blit {
    int object = no_object; // index of the bitmap object (show/data.h); no_object: unused slot
    int x = 0, y = 0;       // destination corner on the screen
};

inline constexpr int cue_pause_milliseconds = 300;

// A cue's actions always run in this order: clear, palette, blits, pause, fade, end.
struct cue {
    int position;
    int row;
    bool clear = false;
    int palette = no_palette;        // index of the palette object to load
    std::array<cue_blit, 4> blits{}; // in drawing order; unused slots are no_object
    bool pause = false;              // wait cue_pause_milliseconds
    int fade = 0;                    // fade_out speed, 0 for none
    bool end = false;                // end of the show
};

// The 66 cues in table order; every (position, row) pair occurs once.
extern const std::span<const cue> show_cues;
