// Allegro's finder of the running program, where /proc is missing (a chroot), asks the shell
// for `ps -p PID`, and where there is no ps the shell prints "ps: not found" on the console.
// This popen stands in for the C library's in the whole program and refuses that one command,
// so that nothing runs ps: Allegro then names no program, and the show's data is found by the
// program's own file as program_path finds it. Every other command goes to the C library's
// popen.

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" FILE* popen(const char* command, const char* mode) {
    if (std::strncmp(command, "ps ", 3) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    using popen_function = FILE* (*)(const char*, const char*);
    static const auto next = reinterpret_cast<popen_function>(dlsym(RTLD_NEXT, "popen"));
    return next ? next(command, mode) : nullptr;
}
