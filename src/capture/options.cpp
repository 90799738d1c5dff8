#include "capture/options.h"

#include <charconv>
#include <cstring>

#include "capture/clock.h"

const char* const capture_help =
    R"(Usage: capture [OPTION]...
Render the whole show offline, frame by frame on a virtual clock, into a video file.
Reads music.dat from the current directory, or else the installed one; the pictures
travel inside the program.

  -o, --output PATH   the video file to write (default show.mp4); its extension picks
                      the format: .mp4 (H.264 + AAC), .mkv (H.264 + FLAC), .webm (VP9 + Vorbis);
                      with --frames-only the folder to write (default frames)
      --fps N         frames per second (default 70; 60 is the other usual rate);
                      N must divide 44100
      --frames-only   write PNG frames (frame-000000.png, ...) and audio.wav into the
                      folder instead of a video
  -h, --help          show this help and exit

For tests and measurements:
      --raw FILE      write the frames as raw RGB24 (640x480) to FILE ('-' for standard
                      output) instead of a video; no audio
      --hashes FILE   also write one line per frame: its index and a 64-bit hash of its
                      RGB bytes in hexadecimal
      --only LIST     with --frames-only: write just the frames LIST names (comma-separated
                      indices from 0) and audio.wav

A progress bar goes to standard error when it is a terminal. ffmpeg must be installed.

Exit status:
  0    the capture is complete
  1    the capture failed (ffmpeg missing or failing, output not writable, show data
       missing, or the show never reached its end); a partial video file is removed
  2-5  music.dat could not be read or decoded
  64   bad command line
  130  interrupted; a partial video file is removed
)";

namespace {

bool parse_count(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, failed] = std::from_chars(text.data(), end, value);
    return failed == std::errc() && stop == end && value >= 0;
}

bool parse_fps(const std::string& text, int& fps, std::string& error) {
    int64_t value = 0;
    if (!parse_count(text, value) || value < 10 || value > 250 || audio_rate % value != 0) {
        error = "--fps wants a whole number of frames per second from 10 to 250 that divides "
                "44100 (such as 60 or 70), not '" +
                text + "'";
        return false;
    }
    fps = static_cast<int>(value);
    return true;
}

bool parse_list(const std::string& text, std::vector<int64_t>& list, std::string& error) {
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        int64_t value = 0;
        if (!parse_count(text.substr(start, comma - start), value)) {
            error = "--only wants frame indices separated by commas, not '" + text + "'";
            return false;
        }
        list.push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Options that take a value, with where it goes.
bool apply(const std::string& name, const std::string& value, capture_options& options,
           std::string& error) {
    if (name == "--fps") return parse_fps(value, options.fps, error);
    if (name == "--only") return parse_list(value, options.only, error);
    if (value.empty()) {
        error = "option '" + name + "' wants a non-empty value";
        return false;
    }
    if (name == "--output" || name == "-o") options.output = value;
    if (name == "--raw") options.raw = value;
    if (name == "--hashes") options.hashes = value;
    return true;
}

bool takes_value(const std::string& name) {
    return name == "--fps" || name == "--output" || name == "-o" || name == "--raw" ||
           name == "--hashes" || name == "--only";
}

bool check(capture_options& options, std::string& error) {
    if (options.frames_only && !options.raw.empty())
        error = "--frames-only and --raw cannot be combined";
    else if (!options.only.empty() && !options.frames_only)
        error = "--only works with --frames-only";
    else if (!options.raw.empty() && !options.output.empty())
        error = "--raw and --output cannot be combined";
    if (!error.empty()) return false;
    if (!options.raw.empty()) return true;
    if (options.output.empty()) options.output = options.frames_only ? "frames" : "show.mp4";
    if (!options.frames_only && video_format(options.output).empty()) {
        error =
            "cannot tell the video format of '" + options.output + "': name it .mp4, .mkv or .webm";
        return false;
    }
    return true;
}

} // namespace

std::string video_format(const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return "";
    const std::string extension = file.substr(dot + 1);
    for (const char* known : {"mp4", "mkv", "webm"})
        if (extension == known) return extension;
    return "";
}

bool parse_options(int argc, char** argv, capture_options& options, std::string& error) {
    options = capture_options{};
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool has_value = false;
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
            has_value = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            return true;
        }
        if (name == "--frames-only") {
            if (has_value) {
                error = "option '--frames-only' takes no value";
                return false;
            }
            options.frames_only = true;
            continue;
        }
        if (!takes_value(name)) {
            error = name.rfind("-", 0) == 0 ? "unknown option '" + name + "'"
                                            : "unexpected argument '" + name + "'";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option '" + name + "' wants a value";
                return false;
            }
            value = argv[++i];
        }
        if (!apply(name, value, options, error)) return false;
    }
    return check(options, error);
}
