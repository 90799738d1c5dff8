#pragma once
// The page's sound as an output device of the sound's table (sound/outputs/device.h): a
// WebAudio node on the context the page made at the viewer's gesture, which pulls the
// rendered song on the page's own thread and tells where it stands as the browser reports it:
// the sample heard at a moment of performance.now()'s clock, from the buffer's playback time
// and the context's output timestamp (or, where that is not told yet, its output latency),
// filtered as the pulse server's reports are (sound/outputs/reports.h).

#include "sound/outputs/device.h"

extern const sound_internal::device_backend web_audio;

// The moment `ms` on performance.now()'s clock as the steady clock's time (they are one clock
// in the browser: emscripten's steady clock reads performance.now()).
std::chrono::steady_clock::time_point steady_at(double ms);
