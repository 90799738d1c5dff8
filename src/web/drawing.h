#pragma once
// The timeline's drawing bound to the page: the capture's memory canvas and palette
// (capture/capture_drawing.h), its clear and blit, with the waits on the page's animation
// frames, and the canvas shown at each frame where it changed.

#include "show/timeline.h"

extern const show_drawing web_drawing;

// Shows the step so far, waits for the next animation frame and takes a new window size.
void web_next_frame();
// The canvas on the page, if it or its palette changed since last shown; then, for the cue
// whose step drew it (web_cue_begins), its line in the cue log.
void web_present();
// The step about to run is cue `c` (null: no cue).
struct cue;
void web_cue_begins(const cue* c);

// Ends the show: the sound stops, the console comes to the front with the closing line, and
// the show stays suspended for good.
[[noreturn]] void web_shut_down();
// The page's state becomes `state` and the show stays suspended for good: nothing of it runs
// again, and the page stays as it is.
[[noreturn]] void web_halt(const char* state);
