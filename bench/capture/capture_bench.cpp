// Capture speed: the whole show captured by the program, to a video file and to raw frames.
// Figures: speed as a multiple of real time (the show's own length is the peer every run
// is measured against), the video run's time as a multiple of the raw run's (the encoder's
// share), and the CPU time per frame of the capture and its ffmpeg together.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"

namespace {

const std::string build_dir = DEMO_BUILD_DIR;
const std::string capture_program = CAPTURE_PROGRAM;
constexpr double fps = 70;

double child_cpu_seconds() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct run_figures {
    double wall, cpu;
    long frames;
};

// One capture in a fresh folder holding music.dat. Only the raw run lists its frames (the
// list costs little there); the video runs take their count from it.
long frames_of_show = 0;

run_figures run_capture(const std::string& arguments, bool count) {
    const scratch_folder scratch{"capture_bench"};
    const std::string dir = scratch.path.string();
    const std::string in_dir = "cd '" + dir + "' && ";
    std::system((in_dir + "ln -s '" + build_dir + "/music.dat' music.dat").c_str());
    const double cpu_before = child_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(
        (in_dir + "'" + capture_program + "' " + arguments + (count ? " --hashes frames.txt" : ""))
            .c_str());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run_figures figures{wall, child_cpu_seconds() - cpu_before, frames_of_show};
    if (count) {
        std::ifstream hashes(dir + "/frames.txt");
        std::string line;
        for (figures.frames = 0; std::getline(hashes, line);)
            ++figures.frames;
        frames_of_show = figures.frames;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::filesystem::remove_all(scratch.path); // abort skips the destructor
        std::abort();
    }
    return figures;
}

double raw_wall = 0;

void report(benchmark::State& state, const run_figures& f) {
    state.SetIterationTime(f.wall);
    state.counters["frames"] = static_cast<double>(f.frames);
    state.counters["x_real_time"] = f.frames / fps / f.wall;
    state.counters["cpu_ms_per_frame"] = 1000 * f.cpu / f.frames;
}

void BM_CaptureToRawFrames(benchmark::State& state) {
    for (auto _ : state) {
        const run_figures f = run_capture("--raw /dev/null", true);
        raw_wall = f.wall;
        report(state, f);
    }
}

void BM_CaptureToVideo(benchmark::State& state, const char* file) {
    for (auto _ : state) {
        const run_figures f = run_capture(std::string("--output ") + file, false);
        report(state, f);
        if (raw_wall > 0) state.counters["x_raw_run_time"] = f.wall / raw_wall;
    }
}

BENCHMARK(BM_CaptureToRawFrames)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureToVideo, mp4, "show.mp4")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureToVideo, mkv, "show.mkv")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureToVideo, webm, "show.webm")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
