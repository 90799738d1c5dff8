// The real unpack tool on broken archives and hostile surroundings: exit code, exact message,
// no temp.xm left behind, the archive untouched, nothing written through a symbolic link.

#include "support.h"

#include "archive/temp_xm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

namespace {

const std::string unpack = UNPACK_PATH;
const std::string aborted = "--[ Error !! Loading aborted...\n";

bytes full_table_then(unsigned code) {
    code_writer w;
    put_code(w, 256);
    for (int i = 0; i < 3839; ++i)
        put_code(w, 'x');
    put_code(w, code);
    put_code(w, 257);
    finish_codes(w);
    return w.bytes;
}

struct failure_case {
    const char* name;
    bytes archive;
    int exit_code;
    std::string messages;
};

void PrintTo(const failure_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<failure_case> failure_cases() {
    return {
        {"first_code_not_clear", codes({65, 257}), 4, aborted},
        {"code_above_next_free", codes({256, 65, 259, 257}), 4, aborted},
        {"cut_off", codes({256, 65, 66, 67, 258}), 4, aborted},
        {"table_full", full_table_then('x'), 5, aborted},
        {"above_next_free_with_full_table", full_table_then(4097), 4, aborted},
    };
}

class UnpackFailures : public scratch_dir_test,
                       public ::testing::WithParamInterface<failure_case> {};

// A stale temp.xm from an earlier run is there too: a failed run must not leave it either.
TEST_P(UnpackFailures, ExitsWithMessageAndRemovesOutput) {
    const failure_case& c = GetParam();
    write_bytes(dir / "music.dat", c.archive);
    write_bytes(dir / "temp.xm", text_bytes("stale module"));
    tool_result result = run_tool(unpack, {"music.dat"}, dir);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.xm"));
    EXPECT_EQ(read_bytes(dir / "music.dat"), c.archive);
}

INSTANTIATE_TEST_SUITE_P(Archives, UnpackFailures, ::testing::ValuesIn(failure_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

class Unpack : public scratch_dir_test {};

TEST_F(Unpack, WritesTempXmAndNothingElse) {
    bytes data = text_bytes("Extended Module: daybreak daybreak daybreak");
    write_bytes(dir / "song.dat", lzw_pack(data));
    write_bytes(dir / "temp.xm", text_bytes("an older, much longer temp.xm than the new one"));
    tool_result result = run_tool(unpack, {"song.dat"}, dir);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(read_bytes(dir / "temp.xm"), data);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST_F(Unpack, FilesThatCannotBeUsed) {
    struct file_case {
        const char* archive;
        std::string messages;
    };
    std::filesystem::create_directory(dir / "folder");
    for (const file_case& c : std::vector<file_case>{
             {"missing.dat", "--[ Error !! Cannot open missing.dat: No such file or directory\n"},
             {"folder", "--[ Error !! Cannot read folder: Is a directory\n"},
         }) {
        tool_result result = run_tool(unpack, {c.archive}, dir);
        EXPECT_EQ(result.exit_code, 2) << c.archive;
        EXPECT_EQ(result.messages, c.messages);
        EXPECT_FALSE(std::filesystem::exists(dir / "temp.xm")) << c.archive;
    }
    tool_result usage = run_tool(unpack, {}, dir);
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(usage.messages, "usage: daybreak-unpack ARCHIVE\n");
}

// Whatever stands under the name temp.xm and is not a regular file is refused and left alone.
TEST_F(Unpack, RefusesOutputThatIsNoRegularFile) {
    write_bytes(dir / "music.dat", lzw_pack(text_bytes("new module")));
    write_bytes(dir / "victim", text_bytes("precious"));
    struct output_case {
        const char* name;
        std::function<void()> plant;
        std::string reason;
    };
    std::vector<output_case> cases{
        {"symlink", [&] { std::filesystem::create_symlink("victim", dir / "temp.xm"); },
         "Too many levels of symbolic links"},
        {"dangling symlink", [&] { std::filesystem::create_symlink("new", dir / "temp.xm"); },
         "Too many levels of symbolic links"},
        {"directory", [&] { std::filesystem::create_directory(dir / "temp.xm"); },
         "Is a directory"},
        {"fifo", [&] { ASSERT_EQ(mkfifo((dir / "temp.xm").c_str(), 0600), 0); },
         "Not a regular file"},
    };
    for (const output_case& c : cases) {
        c.plant();
        tool_result result = run_tool(unpack, {"music.dat"}, dir);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.messages, "--[ Error !! Cannot create temp.xm: " + c.reason + "\n")
            << c.name;
        EXPECT_EQ(read_bytes(dir / "victim"), text_bytes("precious")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "new")) << c.name;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / "temp.xm")))
            << c.name;
        std::filesystem::remove(dir / "temp.xm");
    }
}

