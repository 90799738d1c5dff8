// The PulseAudio path (the PulseAudio daemon, or PipeWire's pulse server): a playback stream
// on libpulse's threaded main loop. Each timing report of the server says how far it has read
// the stream and how long the sink takes from there to the loudspeaker, as of the moment the
// report was made; from it, the sample heard at any later moment follows at the stream's rate.
// A report can be ahead of the loudspeaker, never behind it: PipeWire's pulse server reads a
// whole graph cycle's sound at the cycle's start but stamps the report with the moment it
// answers, up to one cycle later (11 to 43 ms on a desktop). So the position is the lowest that
// the recent reports give (reports.h), and reports are asked for at random moments, which
// fall on every part of the server's cycle in turn (a steady rhythm can keep in step with the
// cycle for seconds). libpulse's interpolated latency is not used: it smooths such reports into an
// average, half a cycle ahead.

#include "sound/outputs/device.h"
#include "sound/outputs/library.h"
#include "sound/outputs/reports.h"

#include <algorithm>
#include <ctime>
#include <pulse/pulseaudio.h>
#include <random>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;

#define PULSE_FUNCTIONS(X)                                                                         \
    X(pa_threaded_mainloop_new)                                                                    \
    X(pa_threaded_mainloop_free)                                                                   \
    X(pa_threaded_mainloop_start)                                                                  \
    X(pa_threaded_mainloop_stop)                                                                   \
    X(pa_threaded_mainloop_lock)                                                                   \
    X(pa_threaded_mainloop_unlock)                                                                 \
    X(pa_threaded_mainloop_wait)                                                                   \
    X(pa_threaded_mainloop_signal)                                                                 \
    X(pa_threaded_mainloop_get_api)                                                                \
    X(pa_context_new)                                                                              \
    X(pa_context_unref)                                                                            \
    X(pa_context_connect)                                                                          \
    X(pa_context_disconnect)                                                                       \
    X(pa_context_get_state)                                                                        \
    X(pa_context_set_state_callback)                                                               \
    X(pa_context_get_sink_info_list)                                                               \
    X(pa_operation_unref)                                                                          \
    X(pa_operation_get_state)                                                                      \
    X(pa_stream_new)                                                                               \
    X(pa_stream_unref)                                                                             \
    X(pa_stream_connect_playback)                                                                  \
    X(pa_stream_disconnect)                                                                        \
    X(pa_stream_get_state)                                                                         \
    X(pa_stream_set_state_callback)                                                                \
    X(pa_stream_set_write_callback)                                                                \
    X(pa_stream_begin_write)                                                                       \
    X(pa_stream_write)                                                                             \
    X(pa_stream_get_timing_info)                                                                   \
    X(pa_stream_set_latency_update_callback)                                                       \
    X(pa_stream_update_timing_info)                                                                \
    X(pa_stream_writable_size)                                                                     \
    X(pa_context_rttime_new)                                                                       \
    X(pa_context_rttime_restart)                                                                   \
    X(pa_rtclock_now)

struct pulse_table {
    PULSE_FUNCTIONS(SOUND_LIBRARY_MEMBER)
};
pulse_table pa;

bool bind_pulse(void* library, pulse_table& table) {
    PULSE_FUNCTIONS(SOUND_LIBRARY_BIND)
    return true;
}

bool pulse_loaded() {
    static const bool loaded = [] {
        void* library = sound_library_open("libpulse.so.0");
        return library && bind_pulse(library, pa);
    }();
    return loaded;
}

// How often a timing report is asked for (a random wait in this range, in microseconds), and
// how long a report counts (reports.h): the recent view follows a change of buffering (the
// server growing its buffer, a headset reconnecting) within a second; the steady view, with
// several times its reports, comes nearer the loudspeaker and is still too short for the
// server's clock to drift from ours by a noticeable part of a millisecond.
constexpr pa_usec_t shortest_wait = 15'000;
constexpr pa_usec_t longest_wait = 45'000;
constexpr report_views views{std::chrono::seconds(1), std::chrono::seconds(4)};

