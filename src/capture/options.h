#pragma once
// The capture's command line.

#include <cstdint>
#include <string>
#include <vector>

// A point in the show: a song position and row (the first time the song reaches it), or a
// time in milliseconds on the show's clock.
struct show_point {
    bool set = false;
    bool is_row = false;
    int position = 0, row = 0;
    int64_t milliseconds = 0;
};

struct capture_options {
    int fps = 70;
    int scale = 1;             // each pixel becomes scale x scale pixels
    std::string output;        // the video file, or the folder with frames_only
    bool frames_only = false;  // PNG frames and a WAV file instead of a video
    std::string raw;           // raw RGB frames to this file instead of a video ("-": stdout)
    std::string raw_as;        // with raw: the frames as the video of this extension gets them
    std::string hashes;        // one line per frame: index and fingerprint
    std::vector<int64_t> only; // with frames_only: just these frames
    show_point from, to;       // the part of the show to keep (default: all of it)
    int64_t duration_ms = -1;  // the part's length instead of `to`
    bool help = false;
    bool version = false;
};

// The exit codes, as --help lists them.
inline constexpr int exit_done = 0;
inline constexpr int exit_failed = 1;   // ffmpeg missing or failing, output or data trouble
inline constexpr int exit_usage = 64;   // a bad command line
inline constexpr int exit_signal = 128; // plus the signal's number: 130 for Ctrl-C

// Without --to or --duration, a show that has not reached its end cue after this much show
// time is captured up to here.
inline constexpr int64_t default_limit_ms = 10 * 60 * 1000;
inline constexpr int max_fps = 240;
inline constexpr int max_scale = 8;

// Fills `options` from the arguments; false with `error` set on a bad command line.
bool parse_options(int argc, char** argv, capture_options& options, std::string& error);

// The container named by the output's extension: "mp4", "mkv", "webm", or "" for none.
std::string video_format(const std::string& file);

// The name the program was started by (`daybreak-capture` installed), for its messages.
extern const char* capture_name;

// --help after its usage line.
extern const char* const capture_help;
