// The ALSA path (a card, or a sound server's ALSA plug-in): a writer thread of our own feeds
// the PCM one period at a time and, after each write, asks ALSA how many of the frames
// written are not heard yet (snd_pcm_delay: the buffer and whatever the card or the server
// behind the plug-in adds). Between writes the output runs on at its rate.
// ALSA's configuration and its plug-ins may wait on a sound server with no deadline that a
// call can set: Debian's pulse hook asks the pulse server whether it runs while the
// configuration is first read, and a server's plug-in connects to its server as it opens.
// So the open runs on a thread of its own, waited for until the deadline (device.h). One that
// has not returned by then is left to end by itself, closing what it opened, and ALSA is
// passed over for the rest of the run: that call holds the lock of ALSA's configuration,
// which every other call would wait for. The close, which waits on the server too, runs so
// as well.

#include "sound/outputs/device.h"
#include "sound/outputs/library.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;

#define ALSA_FUNCTIONS(X)                                                                          \
    X(snd_pcm_open)                                                                                \
    X(snd_pcm_close)                                                                               \
    X(snd_pcm_set_params)                                                                          \
    X(snd_pcm_get_params)                                                                          \
    X(snd_pcm_writei)                                                                              \
    X(snd_pcm_recover)                                                                             \
    X(snd_pcm_wait)                                                                                \
    X(snd_pcm_delay)                                                                               \
    X(snd_pcm_state)                                                                               \
    X(snd_pcm_type)                                                                                \
    X(snd_device_name_hint)                                                                        \
    X(snd_device_name_get_hint)                                                                    \
    X(snd_device_name_free_hint)

struct alsa_table {
    ALSA_FUNCTIONS(SOUND_LIBRARY_MEMBER)
};
alsa_table alsa_api;

bool bind_alsa(void* library, alsa_table& table) {
    ALSA_FUNCTIONS(SOUND_LIBRARY_BIND)
    return true;
}

bool alsa_loaded() {
    static const bool loaded = [] {
        void* library = sound_library_open("libasound.so.2");
        return library && bind_alsa(library, alsa_api);
    }();
    return loaded;
}

struct alsa_state {
    snd_pcm_t* pcm = nullptr;
    device_pull pull = nullptr;
    int rate = 0;
    int frame_bytes = 0; // as the card takes them
    snd_pcm_uframes_t period = 0;
    std::vector<uint8_t> chunk; // one period as pulled
    std::vector<int16_t> wide;  // that period made 16-bit, for a card that takes no 8-bit
    std::thread writer;
    std::atomic<bool> running = false;
    std::atomic<bool> failed = false; // a write was refused for good: the writer has ended
    int64_t written = 0;              // writer thread only
};

alsa_state alsa;
bool stuck = false; // an open or a close has not returned in time (main thread)

// A call on a thread of its own: its result, once it has come, unless the caller gave up.
template <typename Result> struct pending_call {
    std::mutex mutex;
    std::condition_variable came;
    bool done = false;
    bool abandoned = false;
    Result result{};
};

