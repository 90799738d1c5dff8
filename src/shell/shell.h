#pragma once
// The show shell: start-up, the frame clock, the main loop and the one orderly way out.

#include <cstdint>

#include "shell/frame_clock.h" // frame_counter, on_pre_retrace, wait_next_frame
#include "sound/sound.h"

extern int32_t refresh_rate; // thousandths of a hertz, given to the frame clock
extern sound_module* module_handle;
extern sound_playing* play_handle;

void start_up(); // the steps up to the prompt and its key
void start_music();
void enter_graphics_mode();
void main_loop();

// Releases everything, writes the closing line and ends the program with exit code 0.
[[noreturn]] void shut_down();

// A start-up step failed: cleans up as shut_down does, then writes "--[ " + what + "\n" to
// standard error and ends the program with exit_code. When the system's limits left the
// show short of a resource (or `cause`, the errno of a step that reports one, says so),
// the message names that resource instead.
[[noreturn]] void fail_start(const char* what, int exit_code = 1, int cause = 0);

// The decoder's failure exit: it has printed its message and removed temp.xm; everything
// else is given back as shut_down does, and the program ends with the decoder's code.
[[noreturn]] void fail_decoding(int exit_code);

// An ending signal: only what is safe inside a signal handler is given back (the sound
// device and the window go with the process); exit code 128 + number.
[[noreturn]] void end_on_signal(int number);

// A crash (a fault, an abort), on any thread: a library that does not check its allocations
// (Xlib's locale database, under a limit on the address space) crashes where it should fail.
// With the address space used up, that is the shortage, ended with its message and exit code
// 1 as any other; else what is safe at any moment is given back and the crash goes on as the
// signal's default (a core dump).
void end_on_crash(int number);

// The X display went away: a "--[ " message on standard error, what is safe at any moment
// given back, exit code 1. Runs on whichever thread found the connection broken.
[[noreturn]] void lose_display();

// The same for the Wayland compositor gone or no longer answering, on the thread that shows the
// pictures.
[[noreturn]] void lose_compositor();

// The same, with the sentence naming the resource short, for memory (or a descriptor, `cause`
// its errno) refused in the middle of the show: a picture that has nowhere to go, or any
// allocation of the program's own (operator new).
[[noreturn]] void end_short_of(int cause);

// Console text on the unbuffered standard output.
void say(const char* text);
