#pragma once
// Shared pieces of the sound kit's tests: stderr capture, environment and timing; the scratch
// folder comes from the tests' common support (scratch_folder).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// Sends fd 2 into a file while it lives; text() reads what arrived.
struct stderr_capture {
    explicit stderr_capture(const std::string& file);
    ~stderr_capture();
    std::string text() const;
    std::string file;
    int saved;
};

// Sets an environment variable for the life of the object (nullptr: unset it).
struct env_setting {
    env_setting(const char* name, const char* value);
    ~env_setting();
    std::string name;
    bool had;
    std::string old;
};

inline double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}
