// Output into one of the sound devices (outputs/device.h), rendering one libxmp frame at a
// time so that each frame's song position and row can be tied to the output sample where it
// starts; the device tells which output sample is heard when.
// The song is rendered a little ahead of the output, so that the status can be told for
// a moment shortly in the future: the display time of the next frame.

#include "sound/output.h"

#include "song/frames.h"
#include "sound/outputs/device.h"
#include "sound/quiet.h"
#include "sound/settings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;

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

struct output_state {
    const device_backend* device = nullptr;
    device_format format{};
    int frame_bytes = 0;
    int64_t lookahead = 0; // sample frames rendered beyond the buffer being filled
    // Touched by the audio thread, or by the main thread with the device locked.
    xmp_context song = nullptr;
    int loop = 0;
    bool ended = false;
    byte_ring ahead;      // rendered, not yet handed to the device
    int64_t written = 0;  // sample frames handed to the device
    int64_t rendered = 0; // output index where the next rendered frame will start
    // An untimed device (format.untimed) is never heard and its pulls keep no time, so the
    // song follows the steady clock instead: it is rendered (and dropped) as far as the time
    // since it started, and its marks count samples from that start.
    int64_t song_frames = 0; // untimed device: samples of the song rendered so far
};

output_state out;
std::mutex status_mutex; // guards marks, song_start and last_heard
song_marks marks;
// The sample last found heard: where the status stays while a device that played stops
// telling (its server stopped), rather than going back to the oldest mark.
int64_t last_heard = INT64_MIN;
// Untimed device: when the song's sample 0 was (or would have been) heard.
steady::time_point song_start;
// The device's last word on where it stands (main thread).
bool reported = false;
device_position last_report{};
bool path_lost = false; // the silent device took over from a lost path (main thread)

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

// The untimed device's buffer: silence, while the song is rendered up to one buffer and the
// lookahead beyond the time it has played.
void fill_untimed(uint8_t* stream, int length) {
    std::memset(stream, 0, length);
    if (!out.song) return;
    steady::time_point started;
    {
        std::lock_guard lock(status_mutex);
        started = song_start;
    }
    const int64_t due = samples_between(started, steady::now(), out.format.rate) +
                        length / out.frame_bytes + out.lookahead;
    const uint8_t* data = nullptr;
    int bytes = 0;
    while (out.song_frames < due && render_frame(out.song_frames, data, bytes))
        out.song_frames += bytes / out.frame_bytes;
}

void fill_part(uint8_t* stream, int length) {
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
    if (done < static_cast<size_t>(length)) std::memset(stream + done, 0, length - done);
    out.written += frames;
    out.rendered = std::max(out.rendered, out.written); // nothing rendered: silence went out
}

// What the device pulls, in parts of at most one buffer: the rendered ring holds the
// lookahead and one buffer, and a server may ask for more at once.
void fill_buffer(uint8_t* stream, int length) {
    if (out.format.untimed) return fill_untimed(stream, length);
    const int most = out.format.buffer_frames * out.frame_bytes;
    for (int done = 0; done < length; done += most)
        fill_part(stream + done, std::min(most, length - done));
}

