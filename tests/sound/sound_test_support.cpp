#include "sound_test_support.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

stderr_capture::stderr_capture(const std::string& name) : file(name) {
    fflush(stderr);
    saved = dup(2);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
}

stderr_capture::~stderr_capture() {
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
}

std::string stderr_capture::text() const {
    fflush(stderr);
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

env_setting::env_setting(const char* variable, const char* value) : name(variable) {
    const char* current = getenv(variable);
    had = current != nullptr;
    if (had) old = current;
    if (value)
        setenv(variable, value, 1);
    else
        unsetenv(variable);
}

env_setting::~env_setting() {
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}
