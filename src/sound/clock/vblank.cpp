// The vertical-blank watcher. The X server stamps each blank with its monotonic clock in
// microseconds, the clock std::chrono::steady_clock reads on Linux, so the times can be
// used as they come. The thread has an X connection of its own and shares nothing with
// the graphics library's.

#include "sound/clock/vblank.h"
#include "sound/sound.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xpresent.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr size_t kept = 64;                     // blanks in the fit
constexpr size_t fewest = 16;                   // fewer: no prediction yet
constexpr std::chrono::milliseconds stale{100}; // newest older than this: display lost

std::mutex history_mutex;
vblank_seen history[kept];
uint64_t history_count = 0;
// The line through the blanks kept, made when the clock asks for it and only when a blank
// came since the last one: a blank the clock does not use costs only its noting.
vblank_fit history_fit;
bool history_fitted = false;
uint64_t fitted_count = 0; // history_count when history_fit was made

std::atomic<bool> watching{false};

// The display reports when its frames reach the screen (a Wayland compositor): from its first
// report on, those times are the blanks, and the X server's are no longer noted.
std::atomic<bool> compositor_times{false};
// Whole frames a picture committed just after a tick takes beyond the blank that tick comes
// before, the fewest of the compositor's latest exact reports: 0 where pictures show at the
// next blank. One report that is late (a repaint the compositor skipped) moves nothing.
std::atomic<int> frames_late{0};
constexpr size_t late_kept = 8;
int late_reported[late_kept]; // guarded by history_mutex
size_t late_count = 0;

// When the clock last asked for the blanks (vblank_predict), in steady-clock nanoseconds.
// While it asks, every blank is asked for; when it has not asked for a while (the blanks
// come at another rate than its own), only one blank a second is, so that a blank the clock
// does not use costs nothing, and its next question still finds the watcher awake.
std::atomic<int64_t> clock_asked_ns{0};
constexpr std::chrono::milliseconds unasked{100}; // no question for this long: blanks unused
constexpr uint64_t unused_stride = 60;            // then only every 60th blank is asked for

int64_t now_ns() {
    return std::chrono::duration_cast<nanoseconds>(steady::now().time_since_epoch()).count();
}
std::thread watcher;
int stop_signal = -1; // an eventfd that vblank_stop writes to wake the watcher
Display* display = nullptr;
int present_opcode = 0;

XErrorHandler previous_handler = nullptr;

// Errors on our own connection (a server without blanks to report) are ours to ignore;
// the graphics library's go to the handler that was there before.
int filter_x_error(Display* from, XErrorEvent* error) {
    if (from == display || !previous_handler) return 0;
    return previous_handler(from, error);
}

const vblank_seen& newest_blank() {
    return history[(history_count - 1) % kept];
}

// Least squares of time against count over the blanks kept, relative to the newest one.
// The caller holds history_mutex.
bool fit_history(vblank_fit& fit) {
    const uint64_t n = std::min<uint64_t>(history_count, kept);
    const vblank_seen& last = newest_blank();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (uint64_t i = history_count - n; i < history_count; ++i) {
        const vblank_seen& v = history[i % kept];
        const double x = static_cast<double>(static_cast<int64_t>(v.msc - last.msc));
        const double y = std::chrono::duration<double>(v.time - last.time).count();
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double count = static_cast<double>(n);
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / count;
    // A frame shorter than a millisecond or longer than a second is no display's.
    if (!(slope > 1e-3 && slope < 1.0)) return false;
    fit.msc = last.msc;
    fit.origin = last.time +
                 std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(intercept));
    fit.period = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(slope));
    return true;
}

void note_blank(uint64_t msc, uint64_t ust) {
    std::lock_guard lock(history_mutex);
    history[history_count % kept] = {msc, steady::time_point(microseconds(ust))};
    ++history_count;
}

void forget_blanks() {
    std::lock_guard lock(history_mutex);
    history_count = 0;
    fitted_count = 0;
    history_fitted = false;
}

// The serial number our requests carry. Every client that watches the root window is told
// of every notice there, whoever asked for it: answering each one with a request of our own
// would multiply the requests with every other program doing the same. Only the notices that
// carry this number are ours, so each watcher keeps exactly one request outstanding.
uint32_t own_serial = 0;

uint32_t unique_serial() {
    return static_cast<uint32_t>(getpid()) ^ (std::random_device{}() << 16);
}

void ask_for_blank(uint64_t msc, uint64_t divisor) {
    XPresentNotifyMSC(display, DefaultRootWindow(display), own_serial, msc, divisor, 0);
    XFlush(display);
}

