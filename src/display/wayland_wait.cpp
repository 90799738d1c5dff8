/*
 * Connects to a Wayland compositor and waits for its answers in short steps timed on the steady
 * clock. A roundtrip sends a sync, then repeats the dispatch step with the time left as its poll
 * timeout until the sync's callback sets a flag. Each step drains the queue, flushes, polls, reads
 * or cancels, and dispatches what was read.
 */
#include "display/wayland_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void no_log(const char*, va_list) {}

void marker_done(void* data, wl_callback* marker, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(marker);
}

const wl_callback_listener marker_listener = {marker_done};

} // namespace

int64_t wayland_steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The socket is found as libwayland finds it, and connected without blocking: a compositor
// whose queue of waiting connections is full (one stopped while clients kept knocking) would
// hold libwayland's own connect for ever.
wl_display* wayland_connect_by(int64_t deadline) {
    wl_log_set_handler_client(no_log);
    // An inherited socket is already connected, so the deadline plays no part here.
    if (std::getenv("WAYLAND_SOCKET")) return wl_display_connect(nullptr);
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (name == nullptr || name[0] == '\0') return nullptr;
    const std::string path = name[0] == '/' ? name
                             : runtime      ? std::string(runtime) + "/" + name
                                            : "";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since its terminating zero must fit.
    if (path.empty() || path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    // A full queue refuses at once (EAGAIN) rather than making the connection wait.
    while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EAGAIN || wayland_steady_ns() >= deadline) {
            close(fd);
            return nullptr;
        }
        poll(nullptr, 0, 10);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The display owns fd from here, and libwayland closes it if this fails.
    return wl_display_connect_to_fd(fd);
}

bool wayland_dispatch(wl_display* display, int timeout_ms) {
    // Preparing a read fails while events are queued, so those are dispatched first. Once it
    // succeeds, each path must read or cancel.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    // A full socket (EAGAIN) keeps the rest for the next flush.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd ready = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        // A timeout is no failure: the prepared read is withdrawn and the result stays true.
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

bool wayland_roundtrip_by(wl_display* display, int64_t deadline) {
    bool done = false;
    wl_callback* marker = wl_display_sync(display);
    if (marker == nullptr) return false;
    wl_callback_add_listener(marker, &marker_listener, &done);
    while (!done) {
        const int64_t left = deadline - wayland_steady_ns();
        // Rounded up to whole milliseconds: 400,000 ns left polls for 1 ms, where 0 would spin.
        const bool alive =
            left > 0 && wayland_dispatch(display, static_cast<int>((left + 999'999) / 1'000'000));
        // When done is set, marker_done has already destroyed the marker. Otherwise it is
        // destroyed here, because its listener data points at the local flag.
        if (!alive && !done) {
            wl_callback_destroy(marker);
            return false;
        }
    }
    return true;
}