// The device's path has failed for good (its server gone, its stream ended): the song goes
// on on the silent device, on the steady clock from where it was last heard, so that the
// pictures play on to the end.
void carry_on_silently() {
    stderr_muted quiet;
    out.device->close(); // its thread, if it has one left, has ended
    const device_position from =
        reported ? last_report : device_position{out.written, steady::now()};
    out.device = nullptr;
    path_lost = true;
    out.format.untimed = true;
    out.song_frames = out.rendered;
    {
        std::lock_guard lock(status_mutex);
        song_start =
            from.at - std::chrono::nanoseconds(from.heard * 1'000'000'000 / out.format.rate);
    }
    // The song goes on in the lost device's format: the silent device's pulls only pace the
    // rendering, whatever format it grants.
    device_format silent = out.format;
    if (sdl_device.open("dummy", nullptr, silent, fill_buffer) && sdl_device.start())
        out.device = &sdl_device;
}

// Whether the device has been lost, and if so, the silent device plays on.
void carry_on_if_lost() {
    if (out.device && !out.format.untimed && out.device->lost()) carry_on_silently();
}

// Opens `device_name` (null: the default) on `device`, through `driver` where it has
// several (null: its own choice).
bool open_on(const device_backend& device, const char* driver, const char* device_name) {
    device_format format{sound_config.rate, sound_config.channels, sound_config.bits,
                         sound_config.buffer_samples};
    if (!device.open(driver, device_name, format, fill_buffer)) return false;
    out.device = &device;
    out.format = format;
    out.frame_bytes = format.channels * format.bits / 8;
    out.lookahead = static_cast<int64_t>(format.rate) * lookahead_ms / 1000;
    const int64_t room = out.lookahead + format.buffer_frames + format.rate / longest_frame_divisor;
    out.ahead.bytes.assign(static_cast<size_t>(room * out.frame_bytes), 0);
    out.ahead.clear();
    if (device.start()) return true;
    out = output_state{};
    return false;
}

const char* name_or_null(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

// The path of that name: one of ours, else SDL's driver of that name (empty: SDL's choice).
bool open_path(const std::string& path, const char* device_name) {
    if (const device_backend* device = device_named(path))
        return open_on(*device, nullptr, device_name);
    return open_on(sdl_device, name_or_null(path), device_name);
}

// The first path that opens: the desktop's, then SDL's other drivers. "disk" and "dummy"
// are never chosen: they start only when asked by name.
bool open_first_output(const char* device_name) {
    for (const device_backend* device : desktop_devices)
        if (open_on(*device, nullptr, device_name)) return true;
    for (const std::string& driver : sdl_other_drivers())
        if (open_path(driver, device_name)) return true;
    return false;
}

// The output the settings name; without one, the first that opens of those SDL_AUDIODRIVER
// names (SDL's choice of output, its names); without that, the first that opens.
bool open_chosen_output() {
    if (sound_config.silent) return false;
    const char* device_name = name_or_null(sound_config.device);
    if (!sound_config.driver.empty()) return open_path(sound_config.driver, device_name);
    const char* named = std::getenv("SDL_AUDIODRIVER");
    if (!named || !*named) return open_first_output(device_name);
    const std::string_view names = named;
    for (size_t from = 0; from <= names.size();) {
        const size_t comma = std::min(names.find(',', from), names.size());
        if (open_path(std::string(names.substr(from, comma - from)), device_name)) return true;
        from = comma + 1;
    }
    return false;
}

void forget_status() {
    reported = false;
    std::lock_guard lock(status_mutex);
    marks = {};
    last_heard = INT64_MIN;
}

} // namespace

bool output_open() {
    if (out.device) return true;
    sound_silence_libraries();
    stderr_muted quiet;
    device_choice_begins();
    if (!open_chosen_output() && !open_path("dummy", nullptr)) return false;
    forget_status();
    path_lost = false;
    return true;
}

bool output_open_on(const device_backend& device) {
    if (out.device) return false;
    sound_silence_libraries();
    stderr_muted quiet;
    if (!open_on(device, nullptr, nullptr)) return false;
    forget_status();
    path_lost = false;
    return true;
}

bool output_lost() {
    return path_lost;
}

void output_close() {
    if (!out.device) return;
    {
        stderr_muted quiet;
        out.device->close(); // waits for its thread to end
    }
    if (out.song) xmp_end_player(out.song);
    out = output_state{};
    forget_status();
}

bool output_start_song(xmp_context song, int loop) {
    carry_on_if_lost();
    if (!out.device || !song) return false;
    int flags = 0;
    if (out.format.bits == 8) flags |= XMP_FORMAT_8BIT;
    if (out.format.channels == 1) flags |= XMP_FORMAT_MONO;
    out.device->lock();
    if (out.song) xmp_end_player(out.song);
    const bool started = xmp_start_player(song, out.format.rate, flags) == 0;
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
    out.device->unlock();
    reported = false;
    return started;
}

void output_forget_song(xmp_context song) {
    if (!out.device || out.song != song) return;
    out.device->lock();
    xmp_end_player(out.song);
    out.song = nullptr;
    out.ahead.clear();
    out.rendered = out.written;
    out.device->unlock();
}

play_status output_status_at(steady::time_point when) {
    carry_on_if_lost();
    if (out.format.untimed) {
        std::lock_guard lock(status_mutex);
        return song_status_at(marks, samples_between(song_start, when, out.format.rate));
    }
    // Asked before the marks are locked: the device's thread holds its own lock while it
    // renders, and rendering takes the marks' lock.
    device_position where{};
    const bool known = out.device && out.device->position(where);
    if (known) {
        reported = true;
        last_report = where;
    }
    std::lock_guard lock(status_mutex);
    if (known) last_heard = where.heard + samples_between(where.at, when, out.format.rate);
    return song_status_at(marks, last_heard);
}

int64_t output_delay() {
    if (!out.device) return -1;
    if (out.format.untimed) return 0;
    out.device->lock();
    const int64_t written = out.written;
    out.device->unlock();
    device_position where{};
    if (!out.device->position(where)) return -1;
    return written - where.heard - samples_between(where.at, steady::now(), out.format.rate);
}

int output_rate() {
    return out.device ? out.format.rate : 0;
}

play_status output_heard_status() {
    return output_status_at(steady::now());
}

std::vector<output_choice> output_list_choices() {
    std::vector<output_choice> choices;
    if (out.device) return choices;
    sound_silence_libraries();
    stderr_muted quiet;
    device_choice_begins();
    const auto add = [&choices](const std::string& path, const device_backend& device,
                                const char* driver) {
        std::vector<std::string> devices;
        if (!device.list(driver, devices)) return;
        choices.push_back({path, ""});
        for (const std::string& name : devices)
            choices.push_back({path, name});
    };
    for (const device_backend* device : desktop_devices)
        add(device->name, *device, nullptr);
    // "dummy" is the dialog's "no sound"; "disk" writes a file, not an output.
    for (const std::string& driver : sdl_other_drivers())
        add(driver, sdl_device, driver.c_str());
    return choices;
}

} // namespace sound_internal
