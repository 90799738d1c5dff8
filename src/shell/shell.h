#pragma once
// The show shell: start-up, the frame clock, the main loop and the one orderly way out.

#include <atomic>
#include <cstdint>

#include "music/sound.h"

// Display frames counted by the frame clock. One writer (on_pre_retrace, in the sound
// kit's timer thread) and one reader (wait_next_frame); only a change of value means anything.
extern std::atomic<uint32_t> frame_counter;
extern int32_t refresh_rate; // thousandths of a hertz, given to the frame clock
extern sound_module* module_handle;
extern sound_playing* play_handle;

void start_up();
void measure_refresh_rate();
void init_sound_and_graphics();
void load_music_and_show();
void start_music();
void enter_graphics_mode();
void main_loop();

void on_pre_retrace();
void next_frame();
void poll_play_status();
void wait_next_frame();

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

// The X display went away: a "--[ " message on standard error, what is safe at any moment
// given back, exit code 1. Runs on whichever thread found the connection broken.
[[noreturn]] void lose_display();

// Console text on the unbuffered standard output.
void say(const char* text);
