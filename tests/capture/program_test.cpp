// The program's ways out other than a finished capture: each ends with a clear message, its
// documented exit code, and no temp.xm or partial video left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive_helpers.h"
#include "test_support.h"
#include "xm_writer.h"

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

    std::string listing();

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
        {"bad_rate", true, "", "--fps 241", 64, "from 1 to 240", "show.mp4"},
        {"bad_option", true, "", "--colour", 64, "Try 'capture --help'", "show.mp4"},
        {"no_ffmpeg", true, "PATH=/nonexistent", "-o show.mp4", 1, "ffmpeg is not installed",
         "show.mp4"},
        {"ffmpeg_fails", true, "PATH=$PWD/fake:$PATH", "-o show.mp4", 1, "capture: ffmpeg",
         "show.mp4"},
        // An ffmpeg in trouble that stops reading but does not end (a full disk does that).
        {"ffmpeg_stuck", true, "PATH=$PWD/stuck:$PATH timeout 20", "-o show.mp4", 1,
         "ffmpeg stopped taking the capture", "show.mp4"},
        {"no_output_folder", true, "", "-o missing/show.mp4", 1, "cannot write missing/show.mp4",
         "missing"},
        {"part_never_reached", true, "", "--from 99/0 -o show.mp4", 1, "never reaches 99/0",
         "show.mp4"},
        {"part_after_the_end", true, "", "--from 200 -o show.mp4", 1, "nothing to capture",
         "show.mp4"},
        {"no_music", false, "", "-o show.mp4", 2, "music.dat", "show.mp4"},
        {"no_folder", true, "", "--frames-only -o missing/frames", 1, "cannot make the folder",
         "missing"},
    };
    // An ffmpeg that fails at once, as on a bad disk or a broken install.
    sh("mkdir fake && printf '#!/bin/sh\\nexit 3\\n' >fake/ffmpeg && chmod +x fake/ffmpeg");
    sh("mkdir stuck && printf '#!/bin/sh\\necho No space left on device >&2\\nexec sleep 60\\n' "
       ">stuck/ffmpeg && chmod +x stuck/ffmpeg");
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

TEST_F(Program, HelpListsTheExitCodesAndVersionTellsTheVersion) {
    const outcome o = capture("--help");
    EXPECT_EQ(o.code, 0);
    for (const char* part : {"--fps", "--output", "--frames-only", "--scale", "--from",
                             "--duration", "Exit status", "130"})
        EXPECT_NE(o.out.find(part), std::string::npos) << part;
    EXPECT_EQ(o.err, "");
    const outcome v = capture("--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("capture (Daybreak) ", 0), 0u) << v.out;
    EXPECT_EQ(v.out.find('\n'), v.out.size() - 1);
}

// Every file and folder in the run's folder but the test's own, sorted.
std::string Program::listing() {
    FILE* find =
        popen(("cd '" + dir +
               "' && find . -mindepth 1 ! -name music.dat ! -name out.txt "
               "! -name err.txt ! -path './fake*' ! -path './stuck*' ! -path './waiting*' | sort | "
               "tr '\\n' ' '")
                  .c_str(),
              "r");
    std::string text;
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, find)) > 0)
        text.append(chunk, got);
    pclose(find);
    return text;
}

