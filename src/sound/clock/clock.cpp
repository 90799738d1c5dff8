// The frame clock thread. It sleeps until shortly before each deadline and spins the
// last stretch only as far as the machine's wake-up delays make it need to: a tick may come
// up to 1% of a frame after its deadline, well inside the 3.5% lead it keeps before a
// blank, so where sleeps wake that punctually the thread does not spin at all, and where
// they wake later (a loaded machine, no real-time priority) the spin margin grows to match.
// The margin follows how late the sleeps have woken recently. The thread asks for a
// real-time priority, which keeps those delays short.

#include "sound/clock/clock.h"

#include "sound/clock/vblank.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <system_error>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sound_internal {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr microseconds highest_margin{1000}; // spins at most 1 ms a tick
constexpr int allowed_late_per_mille = 10;   // a tick may be this share of a frame late
constexpr int real_time_priority = 10;       // low among real-time threads

struct clock_config {
    uint64_t generation = 0; // bumped by every clock_set
    uint32_t rate = 0;       // 0: idle
    bool sync = false;       // follow the display's vertical blank when it can be seen
    steady::time_point start;
    sound_callback callbacks[3] = {};
};

std::mutex clock_mutex;
std::condition_variable clock_wake;
clock_config config;

// The tick the clock thread waits for (or has just given), the period after it and how long
// after a tick its picture is on screen, for clock_next_display; guarded by clock_mutex. No
// plan while idle or just set anew.
struct tick_plan {
    bool valid = false;
    steady::time_point deadline;
    nanoseconds period{0};
    nanoseconds to_display{0}; // besides the frames the display reports its pictures take
    bool counts_late = true;   // false where the display's times are estimates
};
tick_plan plan;
bool stopping = false;
std::thread worker;

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Follows a high quantile of how late sleeps wake up: it rises quickly with a late wake
// and sinks slowly while wakes are punctual, so that a rare late one costs a little
// jitter rather than a long stretch of spinning.
struct wake_tracker {
    nanoseconds high{0};
    void note(nanoseconds late) {
        if (late > high)
            high += (late - high) / 8;
        else
            high -= (high - late) / 256;
    }
    // The spin that keeps the usual worst wake-up within `allowed_late` of the deadline.
    nanoseconds margin(nanoseconds allowed_late) const {
        return std::clamp<nanoseconds>(high - allowed_late, nanoseconds(0), highest_margin);
    }
};

// A real-time priority, where the system grants it, makes the thread wake on time even
// while other programs keep every core busy; without it the spin margin grows instead.
std::atomic<bool> real_time{false};

void ask_for_real_time() {
    sched_param param{};
    param.sched_priority = real_time_priority;
    real_time = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// The first tick after `now` for a clock started at `start`.
uint64_t next_tick_after(steady::time_point now, steady::time_point start, uint32_t rate,
                         uint64_t tick) {
    while (start + clock_tick_time(tick, rate) <= now) {
        const auto behind = now - (start + clock_tick_time(tick, rate));
        // Far behind (the machine was suspended): skip the missed ticks at once.
        const uint64_t skip = static_cast<uint64_t>(behind / clock_tick_time(1, rate));
        tick += std::max<uint64_t>(skip, 1);
    }
    return tick;
}

// Blanks that come at another rate than the clock's are not followed; whether the display
// has come back to the rate is looked at once a second, not at every tick.
constexpr std::chrono::seconds relook_interval{1};

// The deadline of the next tick when the clock follows the display (clock_follow). False
// when no blanks are seen or an X display's come at another rate than the one asked for (the
// display changed; then `other_rate` is set); a compositor's repaint is followed at whatever
// rate it keeps, since the rate asked for is the X display's, which says nothing of it.
bool blank_deadline(const clock_config& c, steady::time_point last_tick,
                    steady::time_point& deadline, bool& other_rate, nanoseconds& blank_period,
                    nanoseconds& to_display, bool& counts_late) {
    other_rate = false;
    vblank_fit fit;
    if (!c.sync || !vblank_predict(fit)) return false;
    const nanoseconds period = clock_tick_time(1, c.rate);
    other_rate = !fit.compositor && std::chrono::abs(fit.period - period) > period / 50;
    if (other_rate) return false;
    blank_period = fit.period;
    const followed_tick next = clock_follow(fit, last_tick, 0);
    deadline = next.deadline;
    to_display = next.to_display;
    counts_late = fit.exact;
    return true;
}

void run_clock() {
    pthread_setname_np(pthread_self(), "frame clock"); // so tools can tell the threads apart
    prctl(PR_SET_TIMERSLACK, 1UL); // wake-ups as precise as the kernel can make them
    ask_for_real_time();
    wake_tracker wakes;
    std::unique_lock lock(clock_mutex);
    uint64_t generation = ~0ULL;
    steady::time_point grid_start; // free-running ticks: grid_start + n periods
    steady::time_point last_tick;
    uint64_t tick = 1;
    bool following = false;
    steady::time_point look_again; // blanks at another rate: not looked at again before this
    while (!stopping) {
        if (config.rate == 0) {
            clock_wake.wait(lock, [] { return stopping || config.rate != 0; });
            continue;
        }
        if (config.generation != generation) {
            generation = config.generation;
            grid_start = last_tick = config.start;
            tick = 1;
            following = false;
            look_again = {};
        }
        const clock_config now_config = config;
        steady::time_point deadline;
        bool other_rate = false;
        nanoseconds period = clock_tick_time(1, now_config.rate);
        nanoseconds to_display = clock_lead(period);
        bool counts_late = true;
        const bool follow =
            last_tick >= look_again && blank_deadline(now_config, last_tick, deadline, other_rate,
                                                      period, to_display, counts_late);
        if (other_rate) look_again = last_tick + relook_interval;
        if (!follow && following) { // lost the display: run free from the last tick on
            grid_start = last_tick;
            tick = 1;
        }
        following = follow;
        if (!follow) deadline = grid_start + clock_tick_time(tick, now_config.rate);
        plan = {true, deadline, period, to_display, counts_late};
        const nanoseconds allowed_late =
            clock_tick_time(1, now_config.rate) * allowed_late_per_mille / 1000;
        const steady::time_point wake_at = deadline - wakes.margin(allowed_late);
        if (clock_wake.wait_until(lock, wake_at,
                                  [&] { return stopping || config.generation != generation; }))
            continue;
        lock.unlock();
        const steady::time_point woke = steady::now();
        if (woke > wake_at) wakes.note(woke - wake_at);
        while (steady::now() < deadline)
            spin_pause();
        for (sound_callback callback : now_config.callbacks)
            if (callback) callback();
        last_tick = deadline;
        if (!follow) tick = next_tick_after(steady::now(), grid_start, now_config.rate, tick + 1);
        lock.lock();
    }
}

} // namespace

