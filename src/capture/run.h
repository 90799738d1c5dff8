#pragma once
// One whole capture: the show's main loop on the virtual clock with every frame and
// audio handed to the output. Expects the offline sound device open and `show_data` loaded.
// Returns the program's exit code; every failure has been reported on stderr.

#include "capture/options.h"

int run_capture(const capture_options& options);
