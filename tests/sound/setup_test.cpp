// The setup dialog, driven through a pseudo-terminal as a user would drive it.

#include "sound_test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef SETUP_PROBE
#error "SETUP_PROBE must name the probe program"
#endif

namespace {

// xterm's keys in keypad mode, which the dialog switches on.
const std::string up = "\033OA";
const std::string down = "\033OB";
const std::string end = "\033OF";
const std::string enter = "\r";
const std::string esc = "\033";

struct probe_run {
    std::string screen;  // everything the probe wrote
    std::string outcome; // its last line
    int status = -1;
};

// Reads what the child writes for `wait`, or until it ends.
void drain(int fd, std::string& into, std::chrono::milliseconds wait) {
    const steady::time_point until = steady::now() + wait;
    while (steady::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        into.append(buffer, n);
    }
}

// The terminal the probe starts on: its size and TERM (null: unset).
struct terminal {
    unsigned short rows = 25, columns = 80;
    const char* term = "xterm";
};

// A "key" that resizes the terminal to 80x25 instead of typing.
const std::string grow = "\001grow";

// Starts the probe on a fresh terminal, waits for `shown` (the menu), then types each key
// (a pause after each, longer than the dialog's Esc delay) and collects the outcome.
probe_run run_probe(const std::vector<std::string>& keys, const terminal& on = {},
                    const std::string& shown = "Start with these settings") {
    probe_run run;
    winsize size{on.rows, on.columns, 0, 0};
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (on.term)
            setenv("TERM", on.term, 1);
        else
            unsetenv("TERM");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(SETUP_PROBE, SETUP_PROBE, static_cast<char*>(nullptr));
        _exit(127);
    }
    const steady::time_point start = steady::now();
    while (run.screen.find(shown) == std::string::npos && seconds_since(start) < 10)
        drain(master, run.screen, std::chrono::milliseconds(20));
    for (const std::string& key : keys) {
        if (key == grow) {
            const winsize large{25, 80, 0, 0};
            ioctl(master, TIOCSWINSZ, &large); // the kernel tells the probe (SIGWINCH)
        } else if (write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
            break;
        }
        drain(master, run.screen, std::chrono::milliseconds(120));
    }
    drain(master, run.screen, std::chrono::milliseconds(500));
    if (waitpid(child, &run.status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    close(master);
    const size_t line = run.screen.rfind("result=");
    if (line != std::string::npos)
        run.outcome = run.screen.substr(line, run.screen.find_first_of("\r\n", line) - line);
    return run;
}

struct dialog_case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> expected; // fields the outcome line must hold
};

struct setup_dialog : ::testing::TestWithParam<dialog_case> {};

TEST_P(setup_dialog, keys_choose_accept_or_cancel_and_the_terminal_is_restored) {
    const probe_run run = run_probe(GetParam().keys);
    ASSERT_TRUE(WIFEXITED(run.status)) << "the dialog did not end:\n" << run.screen;
    ASSERT_FALSE(run.outcome.empty()) << run.screen;
    for (const std::string& field : GetParam().expected)
        EXPECT_NE((" " + run.outcome + " ").find(" " + field + " "), std::string::npos)
            << "wanted " << field << " in: " << run.outcome;
    for (const char* kept : {"tty_same=1", "signals_same=1", "unbuffered=1"})
        EXPECT_NE(run.outcome.find(kept), std::string::npos) << run.outcome;
}

// The main list: Output, Mixing rate, Quality, Output mode, Buffer length, Start.
const std::vector<std::string> to_start = {down, down, down, down, down};

std::vector<std::string> keys(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    keys, setup_dialog,
    ::testing::Values(
        dialog_case{"accept_the_defaults",
                    keys({to_start, {enter}}),
                    {"result=1", "silent=0", "rate=44100", "interpolation=2", "channels=2",
                     "bits=16", "buffer=1024"}},
        dialog_case{"choose_rate_and_mode",
                    // Mixing rate: from 44100 two up to 22050; Output mode: to Mono 8-bit.
                    keys({{down, enter, up, up, enter},
                          {down, down, enter, up, up, up, enter},
                          {down, down, enter}}),
                    {"result=1", "rate=22050", "channels=1", "bits=8", "interpolation=2"}},
        dialog_case{"choose_no_sound",
                    keys({{enter, end, enter}, to_start, {enter}}),
                    {"result=1", "silent=1", "driver="}},
        dialog_case{"esc_in_a_list_keeps_the_value",
                    keys({{down, down, enter, up, esc}, {down, down, down, enter}}),
                    {"result=1", "interpolation=2"}},
        dialog_case{
            "esc_cancels_every_change",
            keys({{down, enter, up, up, enter}, {down, down, down, enter, up, enter}, {esc}}),
            {"result=0", "rate=44100", "buffer=1024"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Terminals the menu cannot run on, or is too small for: the dialog writes nothing and says
// -1 to a terminal it does not know; below 40x12 it asks for a bigger one, takes no key but
// Esc, and shows the menu once the terminal grows. The terminal is left as it was.
TEST(setup_dialog_terminals, unknown_small_and_resized) {
    struct terminal_case {
        const char* name;
        terminal on;
        std::vector<std::string> keys;
        std::string shown;   // on the screen before the keys
        const char* outcome; // in the outcome line
        bool menu;           // whether the menu was ever drawn
    };
    const std::string request = "at least 40x12";
    const terminal_case cases[] = {
        {"dumb", {25, 80, "dumb"}, {}, "result=", "result=-1", false},
        {"unknown", {25, 80, "no-such-terminal"}, {}, "result=", "result=-1", false},
        {"unset", {25, 80, nullptr}, {}, "result=", "result=-1", false},
        {"smallest",
         {12, 40, "xterm"},
         keys({to_start, {enter}}),
         "Start with these settings",
         "result=1",
         true},
        {"too_small", {5, 20, "xterm"}, {down, enter, enter, esc}, request, "result=0", false},
        {"too_small_then_grown",
         {5, 20, "xterm"},
         keys({{grow}, to_start, {enter}}),
         request,
         "result=1",
         true},
    };
    for (const terminal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const probe_run run = run_probe(c.keys, c.on, c.shown);
        ASSERT_TRUE(WIFEXITED(run.status)) << "the dialog did not end:\n" << run.screen;
        EXPECT_NE(run.outcome.find(c.outcome), std::string::npos) << run.outcome;
        EXPECT_NE(run.outcome.find("tty_same=1"), std::string::npos) << run.outcome;
        EXPECT_EQ(run.screen.find("Start with these settings") != std::string::npos, c.menu)
            << run.screen;
        if (std::string(c.outcome) == "result=-1") {
            EXPECT_EQ(run.screen.find('\033'), std::string::npos) << run.screen;
        }
    }
}

TEST(setup_dialog_without_terminal, returns_0_at_once_and_writes_nothing) {
    scratch_folder dir{"sound-test"};
    const std::string out = dir.file("out.txt");
    const std::string command = std::string(SETUP_PROBE) + " </dev/null >" + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::FILE* file = std::fopen(out.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const std::string written(text, n);
    EXPECT_EQ(written.find('\033'), std::string::npos) << "escape codes: " << written;
    EXPECT_NE(written.find("result=0"), std::string::npos) << written;
}

} // namespace