followed_tick clock_follow(const vblank_fit& fit, steady::time_point last_tick, int frames_late) {
    const nanoseconds lead = clock_lead(fit.period) + fit.ahead;
    const steady::time_point earliest = last_tick + fit.period / 2 + lead;
    int64_t frames = (earliest - fit.origin) / fit.period;
    while (fit.origin + frames * fit.period < earliest)
        ++frames;
    const nanoseconds to_display =
        fit.exact ? clock_lead(fit.period) + fit.period * frames_late : nanoseconds{0};
    return {fit.origin + frames * fit.period - lead, to_display};
}

std::chrono::nanoseconds clock_tick_time(uint64_t tick, uint32_t rate) {
    // tick * 10^12 / rate nanoseconds, split so that the product cannot overflow.
    constexpr uint64_t scale = 1'000'000'000'000ULL;
    const uint64_t whole = tick / rate;
    const uint64_t part = tick % rate;
    return nanoseconds(static_cast<int64_t>(whole * scale + part * scale / rate));
}

bool clock_start() {
    std::lock_guard lock(clock_mutex);
    if (worker.joinable()) return true;
    stopping = false;
    config = clock_config{};
    try {
        worker = std::thread(run_clock);
    } catch (const std::system_error& failed) {
        errno = failed.code().value();
        return false;
    }
    return true;
}

bool clock_set(uint32_t rate, int sync, sound_callback pre_retrace, sound_callback immediate,
               sound_callback in_retrace) {
    if (rate < clock_lowest_rate || rate > clock_highest_rate || !clock_start()) return false;
    if (sync) vblank_start(); // the X server's blanks, where there are any to watch
    std::lock_guard lock(clock_mutex);
    config.generation++;
    config.rate = rate;
    config.sync = sync != 0; // blanks, when seen: the X server's or those the display reports
    config.start = steady::now();
    config.callbacks[0] = pre_retrace;
    config.callbacks[1] = immediate;
    config.callbacks[2] = in_retrace;
    plan = tick_plan{};
    clock_wake.notify_all();
    return true;
}

void clock_stop() {
    {
        std::lock_guard lock(clock_mutex);
        if (!worker.joinable()) return;
        stopping = true;
        clock_wake.notify_all();
    }
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach(); // called from a callback: the thread ends when it returns
    else
        worker.join();
    vblank_stop();
    std::lock_guard lock(clock_mutex);
    config = clock_config{};
    plan = tick_plan{};
}

bool clock_real_time() {
    return real_time;
}

bool clock_following() {
    std::lock_guard lock(clock_mutex);
    clock_config c = config;
    steady::time_point ignored;
    bool other_rate = false;
    nanoseconds period, to_display;
    bool counts_late = true;
    return blank_deadline(c, steady::now(), ignored, other_rate, period, to_display, counts_late);
}

bool clock_next_display(steady::time_point after, steady::time_point& display) {
    std::lock_guard lock(clock_mutex);
    if (!plan.valid || plan.period <= nanoseconds::zero()) return false;
    steady::time_point tick = plan.deadline;
    if (tick <= after) tick += ((after - tick) / plan.period + 1) * plan.period;
    display = tick + plan.to_display;
    if (plan.counts_late) display += plan.period * vblank_frames_late();
    return true;
}

} // namespace sound_internal
