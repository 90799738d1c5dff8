#pragma once
// The output device (outputs/device.h) and the player that renders the song into it (libxmp).
// The device pulls sound through a callback on its own thread; each rendered frame
// of the song leaves a mark with the output sample index at which it will be heard, and
// the play status is the mark at the sample heard at a given moment.

#include "sound/sound.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <xmp.h>

namespace sound_internal {

struct device_backend;

// Opens the device chosen in sound_config and starts it playing silence. When that
// device cannot be opened (or "no sound" is chosen) the silent dummy device plays.
// Should the device's path fail for good later (device_backend::lost), the song goes on
// on the silent device, from where it was last heard, on the steady clock.
bool output_open();
// Opens `device` itself, as output_open opens the one chosen (a stand-in for a sound path).
bool output_open_on(const device_backend& device);
// Whether the path opened last was lost and the silent device took over; kept after close.
bool output_lost();
void output_close(); // safe when nothing is open

// Starts `song` (a context with its module loaded) from its beginning. loop 0 plays it
// once and then silence; any other value repeats it for ever.
bool output_start_song(xmp_context song, int loop);
// Stops rendering `song` if it is the one playing (before its context is freed).
void output_forget_song(xmp_context song);

// The status of what is heard at this moment.
struct play_status output_heard_status();
// The status of what will be heard at `when` (a moment shortly ahead, or now), as far as
// the song has been rendered: beyond that, the newest row rendered.
struct play_status output_status_at(std::chrono::steady_clock::time_point when);

// How long a sample handed to the device now takes to reach the loudspeaker, in sample
// frames, as the sound path reports it; -1 while it has not told.
int64_t output_delay();
// The output's rate in Hz, 0 while closed.
int output_rate();

// An output the setup dialog offers: a driver and one of its devices (empty: default).
struct output_choice {
    std::string driver;
    std::string device;
};
// Every output path that opens, ours then SDL's other drivers (not "dummy" or "disk"), with
// its devices; probed quietly.
std::vector<output_choice> output_list_choices();

} // namespace sound_internal
