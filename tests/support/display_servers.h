#pragma once
// What the display benchmarks and tests share: timing helpers and the servers (Xvfb, weston)
// each one starts for the length of a run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace display_servers {

using steady = std::chrono::steady_clock;

inline double ms_since(steady::time_point start) {
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

inline double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * (values.size() - 1))];
}

// In a child just forked: runs `command` with its output dropped; never returns.
[[noreturn]] inline void run_quietly(std::vector<std::string> command) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A server started here for the length of the run, its output dropped: `ready` is the socket
// it makes.
struct server {
    pid_t pid = -1;
    server(std::vector<std::string> command, const std::string& ready) {
        pid = fork();
        if (pid == 0) run_quietly(command);
        for (int i = 0; i < 250 && !std::filesystem::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    server(const server&) = delete;
    server& operator=(const server&) = delete;
    ~server() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// An Xvfb of its own for the length of the run, its output dropped, with `options` (its screen,
// -noreset, ...), on a display number it picks itself and tells once it takes connections
// (-displayfd): servers that tests running side by side start at once never share one. `name` is
// ":N", empty when the server did not start.
struct xvfb {
    pid_t pid = -1;
    std::string name;
    explicit xvfb(const std::vector<std::string>& options) {
        int told[2];
        if (pipe(told) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(told[0]);
            std::vector<std::string> command{"Xvfb", "-displayfd", std::to_string(told[1])};
            command.insert(command.end(), options.begin(), options.end());
            run_quietly(command);
        }
        close(told[1]);
        std::string number;
        char c = 0;
        while (pid > 0 && read(told[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(told[0]);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            name = ":" + number;
    }
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;
    ~xvfb() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

} // namespace display_servers
