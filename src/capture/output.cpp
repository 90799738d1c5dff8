#include "capture/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/encoders.h"
#include "capture/ffmpeg.h"
#include "capture/frame.h"
#include "capture/loop.h"
#include "capture/output_files.h"
#include "capture/pipe_writer.h"
#include "capture/wav.h"

namespace {

capture_options options;
std::FILE* wav = nullptr;
std::FILE* hashes = nullptr;

// Frames go to ffmpeg's standard input (or the raw file), the audio to its descriptor 3,
// each through a writer of its own: ffmpeg takes the two streams in whatever order it
// likes, and a wait for one never holds back the other.
pipe_writer* frames = nullptr;
pipe_writer* audio = nullptr;
constexpr size_t frames_waiting = 32 * frame_bytes; // about 1 s at 1x; less when enlarged
constexpr size_t audio_waiting = size_t(1) << 30;   // in practice never reached

const frame_format* format = format_of(pixels::rgb);

int64_t frame_size() {
    switch (format->kind) {
    case pixels::yuv420:
        return yuv420_bytes(options.scale);
    case pixels::bgr0:
        return bgr0_bytes(options.scale);
    case pixels::rgb:
        break;
    }
    return rgb_bytes(options.scale);
}

// A command line's words, split at single spaces.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    if (text.empty()) return list;
    for (size_t start = 0, space; start <= text.size(); start = space + 1) {
        space = std::min(text.find(' ', start), text.size());
        list.push_back(text.substr(start, space - start));
    }
    return list;
}

// The input half of every ffmpeg command: raw frames on standard input.
std::vector<std::string> ffmpeg_input() {
    const std::string size = std::to_string(picture_width * options.scale) + "x" +
                             std::to_string(picture_height * options.scale);
    return words(std::string("ffmpeg -hide_banner -nostdin -loglevel error -y -f rawvideo "
                             "-pix_fmt ") +
                 format->name + " -s " + size + " -framerate " + std::to_string(options.fps) +
                 " -thread_queue_size 64 -i pipe:0");
}

bool open_video() {
    const container* c = container_of(video_format(options.output).c_str());
    format = format_of(c->kind);
    int fd = -1;
    if (!claim(video_file, options.output, false, fd)) return false;
    close(fd); // ffmpeg opens the file by its name
    std::vector<std::string> args = ffmpeg_input();
    // Raw PCM needs no analysis; left to its default, ffmpeg would first read seconds of
    // audio, more than the frames queued meanwhile allow.
    for (const std::vector<std::string>& more :
         {words("-f s16le -ar 44100 -ac 2 -probesize 32 -analyzeduration 0 -thread_queue_size 64 "
                "-i pipe:3 -map 0:v -map 1:a"),
          words(c->encoders), words(format->tags), words(std::string("-f ") + c->muxer)})
        args.insert(args.end(), more.begin(), more.end());
    args.push_back(video_file.partial);
    int video_fd, audio_fd;
    if (!spawn_ffmpeg(args, video_fd, &audio_fd)) return false;
    frames = writer_start(video_fd, frames_waiting, &ffmpeg_complained);
    audio = writer_start(audio_fd, audio_waiting, &ffmpeg_complained);
    return true;
}

bool open_frames() {
    if (!claim_folder(options.output)) return false;
    wav_file = options.output + "/audio.wav";
    wav = wav_open(wav_file.c_str());
    if (!wav) return say_cannot_write(wav_file);
    if (!options.only.empty()) return true; // one ffmpeg per chosen frame
    std::vector<std::string> args = ffmpeg_input();
    args.insert(args.end(), {"-start_number", "0", options.output + "/frame-%06d.png"});
    int video_fd;
    if (!spawn_ffmpeg(args, video_fd)) return false;
    frames = writer_start(video_fd, frames_waiting, &ffmpeg_complained);
    return true;
}

bool open_raw() {
    int fd = -1;
    if (options.raw == "-") {
        fd = dup(1);
        if (fd < 0) return say_cannot_write("standard output");
    } else if (!claim(video_file, options.raw, true, fd)) {
        return false;
    }
    if (!options.raw_as.empty()) format = format_of(container_of(options.raw_as.c_str())->kind);
    frames = writer_start(fd, frames_waiting);
    return true;
}

// One PNG for a chosen frame, through an ffmpeg of its own.
bool write_chosen_frame(int64_t index, const shared_bytes& rgb) {
    std::vector<std::string> args = ffmpeg_input();
    args.insert(args.end(), {"-frames:v", "1", "-update", "1", frame_file(index)});
    int fd = -1;
    if (!spawn_ffmpeg(args, fd)) return false;
    chosen_written.push_back(index);
    pipe_writer* writer = writer_start(fd, frame_bytes);
    const bool written = writer_push(writer, rgb);
    return writer_finish(writer, !written) && wait_ffmpeg() && written;
}

