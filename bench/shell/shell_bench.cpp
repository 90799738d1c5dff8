// The shell's figures: the frame clock's wake-up latency and processor use (against a busy
// spin on the counter), and, with an X display, the whole program in a pseudo-terminal: its
// time to the prompt against a bare Allegro start that loads the same data file, with the
// sound device opening at once and with no sound server to find (SDL_AUDIODRIVER unset), and
// its processor share and memory over 30 s of the show against a minimal player of the same
// module through the same output.
//
// Run under an X server in the build tree: xvfb-run -a -s "-noreset" bench/shell/shell_bench
// [--demo=PATH] measures another build of the show against the same peers.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/frame_clock.h"

namespace {

using clock_type = std::chrono::steady_clock;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               clock_type::now().time_since_epoch())
        .count();
}

int64_t thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * (values.size() - 1))];
}

// The busy spin the frame clock would otherwise need: reads until the value changes.
void spin_next_frame() {
    const uint32_t noted = frame_counter.load(std::memory_order_relaxed);
    while (frame_counter.load(std::memory_order_relaxed) == noted) {
    }
}

// Ticks at 70 Hz, as the frame clock does, and times each tick to the waiter's return.
void frame_wakeup(benchmark::State& state, void (*wait)()) {
    constexpr int ticks = 420; // 6 s of frames
    std::vector<double> latencies_us;
    double waiter_cpu_share = 0;
    for (auto _ : state) {
        std::atomic<int64_t> ticked_ns{0};
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            auto next = clock_type::now();
            for (int i = 0; i < ticks + 1; ++i) {
                next += std::chrono::microseconds(14286);
                std::this_thread::sleep_until(next);
                ticked_ns = now_ns();
                on_pre_retrace();
            }
            done = true;
        });
        wait(); // line up with the first tick
        const int64_t cpu_start = thread_cpu_ns();
        const int64_t wall_start = now_ns();
        for (int i = 0; i < ticks; ++i) {
            wait();
            latencies_us.push_back((now_ns() - ticked_ns) / 1000.0);
        }
        waiter_cpu_share = double(thread_cpu_ns() - cpu_start) / double(now_ns() - wall_start);
        ticker.join();
    }
    state.counters["p50_us"] = percentile(latencies_us, 0.50);
    state.counters["p99_us"] = percentile(latencies_us, 0.99);
    state.counters["waiter_cpu_%"] = 100 * waiter_cpu_share;
}

void BM_wait_next_frame(benchmark::State& state) {
    frame_wakeup(state, wait_next_frame);
}
void BM_busy_spin_peer(benchmark::State& state) {
    frame_wakeup(state, spin_next_frame);
}
BENCHMARK(BM_wait_next_frame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_busy_spin_peer)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- the whole program ---------------------------------------------------------------------

const char* demo_path = DEMO_PATH;

// A program started in a folder of its own with music.dat, on a pseudo-terminal as a user
// starts it. `sound_at_once` names SDL's silent device, as a sound server would open at
// once; without it SDL_AUDIODRIVER is unset and SDL looks for a device itself.
struct child {
    pid_t pid = -1;
    int terminal = -1; // the pseudo-terminal's master side
    std::filesystem::path folder;
};

child start(const char* program, bool sound_at_once, const char* argument = nullptr) {
    static int runs = 0;
    child c;
    c.folder = std::filesystem::temp_directory_path() /
               ("shell-bench-" + std::to_string(getpid()) + "-" + std::to_string(runs++));
    std::filesystem::create_directories(c.folder);
    std::filesystem::copy_file(MUSIC_PATH, c.folder / "music.dat",
                               std::filesystem::copy_options::overwrite_existing);
    c.pid = forkpty(&c.terminal, nullptr, nullptr, nullptr);
    if (c.pid < 0) std::abort();
    if (c.pid == 0) {
        if (chdir(c.folder.c_str()) != 0) _exit(127);
        if (sound_at_once)
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        setenv("TERM", "xterm", 1);
        execl(program, program, argument, nullptr);
        _exit(127);
    }
    return c;
}

