// Output through SDL2's audio callback, rendering one libxmp frame at a time so that
// each frame's song position and row can be tied to the output sample where it starts.
// The song is rendered a little ahead of the output, so that the status can be told for
// a moment shortly in the future: the display time of the next frame.

#include "music/sound_output.h"

#include "music/song_frames.h"
#include "music/sound_quiet.h"
#include "music/sound_settings.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string_view>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;

// How many of the device's buffers lie between the end of our callback and the
// loudspeaker, by driver. The disk and dummy drivers take each buffer as it is made and
// then wait for its duration. SDL's ALSA driver keeps two periods of one buffer each in
// the card and renders the next buffer while both are queued; the sound servers keep
// about one buffer. These follow from how each SDL driver queues its buffers.
struct driver_latency {
    std::string_view driver;
    int buffers;
};
constexpr driver_latency latency_table[] = {
    {"disk", 0}, {"dummy", 0}, {"alsa", 2}, {"pulseaudio", 1}, {"pipewire", 1}, {"jack", 1},
};
constexpr int default_latency_buffers = 1;

// The lowest and highest mixing rates libxmp renders at.
constexpr int lowest_rate = 8000;
constexpr int highest_rate = 48000;

// How far the song is rendered beyond the output. The status is asked for at most two
// frames ahead (the next tick and the retrace after it), under 100 ms for any display
// faster than 20 Hz; further ahead it stays at the newest row rendered, a row already heard.
constexpr int lookahead_ms = 100;
// The longest libxmp frame, as a share of the rate: 2.5 s / 20 BPM, its slowest tempo.
constexpr int longest_frame_divisor = 8;

// Rendered sound waiting for the device: a ring of bytes, sized when the device opens so
// that the audio thread never allocates.
struct byte_ring {
    std::vector<uint8_t> bytes;
    size_t head = 0;   // the oldest byte waiting
    size_t queued = 0; // bytes waiting
    void push(const uint8_t* data, size_t n) {
        n = std::min(n, bytes.size() - queued);
        for (size_t done = 0; done < n;) {
            const size_t at = (head + queued) % bytes.size();
            const size_t part = std::min(n - done, bytes.size() - at);
            std::memcpy(bytes.data() + at, data + done, part);
            queued += part;
            done += part;
        }
    }
    size_t pop(uint8_t* into, size_t n) {
        n = std::min(n, queued);
        for (size_t done = 0; done < n;) {
            const size_t part = std::min(n - done, bytes.size() - head);
            std::memcpy(into + done, bytes.data() + head, part);
            head = (head + part) % bytes.size();
            queued -= part;
            done += part;
        }
        return n;
    }
    void clear() { head = queued = 0; }
};

// The most recent buffer handed to the device: where it starts and when.
struct chunk_stamp {
    bool valid = false;
    int64_t sample = 0;
    int64_t length = 0;
    steady::time_point time;
};

struct output_state {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    int frame_bytes = 0;
    int64_t latency = 0;
    int64_t lookahead = 0; // sample frames rendered beyond the buffer being filled
    std::string driver;
    // Touched by the audio thread, or by the main thread with the device locked.
    xmp_context song = nullptr;
    int loop = 0;
    bool ended = false;
    byte_ring ahead;      // rendered, not yet handed to the device
    int64_t written = 0;  // sample frames handed to the device
    int64_t rendered = 0; // output index where the next rendered frame will start
    // The silent device: SDL's dummy driver calls back on a rounded-down millisecond
    // delay and so runs about 1% fast. Its sound is never heard, so the song follows the
    // steady clock instead: it is rendered (and dropped) as far as the time since it
    // started, and its marks count samples from that start.
    bool silent = false;
    int64_t song_frames = 0; // silent device: samples of the song rendered so far
};

output_state out;
std::mutex status_mutex; // guards marks and last_chunk
song_marks marks;
chunk_stamp last_chunk;
steady::time_point song_start; // silent device: when the song started

// Renders the song's next frame, whose first sample goes out at output index `at`; its
// sound is left in `data`, `bytes` long, until the next call.
bool render_frame(int64_t at, const uint8_t*& data, int& bytes) {
    if (!out.song || out.ended) return false;
    song_frame frame;
    if (!song_render_frame(out.song, frame) || (out.loop == 0 && frame.status.loop_count > 0) ||
        frame.bytes == 0) {
        out.ended = true;
        return false;
    }
    {
        std::lock_guard lock(status_mutex);
        song_mark_push(marks, {at, frame.status});
    }
    data = frame.sound;
    bytes = frame.bytes;
    return true;
}

int64_t samples_between(steady::time_point from, steady::time_point to, int rate) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return ns * rate / 1'000'000'000;
}

