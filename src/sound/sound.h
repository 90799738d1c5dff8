#pragma once
// The sound kit: plays the music module and runs the frame clock ("timer interrupt").
// Every operation returns 1 (or a non-null handle) on success and 0 (null) on failure,
// silently: nothing here prints or ends the program. All are called from the main thread;
// only the frame callbacks run elsewhere.

#include <cstdint>

#include "sound/play_status.h"

struct sound_module;  // a loaded module
struct sound_playing; // a playing song

// A frame callback. It runs on the frame clock's own thread (the sound kit's "timer
// interrupt"), never on the caller's: it must be short, must not block, and may touch only
// what is safe to share with the main thread (the show's frame_counter, one writer).
using sound_callback = void (*)();

// First call: puts back the default settings (automatic output, 44100 Hz, 16-bit stereo) that
// the dialog and sound_init read, and keeps the audio libraries' diagnostics off the terminal.
int sound_startup();

// The text-mode setup menu on the terminal (output device, mixing rate, quality, mode and
// buffer). The choices stay in memory for sound_init; nothing is written to disk. 1 when the
// user starts with them, 0 when cancelled or when standard input or output is no terminal,
// -1 when the terminal is one the menu cannot run on (TERM unset, unknown to terminfo, or a
// terminal that cannot place the cursor): then nothing is written. Laid out for 40x12 and
// more; a smaller terminal shows one request for a bigger one until it is resized or Esc.
int sound_setup_dialog();

// When the setup dialog is open (a signal ends the program in it), puts the terminal back
// from the dialog's full screen: the main screen, the cursor shown, keypad mode off. Does
// nothing otherwise. Safe inside a signal handler.
void sound_setup_dialog_abandon();

// The display's refresh rate in thousandths of a hertz (70000 for 70 Hz), from the X server's
// current mode; 0 when it cannot be measured or lies outside 35000..250000.
int32_t sound_get_refresh_rate();

// The display reports a frame on screen: committed at `committed_ns` and shown at `shown_ns`
// (steady-clock nanoseconds), its output refreshing every `period_ns` nanoseconds (0 when
// unknown); `exact` when the time is that of a hardware flip at a vertical blank, 0 when it is
// an estimate. From the first report on, the frame clock follows these times in place of the X
// server's blanks, whatever rate it was set to. Exact times are the screen's: the play status
// counts the frames the display takes to show a picture. Estimates only pace the clock: each
// picture is committed early enough to make the repaint that follows its tick, and the play
// status is taken at the tick itself, so that a picture never comes before its row is heard.
// Main thread only.
void sound_display_presented(int64_t committed_ns, int64_t shown_ns, int64_t period_ns, int exact);

// Opens the output device chosen (the silent device when that fails or "no sound" is chosen;
// the play status then still follows real time) and starts the frame clock's thread, which
// idles until sound_set_timer_callbacks. 0 only when not even the silent device opens or
// no thread can be started (errno then tells why).
int sound_init();

// Loads an XM module from the file; null when it cannot be read. The handle stays valid
// until sound_close.
sound_module* sound_load_module(const char* file_name);

// Makes the frame clock tick `rate` times in 1000 seconds (thousandths of a hertz, 1000 to
// 1000000; 0 outside that), the first tick one period from now. Each tick calls pre_retrace,
// immediate and in_retrace in that order, skipping nulls, on the clock's thread. With `sync`
// non-zero, and while the display's vertical blanks can be seen and come at that rate, each
// tick comes 3.5% of a frame before a blank; otherwise (or with sync 0) the clock runs free
// on its own absolute deadlines, so no error adds up. A new call replaces the old callbacks.
int sound_set_timer_callbacks(uint32_t rate, int sync, sound_callback pre_retrace,
                              sound_callback immediate, sound_callback in_retrace);

// Starts the module from its beginning, replacing any song playing. `loop` 0 plays it once and
// then silence; any other value repeats it for ever. Null for a module not loaded.
sound_playing* sound_play_module(sound_module* module, int loop);

// Fills `status` with the song position, pattern and row that will be heard when the picture
// drawn after the frame clock's next tick is on screen (the retrace after that tick, the
// output's latency taken off), never a row not yet heard then; while the clock is not
// running, the row heard at this moment. 0 for a handle that is not the song playing.
int sound_get_play_status(sound_playing* playing, struct play_status* status);

// 1 when the output's sound path failed for good while the song played (its server gone, its
// sink unloaded): the song has gone on silently since, on time. Stays so after sound_close.
int sound_output_lost();

// Stops the clock (no callback runs once this returns; called from a callback, the thread
// ends when that callback returns), closes the device and frees every module. Safe to call
// more than once.
int sound_close();
