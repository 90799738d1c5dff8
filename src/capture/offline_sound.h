#pragma once
// The offline sound device: libxmp renders the module at 44100 Hz, 16-bit stereo, with the
// show's own default settings (so the track is what the show plays), tick by tick, and the play
// status at any sample of the track is the position and row of the tick that sample belongs to.
// Requests move forward in time only.

#include <cstdint>

#include "sound/sound.h"

// Loads the module file and starts it at time 0. False (and a message on stderr) on failure;
// the message names `decoded_from`, when given, as the file the module came from.
bool offline_open(const char* module_file, const char* decoded_from = nullptr);
void offline_close();
// Starts the song again at time 0, as offline_open left it.
bool offline_restart();

// The play status of the tick that is playing at `sample`.
struct play_status offline_status_at(int64_t sample);

// The track's samples [from, to) as interleaved stereo pairs into `out` (2 * (to - from)
// values). `from` must not lie before the end of the previous request.
void offline_audio(int64_t from, int64_t to, int16_t* out);

// The first sample of the first tick of `position` and `row` rendered since offline_open
// (restarts included), or -1 when the song has not got there yet.
int64_t offline_row_start(int position, int row);