bool is_chosen(int64_t index) {
    for (int64_t wanted : options.only)
        if (wanted == index) return true;
    return false;
}

bool finish(pipe_writer*& writer, bool drop) {
    const bool good = !writer || writer_finish(writer, drop);
    writer = nullptr;
    return good;
}

bool fail_writing() {
    if (!capture_interrupted)
        std::fprintf(stderr, "%s: %s stopped taking the capture\n", capture_name,
                     ffmpeg_running() ? "ffmpeg" : options.raw.c_str());
    return false;
}

// The picture and palette last converted.
shown_picture last;

// The frame in the writer's format, converted into a new buffer: the one before may still
// be queued.
shared_bytes convert(BITMAP* picture, const RGB* palette) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(frame_size());
    switch (format->kind) {
    case pixels::yuv420:
        frame_to_yuv420(picture, palette, bytes->data(), options.scale);
        break;
    case pixels::bgr0:
        frame_to_bgr0(picture, palette, bytes->data(), options.scale);
        break;
    case pixels::rgb:
        frame_to_rgb(picture, palette, bytes->data(), options.scale);
        break;
    }
    return bytes;
}

} // namespace

bool capture_output_open(const capture_options& chosen_options) {
    options = chosen_options;
    format = format_of(pixels::rgb);
    last.valid = false;
    if (!options.hashes.empty()) {
        int fd = -1;
        if (!claim(hashes_file, options.hashes, true, fd)) return false;
        hashes = fdopen(fd, "w");
        if (!hashes) {
            close(fd);
            capture_output_abort();
            return say_cannot_write(options.hashes);
        }
    }
    const bool opened = options.frames_only   ? open_frames()
                        : options.raw.empty() ? open_video()
                                              : open_raw();
    if (!opened) capture_output_abort();
    return opened;
}

bool capture_output_frame(int64_t index, BITMAP* picture, const RGB* palette, const int16_t* pcm,
                          int pairs) {
    // Most frames show what the one before showed: their conversion and hash are kept, and
    // the same buffer goes to the writer again.
    static shared_bytes converted;
    static std::vector<uint8_t> rgb(frame_bytes);
    static uint64_t hash = 0;
    if (picture_changed(last, picture, palette)) {
        converted = convert(picture, palette);
        if (hashes) {
            const bool plain = format->kind == pixels::rgb && options.scale == 1;
            if (!plain) frame_to_rgb(picture, palette, rgb.data());
            hash = frame_hash(plain ? converted->data() : rgb.data(), frame_bytes);
        }
    }
    if (hashes)
        std::fprintf(hashes, "%lld %016llx\n", static_cast<long long>(index),
                     static_cast<unsigned long long>(hash));
    if (wav && !wav_write(wav, pcm, pairs)) return say_cannot_write(wav_file);
    if (options.frames_only && !options.only.empty())
        return !is_chosen(index) || write_chosen_frame(index, converted);
    if (audio) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm);
        if (!writer_push(audio, std::make_shared<std::vector<uint8_t>>(bytes, bytes + 4 * pairs)))
            return fail_writing();
    }
    if (options.frames_only) frames_started = index + 1;
    if (!writer_push(frames, converted)) return fail_writing();
    return true;
}

bool capture_output_close() {
    bool good = finish(frames, false);
    good = finish(audio, false) && good;
    if (!good)
        std::fprintf(stderr, "%s: the capture could not be written completely\n", capture_name);
    good = wait_ffmpeg() && good;
    if (wav && !wav_close(wav)) {
        std::fprintf(stderr, "%s: cannot finish %s\n", capture_name, wav_file.c_str());
        good = false;
    }
    wav = nullptr;
    if (hashes && std::fclose(hashes) != 0) {
        std::fprintf(stderr, "%s: cannot finish %s\n", capture_name, options.hashes.c_str());
        good = false;
    }
    hashes = nullptr;
    good = good && publish(video_file) && publish(hashes_file);
    if (!good) remove_partial();
    forget_made_files();
    return good;
}

void capture_output_abort() {
    // ffmpeg goes first, so that a writer stuck in a write to it gets free.
    kill_ffmpeg();
    finish(frames, true);
    finish(audio, true);
    reap_ffmpeg();
    if (wav) std::fclose(wav);
    wav = nullptr;
    if (hashes) std::fclose(hashes);
    hashes = nullptr;
    remove_partial();
}
