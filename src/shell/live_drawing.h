#pragma once
#include "show/timeline.h"

// The timeline's drawing bound to Allegro's calls on the visible screen.
extern const show_drawing live_drawing;