// Hostile surroundings: an archive that would block a reader, a temp.xm that is a hard link
// to a file the user keeps, an archive that decodes to more than any module, and a show
// playing in the folder (it holds the folder's lock). Each case: exit code, message, the
// output, and every other file in the folder as it was.
TEST_F(Unpack, HostileSurroundings) {
    const bytes module = text_bytes("the new module");
    const bytes kept = text_bytes("a file the user keeps");
    int show_lock = -1; // the folder as a playing show holds it
    struct hostile_case {
        const char* name;
        std::function<void()> plant;
        int exit_code;
        std::string messages;
        std::optional<bytes> output; // temp.xm afterwards; none when it must not exist
    };
    std::vector<hostile_case> cases{
        {"archive a FIFO with no writer",
         [&] { ASSERT_EQ(mkfifo((dir / "music.dat").c_str(), 0600), 0); }, 2,
         "--[ Error !! Cannot read music.dat: Not a regular file\n", std::nullopt},
        {"temp.xm a hard link to a kept file",
         [&] {
             write_bytes(dir / "music.dat", lzw_pack(module));
             write_bytes(dir / "kept", kept);
             std::filesystem::create_hard_link(dir / "kept", dir / "temp.xm");
         },
         0, "", module},
        {"archive decoding past the cap",
         [&] { write_bytes(dir / "music.dat", run_of_one_byte(max_decoded_size + 1)); }, 4,
         "--[ Error !! Loading aborted: music.dat decodes to more than 256 MiB, far more than "
         "any module\n",
         std::nullopt},
        {"a show playing in the folder",
         [&] {
             write_bytes(dir / "music.dat", lzw_pack(module));
             write_bytes(dir / "temp.xm", kept);
             show_lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             ASSERT_EQ(flock(show_lock, LOCK_EX | LOCK_NB), 0);
         },
         2, std::string("--[ ") + temp_xm_busy + "\n", kept},
    };
    for (const hostile_case& c : cases) {
        c.plant();
        tool_result result = run_tool(unpack, {"music.dat"}, dir);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(result.messages, c.messages) << c.name;
        if (c.output)
            EXPECT_EQ(read_bytes(dir / "temp.xm"), *c.output) << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(dir / "temp.xm")) << c.name;
        if (std::filesystem::exists(dir / "kept")) {
            EXPECT_EQ(read_bytes(dir / "kept"), kept) << c.name;
            EXPECT_EQ(std::filesystem::hard_link_count(dir / "kept"), 1u) << c.name;
        }
        if (show_lock >= 0) close(show_lock);
        show_lock = -1;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
    }
}

TEST_F(Unpack, WriteFailureRemovesOutput) {
    bytes archive = lzw_pack(bytes(100000, 7));
    write_bytes(dir / "music.dat", archive);
    tool_result result = run_tool(unpack, {"music.dat"}, dir, 4096);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.messages, "--[ Error !! Cannot write temp.xm: File too large\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.xm"));
    EXPECT_EQ(read_bytes(dir / "music.dat"), archive);
}

// With no memory for the table the decoder ends with exit code 3 and no message. The address
// space is capped in a child process, just above what it already uses.
TEST_F(Unpack, NoStorageForTheTable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
#endif
    write_bytes(dir / "music.dat", lzw_pack(text_bytes("some module")));
    std::filesystem::path messages = dir / "messages";
    pid_t pid = fork();
    if (pid == 0) {
        std::FILE* log = std::fopen(messages.c_str(), "w");
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        rlim_t used = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
        rlimit limit{used + (512 << 10), used + (512 << 10)}; // the decoder asks for 1.1 MiB
        setrlimit(RLIMIT_AS, &limit);
        int code =
            expand_music_archive((dir / "music.dat").c_str(), (dir / "temp.xm").c_str(), log);
        std::fclose(log);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_bytes(messages), bytes{});
    EXPECT_FALSE(std::filesystem::exists(dir / "temp.xm"));
}

} // namespace
