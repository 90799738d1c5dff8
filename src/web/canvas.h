#pragma once
// The page's canvas as a window back end of the display's table (display/backend.h): the
// 640x480 picture through its palette, scaled sharp by the native display's rules
// (display/layout.h, display/convert.h) to fill the browser window at its device pixels.

#include "display/backend.h"

extern const window_backend web_canvas;
