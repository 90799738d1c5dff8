// SDL2's audio drivers as a device: its silent device ("dummy", told as untimed) and file
// writer ("disk"), which take each buffer as it is made and then wait for its duration, and
// whatever other driver SDL has beyond the desktop paths. SDL tells nothing of a driver's
// delay, so a buffer counts as heard from its hand-over on: exact for the file writer.

#include "sound/outputs/device.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <mutex>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;

// The most recent buffer handed to the driver: where it starts and when.
struct chunk_stamp {
    bool valid = false;
    int64_t sample = 0;
    int64_t length = 0;
    steady::time_point time;
};

struct sdl_state {
    SDL_AudioDeviceID id = 0;
    int rate = 0;
    int frame_bytes = 0;
    device_pull pull = nullptr;
    int64_t pulled = 0; // audio thread only
};

sdl_state sdl;
std::mutex stamp_mutex;
chunk_stamp last_chunk;

void sdl_callback(void*, Uint8* stream, int length) {
    sdl.pull(stream, length);
    const int64_t first = sdl.pulled;
    sdl.pulled += length / sdl.frame_bytes;
    std::lock_guard lock(stamp_mutex);
    last_chunk = {true, first, length / sdl.frame_bytes, steady::now()};
}

bool sdl_open(const char* driver, const char* device, device_format& format, device_pull pull) {
    if (SDL_AudioInit(driver) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.bits == 8 ? AUDIO_S8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = static_cast<Uint16>(format.buffer_frames);
    want.callback = sdl_callback;
    SDL_AudioSpec got{};
    // Take the device's own rate when libxmp can render at it: no resampling in SDL.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(
        device, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id != 0 && !libxmp_renders_at(got.freq)) {
        SDL_CloseAudioDevice(id);
        id = SDL_OpenAudioDevice(device, 0, &want, &got, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    }
    if (id == 0) {
        SDL_AudioQuit();
        return false;
    }
    const char* opened = SDL_GetCurrentAudioDriver();
    sdl.id = id;
    sdl.rate = got.freq;
    sdl.frame_bytes = got.channels * (SDL_AUDIO_BITSIZE(got.format) / 8);
    sdl.pull = pull;
    sdl.pulled = 0;
    {
        std::lock_guard lock(stamp_mutex);
        last_chunk = {};
    }
    format = {got.freq, got.channels, static_cast<int>(SDL_AUDIO_BITSIZE(got.format)), got.samples,
              opened && std::string_view(opened) == "dummy"};
    return true;
}

bool sdl_start() {
    SDL_PauseAudioDevice(sdl.id, 0);
    return true;
}

void sdl_close() {
    if (!sdl.id) return;
    SDL_CloseAudioDevice(sdl.id); // waits for the audio thread to end
    SDL_AudioQuit();
    sdl = sdl_state{};
}

void sdl_lock() {
    if (sdl.id) SDL_LockAudioDevice(sdl.id);
}

void sdl_unlock() {
    if (sdl.id) SDL_UnlockAudioDevice(sdl.id);
}

int64_t samples_between(steady::time_point from, steady::time_point to, int rate) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return ns * rate / 1'000'000'000;
}

// The last buffer plays from its hand-over on, and no further than its end when the next
// one is late.
bool sdl_position(device_position& where) {
    const steady::time_point now = steady::now();
    std::lock_guard lock(stamp_mutex);
    if (!last_chunk.valid) return false;
    const int64_t elapsed = samples_between(last_chunk.time, now, sdl.rate);
    where = {last_chunk.sample + std::clamp<int64_t>(elapsed, 0, last_chunk.length), now};
    return true;
}

// SDL plays on by itself when a driver loses its device (its thread keeps pulling in time).
bool sdl_lost() {
    return false;
}

bool sdl_list(const char* driver, std::vector<std::string>& devices) {
    if (SDL_AudioInit(driver) != 0) return false;
    const int count = SDL_GetNumAudioDevices(0);
    for (int d = 0; d < count; ++d)
        if (const char* name = SDL_GetAudioDeviceName(d, 0)) devices.push_back(name);
    SDL_AudioQuit();
    return true;
}

} // namespace

const device_backend sdl_device{"sdl",      sdl_open,     sdl_start, sdl_close, sdl_lock,
                                sdl_unlock, sdl_position, sdl_lost,  sdl_list};

std::vector<std::string> sdl_other_drivers() {
    std::vector<std::string> drivers;
    const int count = SDL_GetNumAudioDrivers();
    for (int i = 0; i < count; ++i) {
        const std::string driver = SDL_GetAudioDriver(i);
        if (driver == "dummy" || driver == "disk" || device_named(driver)) continue;
        drivers.push_back(driver);
    }
    return drivers;
}

} // namespace sound_internal
