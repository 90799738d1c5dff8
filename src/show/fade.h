#pragma once
// A fade to black as a run of palette loads: what Allegro's fade_out does where no timer paces
// it, with every load waiting for the display's retrace. The live show and the capture both
// fade this way, so a fade lasts as many retraces in both.

#include <allegro.h>

// From `from`, the levels 0, speed, 2 * speed, ... below 64 (fade_interpolate towards black),
// each loaded twice, then black: speed 12 makes 13 loads, speed 1 makes 129.
void fade_to_black(const RGB* from, int speed, void (*load)(const RGB* palette));
