#pragma once
// What the program takes and must give back, as one ordered list (clean_up.cpp): a new
// resource is one line there, and every way out runs the list.

// Every step, in order. Each step is harmless when its resource was never taken, so the
// list runs whatever stage start-up reached: for shut_down, fail_start and the decoder's
// failure exit.
void undo_everything();

// Only the steps that are safe at any moment, in the same order: for a signal, and for the
// display lost under a thread that may hold a library's locks. The rest go with the process.
void undo_at_any_moment();
