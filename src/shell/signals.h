#pragma once

// Interrupt, terminate and hang-up end the show at once: the terminal is put back,
// "temp.xm" removed, and the program exits with 128 + the signal's number. Installed again
// after each library that may put its own handlers in place.
void install_signal_handlers();
