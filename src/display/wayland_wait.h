#pragma once
// Talking to a Wayland compositor with a deadline on every wait: a compositor that is stopped,
// or a socket that takes connections and never answers, must not hold the show. Shared by the
// Wayland surface and the refresh rate read from a compositor when there is no X display.

#include <wayland-client.h>

#include <cstdint>

// How long a compositor has to take the connection and answer while the show starts: one that
// has not by then is passed over as if absent.
constexpr int64_t wayland_answer_ns = 2'000'000'000;

// The steady clock, in nanoseconds.
int64_t wayland_steady_ns();

// The compositor WAYLAND_DISPLAY names (a socket in XDG_RUNTIME_DIR, or a path), connected by
// `deadline` (steady nanoseconds), or a socket handed over in WAYLAND_SOCKET; null when none
// answers by then. From the first call on, libwayland's own lines go nowhere: the show says
// itself what went wrong, and a library's text would land on its terminal.
wl_display* wayland_connect_by(int64_t deadline);

// Handles what the compositor has sent, waiting up to timeout_ms for it to send more. False once
// the connection has failed: broken, or a fatal error, after which libwayland dispatches
// nothing, however many events wait.
bool wayland_dispatch(wl_display* display, int timeout_ms);

// Waits until the compositor has answered everything asked so far (a sync marks the end) or
// the steady clock reaches `deadline`; false when it has not answered by then, or the
// connection failed.
bool wayland_roundtrip_by(wl_display* display, int64_t deadline);
