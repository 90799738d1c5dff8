// The command line: what each accepted form sets, and a clear message for each bad one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capture/options.h"

namespace {

// Takes the words by value because argv needs writable strings that stay alive until parse_options
// returns.
bool parse(std::vector<std::string> words, capture_options& options, std::string& error) {
    // The program name fills argv[0] and has to go in before any pointer is taken: inserting later
    // would move the strings and leave the pointers stale.
    words.insert(words.begin(), "capture");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    return parse_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

// The cases fill these fields by position, so their order is fixed. Those with a default may be
// left off the end of a case, which then expects the option to be unset.
struct good_case {
    std::vector<std::string> words;
    int fps;
    std::string output, raw;
    bool frames_only;
    std::vector<int64_t> only;
    int scale = 1;
    // Filled as set, is_row, position, row, milliseconds: "12/32" gives position 12 and row 32,
    // while a time leaves both at 0 and fills milliseconds.
    show_point from = {}, to = {};
    // -1 means that no duration was given.
    int64_t duration_ms = -1;
};

TEST(Options, AcceptedForms) {
    // The default output depends on the mode: show.mp4 for video, frames with --frames-only, and
    // empty with --raw. Times become milliseconds, so "1:23.5" is 60 + 23.5 seconds, or 83500. A
    // scale given as a height is divided by 480, so 1440p is 3 and 960p is 2. The --only list
    // keeps the order typed.
    const good_case cases[] = {
        {{}, 70, "show.mp4", "", false, {}},
        {{"--fps", "60", "-o", "a.webm"}, 60, "a.webm", "", false, {}},
        {{"--fps=60", "--output=dir/b.mkv"}, 60, "dir/b.mkv", "", false, {}},
        {{"--frames-only"}, 70, "frames", "", true, {}},
        {{"--frames-only", "--output", "out", "--only", "0,12,7"}, 70, "out", "", true, {0, 12, 7}},
        {{"--raw", "-", "--hashes", "h.txt"}, 70, "", "-", false, {}},
        {{"--fps", "24", "--scale", "3"}, 24, "show.mp4", "", false, {}, 3},
        {{"--fps=1", "--scale=1440p"}, 1, "show.mp4", "", false, {}, 3},
        {{"--fps", "240", "--scale", "960p"}, 240, "show.mp4", "", false, {}, 2},
        {{"--from", "12/32", "--to", "1:23.5"},
         70,
         "show.mp4",
         "",
         false,
         {},
         1,
         {true, true, 12, 32, 0},
         {true, false, 0, 0, 83500}},
        {{"--from", "83.25", "--duration", "20"},
         70,
         "show.mp4",
         "",
         false,
         {},
         1,
         {true, false, 0, 0, 83250},
         {},
         20000},
    };
    for (const good_case& c : cases) {
        // Fresh for each case, so that defaults show and nothing carries over from the case
        // before.
        capture_options options;
        std::string error;
        ASSERT_TRUE(parse(c.words, options, error)) << error;
        EXPECT_EQ(options.fps, c.fps);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.raw, c.raw);
        EXPECT_EQ(options.frames_only, c.frames_only);
        EXPECT_EQ(options.only, c.only);
        EXPECT_EQ(options.scale, c.scale);
        // Both ends go through the same checks, including that an end not given stays unset.
        for (auto [got, want] : {std::pair{options.from, c.from}, std::pair{options.to, c.to}}) {
            EXPECT_EQ(got.set, want.set);
            EXPECT_EQ(got.is_row, want.is_row);
            EXPECT_EQ(got.position, want.position);
            EXPECT_EQ(got.row, want.row);
            EXPECT_EQ(got.milliseconds, want.milliseconds);
        }
        EXPECT_EQ(options.duration_ms, c.duration_ms);
    }
}

TEST(Options, HelpWinsOverEverythingAfterIt) {
    capture_options options;
    std::string error;
    // Parsing succeeds although --bogus alone is an error, so the words after --help are not
    // judged.
    ASSERT_TRUE(parse({"--help", "--bogus"}, options, error));
    EXPECT_TRUE(options.help);
    EXPECT_NE(std::string(capture_help).find("Exit status"), std::string::npos);
}

TEST(Options, BadCommandLinesSayWhatIsWrong) {
    struct bad_case {
        std::vector<std::string> words;
        // Matching just a fragment leaves the rest of the wording free to change.
        const char* message; // a part of the error
    };
    // Numeric limits are tried one step outside the range, such as 0 and 241 for --fps. Other
    // cases fail on form: 1000p is no multiple of 480, 1:75 has more than 59 seconds, 1.2345 is
    // finer than a millisecond, and 1,,2 has an empty entry.
    const bad_case cases[] = {
        {{"--fps", "0"}, "from 1 to 240"},
        {{"--fps", "241"}, "from 1 to 240"},
        {{"--scale", "0"}, "from 1 to 8"},
        {{"--scale", "9"}, "from 1 to 8"},
        {{"--scale", "1000p"}, "steps of 480"},
        {{"--scale", "2.5"}, "'2.5'"},
        {{"--from", "12/"}, "position and row"},
        {{"--from", "1:75"}, "position and row"},
        {{"--to", "1.2345"}, "'1.2345'"},
        {{"--duration", "0"}, "above 0"},
        {{"--to", "3", "--duration", "1"}, "cannot be combined"},
        {{"--from", "20", "--to", "10"}, "must come after"},
        {{"--fps", "60x"}, "'60x'"},
        {{"--fps"}, "wants a value"},
        {{"--output", "show.avi"}, "name it .mp4, .mkv or .webm"},
        {{"--output", "show"}, "cannot tell the video format"},
        {{"--output="}, "non-empty"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"show.mp4"}, "unexpected argument 'show.mp4'"},
        {{"--only", "1,2"}, "--only works with --frames-only"},
        {{"--frames-only", "--only", "1,,2"}, "frame indices"},
        {{"--frames-only", "--raw", "x"}, "cannot be combined"},
        {{"--frames-only=yes"}, "takes no value"},
    };
    for (const bad_case& c : cases) {
        capture_options options;
        std::string error;
        // The fragment is printed here because it identifies the case when a bad line is accepted
        // and error may be empty.
        EXPECT_FALSE(parse(c.words, options, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