// The silent device's buffer: silence, while the song is rendered up to one buffer and the
// lookahead beyond the time it has played.
void fill_silent(Uint8* stream, int length) {
    std::memset(stream, out.spec.silence, length);
    if (!out.song) return;
    steady::time_point started;
    {
        std::lock_guard lock(status_mutex);
        started = song_start;
    }
    const int64_t due = samples_between(started, steady::now(), out.spec.freq) +
                        length / out.frame_bytes + out.lookahead;
    const uint8_t* data = nullptr;
    int bytes = 0;
    while (out.song_frames < due && render_frame(out.song_frames, data, bytes))
        out.song_frames += bytes / out.frame_bytes;
}

void fill_buffer(void*, Uint8* stream, int length) {
    if (out.silent) return fill_silent(stream, length);
    const int64_t first = out.written;
    const int64_t frames = length / out.frame_bytes;
    const uint8_t* data = nullptr;
    int bytes = 0;
    while (out.rendered < first + frames + out.lookahead &&
           render_frame(out.rendered, data, bytes)) {
        out.ahead.push(data, static_cast<size_t>(bytes));
        out.rendered += bytes / out.frame_bytes;
    }
    const size_t done = out.ahead.pop(stream, static_cast<size_t>(length));
    if (done < static_cast<size_t>(length))
        std::memset(stream + done, out.spec.silence, length - done);
    out.written += frames;
    out.rendered = std::max(out.rendered, out.written); // nothing rendered: silence went out
    std::lock_guard lock(status_mutex);
    last_chunk = {true, first, length / out.frame_bytes, steady::now()};
}

int latency_buffers(std::string_view driver) {
    for (const auto& entry : latency_table)
        if (entry.driver == driver) return entry.buffers;
    return default_latency_buffers;
}

SDL_AudioSpec wanted_spec() {
    SDL_AudioSpec want{};
    want.freq = sound_config.rate;
    want.format = sound_config.bits == 8 ? AUDIO_S8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(sound_config.channels);
    want.samples = static_cast<Uint16>(sound_config.buffer_samples);
    want.callback = fill_buffer;
    return want;
}

