#pragma once
// When a start-up step fails because the system's limits leave the show short of something
// (file descriptors, memory, threads), the console names that instead of the step's usual
// advice: the display and the data file are then not to blame.

// The sentence naming what is short, or null when nothing is. Asked at the failure, before
// anything is given back; `cause` is the errno the failed step left (0: unknown), for a
// resource it has given back already.
const char* resource_shortage(int cause);

// True when a limit on the address space leaves no room for what any step may need at once.
// Safe inside a signal handler.
bool address_space_short();

// The sentence naming the resource that the errno `cause` says is short (ENOMEM, EMFILE,
// EAGAIN and the like), without looking at the limits; null for any other cause.
const char* shortage_named(int cause);

// Raises the limit on open files to what the show may hold at once, as far as the hard limit
// allows; false when that is still too few. Called before any library opens a file: one that
// cannot (Xlib reading the display's cookie) may print a line of its own.
bool claim_descriptors();
