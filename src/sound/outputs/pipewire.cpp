// The PipeWire path: a playback stream of our own on PipeWire's thread loop. At each graph
// cycle the stream's time says how long the sound taken then takes to reach the device
// (every filter and the device's own latency on the way), beside what is still queued in
// the stream and its resampler.

#include "sound/outputs/device.h"
#include "sound/outputs/library.h"

#include <algorithm>
#include <cstdlib>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <string>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;

#define PIPEWIRE_FUNCTIONS(X)                                                                      \
    X(pw_init)                                                                                     \
    X(pw_log_set_level)                                                                            \
    X(pw_thread_loop_new)                                                                          \
    X(pw_thread_loop_destroy)                                                                      \
    X(pw_thread_loop_start)                                                                        \
    X(pw_thread_loop_stop)                                                                         \
    X(pw_thread_loop_lock)                                                                         \
    X(pw_thread_loop_unlock)                                                                       \
    X(pw_thread_loop_get_time)                                                                     \
    X(pw_thread_loop_timed_wait_full)                                                              \
    X(pw_thread_loop_signal)                                                                       \
    X(pw_thread_loop_get_loop)                                                                     \
    X(pw_properties_new)                                                                           \
    X(pw_stream_new_simple)                                                                        \
    X(pw_stream_destroy)                                                                           \
    X(pw_stream_connect)                                                                           \
    X(pw_stream_get_state)                                                                         \
    X(pw_stream_dequeue_buffer)                                                                    \
    X(pw_stream_queue_buffer)                                                                      \
    X(pw_stream_get_time_n)                                                                        \
    X(pw_stream_set_active)                                                                        \
    X(pw_context_new)                                                                              \
    X(pw_context_connect)                                                                          \
    X(pw_context_destroy)                                                                          \
    X(pw_core_disconnect)

struct pipewire_table {
    PIPEWIRE_FUNCTIONS(SOUND_LIBRARY_MEMBER)
};
pipewire_table pw;

bool bind_pipewire(void* library, pipewire_table& table) {
    PIPEWIRE_FUNCTIONS(SOUND_LIBRARY_BIND)
    return true;
}

bool pipewire_loaded() {
    static const bool loaded = [] {
        void* library = sound_library_open("libpipewire-0.3.so.0");
        if (!library || !bind_pipewire(library, pw)) return false;
        pw.pw_init(nullptr, nullptr);
        pw.pw_log_set_level(SPA_LOG_LEVEL_NONE); // its messages are not the user's
        return true;
    }();
    return loaded;
}

struct pipewire_state {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    device_pull pull = nullptr;
    int rate = 0;
    int frame_bytes = 0;
    int buffer_frames = 0;
    int64_t pulled = 0;    // sample frames handed to the stream
    int64_t last_size = 0; // sample frames of the buffer handed over last
};

pipewire_state pipe;

void state_changed(void*, pw_stream_state, pw_stream_state, const char*) {
    pw.pw_thread_loop_signal(pipe.loop, false);
}

// On the thread loop, locked: one buffer of the size the graph asks for.
void process(void*) {
    pw_buffer* buffer = pw.pw_stream_dequeue_buffer(pipe.stream);
    if (!buffer) return;
    spa_data& data = buffer->buffer->datas[0];
    if (!data.data) {
        pw.pw_stream_queue_buffer(pipe.stream, buffer);
        return;
    }
    // What the graph asks for (one quantum at the stream's rate), else one of the show's
    // buffers; no more than the buffer holds.
    const uint64_t wanted = buffer->requested > 0 ? buffer->requested : pipe.buffer_frames;
    const uint64_t frames =
        std::min<uint64_t>(wanted, data.maxsize / static_cast<uint32_t>(pipe.frame_bytes));
    const auto bytes = static_cast<uint32_t>(frames * pipe.frame_bytes);
    pipe.pull(static_cast<uint8_t*>(data.data), static_cast<int>(bytes));
    data.chunk->offset = 0;
    data.chunk->stride = pipe.frame_bytes;
    data.chunk->size = bytes;
    buffer->size = frames; // so that the stream's time counts queued sound in frames
    pw.pw_stream_queue_buffer(pipe.stream, buffer);
    pipe.pulled += static_cast<int64_t>(frames);
    pipe.last_size = static_cast<int64_t>(frames);
}

const pw_stream_events stream_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = state_changed;
    events.process = process;
    return events;
}();

