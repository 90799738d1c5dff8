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

// A server started here for the length of the run, its output dropped: `ready` is the socket
// it makes.
struct server {
    pid_t pid = -1;
    server(std::vector<std::string> command, const std::string& ready) {
        pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            std::vector<char*> argv;
            for (std::string& word : command)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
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

// An X display number no server holds, as ":N".
inline std::string free_x_display() {
    for (int number = 150; number < 250; ++number)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            return ":" + std::to_string(number);
    return ":149";
}

inline std::string x_socket(const std::string& display) {
    return "/tmp/.X11-unix/X" + display.substr(1);
}

} // namespace display_servers