struct pulse_state {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    device_pull pull = nullptr;
    int rate = 0;
    int frame_bytes = 0;
    bool unsigned_bytes = false; // PulseAudio's 8-bit samples are unsigned, the song's signed
    int64_t pulled = 0;          // sample frames written to the stream
    heard_reports reports;
    pa_time_event* timer = nullptr; // asks for the next report
    pa_operation* asking = nullptr; // the report asked for, until it comes
    std::minstd_rand waits;
    steady::time_point deadline;    // where the waits on the server end (device.h)
    pa_time_event* alarm = nullptr; // wakes them then
};

pulse_state pulse;

void wake_waiter(void*) {
    pa.pa_threaded_mainloop_signal(pulse.loop, 0);
}
void context_changed(pa_context*, void*) {
    wake_waiter(nullptr);
}
void stream_changed(pa_stream*, void*) {
    wake_waiter(nullptr);
}
void deadline_came(pa_mainloop_api*, pa_time_event*, const timeval*, void*) {
    wake_waiter(nullptr);
}

// Locked: waits for the next event of the main loop; false, without waiting, once the
// deadline has passed (the alarm wakes a wait at the deadline).
bool wait_in_time() {
    if (steady::now() >= pulse.deadline) return false;
    pa.pa_threaded_mainloop_wait(pulse.loop);
    return true;
}

// Runs on the main loop's thread, locked: fills what the server asks for.
void stream_wants(pa_stream* stream, size_t bytes, void*) {
    while (bytes >= static_cast<size_t>(pulse.frame_bytes)) {
        void* data = nullptr;
        size_t room = bytes;
        if (pa.pa_stream_begin_write(stream, &data, &room) != 0 || !data) return;
        room -= room % pulse.frame_bytes;
        if (room == 0) return;
        auto* bytes_out = static_cast<uint8_t*>(data);
        pulse.pull(bytes_out, static_cast<int>(room));
        if (pulse.unsigned_bytes)
            for (size_t i = 0; i < room; ++i)
                bytes_out[i] ^= 0x80;
        if (pa.pa_stream_write(stream, data, room, nullptr, 0, PA_SEEK_RELATIVE) != 0) return;
        pulse.pulled += static_cast<int64_t>(room) / pulse.frame_bytes;
        bytes -= room;
    }
}

int64_t frames_in(std::chrono::nanoseconds time, int rate) {
    return time.count() * rate / 1'000'000'000;
}

// Runs on the main loop's thread, locked, for every timing report that comes (those asked for
// and libpulse's own): keeps where the report puts the loudspeaker, at the report's moment.
void report_came(pa_stream* stream, void*) {
    const pa_timing_info* timing = pa.pa_stream_get_timing_info(stream);
    if (!timing || timing->read_index_corrupt || !timing->playing) return;
    // The report's moment, on the steady clock: its wall-clock stamp, as old as it is now.
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const auto age = std::chrono::seconds(wall.tv_sec - timing->timestamp.tv_sec) +
                     std::chrono::nanoseconds(wall.tv_nsec) -
                     std::chrono::microseconds(timing->timestamp.tv_usec);
    // At that moment the loudspeaker is the sink's latency back from the read index. The
    // report's travel (transport_usec) plays no part, as the report is placed at the server's
    // own moment: libpulse adds it only for a reading taken as the report arrives.
    const auto behind = std::chrono::microseconds(timing->sink_usec);
    reports_add(pulse.reports,
                {timing->read_index / pulse.frame_bytes - frames_in(behind, pulse.rate),
                 steady::now() - age});
}

// On the main loop's thread, locked: asks for a report unless the last one asked for is still
// on its way, and sets the timer for the next.
void ask_for_report(pa_mainloop_api*, pa_time_event* timer, const timeval*, void*) {
    if (pulse.asking && pa.pa_operation_get_state(pulse.asking) != PA_OPERATION_RUNNING) {
        pa.pa_operation_unref(pulse.asking);
        pulse.asking = nullptr;
    }
    if (!pulse.asking)
        pulse.asking = pa.pa_stream_update_timing_info(pulse.stream, nullptr, nullptr);
    std::uniform_int_distribution<pa_usec_t> wait(shortest_wait, longest_wait);
    pa.pa_context_rttime_restart(pulse.context, timer, pa.pa_rtclock_now() + wait(pulse.waits));
}