// Runs `call` (giving a Result) on a thread of its own until the deadline: true with its
// result, false when it has not returned by then; a result that comes later goes to `undo`.
// Where no thread starts, the call runs on this one.
template <typename Result, typename Call, typename Undo>
bool call_in_time(Call call, Undo undo, Result& result) {
    if (stuck) return false;
    auto pending = std::make_shared<pending_call<Result>>();
    try {
        std::thread([pending, call, undo] {
            Result came = call();
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned) return undo(came);
            pending->result = std::move(came);
            pending->done = true;
            pending->came.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        result = call();
        return true;
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->came.wait_until(lock, device_deadline(), [&] { return pending->done; })) {
        pending->abandoned = true;
        stuck = true;
        return false;
    }
    result = std::move(pending->result);
    return true;
}

std::mutex pull_mutex;  // held while a pull runs: the device's lock
std::mutex stamp_mutex; // guards the position below
bool stamped = false;
device_position stamp; // heard at stamp.at, as ALSA said after the last write
int64_t stamp_written = 0;

// Only a running PCM reports where its sound is; while it fills up before it starts, and
// when it starts again after an underrun, a report says nothing of it.
void note_position() {
    snd_pcm_sframes_t delay = 0;
    const bool running = alsa_api.snd_pcm_state(alsa.pcm) == SND_PCM_STATE_RUNNING;
    if (running && alsa_api.snd_pcm_delay(alsa.pcm, &delay) != 0) return;
    std::lock_guard lock(stamp_mutex);
    stamped = running;
    if (!running) return;
    stamp = {alsa.written - delay, steady::now()};
    stamp_written = alsa.written;
}

constexpr int room_wait_ms = 100;

void write_periods() {
    while (alsa.running.load(std::memory_order_relaxed)) {
        {
            std::lock_guard lock(pull_mutex);
            alsa.pull(alsa.chunk.data(), static_cast<int>(alsa.chunk.size()));
        }
        const uint8_t* at = alsa.chunk.data();
        if (!alsa.wide.empty()) {
            for (size_t i = 0; i < alsa.wide.size(); ++i)
                alsa.wide[i] = static_cast<int16_t>(static_cast<int8_t>(alsa.chunk[i]) * 256);
            at = reinterpret_cast<const uint8_t*>(alsa.wide.data());
        }
        snd_pcm_uframes_t left = alsa.period;
        while (left > 0 && alsa.running.load(std::memory_order_relaxed)) {
            snd_pcm_sframes_t done = alsa_api.snd_pcm_writei(alsa.pcm, at, left);
            // No room yet: waits for it a while at a time, so that a server that has stopped
            // answering holds the writer no longer than that when the output closes.
            if (done == -EAGAIN) done = std::min(alsa_api.snd_pcm_wait(alsa.pcm, room_wait_ms), 0);
            if (done < 0) {
                // An underrun or a suspend is recovered from; anything else ends the output.
                if (alsa_api.snd_pcm_recover(alsa.pcm, static_cast<int>(done), 1) < 0) {
                    alsa.failed = true;
                    return;
                }
                continue;
            }
            at += done * alsa.frame_bytes;
            left -= static_cast<snd_pcm_uframes_t>(done);
            alsa.written += done;
        }
        note_position();
    }
}

void alsa_close();

// Opened without waiting, so that a card another program holds fails at once, and written to
// without waiting either (write_periods waits for room itself).
snd_pcm_t* open_pcm(const char* name) {
    const auto open = [name = std::string(name)]() -> snd_pcm_t* {
        snd_pcm_t* pcm = nullptr;
        if (alsa_api.snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) <
            0)
            return nullptr;
        return pcm;
    };
    const auto close = [](snd_pcm_t* pcm) {
        if (pcm) alsa_api.snd_pcm_close(pcm);
    };
    snd_pcm_t* pcm = nullptr;
    return call_in_time(open, close, pcm) ? pcm : nullptr;
}