// Handles one event; a notice of ours is noted and the next blank asked for.
void handle_event(XEvent& event) {
    if (event.type != GenericEvent || event.xcookie.extension != present_opcode) return;
    if (!XGetEventData(display, &event.xcookie)) return;
    if (event.xcookie.evtype == PresentCompleteNotify) {
        const auto* done = static_cast<XPresentCompleteNotifyEvent*>(event.xcookie.data);
        if (done->kind == PresentCompleteKindNotifyMSC && done->serial_number == own_serial &&
            !compositor_times) {
            note_blank(done->msc, done->ust);
            const bool used = now_ns() - clock_asked_ns.load(std::memory_order_relaxed) <
                              nanoseconds(unasked).count();
            ask_for_blank(done->msc + (used ? 1 : unused_stride), 0);
        }
    }
    XFreeEventData(display, &event.xcookie);
}

void watch() {
    pthread_setname_np(pthread_self(), "vblank");
    const int fd = ConnectionNumber(display);
    while (watching) {
        // Only the events already queued, so that a stop is seen however many come.
        for (int queued = XPending(display); queued > 0 && watching; --queued) {
            XEvent event;
            XNextEvent(display, &event);
            handle_event(event);
        }
        if (XEventsQueued(display, QueuedAlready) > 0) continue; // read in meanwhile
        // Asleep until the server sends something or vblank_stop wakes the thread.
        pollfd ready[2] = {{fd, POLLIN, 0}, {stop_signal, POLLIN, 0}};
        poll(ready, 2, -1);
    }
}

} // namespace

