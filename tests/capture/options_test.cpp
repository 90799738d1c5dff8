// The command line: what each accepted form sets, and a clear message for each bad one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/options.h"

namespace {

bool parse(std::vector<std::string> words, capture_options& options, std::string& error) {
    words.insert(words.begin(), "capture");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    return parse_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

struct good_case {
    std::vector<std::string> words;
    int fps;
    std::string output, raw;
    bool frames_only;
    std::vector<int64_t> only;
};

TEST(Options, AcceptedForms) {
    const good_case cases[] = {
        {{}, 70, "show.mp4", "", false, {}},
        {{"--fps", "60", "-o", "a.webm"}, 60, "a.webm", "", false, {}},
        {{"--fps=60", "--output=dir/b.mkv"}, 60, "dir/b.mkv", "", false, {}},
        {{"--frames-only"}, 70, "frames", "", true, {}},
        {{"--frames-only", "--output", "out", "--only", "0,12,7"}, 70, "out", "", true, {0, 12, 7}},
        {{"--raw", "-", "--hashes", "h.txt"}, 70, "", "-", false, {}},
    };
    for (const good_case& c : cases) {
        capture_options options;
        std::string error;
        ASSERT_TRUE(parse(c.words, options, error)) << error;
        EXPECT_EQ(options.fps, c.fps);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.raw, c.raw);
        EXPECT_EQ(options.frames_only, c.frames_only);
        EXPECT_EQ(options.only, c.only);
    }
}

TEST(Options, HelpWinsOverEverythingAfterIt) {
    capture_options options;
    std::string error;
    ASSERT_TRUE(parse({"--help", "--bogus"}, options, error));
    EXPECT_TRUE(options.help);
    EXPECT_NE(std::string(capture_help).find("Exit status"), std::string::npos);
}

TEST(Options, BadCommandLinesSayWhatIsWrong) {
    struct bad_case {
        std::vector<std::string> words;
        const char* message; // a part of the error
    };
    const bad_case cases[] = {
        {{"--fps", "61"}, "divides 44100"},
        {{"--fps", "7"}, "from 10 to 250"},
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
        EXPECT_FALSE(parse(c.words, options, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
