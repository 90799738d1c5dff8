#pragma once
// The virtual clock of the capture. Time runs from 0 when the music starts; frame k begins
// exactly at k / fps seconds, whatever the rate, and the audio track has 44100 samples a
// second, so frame k's audio is the samples from floor(k * 44100 / fps) on. As live, each
// frame has two moments: its tick, which the frame clock gives shortly before the vertical
// retrace, and the retrace itself, when a waiting palette load takes effect. The clock counts
// in units of 1 / (2 * fps) samples, so that frames and samples both fall on whole units and
// a tick falls half a sample before its retrace.
//
// Frame m - 1 is scanned out between retrace m - 1 and tick m: at tick m the listener gets
// what the display showed during that frame.

#include <cstdint>

inline constexpr int64_t audio_rate = 44100;

using frame_listener = void (*)(int64_t tick); // tick m closes video frame m - 1

// Starts at time 0 with no tick passed, at `fps` frames a second (1 and up).
void vclock_start(int fps, frame_listener listener);
int64_t vclock_now(); // in whole samples
int64_t vclock_ticks();
// The first sample of frame `frame`'s audio: floor(frame * 44100 / fps).
int64_t vclock_frame_sample(int64_t frame);
// The display time of the frame drawn after the next tick: the first sample of the frame
// that the retrace following that tick begins.
int64_t vclock_next_display();

// To the next tick of the frame clock: what the main loop's wait does.
void vclock_wait_tick();
// To the next vertical retrace: what a palette load waits for. Right after a tick that is
// the same frame's retrace; right after a retrace it is the next one.
void vclock_wait_retrace();
// Forward by `milliseconds`, rounded down to whole samples.
void vclock_pause(int milliseconds);
