#pragma once
// The drawing seam bound to the capture: an 8-bit memory bitmap with its own current palette,
// and blocking actions that move the virtual clock exactly as they would block live.

#include <allegro.h>

#include "show/timeline.h"

extern BITMAP* canvas;         // the "screen": 640x480, 8 bits a pixel
extern PALETTE canvas_palette; // the palette the display shows now (6-bit components)
// The end action sets capture_ended and returns, and the capture's loop stops after the
// step: the end cue is the last action of the last cue, so nothing else of the step runs,
// and every way out of the capture stays in one place.
extern bool capture_ended;
extern const show_drawing capture_drawing;

// Creates the canvas (cleared, black palette) and points `drawing` at the capture's actions.
bool capture_drawing_start();
void capture_drawing_stop();

// The palette loads of fade_out(speed) from the current palette: levels 0, speed, 2 * speed,
// ... below 64, each loaded twice, then black. Each load waits for a retrace.
void capture_fade(int speed);
