#pragma once
// The sound kit's settings: chosen in the setup dialog, read by sound_init.
// They live in memory for one run; nothing is read from or written to disk.

#include <string>
#include <xmp.h>

struct sound_settings {
    bool silent;        // "no sound": the silent device plays
    std::string driver; // output path, as SDL_AUDIODRIVER names it; empty: automatic
    std::string device; // device name within that driver; empty: its default
    int rate;           // mixing rate in Hz, where the output has no rate of its own
    int interpolation;  // libxmp interpolation (XMP_INTERP_*)
    int channels;       // 1 mono, 2 stereo
    int bits;           // 8 or 16
    int buffer_samples; // output buffer length in sample frames

    bool operator==(const sound_settings&) const = default;
};

extern sound_settings sound_config;

// The defaults: automatic output, 44100 Hz, stereo 16-bit, spline interpolation. The capture
// renders its audio with them too, so that it sounds like the show (the same, but for the
// mixing rate where the output plays at a rate of its own).
inline sound_settings sound_default_settings() {
    return sound_settings{false, "", "", 44100, XMP_INTERP_SPLINE, 2, 16, 1024};
}
