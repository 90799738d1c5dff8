#pragma once

// Interrupt, terminate, hang-up and quit end the show at once: the terminal is put back,
// "temp.xm" removed, and the program exits with 128 + the signal's number. A stop (Ctrl-Z)
// gives the terminal back to the shell first, and a continue takes it again. Installed again
// after each library that may put its own handlers in place. A broken pipe is ignored.
void install_signal_handlers();
