#pragma once
// The output devices behind the music output: a table of back ends, each in a file of its
// own (outputs/*.cpp), over the sound paths of a Linux desktop. A device pulls the
// rendered song through one callback on its own thread and tells, as its sound path itself
// reports it, which of the samples pulled is at the loudspeaker at a given moment.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sound_internal {

// Fills `into` with `bytes` bytes of sound. Runs on the device's own thread, locked.
using device_pull = void (*)(uint8_t* into, int bytes);

struct device_format {
    int rate;
    int channels;
    int bits;          // 8 (signed) or 16 (signed, native order)
    int buffer_frames; // sample frames a pull asks for, about
    // Granted, never asked for: the device's sound reaches no one and its pulls keep no time
    // (SDL's "dummy" pulls on a millisecond timer that rounds down, and so runs fast).
    bool untimed = false;
};

// Where the output stands: the sample frame (counted from the first one pulled since the
// device opened) that reaches the loudspeaker at `at`.
struct device_position {
    int64_t heard;
    std::chrono::steady_clock::time_point at;
};

struct device_backend {
    const char* name; // the path's name, as SDL_AUDIODRIVER names it; "sdl" for SDL's own
    // Opens `device` (null: the default) for `format`, through `driver` where the back end has
    // several (SDL's; null: its own choice; the others take null); on success `format` holds
    // what the path granted. Quiet: no line reaches the terminal.
    bool (*open)(const char* driver, const char* device, device_format& format, device_pull pull);
    // Starts pulling (the first pull may come before this returns); false: closed again.
    bool (*start)();
    void (*close)(); // safe when not open
    // While locked no pull runs, so the pulled state may be changed from another thread.
    void (*lock)();
    void (*unlock)();
    // Where the output stands now; false until the path has told it, and while it does not
    // (a server stopped for a while tells nothing, and then goes on).
    bool (*position)(device_position& where);
    // Whether the path has failed for good, as the path itself says: its server gone (the
    // connection closed), its stream ended or failed (the sink unloaded), a write refused.
    // Its sound is not heard again; a path that only stalls is not lost.
    bool (*lost)();
    // The devices of `driver` (as for open) by name, for the setup dialog; false when the
    // path is not there.
    bool (*list)(const char* driver, std::vector<std::string>& devices);
};

// Every wait of a path on its server (connecting, opening a stream, asking what it has) ends
// at a deadline, so that a server that accepts and never answers (one stopped, or a socket no
// one serves) is passed over as absent. A path waits at most path_patience; the paths tried
// for one choice (an automatic one tries them in turn) at most choice_patience together
// from device_choice_begins on, but each at least least_patience, which a server that
// answers never needs.
constexpr std::chrono::milliseconds path_patience{2000};
constexpr std::chrono::milliseconds choice_patience{3500};
constexpr std::chrono::milliseconds least_patience{250};
// Starts the time the paths of one choice share. Main thread.
void device_choice_begins();
// The moment a path's waits beginning now end. Main thread.
std::chrono::steady_clock::time_point device_deadline();

// The paths of a desktop, each reporting its own delay, in the order an automatic choice
// tries them: PulseAudio (and PipeWire's pulse server), PipeWire, ALSA.
extern const device_backend pulse_device;
extern const device_backend pipewire_device;
extern const device_backend alsa_device;
// SDL's own drivers: its silent device ("dummy"), its file writer ("disk") and the others.
extern const device_backend sdl_device;

const device_backend* const desktop_devices[] = {&pulse_device, &pipewire_device, &alsa_device};

// Whether libxmp renders at `rate` (0, a rate not told, is none), so that a path's own rate
// can be played without resampling.
constexpr bool libxmp_renders_at(int rate) {
    return rate >= 8000 && rate <= 48000;
}

// The rate PipeWire's clock runs at, 0 when its daemon does not answer.
int pipewire_clock_rate();

// The desktop path of that name (SDL's names and PulseAudio's short one), else null.
const device_backend* device_named(std::string_view name);

// SDL's drivers that are neither a desktop path nor "dummy" or "disk", and start.
std::vector<std::string> sdl_other_drivers();

} // namespace sound_internal
