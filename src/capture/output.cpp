#include "capture/output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/frame.h"
#include "capture/loop.h"
#include "capture/pipe_writer.h"
#include "capture/wav.h"

extern char** environ;

namespace {

capture_options options;
pid_t ffmpeg = -1;
std::string video_file; // the video being written, removed when the capture fails
std::FILE* wav = nullptr;
std::FILE* hashes = nullptr;

// Frames go to ffmpeg's standard input (or the raw file), the audio to its descriptor 3,
// each through a writer of its own: ffmpeg takes the two streams in whatever order it
// likes, and a wait for one never holds back the other.
pipe_writer* frames = nullptr;
pipe_writer* audio = nullptr;
constexpr size_t frames_waiting = 32 * frame_bytes; // 32 RGB frames, 64 YUV ones: about 1 s
constexpr size_t audio_waiting = size_t(1) << 30;   // in practice never reached

// A command line's words, split at single spaces.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    for (size_t start = 0, space; start <= text.size(); start = space + 1) {
        space = std::min(text.find(' ', start), text.size());
        list.push_back(text.substr(start, space - start));
    }
    return list;
}

// The input half of every ffmpeg command: raw frames on standard input.
std::vector<std::string> ffmpeg_input(const std::string& pixel_format = "rgb24") {
    return words("ffmpeg -hide_banner -nostdin -loglevel error -y -f rawvideo -pix_fmt " +
                 pixel_format + " -s 640x480 -framerate " + std::to_string(options.fps) +
                 " -thread_queue_size 64 -i pipe:0");
}

// The encoders for each container: high-quality H.264 or VP9, the audio at 44100 Hz. The
// fast AAC coder keeps the audio from holding up the frames, and still sounds as the module
// does at 256 kbit/s; Opus, the usual companion of VP9, has no 44100 Hz mode, so WebM
// carries Vorbis.
struct container {
    const char* extension;
    const char* encoders;
};
const container containers[] = {
    {"mp4", "-c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p "
            "-c:a aac -aac_coder fast -b:a 256k -ar 44100 -movflags +faststart"},
    {"mkv", "-c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a flac -ar 44100"},
    {"webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -tile-columns 2 -threads 8 "
             "-crf 20 -b:v 0 "
             "-pix_fmt yuv420p -c:a libvorbis -q:a 6 -ar 44100"},
};

std::vector<std::string> video_encoders(const std::string& format) {
    for (const container& c : containers)
        if (format == c.extension) return words(c.encoders);
    return {};
}

// Starts ffmpeg with `args`; `video` gets the write end of its standard input and, when
// `audio_end` is given, that of its descriptor 3.
bool spawn_ffmpeg(const std::vector<std::string>& args, int& video, int* audio_end = nullptr) {
    int video_pipe[2], audio_pipe[2] = {-1, -1};
    if (pipe2(video_pipe, O_CLOEXEC) != 0) return false;
    if (audio_end && pipe2(audio_pipe, O_CLOEXEC) != 0) {
        close(video_pipe[0]);
        close(video_pipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, video_pipe[0], 0);
    if (audio_end) posix_spawn_file_actions_adddup2(&actions, audio_pipe[0], 3);
    // A group of its own keeps the terminal's Ctrl-C away from ffmpeg: this program ends it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawnp(&ffmpeg, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(video_pipe[0]);
    if (audio_end) close(audio_pipe[0]);
    if (failed) {
        ffmpeg = -1;
        close(video_pipe[1]);
        if (audio_end) close(audio_pipe[1]);
        if (failed == ENOENT)
            std::fprintf(stderr, "capture: ffmpeg is not installed (no 'ffmpeg' on PATH); "
                                 "install the ffmpeg package\n");
        else
            std::fprintf(stderr, "capture: cannot start ffmpeg: %s\n", std::strerror(failed));
        return false;
    }
    video = video_pipe[1];
    if (audio_end) *audio_end = audio_pipe[1];
    return true;
}

// Waits for ffmpeg to end; true when it ended well.
bool wait_ffmpeg() {
    if (ffmpeg < 0) return true;
    int status = 0;
    while (waitpid(ffmpeg, &status, 0) < 0 && errno == EINTR) {
    }
    ffmpeg = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status))
        std::fprintf(stderr, "capture: ffmpeg failed (exit status %d)\n", WEXITSTATUS(status));
    else
        std::fprintf(stderr, "capture: ffmpeg ended by signal %d\n", WTERMSIG(status));
    return false;
}

bool open_video() {
    std::vector<std::string> args = ffmpeg_input("yuv420p");
    // Raw PCM needs no analysis; left to its default, ffmpeg would first read seconds of
    // audio, more than the frames queued meanwhile allow.
    for (const std::vector<std::string>& more :
         {words("-f s16le -ar 44100 -ac 2 -probesize 32 -analyzeduration 0 -thread_queue_size 64 "
                "-i pipe:3 -map 0:v -map 1:a"),
          video_encoders(video_format(options.output))})
        args.insert(args.end(), more.begin(), more.end());
    args.push_back(options.output);
    int video_fd, audio_fd;
    if (!spawn_ffmpeg(args, video_fd, &audio_fd)) return false;
    video_file = options.output;
    frames = writer_start(video_fd, frames_waiting);
    audio = writer_start(audio_fd, audio_waiting);
    return true;
}

std::string frame_file(int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(index));
    return options.output + name;
}

