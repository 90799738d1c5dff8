/*
 * Turns the command line into a capture_options, or into one error message for the caller to
 * print. parse_options walks the arguments once, splits off each value and passes it to apply,
 * which picks the parser for that option. The parsers refuse a bad value on the spot, while check
 * looks at combinations only after the last argument, so the order of options does not matter to
 * it. check also fills in the default output name.
 */
#include "capture/options.h"

#include <charconv>
#include <cstring>

#include "capture/clock.h"
#include "capture/frame.h"

// Stands only when the program was started with no name or an empty one; otherwise main replaces
// it before parsing.
const char* capture_name = "capture";

// The limits and defaults in this text are typed by hand, so a change to max_fps, max_scale,
// default_limit_ms or a default in capture_options needs a change here too.
const char* const capture_help =
    R"(Render the show offline, frame by frame on a virtual clock, into a video file.
Reads music.dat from the current directory, or else the installed one; the pictures
travel inside the program.

  -o, --output PATH   the video file to write (default show.mp4); its extension picks
                      the format: .mp4 (H.264 + AAC), .webm (VP9 + Vorbis), or .mkv for a
                      lossless archive copy (FFV1 in RGB + FLAC); with --frames-only the
                      folder to write (default frames)
      --scale N       enlarge every pixel to N x N (1 to 8, default 1), or name the height:
                      960p, 1440p (N = 3: 1920x1440, sharp on video sites), 1920p
      --fps N         frames per second, 1 to 240 (default 70, the show's own rate)
      --from WHERE    start the video here: a song position and row such as 12/32 (the
                      first time the song gets there), or a time on the show's clock in
                      seconds (83.5) or minutes and seconds (1:23.5)
      --to WHERE      end the video here (the frame at WHERE is not in it)
      --duration S    the video's length in seconds, instead of --to
      --frames-only   write PNG frames (frame-000000.png, ...) and audio.wav into the
                      folder instead of a video
  -h, --help          show this help and exit
      --version       show the version and exit

The show always runs from its start, so a part looks exactly as it does in the whole show.
Without --to or --duration the video ends with the show's end cue, or after 10 minutes of
show time if the show never gets there (a line says so).

Test hooks, for the tests and benchmarks only (not options for users):
      --raw FILE      write the frames as raw RGB24 (640N x 480N) to FILE ('-' for
                      standard output) instead of a video; no audio
      --raw-as EXT    with --raw: the frames as the video named .EXT gets them (mp4 and
                      webm: YUV 4:2:0; mkv: BGR0)
      --hashes FILE   also write one line per frame: its index and a 64-bit hash of its
                      640x480 RGB bytes in hexadecimal
      --only LIST     with --frames-only: write just the frames LIST names (comma-separated
                      indices from 0) and audio.wav

A progress bar goes to standard error when it is a terminal. ffmpeg must be installed.

Exit status:
  0    the capture is complete
  1    the capture failed (ffmpeg missing or failing, output not writable, show data
       missing); nothing partial is left behind, and an existing file is left as it was
  2-5  music.dat could not be read or decoded
  64   bad command line
  128+N  ended by signal N (130 for Ctrl-C; also TERM, HUP, QUIT); nothing partial is left
)";

namespace {

// Accepts the text only if the number uses all of it: "12x", "", " 12" and "+12" fail, and so does
// a number too large for 64 bits. from_chars does read a minus sign, hence the test for negative
// values.
bool parse_count(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, failed] = std::from_chars(text.data(), end, value);
    return failed == std::errc() && stop == end && value >= 0;
}

bool parse_fps(const std::string& text, int& fps, std::string& error) {
    int64_t value = 0;
    if (!parse_count(text, value) || value < 1 || value > max_fps) {
        error = "--fps wants a whole number of frames per second from 1 to 240 (such as 24, 30, "
                "60 or 70), not '" +
                text + "'";
        return false;
    }
    fps = static_cast<int>(value);
    return true;
}