bool alsa_open(const char*, const char* device, device_format& format, device_pull pull) {
    if (alsa.pcm || !alsa_loaded()) return false;
    alsa.pcm = open_pcm(device ? device : "default");
    if (!alsa.pcm) return false;
    // A sound server's plug-in takes any rate and leaves the resampling to the server. The
    // delay PipeWire's plug-in reports leaves its resampler out (and counts the server's frames
    // as the stream's), so the sound goes to it at PipeWire's own rate, which needs neither.
    if (alsa_api.snd_pcm_type(alsa.pcm) == SND_PCM_TYPE_IOPLUG) {
        const int server_rate = pipewire_clock_rate();
        if (libxmp_renders_at(server_rate)) format.rate = server_rate;
    }
    // Two of the show's buffers in the card; ALSA rounds that to what the card takes.
    const auto latency_us =
        static_cast<unsigned>(2LL * format.buffer_frames * 1'000'000 / format.rate);
    const auto set = [&](snd_pcm_format_t sample) {
        return alsa_api.snd_pcm_set_params(alsa.pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED,
                                           static_cast<unsigned>(format.channels),
                                           static_cast<unsigned>(format.rate), 1, latency_us) == 0;
    };
    // 8-bit sound goes to a card (or a server's plug-in) without 8-bit samples widened.
    const bool narrow = format.bits == 8;
    const bool as_is = set(narrow ? SND_PCM_FORMAT_S8 : SND_PCM_FORMAT_S16);
    const bool widened = !as_is && narrow && set(SND_PCM_FORMAT_S16);
    snd_pcm_uframes_t buffer = 0;
    if (!(as_is || widened) || alsa_api.snd_pcm_get_params(alsa.pcm, &buffer, &alsa.period) < 0 ||
        alsa.period == 0) {
        alsa_close();
        return false;
    }
    alsa.pull = pull;
    alsa.rate = format.rate;
    const size_t samples = alsa.period * static_cast<size_t>(format.channels);
    alsa.chunk.assign(samples * static_cast<size_t>(format.bits / 8), 0);
    alsa.wide.assign(widened ? samples : 0, 0);
    alsa.frame_bytes = format.channels * (widened ? 2 : format.bits / 8);
    alsa.written = 0;
    {
        std::lock_guard lock(stamp_mutex);
        stamped = false;
    }
    format.buffer_frames = static_cast<int>(alsa.period);
    return true;
}

bool alsa_start() {
    alsa.running = true;
    alsa.failed = false;
    try {
        alsa.writer = std::thread(write_periods);
    } catch (const std::system_error&) {
        alsa.running = false;
        alsa_close();
        return false;
    }
    return true;
}

// Closed on a thread of its own too: PulseAudio's plug-in waits for its server to answer as
// the stream stops, and a server stopped would hold the end of the show. A close not done by
// the deadline finishes by itself.
void close_pcm(snd_pcm_t* pcm) {
    int closed = 0;
    call_in_time([pcm] { return alsa_api.snd_pcm_close(pcm); }, [](int) {}, closed);
}

void alsa_close() {
    if (!alsa.pcm) return;
    alsa.running = false;
    if (alsa.writer.joinable()) alsa.writer.join(); // within one period
    close_pcm(alsa.pcm);
    alsa.pcm = nullptr;
    alsa.chunk.clear();
    alsa.wide.clear();
    std::lock_guard lock(stamp_mutex);
    stamped = false;
}

void alsa_lock() {
    pull_mutex.lock();
}

void alsa_unlock() {
    pull_mutex.unlock();
}

// From the last report on at the output's rate, but never beyond what was written.
bool alsa_position(device_position& where) {
    const steady::time_point now = steady::now();
    std::lock_guard lock(stamp_mutex);
    if (!stamped) return false;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - stamp.at).count();
    where = {std::min(stamp.heard + ns * alsa.rate / 1'000'000'000, stamp_written), now};
    return true;
}

bool alsa_lost() {
    return alsa.failed;
}

bool alsa_list(const char*, std::vector<std::string>& devices) {
    if (!alsa_loaded() || stuck) return false;
    void** hints = nullptr;
    if (alsa_api.snd_device_name_hint(-1, "pcm", &hints) < 0) return false;
    for (void** hint = hints; *hint; ++hint) {
        char* name = alsa_api.snd_device_name_get_hint(*hint, "NAME");
        char* direction = alsa_api.snd_device_name_get_hint(*hint, "IOID");
        // A card's own outputs ("front:CARD=...", "hw:..."); the plug-ins' bare names (rate
        // converters, "null", the servers, which are paths of their own) play nowhere new.
        if (name && (!direction || std::string_view(direction) == "Output") &&
            std::string_view(name).find(':') != std::string_view::npos)
            devices.push_back(name);
        free(name);
        free(direction);
    }
    alsa_api.snd_device_name_free_hint(hints);
    return true;
}

} // namespace

const device_backend alsa_device{"alsa",      alsa_open,     alsa_start, alsa_close, alsa_lock,
                                 alsa_unlock, alsa_position, alsa_lost,  alsa_list};

} // namespace sound_internal