bool open_frames() {
    if (mkdir(options.output.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "capture: cannot make the folder %s: %s\n", options.output.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::string wav_file = options.output + "/audio.wav";
    wav = wav_open(wav_file.c_str());
    if (!wav) {
        std::fprintf(stderr, "capture: cannot write %s: %s\n", wav_file.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!options.only.empty()) return true; // one ffmpeg per chosen frame
    std::vector<std::string> args = ffmpeg_input();
    args.insert(args.end(), {"-start_number", "0", options.output + "/frame-%06d.png"});
    int video_fd;
    if (!spawn_ffmpeg(args, video_fd)) return false;
    frames = writer_start(video_fd, frames_waiting);
    return true;
}

bool open_raw() {
    const int fd = options.raw == "-"
                       ? dup(1)
                       : open(options.raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "capture: cannot write %s: %s\n", options.raw.c_str(),
                     std::strerror(errno));
        return false;
    }
    frames = writer_start(fd, frames_waiting);
    return true;
}

// One PNG for a chosen frame, through an ffmpeg of its own.
bool write_chosen_frame(int64_t index, const uint8_t* rgb) {
    std::vector<std::string> args = ffmpeg_input();
    args.insert(args.end(), {"-frames:v", "1", "-update", "1", frame_file(index)});
    int fd = -1;
    if (!spawn_ffmpeg(args, fd)) return false;
    pipe_writer* writer = writer_start(fd, frame_bytes);
    const bool written = writer_push(writer, rgb, frame_bytes);
    return writer_finish(writer, !written) && wait_ffmpeg() && written;
}

bool is_chosen(int64_t index) {
    for (int64_t chosen : options.only)
        if (chosen == index) return true;
    return false;
}

bool finish(pipe_writer*& writer, bool drop) {
    const bool good = !writer || writer_finish(writer, drop);
    writer = nullptr;
    return good;
}

bool fail_writing() {
    if (!capture_interrupted)
        std::fprintf(stderr, "capture: %s stopped taking the capture\n",
                     ffmpeg >= 0 ? "ffmpeg" : options.raw.c_str());
    return false;
}

} // namespace

bool output_open(const capture_options& chosen) {
    options = chosen;
    if (!options.hashes.empty()) {
        hashes = std::fopen(options.hashes.c_str(), "w");
        if (!hashes) {
            std::fprintf(stderr, "capture: cannot write %s: %s\n", options.hashes.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    const bool opened = options.frames_only   ? open_frames()
                        : options.raw.empty() ? open_video()
                                              : open_raw();
    if (!opened) output_abort();
    return opened;
}

bool output_frame(int64_t index, BITMAP* picture, const RGB* palette, bool changed,
                  const int16_t* pcm, int pairs) {
    // ffmpeg takes the video in the encoder's own YUV; everything else wants RGB. Most
    // frames show what the one before showed: their conversion and hash are kept.
    static std::vector<uint8_t> yuv(frame_yuv_bytes), rgb(frame_bytes);
    static uint64_t hash = 0;
    if (changed) {
        if (hashes || !audio) frame_to_rgb(picture, palette, rgb.data());
        if (audio) frame_to_yuv420(picture, palette, yuv.data());
        if (hashes) hash = frame_hash(rgb.data(), frame_bytes);
    }
    if (hashes)
        std::fprintf(hashes, "%lld %016llx\n", static_cast<long long>(index),
                     static_cast<unsigned long long>(hash));
    if (wav && !wav_write(wav, pcm, pairs)) {
        std::fprintf(stderr, "capture: cannot write audio.wav: %s\n", std::strerror(errno));
        return false;
    }
    if (options.frames_only && !options.only.empty())
        return !is_chosen(index) || write_chosen_frame(index, rgb.data());
    if (audio && !writer_push(audio, pcm, static_cast<size_t>(pairs) * 4)) return fail_writing();
    if (audio ? !writer_push(frames, yuv.data(), frame_yuv_bytes)
              : !writer_push(frames, rgb.data(), frame_bytes))
        return fail_writing();
    return true;
}

bool output_close() {
    bool good = finish(frames, false);
    good = finish(audio, false) && good;
    if (!good) std::fprintf(stderr, "capture: the capture could not be written completely\n");
    good = wait_ffmpeg() && good;
    if (wav && !wav_close(wav)) {
        std::fprintf(stderr, "capture: cannot finish audio.wav\n");
        good = false;
    }
    wav = nullptr;
    if (hashes && std::fclose(hashes) != 0) {
        std::fprintf(stderr, "capture: cannot finish %s\n", options.hashes.c_str());
        good = false;
    }
    hashes = nullptr;
    if (!good && !video_file.empty()) std::remove(video_file.c_str());
    video_file.clear();
    return good;
}

void output_abort() {
    // ffmpeg goes first, so that a writer stuck in a write to it gets free.
    if (ffmpeg >= 0) kill(ffmpeg, SIGKILL);
    finish(frames, true);
    finish(audio, true);
    if (ffmpeg >= 0) {
        int status = 0;
        while (waitpid(ffmpeg, &status, 0) < 0 && errno == EINTR) {
        }
        ffmpeg = -1;
    }
    if (wav) std::fclose(wav);
    wav = nullptr;
    if (hashes) std::fclose(hashes);
    hashes = nullptr;
    if (!video_file.empty()) std::remove(video_file.c_str());
    video_file.clear();
}
