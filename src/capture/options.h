#pragma once
// The capture's command line.

#include <cstdint>
#include <string>
#include <vector>

struct capture_options {
    int fps = 70;
    std::string output;        // the video file, or the folder with frames_only
    bool frames_only = false;  // PNG frames and a WAV file instead of a video
    std::string raw;           // raw RGB frames to this file instead of a video ("-": stdout)
    std::string hashes;        // one line per frame: index and fingerprint
    std::vector<int64_t> only; // with frames_only: just these frames
    bool help = false;
};

// The exit codes, as --help lists them.
inline constexpr int exit_done = 0;
inline constexpr int exit_failed = 1; // ffmpeg missing or failing, output or data trouble
inline constexpr int exit_usage = 64; // a bad command line
inline constexpr int exit_interrupt = 130;

// Fills `options` from the arguments; false with `error` set on a bad command line.
bool parse_options(int argc, char** argv, capture_options& options, std::string& error);

// The container named by the output's extension: "mp4", "mkv", "webm", or "" for none.
std::string video_format(const std::string& file);

extern const char* const capture_help;