// Locked: waits until the context is ready (true) or has failed.
bool context_ready() {
    for (;;) {
        const pa_context_state_t state = pa.pa_context_get_state(pulse.context);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state) || !wait_in_time()) return false;
    }
}

bool stream_ready() {
    for (;;) {
        const pa_stream_state_t state = pa.pa_stream_get_state(pulse.stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state) || !wait_in_time()) return false;
    }
}

void pulse_close();

// Starts the main loop with a context connected to the server; false (all freed) without one,
// or when the server has not answered by the deadline, which holds for the open that follows.
bool connect_context() {
    if (!pulse_loaded()) return false;
    pulse.loop = pa.pa_threaded_mainloop_new();
    if (!pulse.loop) return false;
    pulse.context = pa.pa_context_new(pa.pa_threaded_mainloop_get_api(pulse.loop), "Daybreak");
    if (!pulse.context) {
        pulse_close();
        return false;
    }
    pulse.deadline = device_deadline();
    const auto patience =
        std::chrono::duration_cast<std::chrono::microseconds>(pulse.deadline - steady::now());
    pulse.alarm = pa.pa_context_rttime_new(
        pulse.context, pa.pa_rtclock_now() + static_cast<pa_usec_t>(patience.count()),
        deadline_came, nullptr);
    pa.pa_context_set_state_callback(pulse.context, context_changed, nullptr);
    // No server is started for the show: it plays on one that runs, or elsewhere.
    if (pa.pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa.pa_threaded_mainloop_start(pulse.loop) < 0) {
        pulse_close();
        return false;
    }
    pa.pa_threaded_mainloop_lock(pulse.loop);
    const bool ready = context_ready();
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    if (!ready) pulse_close();
    return ready;
}

bool pulse_open(const char*, const char* device, device_format& format, device_pull pull) {
    if (pulse.loop || !connect_context()) return false;
    pulse.pull = pull;
    pulse.rate = format.rate;
    pulse.frame_bytes = format.channels * format.bits / 8;
    pulse.unsigned_bytes = format.bits == 8;
    pulse.pulled = 0;
    pulse.reports = {};
    const pa_sample_spec spec{format.bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16NE,
                              static_cast<uint32_t>(format.rate),
                              static_cast<uint8_t>(format.channels)};
    // Three of the show's buffers from the stream to the loudspeaker, split between the
    // stream and the sink as the server sees fit: a request size of our own left the sink no
    // latency, and PulseAudio's null sink then reported its reading ahead of its playing, by
    // up to 0.2%. The stream's timing tells what the server chose.
    const auto buffer = static_cast<uint32_t>(format.buffer_frames * pulse.frame_bytes);
    constexpr auto server_default = static_cast<uint32_t>(-1);
    const pa_buffer_attr attributes{server_default, 3 * buffer, server_default, server_default,
                                    server_default};
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    pa.pa_threaded_mainloop_lock(pulse.loop);
    pulse.stream = pa.pa_stream_new(pulse.context, "Daybreak", &spec, nullptr);
    bool ready = false;
    if (pulse.stream) {
        pa.pa_stream_set_state_callback(pulse.stream, stream_changed, nullptr);
        pa.pa_stream_set_latency_update_callback(pulse.stream, report_came, nullptr);
        ready = pa.pa_stream_connect_playback(pulse.stream, device, &attributes, flags, nullptr,
                                              nullptr) == 0 &&
                stream_ready();
    }
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    if (!ready) pulse_close();
    return ready;
}

// The server asks for sound from its first moment, corked or not: it is given sound from
// here on, what it has asked for so far at once.
bool pulse_start() {
    pa.pa_threaded_mainloop_lock(pulse.loop);
    pa.pa_stream_set_write_callback(pulse.stream, stream_wants, nullptr);
    pulse.timer =
        pa.pa_context_rttime_new(pulse.context, pa.pa_rtclock_now(), ask_for_report, nullptr);
    const size_t wanted = pa.pa_stream_writable_size(pulse.stream);
    if (wanted != static_cast<size_t>(-1) && wanted > 0)
        stream_wants(pulse.stream, wanted, nullptr);
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    return true;
}

