#pragma once
// Keeps the audio libraries quiet: SDL, ALSA, JACK and PulseAudio print diagnostics to
// stderr when no device exists. None of that may reach the user's terminal.

namespace sound_internal {

// Routes SDL's log and ALSA's error reports to nowhere, and keeps the libraries from
// launching a session bus; idempotent.
void sound_silence_libraries();

// While one of these lives, file descriptor 2 points at /dev/null (device probing).
struct stderr_muted {
    stderr_muted();
    ~stderr_muted();
    stderr_muted(const stderr_muted&) = delete;
    stderr_muted& operator=(const stderr_muted&) = delete;
};

} // namespace sound_internal