bool vblank_start() {
    if (watching) return true;
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    XErrorHandler before = XSetErrorHandler(filter_x_error);
    if (before != filter_x_error) previous_handler = before;
    int event_base = 0;
    int error_base = 0;
    if (!XPresentQueryExtension(display, &present_opcode, &event_base, &error_base)) {
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    forget_blanks();
    const Window root = DefaultRootWindow(display);
    XPresentSelectInput(display, root, PresentCompleteNotifyMask);
    own_serial = unique_serial();
    clock_asked_ns = now_ns(); // the clock asks from its first tick on
    ask_for_blank(0, 1);       // the next blank, whatever its number
    stop_signal = eventfd(0, EFD_CLOEXEC);
    if (stop_signal < 0) {
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    watching = true;
    try {
        watcher = std::thread(watch);
    } catch (const std::system_error&) { // no thread to spare: the clock runs free
        watching = false;
        close(stop_signal);
        stop_signal = -1;
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    return true;
}

void vblank_stop() {
    compositor_times = false;
    frames_late = 0;
    if (!watching) return;
    watching = false;
    const uint64_t wake = 1;
    (void)!write(stop_signal, &wake, sizeof wake);
    watcher.join();
    close(stop_signal);
    stop_signal = -1;
    XCloseDisplay(display);
    display = nullptr;
    forget_blanks();
}

std::vector<vblank_seen> vblank_history() {
    std::lock_guard lock(history_mutex);
    std::vector<vblank_seen> seen;
    const uint64_t n = std::min<uint64_t>(history_count, kept);
    seen.reserve(n);
    for (uint64_t i = history_count - n; i < history_count; ++i)
        seen.push_back(history[i % kept]);
    return seen;
}

// The compositor's frames have no count of their own here: each is numbered by the whole
// periods since the one before, so that a frame it skipped leaves a gap as a blank would.
// The period is the one the compositor states while its frames come no faster; else (it does
// not say, or says another than it repaints at) the shortest step between its frames stands
// for it (it never shows frames faster than it repaints). All guarded by history_mutex.
nanoseconds shortest_step{0};
nanoseconds stated_period{0}; // as the latest report said; 0: not said
bool latest_exact = true;     // the latest report's time was a hardware flip's
// Estimated reports: how long before a fitted time a commit must come to make the repaint
// that time reports (learned from the commits that missed it), and the report time after
// which commits are made with that figure (earlier ones' misses were already counted).
nanoseconds commit_ahead{0};
steady::time_point ahead_since;
nanoseconds ahead_frame{0}; // the fitted period commit_ahead was learned at
int misses_in_row = 0;      // one alone may be a repaint the compositor skipped

// A miss moves the commits this share of a frame earlier than the latest that missed, and
// never more than this share of a frame before the fitted times. A commit that made its
// repaint moves them back by a 256th of that, so that a miss that was the compositor's hiccup
// is undone in seconds; a new fitted period starts the learning again.
constexpr int64_t guard_per_frame = 32;
constexpr int64_t most_ahead_per_8 = 7;
constexpr int64_t made_per_guard = 256;
constexpr std::chrono::milliseconds same_frame{1}; // reports closer than this: one frame

nanoseconds frame_step(nanoseconds period) {
    if (period <= nanoseconds::zero()) return shortest_step;
    if (shortest_step > nanoseconds::zero() && shortest_step < period * 9 / 10)
        return shortest_step;
    return period;
}

void refit() {
    if (fitted_count == history_count) return;
    history_fitted = history_count >= fewest && fit_history(history_fit);
    fitted_count = history_count;
}

// A picture committed `before` ahead of the fitted time it was meant for (the one nearest to
// its commit plus commit_ahead) is reported at that time when it made the repaint that time
// reports, or whole frames later when it missed it: the repaint then came more than `before`
// ahead of the time reported, and commits must come earlier than that. It takes two misses in
// a row (one may be a repaint the compositor skipped); a miss far earlier than the commits
// come says nothing of them (a pause's commit).
void learn_from_commit(steady::time_point committed, steady::time_point shown) {
    refit();
    if (!history_fitted || committed < ahead_since) return;
    const nanoseconds frame = history_fit.period;
    const double meant =
        double((committed + commit_ahead - history_fit.origin).count()) / double(frame.count());
    const steady::time_point target = history_fit.origin + std::llround(meant) * frame;
    const nanoseconds before = target - committed;
    const bool missed = std::llround(double((shown - target).count()) / double(frame.count())) >= 1;
    if (std::chrono::abs(frame - ahead_frame) > frame / 50) {
        commit_ahead = nanoseconds::zero();
        ahead_frame = frame;
    }
    const nanoseconds guard = frame / guard_per_frame;
    if (!missed) {
        commit_ahead = std::max(nanoseconds::zero(), commit_ahead - guard / made_per_guard);
        misses_in_row = 0;
        return;
    }
    if (before + frame / 8 < commit_ahead || ++misses_in_row < 2) return;
    misses_in_row = 0;
    commit_ahead = std::min(std::max(commit_ahead, before) + guard, frame * most_ahead_per_8 / 8);
    ahead_since = shown;
    ahead_frame = frame;
}

void vblank_note_presented(steady::time_point committed, steady::time_point shown,
                           nanoseconds period, bool exact) {
    std::lock_guard lock(history_mutex);
    if (!compositor_times.exchange(true)) {
        history_count = 0;
        fitted_count = 0;
        history_fitted = false;
        shortest_step = nanoseconds::zero();
        commit_ahead = nanoseconds::zero();
        ahead_since = {};
        ahead_frame = nanoseconds::zero();
        misses_in_row = 0;
        late_count = 0;
    }
    uint64_t msc = 0;
    if (history_count > 0) {
        const vblank_seen& last = newest_blank();
        // Shown at a blank already noted; or so soon after it (a compositor's timer that fired
        // late under load, and the next on time) that it cannot be a frame of its own.
        const nanoseconds since = shown - last.time;
        if (since < std::max<nanoseconds>(same_frame, period / 4)) return;
        if (shortest_step == nanoseconds::zero() || since < shortest_step) shortest_step = since;
        const nanoseconds step = frame_step(period);
        msc = last.msc + static_cast<uint64_t>(std::max<int64_t>(
                             1, std::llround(double(since.count()) / double(step.count()))));
    }
    history[history_count % kept] = {msc, shown};
    ++history_count;
    stated_period = period;
    latest_exact = exact;
    if (!exact) {
        frames_late = 0; // an estimate cannot say how late the picture really came
        learn_from_commit(committed, shown);
        return;
    }
    const nanoseconds frame = frame_step(period);
    if (frame <= nanoseconds::zero()) return;
    late_reported[late_count++ % late_kept] = static_cast<int>(std::max<int64_t>(
        0, std::llround(double((shown - committed).count()) / double(frame.count()))));
    frames_late = *std::min_element(late_reported, late_reported + std::min(late_count, late_kept));
}

int vblank_frames_late() {
    return frames_late;
}

bool vblank_predict(vblank_fit& fit) {
    clock_asked_ns.store(now_ns(), std::memory_order_relaxed);
    std::lock_guard lock(history_mutex);
    if (history_count < fewest || steady::now() - newest_blank().time > stale) return false;
    refit();
    if (!history_fitted) return false;
    fit = history_fit;
    fit.compositor = compositor_times;
    // A compositor's time is exact only when it says so and its stated refresh is the one its
    // frames come at: a stated rate it does not keep makes the time a timer's, not a flip's.
    const bool stated_kept = stated_period == nanoseconds::zero() ||
                             std::chrono::abs(stated_period - fit.period) <= fit.period / 50;
    fit.exact = !fit.compositor || (latest_exact && stated_kept);
    fit.ahead = fit.exact ? nanoseconds::zero() : commit_ahead;
    return true;
}

} // namespace sound_internal

void sound_display_presented(int64_t committed_ns, int64_t shown_ns, int64_t period_ns, int exact) {
    using std::chrono::nanoseconds;
    using steady = std::chrono::steady_clock;
    sound_internal::vblank_note_presented(steady::time_point(nanoseconds(committed_ns)),
                                          steady::time_point(nanoseconds(shown_ns)),
                                          nanoseconds(period_ns), exact != 0);
}
