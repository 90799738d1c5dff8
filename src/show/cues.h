#pragma once
// The show's cue table: what the timeline draws at which song position and row.

#include <span>

// One opaque copy of a whole picture from the show data to the screen.
struct cue_blit {
    int object; // index of the bitmap object (show/data.h)
    int x, y;   // destination corner on the screen
    int w, h;   // size copied from the picture's corner (0, 0); w 0 marks an unused slot
};

inline constexpr int no_palette = -1;
inline constexpr int cue_pause_milliseconds = 300;

// A cue's actions always run in this order: clear, palette, blits, pause, fade, end.
struct cue {
    int position;
    int row;
    bool clear = false;
    int palette = no_palette; // index of the palette object to load
    cue_blit blits[4] = {};   // in drawing order; unused slots have w 0
    bool pause = false;       // wait cue_pause_milliseconds
    int fade = 0;             // fade_out speed, 0 for none
    bool end = false;         // end of the show
};

// The 66 cues in table order; every (position, row) pair occurs once.
extern const std::span<const cue> show_cues;