// Reads the program's terminal until `text` has come; false if it ended first.
bool wait_for_text(const child& c, const std::string& text) {
    std::string seen;
    char buffer[4096];
    while (seen.find(text) == std::string::npos) {
        const ssize_t got = read(c.terminal, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

// Types the key and waits for the end; a program still running after 10 s is killed.
rusage finish(child& c, const char* key) {
    (void)!write(c.terminal, key, std::strlen(key));
    int status = 0;
    rusage usage{};
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (wait4(c.pid, &status, WNOHANG, &usage) == 0) {
        if (clock_type::now() > deadline) {
            kill(c.pid, SIGKILL);
            wait4(c.pid, &status, 0, &usage);
            break;
        }
        char buffer[4096]; // keep the terminal drained, so no write of its blocks
        pollfd readable{c.terminal, POLLIN, 0};
        if (poll(&readable, 1, 2) > 0 && read(c.terminal, buffer, sizeof buffer) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(c.terminal);
    std::filesystem::remove_all(c.folder);
    return usage;
}

// User and system time of a process, or with `thread` of one of its threads.
double cpu_seconds(pid_t pid, pid_t thread = 0) {
    const std::string task = thread ? "/task/" + std::to_string(thread) : "";
    std::ifstream stat("/proc/" + std::to_string(pid) + task + "/stat");
    std::string line;
    std::getline(stat, line);
    if (line.empty()) return 0;
    // Fields 14 and 15 (user and system time) follow the ")" that closes the program's name.
    std::string rest = line.substr(line.rfind(')') + 2);
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 13) {
        const size_t space = rest.find(' ', at);
        fields.push_back(rest.substr(at, space - at));
        at = space + 1;
    }
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// Each thread's processor time by its role: the main thread, the threads the show names
// (frame clock, vertical blank), SDL's audio thread, and the rest (Allegro's own thread).
std::map<std::string, double> thread_seconds(pid_t pid) {
    std::map<std::string, double> seconds;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return seconds;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const pid_t thread = std::atoi(entry->d_name);
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        std::string role = thread == pid                    ? "main"
                           : name == "frame clock"          ? "clock"
                           : name == "vblank"               ? "vblank"
                           : name.rfind("SDLAudio", 0) == 0 ? "audio"
                                                            : "other";
        seconds[role] += cpu_seconds(pid, thread);
    }
    closedir(dir);
    return seconds;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

const char* const prompt =
    "    All done - hit anykey (or press ESC)!"; // the terminal ends it in CR LF

bool have_display(benchmark::State& state) {
    if (std::getenv("DISPLAY") != nullptr) return true;
    state.SkipWithError("no X display: run under xvfb-run");
    return false;
}

// Milliseconds from the start to the prompt; negative when the prompt never came.
double prompt_ms(const char* program, bool sound_at_once) {
    const auto begin = clock_type::now();
    child c = start(program, sound_at_once);
    const bool prompted = wait_for_text(c, prompt);
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - begin).count();
    finish(c, "\033");
    return prompted ? ms : -1;
}

// The show and the bare Allegro peer started by turns, 20 times each, so that both see the
// same machine; medians and their ratio.
void start_to_prompt(benchmark::State& state, bool sound_at_once) {
    if (!have_display(state)) return;
    std::vector<double> show, peer;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            show.push_back(prompt_ms(demo_path, sound_at_once));
            peer.push_back(prompt_ms(PEER_PATH, sound_at_once));
            if (show.back() < 0 || peer.back() < 0) {
                state.SkipWithError("a program ended before its prompt");
                return;
            }
        }
    }
    state.counters["show_ms"] = percentile(show, 0.5);
    state.counters["peer_ms"] = percentile(peer, 0.5);
    state.counters["show_p90_ms"] = percentile(show, 0.9);
    state.counters["ratio"] = percentile(show, 0.5) / percentile(peer, 0.5);
}

void BM_start_to_prompt_sound_at_once(benchmark::State& state) {
    start_to_prompt(state, true);
}
void BM_start_to_prompt_no_sound_server(benchmark::State& state) {
    start_to_prompt(state, false);
}
BENCHMARK(BM_start_to_prompt_sound_at_once)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_start_to_prompt_no_sound_server)->Iterations(1)->Unit(benchmark::kSecond);

struct run_figures {
    double cpu_share = 0;
    double peak_mib = 0;
    double resident_mib = 0;
    std::map<std::string, double> thread_share;
};

// 30 s of a program from its prompt on: its processor share, its resident memory at the end,
// its peak memory, and the share of each of its threads.
bool run_30s(const char* program, const char* argument, run_figures& figures) {
    child c = start(program, true, argument);
    if (!wait_for_text(c, prompt)) {
        finish(c, "q");
        return false;
    }
    (void)!write(c.terminal, " ", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past the key and the window
    const double cpu_start = cpu_seconds(c.pid);
    const auto threads_start = thread_seconds(c.pid);
    constexpr double seconds = 30;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    figures.cpu_share = (cpu_seconds(c.pid) - cpu_start) / seconds;
    for (const auto& [role, used] : thread_seconds(c.pid)) {
        const auto before = threads_start.find(role);
        figures.thread_share[role] =
            (used - (before != threads_start.end() ? before->second : 0)) / seconds;
    }
    figures.resident_mib = resident_kib(c.pid) / 1024.0;
    const rusage usage = finish(c, "q");
    figures.peak_mib = usage.ru_maxrss / 1024.0;
    return true;
}

void BM_show_30s(benchmark::State& state) {
    if (!have_display(state)) return;
    run_figures show, player;
    for (auto _ : state) {
        if (!run_30s(demo_path, nullptr, show) || !run_30s(PLAYER_PATH, MODULE_PATH, player)) {
            state.SkipWithError("a program ended before its prompt");
            return;
        }
    }
    state.counters["show_cpu_%"] = 100 * show.cpu_share;
    state.counters["player_cpu_%"] = 100 * player.cpu_share;
    state.counters["cpu_ratio"] = show.cpu_share / player.cpu_share;
    for (const auto& [role, share] : show.thread_share)
        state.counters["show_" + role + "_%"] = 100 * share;
    for (const auto& [role, share] : player.thread_share)
        state.counters["player_" + role + "_%"] = 100 * share;
    state.counters["show_rss_MiB"] = show.resident_mib;
    state.counters["player_rss_MiB"] = player.resident_mib;
    state.counters["rss_ratio"] = show.resident_mib / player.resident_mib;
    state.counters["show_peak_MiB"] = show.peak_mib;
    state.counters["player_peak_MiB"] = player.peak_mib;
    state.counters["peak_ratio"] = show.peak_mib / player.peak_mib;
}
BENCHMARK(BM_show_30s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // --demo=PATH: another build of the show, measured against the same peers.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--demo=", 7) == 0)
            demo_path = argv[i] + 7;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
