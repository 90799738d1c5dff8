#pragma once
// When a start-up step fails because the system's limits leave the show short of something
// (file descriptors, memory, threads), the console names that instead of the step's usual
// advice: the display and the data file are then not to blame.

// The sentence naming what is short, or null when nothing is. Asked at the failure, before
// anything is given back; `cause` is the errno the failed step left (0: unknown), for a
// resource it has given back already.
const char* resource_shortage(int cause);
