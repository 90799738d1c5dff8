// The shell's figures: the frame clock's wake-up latency and processor use (against a busy
// spin on the counter), and, with an X display, the whole program's time to the prompt (against
// a bare Allegro start), its peak memory and its processor share over 30 s of the show.
//
// Run under an X server in the build tree: xvfb-run -a -s "-noreset" bench/shell/shell_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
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
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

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

// The show started in a folder of its own with music.dat, its standard input and output
// pipes (so no terminal is cleared) and the silent sound device.
struct child {
    pid_t pid = -1;
    int keys = -1; // write end of its standard input
    int text = -1; // read end of its standard output
    std::filesystem::path folder;
};

child start_show(const char* program = DEMO_PATH) {
    child c;
    c.folder = std::filesystem::temp_directory_path() / ("shell-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(c.folder);
    std::filesystem::copy_file(MUSIC_PATH, c.folder / "music.dat",
                               std::filesystem::copy_options::overwrite_existing);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    c.pid = fork();
    if (c.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(in[1]);
        close(out[0]);
        if (chdir(c.folder.c_str()) != 0) _exit(127);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(program, program, nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.keys = in[1];
    c.text = out[0];
    return c;
}

// Reads the program's output until `text` has come; false if it ended first.
bool wait_for_text(const child& c, const std::string& text) {
    std::string seen;
    char buffer[4096];
    while (seen.find(text) == std::string::npos) {
        const ssize_t got = read(c.text, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

rusage end_show(child& c, const char* key) {
    (void)!write(c.keys, key, std::strlen(key));
    int status = 0;
    rusage usage{};
    wait4(c.pid, &status, 0, &usage);
    close(c.keys);
    close(c.text);
    std::filesystem::remove_all(c.folder);
    return usage;
}

// User and system time of a process, or with `thread` of one of its threads.
double cpu_seconds(pid_t pid, pid_t thread = 0) {
    const std::string task = thread ? "/task/" + std::to_string(thread) : "";
    std::ifstream stat("/proc/" + std::to_string(pid) + task + "/stat");
    std::string line;
    std::getline(stat, line);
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

const char* const prompt = "    All done - hit anykey (or press ESC)!\n";

bool have_display(benchmark::State& state) {
    if (std::getenv("DISPLAY") != nullptr) return true;
    state.SkipWithError("no X display: run under xvfb-run");
    return false;
}

void start_to_prompt(benchmark::State& state, const char* program) {
    if (!have_display(state)) return;
    for (auto _ : state) {
        const auto start = clock_type::now();
        child c = start_show(program);
        const bool prompted = wait_for_text(c, prompt);
        const auto took = clock_type::now() - start;
        end_show(c, "\033");
        if (!prompted) {
            state.SkipWithError("the show ended before its prompt");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

void BM_start_to_prompt(benchmark::State& state) {
    start_to_prompt(state, DEMO_PATH);
}
void BM_bare_allegro_peer(benchmark::State& state) {
    start_to_prompt(state, PEER_PATH);
}
BENCHMARK(BM_start_to_prompt)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_allegro_peer)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// 30 s of the show from the prompt: its processor share over the whole stretch, over its
// first 26 s (pictures and strips, before the first slow fade at 3/32), the main thread's
// share of those 26 s (the main loop, the timeline and its drawing) and the peak memory.
void BM_show_30s(benchmark::State& state) {
    if (!have_display(state)) return;
    double share = 0, share_no_fade = 0, main_no_fade = 0, peak_mib = 0;
    for (auto _ : state) {
        child c = start_show();
        if (!wait_for_text(c, prompt)) {
            state.SkipWithError("the show ended before its prompt");
            return;
        }
        (void)!write(c.keys, " ", 1);
        const double cpu_start = cpu_seconds(c.pid);
        const double main_start = cpu_seconds(c.pid, c.pid);
        std::this_thread::sleep_for(std::chrono::seconds(26));
        share_no_fade = (cpu_seconds(c.pid) - cpu_start) / 26;
        main_no_fade = (cpu_seconds(c.pid, c.pid) - main_start) / 26;
        std::this_thread::sleep_for(std::chrono::seconds(4));
        share = (cpu_seconds(c.pid) - cpu_start) / 30;
        const rusage usage = end_show(c, "q");
        peak_mib = usage.ru_maxrss / 1024.0;
    }
    state.counters["cpu_%_30s"] = 100 * share;
    state.counters["cpu_%_no_fade"] = 100 * share_no_fade;
    state.counters["main_thread_cpu_%_no_fade"] = 100 * main_no_fade;
    state.counters["peak_MiB"] = peak_mib;
}
BENCHMARK(BM_show_30s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