// N, or a height that is a whole multiple of the show's 480 lines: 960p, 1440p, ...
bool parse_scale(const std::string& text, int& scale, std::string& error) {
    // For "1440p" the p is cut off, 1440 divides evenly by 480, and the value becomes 3. "1000p"
    // fails on the remainder, and "0p" gives 0, which the range test below refuses.
    int64_t value = 0;
    const bool height = !text.empty() && text.back() == 'p';
    const bool good = parse_count(height ? text.substr(0, text.size() - 1) : text, value) &&
                      (!height || value % picture_height == 0);
    if (height) value /= picture_height;
    if (!good || value < 1 || value > max_scale) {
        error = "--scale wants a whole number from 1 to 8 or a height of 480p to 3840p in steps "
                "of 480 (such as 3 or 1440p), not '" +
                text + "'";
        return false;
    }
    scale = static_cast<int>(value);
    return true;
}

// Seconds with up to three decimals: "83", "83.5", "1:23.5".
bool parse_seconds(const std::string& text, int64_t& milliseconds) {
    const size_t colon = text.find(':');
    int64_t minutes = 0;
    std::string rest = text;
    if (colon != std::string::npos) {
        if (!parse_count(text.substr(0, colon), minutes)) return false;
        rest = text.substr(colon + 1);
        // After a colon the seconds need at least two digits before any decimal point: "1:05" and
        // "1:23.5" pass, "1:5" and "1:5.5" do not.
        if (rest.size() < 2 || rest.find('.') == 1 || rest.find('.') == 0) return false;
    }
    const size_t dot = rest.find('.');
    int64_t whole = 0, fraction = 0;
    // Without a dot, substr takes the whole text. An empty whole part is refused, so half a second
    // is "0.5" and not ".5".
    if (!parse_count(rest.substr(0, dot), whole)) return false;
    // Only the form with minutes limits the seconds to 59; a plain "83" is fine.
    if (colon != std::string::npos && whole >= 60) return false;
    if (dot != std::string::npos) {
        std::string digits = rest.substr(dot + 1);
        if (digits.empty() || digits.size() > 3 || !parse_count(digits, fraction)) return false;
        // Scales the fraction to thousandths: the "5" of "83.5" goes from 5 to 50 to 500, which
        // makes 83500 in all, while "05" ends as 50.
        while (digits.size() < 3) {
            digits += '0';
            fraction *= 10;
        }
    }
    milliseconds = (minutes * 60 + whole) * 1000 + fraction;
    return minutes < 1000000;
}

bool parse_point(const std::string& name, const std::string& text, show_point& point,
                 std::string& error) {
    // A slash alone decides the form: with one the text must be position/row, without one it must
    // be a time. Both numbers stay below 256, the range offline_row_start can look up.
    const size_t slash = text.find('/');
    int64_t position = 0, row = 0;
    if (slash != std::string::npos) {
        point.is_row = parse_count(text.substr(0, slash), position) &&
                       parse_count(text.substr(slash + 1), row) && position < 256 && row < 256;
        point.position = static_cast<int>(position);
        point.row = static_cast<int>(row);
        point.set = point.is_row;
    } else {
        point.set = parse_seconds(text, point.milliseconds);
    }
    if (!point.set)
        error = name +
                " wants a song position and row (such as 12/32) or a time in seconds "
                "(such as 83.5 or 1:23.5), not '" +
                text + "'";
    return point.set;
}