// Locked: waits for a signal of the loop; false, without waiting, once `deadline` has passed.
bool wait_in_time(pw_thread_loop* loop, steady::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - steady::now());
    if (left.count() <= 0) return false;
    timespec until{};
    if (pw.pw_thread_loop_get_time(loop, &until, left.count()) != 0) return false;
    pw.pw_thread_loop_timed_wait_full(loop, &until);
    return true;
}

bool stream_failed(pw_stream_state state) {
    return state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED;
}

// Locked: waits until the stream runs (true), has failed, or the daemon has not answered by
// `deadline`.
bool stream_runs(steady::time_point deadline) {
    for (;;) {
        const pw_stream_state state = pw.pw_stream_get_state(pipe.stream, nullptr);
        if (state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_PAUSED) return true;
        if (stream_failed(state) || !wait_in_time(pipe.loop, deadline)) return false;
    }
}

void pipewire_close();

bool pipewire_open(const char*, const char* device, device_format& format, device_pull pull) {
    if (pipe.loop || !pipewire_loaded()) return false;
    const steady::time_point deadline = device_deadline();
    pipe.loop = pw.pw_thread_loop_new("daybreak-sound", nullptr);
    if (!pipe.loop) return false;
    pipe.pull = pull;
    pipe.rate = format.rate;
    pipe.frame_bytes = format.channels * format.bits / 8;
    pipe.buffer_frames = format.buffer_frames;
    pipe.pulled = 0;
    // The show's buffer as the node's latency; PIPEWIRE_LATENCY, PipeWire's own, overrides it.
    const std::string latency =
        std::to_string(format.buffer_frames) + "/" + std::to_string(format.rate);
    pw_properties* properties = pw.pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, "Daybreak", PW_KEY_NODE_NAME, "Daybreak", PW_KEY_NODE_LATENCY,
        latency.c_str(), device ? PW_KEY_TARGET_OBJECT : nullptr, device, nullptr);
    if (!properties) {
        pipewire_close();
        return false;
    }
    uint8_t pod[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    spa_audio_info_raw raw{};
    raw.format = format.bits == 8 ? SPA_AUDIO_FORMAT_S8 : SPA_AUDIO_FORMAT_S16;
    raw.rate = static_cast<uint32_t>(format.rate);
    raw.channels = static_cast<uint32_t>(format.channels);
    if (format.channels == 1) {
        raw.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        raw.position[0] = SPA_AUDIO_CHANNEL_FL;
        raw.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &raw)};
    pw.pw_thread_loop_lock(pipe.loop);
    // The stream takes the properties, freed with it or on failure.
    pipe.stream = pw.pw_stream_new_simple(pw.pw_thread_loop_get_loop(pipe.loop), "Daybreak",
                                          properties, &stream_events, nullptr);
    bool runs = false;
    if (pipe.stream && pw.pw_thread_loop_start(pipe.loop) == 0) {
        const auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_INACTIVE);
        runs = pw.pw_stream_connect(pipe.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params,
                                    1) == 0 &&
               stream_runs(deadline);
    }
    pw.pw_thread_loop_unlock(pipe.loop);
    if (!runs) pipewire_close();
    return runs;
}

bool pipewire_start() {
    pw.pw_thread_loop_lock(pipe.loop);
    const bool started = pw.pw_stream_set_active(pipe.stream, true) == 0;
    pw.pw_thread_loop_unlock(pipe.loop);
    if (!started) pipewire_close();
    return started;
}

void pipewire_close() {
    if (!pipe.loop) return;
    pw.pw_thread_loop_stop(pipe.loop); // safe when it never started
    if (pipe.stream) pw.pw_stream_destroy(pipe.stream);
    pw.pw_thread_loop_destroy(pipe.loop);
    pipe = pipewire_state{};
}

void pipewire_lock() {
    if (pipe.loop) pw.pw_thread_loop_lock(pipe.loop);
}

void pipewire_unlock() {
    if (pipe.loop) pw.pw_thread_loop_unlock(pipe.loop);
}