// A capture that fails or is stopped removes what it made and nothing else: a folder or a
// file already there under the name asked for (or a file of the names it writes, in a folder
// of frames) stays as it was, ffmpeg is gone (also when the capture is killed), and the code
// is 1 or 128 + the signal. A FIFO is never waited on, and the messages name what is wrong.
TEST_F(Program, StoppedOrFailingCapturesLeaveOnlyWhatWasThere) {
    struct leave_case {
        const char* name;
        std::string setup, prefix, arguments;
        int code;
        const char* message;
        std::string left;                   // the listing afterwards (a regular expression)
        std::vector<std::string> kept = {}; // files that still hold "old\n"
    };
    const std::string after = "timeout --preserve-status -s ";
    const std::string longest_name = std::string(251, 'n') + ".mp4"; // 255 bytes, as ext4 takes
    const leave_case cases[] = {
        {"folder_named_as_video", "mkdir x.mp4", "", "-o x.mp4", 1, "x.mp4 is a folder",
         "./x.mp4 "},
        {"folder_named_as_raw", "mkdir x.rgb", "", "--raw x.rgb", 1, "x.rgb is a folder",
         "./x.rgb "},
        {"file_named_as_frames", "echo mine >frames", "", "--frames-only -o frames", 1,
         "frames is not a folder", "./frames "},
        {"quit_video", "", after + "QUIT 1", "-o show.mp4", 131, "interrupted", ""},
        {"int_over_old_video",
         "echo old >show.mp4",
         after + "INT 1",
         "-o show.mp4",
         130,
         "interrupted",
         "./show.mp4 ",
         {"show.mp4"}},
        {"term_raw", "", after + "TERM 1", "--raw out.rgb", 143, "interrupted", ""},
        {"hup_frames", "", after + "HUP 1", "--frames-only -o frames", 129, "interrupted", ""},
        {"quit_frames_in_own_folder", "mkdir frames && echo mine >frames/notes.txt",
         after + "QUIT 1", "--frames-only -o frames", 131, "interrupted",
         "./frames ./frames/notes.txt "},
        {"failing_raw", "", "", "--raw /dev/full", 1, "stopped taking the capture", ""},
        {"frames_over_the_users_own",
         "mkdir frames && echo old >frames/audio.wav && echo old >frames/frame-000000.png",
         "",
         "--frames-only -o frames",
         1,
         "frames already holds audio.wav",
         "./frames ./frames/audio.wav ./frames/frame-000000.png ",
         {"frames/audio.wav", "frames/frame-000000.png"}},
        {"video_a_fifo", "mkfifo v.mkv", "timeout 10", "-o v.mkv", 1, "v.mkv is not a regular file",
         "./v.mkv "},
        {"raw_a_fifo_nobody_reads", "mkfifo out.rgb", "timeout 10", "--raw out.rgb", 1,
         "nothing reads the FIFO out.rgb", "./out.rgb "},
        // An ffmpeg that never ends by itself: the kernel ends it with the capture.
        {"killed_with_ffmpeg_running", "", "PATH=$PWD/waiting:$PATH " + after + "KILL 1",
         "-o show.mp4", 137, "", "\\./\\.show\\.mp4\\.partial-\\w{6} "},
        {"hashes_when_refused",
         "mkdir x.mp4 && echo old >h.txt",
         "",
         "-o x.mp4 --hashes h.txt",
         1,
         "x.mp4 is a folder",
         "./h.txt ./x.mp4 ",
         {"h.txt"}},
        {"hashes_when_interrupted",
         "echo old >h.txt",
         after + "INT 1",
         "-o show.mp4 --hashes h.txt",
         130,
         "interrupted",
         "./h.txt ",
         {"h.txt"}},
        {"longest_name", "", "", "--duration 0.1 -o " + longest_name, 0, "",
         "./" + longest_name + " "},
        {"part_after_the_end_by_time", "", "", "--from 999999:59 -o show.mp4", 1,
         "the part asked for is empty (the show lasts 2:07)", ""},
        {"chosen_frame_after_the_end", "", "", "--frames-only -o frames --only 99999999", 1,
         "there is no frame 99999999 (--only): the frames go from 0 to 8937", ""},
        {"damaged_module",
         "rm music.dat && yes 'no module' | head -100 >g.xm && '" PACK_PROGRAM
         "' g.xm music.dat >/dev/null && rm g.xm",
         "", "-o show.mp4", 1, "capture: the music in music.dat could not be loaded", ""},
        {"decodes_past_the_cap", "rm music.dat && cp waiting/cap.dat music.dat", "", "-o show.mp4",
         4, "music.dat decodes to more than 256 MiB", ""},
    };
    give_music();
    sh("mkdir waiting && printf '#!/bin/sh\\nwhile :; do sleep 0.1; done\\n' >waiting/ffmpeg && "
       "chmod +x waiting/ffmpeg");
    ASSERT_TRUE(write_bytes(dir + "/waiting/cap.dat", run_of_one_byte(max_decoded_size + 1)));
    for (const leave_case& c : cases) {
        SCOPED_TRACE(c.name);
        sh("rm -rf x.mp4 x.rgb frames show.mp4 out.rgb v.mkv h.txt n*.mp4 .show* .out* .h.txt*");
        if (!c.setup.empty()) {
            ASSERT_EQ(sh(c.setup), 0);
        }
        const outcome o = capture(c.arguments, c.prefix);
        EXPECT_EQ(o.code, c.code);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("temp.xm"), std::string::npos) << o.err;
        const std::string left = listing();
        EXPECT_TRUE(std::regex_match(left, std::regex(c.left))) << left;
        // A process the kernel killed is gone at once; give it a moment to be reaped.
        EXPECT_NE(sh("for i in 1 2 3 4 5 6 7 8 9 10; do found=; for p in $(pgrep -x ffmpeg); do "
                     "[ \"$(readlink /proc/$p/cwd)\" = \"$PWD\" ] && found=1; done; "
                     "[ -z \"$found\" ] && exit 1; sleep 0.1; done; exit 0"),
                  0)
            << "ffmpeg still runs";
        for (const std::string& file : c.kept)
            EXPECT_EQ(read_text(dir + "/" + file), "old\n") << file;
    }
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