// Adds to the list without clearing it, so a repeated --only gathers the frames of all its lists.
// Every piece must be a number, so "1,,2" and a trailing comma are refused.
bool parse_list(const std::string& text, std::vector<int64_t>& list, std::string& error) {
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        int64_t value = 0;
        // At the last piece `comma` is npos, and the length is then large enough for substr to run
        // to the end of the text.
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
    // These options return at once, so an empty value reaches their own parser and gets its more
    // exact message.
    if (name == "--fps") return parse_fps(value, options.fps, error);
    if (name == "--scale") return parse_scale(value, options.scale, error);
    if (name == "--only") return parse_list(value, options.only, error);
    if (name == "--from") return parse_point(name, value, options.from, error);
    if (name == "--to") return parse_point(name, value, options.to, error);
    if (name == "--duration") {
        // Zero is refused; the field's default of -1 means no duration was given, which is what
        // check tests for.
        if (parse_seconds(value, options.duration_ms) && options.duration_ms > 0) return true;
        error = "--duration wants a length in seconds above 0 (such as 20 or 1:30), not '" + value +
                "'";
        return false;
    }
    // For the text options an empty string means "not given" to check and to the output code, so
    // an empty value must not be stored.
    if (value.empty()) {
        error = "option '" + name + "' wants a non-empty value";
        return false;
    }
    if (name == "--output" || name == "-o") options.output = value;
    if (name == "--raw") options.raw = value;
    if (name == "--raw-as") {
        options.raw_as = value;
        // video_format looks for an extension after a dot, so one is put in front of the bare
        // "mp4".
        if (video_format("." + value).empty()) {
            error = "--raw-as wants mp4, mkv or webm, not '" + value + "'";
            return false;
        }
    }
    if (name == "--hashes") options.hashes = value;
    return true;
}

// Keep this list in step with apply: a name known only here would be accepted and its value
// dropped without a message, and one known only there would be reported as unknown.
bool takes_value(const std::string& name) {
    for (const char* known : {"--fps", "--scale", "--output", "-o", "--raw", "--hashes", "--only",
                              "--from", "--to", "--duration", "--raw-as"})
        if (name == known) return true;
    return false;
}

// Reports the first conflict found. The points --from and --to are compared only when both are
// times, since the time of a song row is not known until the song has been rendered that far.
bool check(capture_options& options, std::string& error) {
    if (options.frames_only && !options.raw.empty())
        error = "--frames-only and --raw cannot be combined";
    else if (!options.only.empty() && !options.frames_only)
        error = "--only works with --frames-only";
    else if (!options.raw.empty() && !options.output.empty())
        error = "--raw and --output cannot be combined";
    else if (!options.raw_as.empty() && options.raw.empty())
        error = "--raw-as works with --raw";
    else if (options.to.set && options.duration_ms >= 0)
        error = "--to and --duration cannot be combined";
    else if (options.to.set && options.from.set && !options.to.is_row && !options.from.is_row &&
             options.to.milliseconds <= options.from.milliseconds)
        error = "--to must come after --from";
    if (!error.empty()) return false;
    // Raw frames need no video name, so the output stays empty and its format is not checked.
    if (!options.raw.empty()) return true;
    // The default is set only now, after the tests above, because a filled-in output would look
    // like one the user gave together with --raw.
    if (options.output.empty()) options.output = options.frames_only ? "frames" : "show.mp4";
    if (!options.frames_only && video_format(options.output).empty()) {
        error =
            "cannot tell the video format of '" + options.output + "': name it .mp4, .mkv or .webm";
        return false;
    }
    return true;
}

} // namespace

// Looks only at the last dot, and only if no slash follows it: "a.b/show" has no extension. The
// comparison is exact, so "show.MP4" gives "" as well.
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
        // Splits at the first equals sign, so "--output=a=b.mp4" names the file "a=b.mp4". Short
        // options are not split: "-o=x" ends up as an unknown option.
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
            has_value = true;
        }
        // Ends the parsing here, without looking at later arguments or calling check; a bad
        // argument before this one has already failed.
        if (name == "--help" || name == "-h" || name == "--version") {
            (name == "--version" ? options.version : options.help) = true;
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
        // The next argument is taken as the value whatever it looks like, which lets "--raw -"
        // work. After "--fps=" has_value is true although the value is empty, so the following
        // argument is left alone.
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
