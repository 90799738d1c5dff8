// The program's ways out other than a finished capture: each ends with a clear message, its
// documented exit code, and no temp.xm or partial video left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace {

const std::string build_dir = DEMO_BUILD_DIR;
const std::string capture_program = CAPTURE_PROGRAM;

struct outcome {
    int code;
    std::string out, err;
};

class Program : public testing::Test {
  protected:
    void give_music() { ASSERT_EQ(sh("ln -s '" + build_dir + "/music.dat' music.dat"), 0); }

    int sh(const std::string& command) {
        const int status = std::system(("cd '" + dir + "' && " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // `prefix` goes before the program (variables, `timeout`), `arguments` after it.
    outcome capture(const std::string& arguments, const std::string& prefix = "") {
        outcome o;
        o.code = sh(prefix + " '" + capture_program + "' " + arguments + " >out.txt 2>err.txt");
        o.out = read_text(dir + "/out.txt");
        o.err = read_text(dir + "/err.txt");
        return o;
    }

    bool exists(const std::string& file) { return access((dir + "/" + file).c_str(), F_OK) == 0; }

    scratch_folder scratch{"capture_program"};
    std::string dir = scratch.path.string();
};

TEST_F(Program, FailuresEndWithTheirMessageAndCode) {
    struct failure_case {
        const char* name;
        bool music;
        std::string prefix, arguments;
        int code;
        const char* message;
        const char* left_out; // a file that must not exist afterwards
    };
    const failure_case cases[] = {
        {"bad_rate", true, "", "--fps 61", 64, "divides 44100", "show.mp4"},
        {"bad_option", true, "", "--colour", 64, "Try 'capture --help'", "show.mp4"},
        {"no_ffmpeg", true, "PATH=/nonexistent", "-o show.mp4", 1, "ffmpeg is not installed",
         "show.mp4"},
        {"ffmpeg_fails", true, "", "-o missing/show.mp4", 1, "capture: ffmpeg", "temp.xm"},
        {"no_music", false, "", "-o show.mp4", 2, "music.dat", "show.mp4"},
        {"no_folder", true, "", "--frames-only -o missing/frames", 1, "cannot make the folder",
         "missing"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.music && !exists("music.dat")) give_music();
        if (!c.music) sh("rm -f music.dat");
        const outcome o = capture(c.arguments, c.prefix);
        EXPECT_EQ(o.code, c.code);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(exists(c.left_out));
        EXPECT_FALSE(exists("temp.xm"));
    }
}

TEST_F(Program, HelpListsTheExitCodes) {
    const outcome o = capture("--help");
    EXPECT_EQ(o.code, 0);
    for (const char* part : {"--fps", "--output", "--frames-only", "Exit status", "130"})
        EXPECT_NE(o.out.find(part), std::string::npos) << part;
    EXPECT_EQ(o.err, "");
}

// Ctrl-C during a capture: code 130, and the partial video is gone.
TEST_F(Program, InterruptRemovesThePartialVideo) {
    give_music();
    const outcome o = capture("-o show.mp4", "timeout --preserve-status -s INT 1");
    EXPECT_EQ(o.code, 130);
    EXPECT_NE(o.err.find("interrupted"), std::string::npos) << o.err;
    EXPECT_FALSE(exists("show.mp4"));
    EXPECT_FALSE(exists("temp.xm"));
}

// A handful of chosen frames as PNG files with the audio beside them; quiet when not a tty.
TEST_F(Program, ChosenFramesAsPngWithTheAudio) {
    give_music();
    const outcome o = capture("--frames-only --output frames --only 0,700");
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(exists("frames/frame-000000.png"));
    EXPECT_TRUE(exists("frames/frame-000700.png"));
    EXPECT_FALSE(exists("frames/frame-000001.png"));
    EXPECT_EQ(sh("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 "
                 "frames/audio.wav | grep -qx '44100,2'"),
              0);
    EXPECT_EQ(sh("identify -format '%w %h' frames/frame-000700.png | grep -qx '640 480'"), 0);
}

} // namespace
