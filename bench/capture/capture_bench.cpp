// Capture speed: the show captured by the program, to video files and to raw frames, each
// video against ffmpeg alone encoding the same frames with the same settings (its "peer").
// Figures: speed as a multiple of real time, the capture's time as a multiple of its peer's
// (the capture's own share: 1.00 would be free; the faster of two rounds of each), and the CPU
// time per frame of the capture and its ffmpeg together, and of the peer; and the video's size.
//
// The peer gets the frames exactly as the capture hands them to ffmpeg (capture --raw-as),
// recorded beforehand and kept in memory as runs of equal frames, and the audio from a WAV
// file of the same samples; a thread of this program writes them into ffmpeg's pipe.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/encoders.h"
#include "capture/frame.h"
#include "test_support.h"

extern char** environ;

namespace {

const std::string build_dir = DEMO_BUILD_DIR;
const std::string capture_program = CAPTURE_PROGRAM;
constexpr int fps = 70;

double child_cpu_seconds() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct run_figures {
    double wall = 0, cpu = 0;
    long frames = 0;
};

// A fresh folder holding music.dat, removed again with the object.
struct folder {
    scratch_folder scratch{"capture_bench"};
    std::string path = scratch.path.string();
    folder() { sh("ln -s '" + build_dir + "/music.dat' music.dat"); }
    int sh(const std::string& command) const {
        return std::system(("cd '" + path + "' && " + command).c_str());
    }
};

long lines_of(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    long count = 0;
    while (std::getline(in, line))
        ++count;
    return count;
}

// One capture; `arguments` name the output. The frame count comes from a hashes file.
run_figures run_capture(const folder& where, const std::string& arguments) {
    const double cpu_before = child_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = where.sh("'" + capture_program + "' " + arguments + " --hashes frames.txt");
    run_figures figures{seconds_since(start), child_cpu_seconds() - cpu_before,
                        lines_of(where.path + "/frames.txt")};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return figures;
}

// The frames a video of `extension` gets, as runs of equal frames.
struct recorded {
    std::vector<std::shared_ptr<std::vector<char>>> runs;
    std::vector<long> lengths;
    long frames = 0;
};

recorded record_frames(const folder& where, const std::string& extension, int scale,
                       const std::string& part) {
    const pixels kind = container_of(extension.c_str())->kind;
    const int64_t size = kind == pixels::bgr0 ? bgr0_bytes(scale) : yuv420_bytes(scale);
    FILE* raw = popen(("cd '" + where.path + "' && '" + capture_program + "' --raw - --raw-as " +
                       extension + " --scale " + std::to_string(scale) + " " + part)
                          .c_str(),
                      "r");
    recorded r;
    auto frame = std::make_shared<std::vector<char>>(size);
    while (std::fread(frame->data(), 1, size, raw) == static_cast<size_t>(size)) {
        if (!r.runs.empty() && *r.runs.back() == *frame) {
            ++r.lengths.back();
        } else {
            r.runs.push_back(frame);
            r.lengths.push_back(1);
            frame = std::make_shared<std::vector<char>>(size);
        }
        ++r.frames;
    }
    pclose(raw);
    return r;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start < text.size()) {
        size_t space = text.find(' ', start);
        if (space == std::string::npos) space = text.size();
        if (space > start) list.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    return list;
}

// ffmpeg alone: the capture's own command for `extension`, with the audio from audio.wav.
run_figures run_peer(const folder& where, const recorded& frames, const std::string& extension,
                     int scale) {
    const container* c = container_of(extension.c_str());
    const frame_format* f = format_of(c->kind);
    const std::string size =
        std::to_string(picture_width * scale) + "x" + std::to_string(picture_height * scale);
    std::vector<std::string> args =
        words(std::string("ffmpeg -hide_banner -nostdin -loglevel error -y -f rawvideo -pix_fmt ") +
              f->name + " -s " + size + " -framerate " + std::to_string(fps) +
              " -thread_queue_size 64 -i pipe:0 -i audio.wav -map 0:v -map 1:a " + c->encoders +
              " " + f->tags + " -f " + c->muxer + " " + where.path + "/peer." + extension);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addchdir_np(&actions, where.path.c_str());
    const double cpu_before = child_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[0]);
    for (size_t i = 0; i < frames.runs.size(); ++i)
        for (long n = 0; n < frames.lengths[i]; ++n) {
            const char* at = frames.runs[i]->data();
            size_t left = frames.runs[i]->size();
            while (left > 0) {
                const ssize_t done = write(pipe_fds[1], at, left);
                if (done <= 0) std::abort();
                at += done;
                left -= static_cast<size_t>(done);
            }
        }
    close(pipe_fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return {seconds_since(start), child_cpu_seconds() - cpu_before, frames.frames};
}

void report(benchmark::State& state, const run_figures& f) {
    state.SetIterationTime(f.wall);
    state.counters["frames"] = static_cast<double>(f.frames);
    state.counters["x_real_time"] = static_cast<double>(f.frames) / fps / f.wall;
    state.counters["cpu_ms_per_frame"] = 1000 * f.cpu / f.frames;
}

void BM_CaptureToRawFrames(benchmark::State& state) {
    for (auto _ : state) {
        folder where;
        report(state, run_capture(where, "--raw /dev/null"));
    }
}

// A video at `scale` of the whole show (or of `part`), and its encoder alone on the same
// frames, one after the other in the same folder.
void BM_CaptureToVideo(benchmark::State& state, const char* extension, int scale,
                       const char* part) {
    for (auto _ : state) {
        folder where;
        const std::string options = " --scale " + std::to_string(scale) + " " + part;
        const recorded frames = record_frames(where, extension, scale, part);
        where.sh("'" + capture_program + "' --frames-only -o sound --only 0" + options +
                 " && mv sound/audio.wav . && rm -r sound");
        // Two rounds, each the peer then the capture; the faster of each counts, so that a
        // burst of load elsewhere on the machine weighs on neither.
        run_figures peer, capture;
        for (int round = 0; round < 2; ++round) {
            const run_figures p = run_peer(where, frames, extension, scale);
            const run_figures c = run_capture(where, "-o show." + std::string(extension) + options);
            if (round == 0 || p.wall < peer.wall) peer = p;
            if (round == 0 || c.wall < capture.wall) capture = c;
        }
        report(state, capture);
        state.counters["peer_x_real_time"] = static_cast<double>(peer.frames) / fps / peer.wall;
        state.counters["x_peer_time"] = capture.wall / peer.wall;
        state.counters["peer_cpu_ms_per_frame"] = 1000 * peer.cpu / peer.frames;
        state.counters["distinct_runs"] = static_cast<double>(frames.runs.size());
        state.counters["video_mb"] =
            static_cast<double>(std::filesystem::file_size(where.path + "/show." + extension)) /
            1e6;
    }
}

BENCHMARK(BM_CaptureToRawFrames)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureToVideo, mp4_1x, "mp4", 1, "")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// 1920x1440 frames take 4 MB each: the peer's runs of the first 40 s fit in memory.
BENCHMARK_CAPTURE(BM_CaptureToVideo, mp4_3x_first_40s, "mp4", 3, "--duration 40")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureToVideo, mkv_lossless, "mkv", 1, "")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureToVideo, webm, "webm", 1, "")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
