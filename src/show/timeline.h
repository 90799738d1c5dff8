#pragma once
// The show's timeline: a fixed table of cues keyed on song position and row.

#include <allegro.h>

#include "sound/play_status.h"

// The drawing operations that cues are made of. The live program binds them to Allegro's
// calls on `screen`; an offline renderer binds its own. Only these touch the picture.
struct show_drawing {
    void (*clear)();                     // fill the screen with colour 0
    void (*palette)(const RGB* palette); // wait for the retrace, load 256 entries
    void (*blit)(BITMAP* source, int x, int y, int w, int h); // opaque copy from source (0, 0)
    void (*fade)(int speed);                                  // current palette to black, blocking
    void (*pause)(int milliseconds);                          // wall-clock (or virtual) delay
    void (*end)(); // end of the show: the live show's never returns; the capture's marks the
                   // end and returns, and as the last action of the last cue nothing follows it
};

// Defined by each program that runs the timeline (the show, the capture, tests).
extern const show_drawing* drawing;
extern play_status play_status;
extern DATAFILE* show_data;

// One step: runs the actions of the cue matching play_status's position and row, if any.
void run_timeline();