void pulse_close() {
    if (!pulse.loop) return;
    pa.pa_threaded_mainloop_lock(pulse.loop);
    if (pulse.stream) {
        pa.pa_stream_set_write_callback(pulse.stream, nullptr, nullptr);
        pa.pa_stream_set_state_callback(pulse.stream, nullptr, nullptr);
        pa.pa_stream_set_latency_update_callback(pulse.stream, nullptr, nullptr);
        if (pulse.asking) pa.pa_operation_unref(pulse.asking);
        if (pulse.timer) pa.pa_threaded_mainloop_get_api(pulse.loop)->time_free(pulse.timer);
        pa.pa_stream_disconnect(pulse.stream);
        pa.pa_stream_unref(pulse.stream);
    }
    if (pulse.alarm) pa.pa_threaded_mainloop_get_api(pulse.loop)->time_free(pulse.alarm);
    if (pulse.context) {
        pa.pa_context_set_state_callback(pulse.context, nullptr, nullptr);
        pa.pa_context_disconnect(pulse.context);
        pa.pa_context_unref(pulse.context);
    }
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    pa.pa_threaded_mainloop_stop(pulse.loop);
    pa.pa_threaded_mainloop_free(pulse.loop);
    pulse = pulse_state{};
}

void pulse_lock() {
    if (pulse.loop) pa.pa_threaded_mainloop_lock(pulse.loop);
}

void pulse_unlock() {
    if (pulse.loop) pa.pa_threaded_mainloop_unlock(pulse.loop);
}

// The lowest of the recent reports, carried on to now; never beyond what was written.
bool pulse_position(device_position& where) {
    if (!pulse.stream) return false;
    pa.pa_threaded_mainloop_lock(pulse.loop);
    const steady::time_point now = steady::now();
    int64_t heard = 0;
    const bool known = reports_lowest(pulse.reports, now, pulse.rate, views, heard);
    where = {std::min(heard, pulse.pulled), now};
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    return known;
}

// The server gone (the context failed) or the stream ended by it (its sink unloaded with no
// other to move to): failed states, never left.
bool pulse_lost() {
    if (!pulse.stream) return false;
    pa.pa_threaded_mainloop_lock(pulse.loop);
    const bool lost = !PA_CONTEXT_IS_GOOD(pa.pa_context_get_state(pulse.context)) ||
                      !PA_STREAM_IS_GOOD(pa.pa_stream_get_state(pulse.stream));
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    return lost;
}

// Locked: waits until the operation is done; false when the deadline comes first.
bool operation_done(pa_operation* asked) {
    while (pa.pa_operation_get_state(asked) == PA_OPERATION_RUNNING)
        if (!wait_in_time()) return false;
    return true;
}

void add_sink(pa_context*, const pa_sink_info* sink, int last, void* into) {
    if (last == 0 && sink && sink->name)
        static_cast<std::vector<std::string>*>(into)->push_back(sink->name);
    if (last != 0) wake_waiter(nullptr);
}

// The server's sinks; false when it does not answer in time.
bool pulse_list(const char*, std::vector<std::string>& devices) {
    if (pulse.loop || !connect_context()) return false;
    pa.pa_threaded_mainloop_lock(pulse.loop);
    bool answered = false;
    if (pa_operation* asked = pa.pa_context_get_sink_info_list(pulse.context, add_sink, &devices)) {
        answered = operation_done(asked);
        pa.pa_operation_unref(asked);
    }
    pa.pa_threaded_mainloop_unlock(pulse.loop);
    pulse_close();
    return answered;
}

} // namespace

const device_backend pulse_device{"pulseaudio",   pulse_open, pulse_start,
                                  pulse_close,    pulse_lock, pulse_unlock,
                                  pulse_position, pulse_lost, pulse_list};

} // namespace sound_internal