// Opens `device_name` (null: the default) on `driver` (null: SDL's automatic choice).
bool open_on(const char* driver, const char* device_name) {
    if (SDL_AudioInit(driver) != 0) return false;
    const SDL_AudioSpec want = wanted_spec();
    SDL_AudioSpec got{};
    // Take the device's own rate when libxmp can render at it: no resampling in SDL.
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(device_name, 0, &want, &got,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id != 0 && (got.freq < lowest_rate || got.freq > highest_rate)) {
        SDL_CloseAudioDevice(id);
        id = SDL_OpenAudioDevice(device_name, 0, &want, &got, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    }
    if (id == 0) {
        SDL_AudioQuit();
        return false;
    }
    out.device = id;
    out.spec = got;
    out.frame_bytes = got.channels * (SDL_AUDIO_BITSIZE(got.format) / 8);
    const char* name = SDL_GetCurrentAudioDriver();
    out.driver = name ? name : "";
    out.latency = static_cast<int64_t>(latency_buffers(out.driver)) * got.samples;
    out.silent = out.driver == "dummy";
    out.lookahead = static_cast<int64_t>(got.freq) * lookahead_ms / 1000;
    const int64_t room = out.lookahead + got.samples + got.freq / longest_frame_divisor;
    out.ahead.bytes.assign(static_cast<size_t>(room * out.frame_bytes), 0);
    out.ahead.clear();
    return true;
}

const char* name_or_null(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

// Whether ALSA's default output opens, asked of ALSA itself. SDL's ALSA driver starts a
// hot-plug thread as it starts, and when its device then fails to open (no sound server and
// no card), closing the driver waits for that thread's next look at its stop flag: up to
// 100 ms of the start. Asking ALSA first keeps the driver out when it has nothing to open.
bool alsa_default_opens() {
    using pcm_open = int (*)(void**, const char*, int, int);
    using pcm_close = int (*)(void*);
    constexpr int playback = 0;     // SND_PCM_STREAM_PLAYBACK
    constexpr int non_blocking = 1; // SND_PCM_NONBLOCK
    void* alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (!alsa) return false; // SDL's driver could not start either
    const auto open = reinterpret_cast<pcm_open>(dlsym(alsa, "snd_pcm_open"));
    const auto close = reinterpret_cast<pcm_close>(dlsym(alsa, "snd_pcm_close"));
    void* pcm = nullptr;
    const bool opens = open && close && open(&pcm, "default", playback, non_blocking) == 0;
    if (opens) close(pcm);
    dlclose(alsa);
    return opens;
}

// SDL's own choice of output, made one driver at a time in SDL's order, so that a driver
// whose device fails to open gives way to the next; the ALSA driver only where ALSA has an
// output. "disk" and "dummy" are never chosen: SDL starts them only when asked by name.
bool open_first_output(const char* device_name) {
    const int drivers = SDL_GetNumAudioDrivers();
    for (int i = 0; i < drivers; ++i) {
        const std::string_view driver = SDL_GetAudioDriver(i);
        if (driver == "disk" || driver == "dummy") continue;
        if (driver == "alsa" && !alsa_default_opens()) continue;
        if (open_on(driver.data(), device_name)) return true;
    }
    return false;
}

// The output the settings name; without one, the one SDL_AUDIODRIVER names; without that,
// the first that opens.
bool open_chosen_output() {
    if (sound_config.silent) return false;
    if (!sound_config.driver.empty())
        return open_on(sound_config.driver.c_str(), name_or_null(sound_config.device));
    const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if (named && *named) return open_on(nullptr, name_or_null(sound_config.device));
    return open_first_output(name_or_null(sound_config.device));
}

} // namespace

bool output_open() {
    if (out.device) return true;
    sound_silence_libraries();
    stderr_muted quiet;
    if (!open_chosen_output() && !open_on("dummy", nullptr)) return false;
    {
        std::lock_guard lock(status_mutex);
        marks = {};
        last_chunk = {};
    }
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

void output_close() {
    if (!out.device) return;
    {
        stderr_muted quiet;
        SDL_CloseAudioDevice(out.device); // waits for the audio thread to end
        SDL_AudioQuit();
    }
    if (out.song) xmp_end_player(out.song);
    out = output_state{};
    std::lock_guard lock(status_mutex);
    marks = {};
    last_chunk = {};
}

bool output_start_song(xmp_context song, int loop) {
    if (!out.device || !song) return false;
    int flags = 0;
    if (SDL_AUDIO_BITSIZE(out.spec.format) == 8) flags |= XMP_FORMAT_8BIT;
    if (out.spec.channels == 1) flags |= XMP_FORMAT_MONO;
    SDL_LockAudioDevice(out.device);
    if (out.song) xmp_end_player(out.song);
    const bool started = xmp_start_player(song, out.spec.freq, flags) == 0;
    if (started) xmp_set_player(song, XMP_PLAYER_INTERP, sound_config.interpolation);
    out.song = started ? song : nullptr;
    out.loop = loop;
    out.ended = false;
    out.ahead.clear();
    out.rendered = out.written;
    out.song_frames = 0;
    {
        std::lock_guard lock(status_mutex);
        marks = {};
        song_start = steady::now();
    }
    SDL_UnlockAudioDevice(out.device);
    return started;
}

void output_forget_song(xmp_context song) {
    if (!out.device || out.song != song) return;
    SDL_LockAudioDevice(out.device);
    xmp_end_player(out.song);
    out.song = nullptr;
    out.ahead.clear();
    out.rendered = out.written;
    SDL_UnlockAudioDevice(out.device);
}

play_status output_status_at(steady::time_point when) {
    const steady::time_point now = steady::now();
    std::lock_guard lock(status_mutex);
    if (out.silent) return song_status_at(marks, samples_between(song_start, when, out.spec.freq));
    if (!last_chunk.valid) return song_status_at(marks, INT64_MIN);
    // What is heard now: the last buffer plays from its hand-over on, and no further than
    // its end when the next one is late; from there the output runs on at its rate.
    const int64_t elapsed = samples_between(last_chunk.time, now, out.spec.freq);
    const int64_t heard = last_chunk.sample + std::clamp<int64_t>(elapsed, 0, last_chunk.length) -
                          out.latency + samples_between(now, when, out.spec.freq);
    return song_status_at(marks, heard);
}

play_status output_heard_status() {
    return output_status_at(steady::now());
}

std::vector<output_choice> output_list_choices() {
    std::vector<output_choice> choices;
    if (out.device) return choices;
    sound_silence_libraries();
    stderr_muted quiet;
    const int drivers = SDL_GetNumAudioDrivers();
    for (int i = 0; i < drivers; ++i) {
        const std::string driver = SDL_GetAudioDriver(i);
        // "dummy" is the dialog's "no sound"; "disk" writes a file, not an output.
        if (driver == "dummy" || driver == "disk" || SDL_AudioInit(driver.c_str()) != 0) continue;
        choices.push_back({driver, ""});
        const int devices = SDL_GetNumAudioDevices(0);
        for (int d = 0; d < devices; ++d)
            if (const char* name = SDL_GetAudioDeviceName(d, 0)) choices.push_back({driver, name});
        SDL_AudioQuit();
    }
    return choices;
}

} // namespace sound_internal