// A song that loops for ever and never reaches the end cue's position: the capture stops at
// its limit with a video of that length, says so, and succeeds; a part asked for is cut
// at its own length without a word.
TEST_F(Program, ASongThatNeverEndsGivesAVideoOfTheLimitsLength) {
    ASSERT_TRUE(xm_write(dir + "/loop.xm", xm_test_song(4, 16)));
    ASSERT_EQ(sh(std::string("'") + PACK_PROGRAM + "' loop.xm music.dat"), 0);
    const outcome o = capture("--fps 10 --raw /dev/null --hashes frames.txt");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "capture: the show did not reach its end cue within 10:00; the video ends "
                     "there\n");
    EXPECT_EQ(sh("test $(wc -l <frames.txt) -eq 6000"), 0);

    const outcome part = capture("--duration 3 -o part.mp4");
    EXPECT_EQ(part.code, 0) << part.err;
    EXPECT_EQ(part.err, "");
    EXPECT_EQ(sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "
                 "-select_streams v part.mp4 | grep -qx 210"),
              0);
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

// Without /proc (a chroot) the capture finds its pictures by its own path, and Allegro's
// finder of the running program runs no ps: a ps first on PATH that leaves a mark stays
// unrun, and nothing is said.
TEST_F(Program, WithoutProcRunsNoPs) {
    if (sh("unshare --map-root-user --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace for an empty /proc";
    give_music();
    ASSERT_EQ(sh("mkdir fake && printf '#!/bin/sh\\ntouch \"" + dir +
                 "/ps-ran\"\\n' >fake/ps && chmod +x fake/ps"),
              0);
    const outcome o = capture("--frames-only --to 0.1 -o frames",
                              "PATH=\"$PWD/fake:$PATH\" unshare --map-root-user --mount "
                              "--propagation private sh -c 'mount -t tmpfs tmpfs /proc && "
                              "exec \"$@\"' sh");
    EXPECT_EQ(o.code, 0) << o.err;
    // A sanitizer's run-time, in the sanitizer builds, warns in lines of its own ("==PID==")
    // that it cannot name the program without /proc: those are not the capture's words.
    std::string said;
    std::istringstream lines(o.err);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, std::regex("==[0-9]+==WARNING: .*"))) said += line + "\n";
    EXPECT_EQ(said, "");
    EXPECT_TRUE(exists("frames/frame-000000.png"));
    EXPECT_FALSE(exists("ps-ran"));
}

} // namespace