bool pipewire_position(device_position& where) {
    if (!pipe.stream) return false;
    pw.pw_thread_loop_lock(pipe.loop);
    pw_time time{};
    const bool known = pw.pw_stream_get_time_n(pipe.stream, &time, sizeof time) == 0 &&
                       time.now > 0 && time.rate.denom > 0;
    const int64_t pulled = pipe.pulled;
    const int64_t last_size = pipe.last_size;
    pw.pw_thread_loop_unlock(pipe.loop);
    if (!known) return false;
    // At its last cycle (time.now) the graph took a buffer, whose first sample reaches the
    // device after the path's delay; after it come the frames kept in the resampler and
    // those still queued. Every buffer is as long as the one pulled last.
    const int64_t delay_ns = time.delay * 1'000'000'000LL * time.rate.num / time.rate.denom;
    const auto waiting = static_cast<int64_t>(time.queued + time.buffered);
    const int64_t ns = time.now + delay_ns + waiting * 1'000'000'000LL / pipe.rate;
    where = {pulled - last_size, steady::time_point(std::chrono::nanoseconds(ns))};
    return true;
}

// The daemon gone (the stream, left unconnected, says so) or the stream failed.
bool pipewire_lost() {
    if (!pipe.stream) return false;
    pw.pw_thread_loop_lock(pipe.loop);
    const bool lost = stream_failed(pw.pw_stream_get_state(pipe.stream, nullptr));
    pw.pw_thread_loop_unlock(pipe.loop);
    return lost;
}

// Connects to the daemon on a thread loop of its own and hands its core, locked, to `use`;
// false when there is no daemon to connect to.
template <typename Use> bool with_core(Use use) {
    if (!pipewire_loaded()) return false;
    pw_thread_loop* loop = pw.pw_thread_loop_new("daybreak-probe", nullptr);
    if (!loop) return false;
    pw_core* core = nullptr;
    if (pw.pw_thread_loop_start(loop) == 0) {
        pw.pw_thread_loop_lock(loop);
        pw_context* context = pw.pw_context_new(pw.pw_thread_loop_get_loop(loop), nullptr, 0);
        core = context ? pw.pw_context_connect(context, nullptr, 0) : nullptr;
        if (core) {
            use(loop, core);
            pw.pw_core_disconnect(core);
        }
        if (context) pw.pw_context_destroy(context);
        pw.pw_thread_loop_unlock(loop);
        pw.pw_thread_loop_stop(loop);
    }
    pw.pw_thread_loop_destroy(loop);
    return core != nullptr;
}

// What the daemon tells of itself, up to its answer to a sync.
struct daemon_facts {
    pw_thread_loop* loop;
    int sync = 0;
    bool answered = false; // the sync was answered
    bool gone = false;     // the connection closed: no answer comes
    int clock_rate = 0;
};

void core_info(void* data, const pw_core_info* info) {
    const char* rate = info->props ? spa_dict_lookup(info->props, "default.clock.rate") : nullptr;
    if (rate) static_cast<daemon_facts*>(data)->clock_rate = std::atoi(rate);
}

void core_done(void* data, uint32_t id, int seq) {
    auto* facts = static_cast<daemon_facts*>(data);
    if (id != PW_ID_CORE || seq != facts->sync) return;
    facts->answered = true;
    pw.pw_thread_loop_signal(facts->loop, false);
}

void core_error(void* data, uint32_t id, int, int, const char*) {
    auto* facts = static_cast<daemon_facts*>(data);
    if (id != PW_ID_CORE) return;
    facts->gone = true;
    pw.pw_thread_loop_signal(facts->loop, false);
}

const pw_core_events core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.info = core_info;
    events.done = core_done;
    events.error = core_error;
    return events;
}();

// The daemon's answer to a sync, by the deadline, and what it told of itself before it.
daemon_facts ask_daemon() {
    daemon_facts facts{};
    const steady::time_point deadline = device_deadline();
    with_core([&facts, deadline](pw_thread_loop* loop, pw_core* core) {
        facts.loop = loop;
        spa_hook listener{};
        pw_core_add_listener(core, &listener, &core_events, &facts);
        facts.sync = pw_core_sync(core, PW_ID_CORE, 0);
        // A sync not sent is never answered.
        while (facts.sync >= 0 && !facts.answered && !facts.gone)
            if (!wait_in_time(loop, deadline)) break;
        spa_hook_remove(&listener);
    });
    return facts;
}

// Devices are PipeWire's to route (its own tools, the desktop's settings): the stream goes
// to the default sink and follows it. The path is there when its daemon answers.
bool pipewire_list(const char*, std::vector<std::string>&) {
    return !pipe.loop && ask_daemon().answered;
}

} // namespace

int pipewire_clock_rate() {
    return ask_daemon().clock_rate;
}

const device_backend pipewire_device{"pipewire",        pipewire_open, pipewire_start,
                                     pipewire_close,    pipewire_lock, pipewire_unlock,
                                     pipewire_position, pipewire_lost, pipewire_list};

} // namespace sound_internal
