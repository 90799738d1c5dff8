// Each resource is tried the way the failed step needed it: a descriptor opened, an address
// range reserved (only under a limit on the address space: without one the kernel rarely
// refuses), a thread started. The first that fails names the shortage.

#include "shell/shortage.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Room that any later step of the start-up may need at once: a thread's stack, a picture.
constexpr size_t memory_room = 16u << 20;
// Descriptors the show may hold at once: the terminal's three, up to four X connections (with
// the display's cookie read while one opens), a sound server's socket and its wake-ups,
// music.dat and temp.xm. A show on a sound server holds 14; the rest is room to spare.
constexpr rlim_t descriptors_needed = 24;

bool descriptors_short() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < descriptors_needed) return true;
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd < 0;
}

} // namespace

bool address_space_short() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    void* room =
        mmap(nullptr, memory_room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room != MAP_FAILED) munmap(room, memory_room);
    return room == MAP_FAILED;
}

namespace {

bool threads_short() {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
        return true;
    pthread_join(thread, nullptr);
    return false;
}

struct shortage {
    bool (*is_short)();
    int causes[2]; // the errno values that mean it
    const char* message;
};
constexpr shortage shortages[] = {
    {descriptors_short,
     {EMFILE, ENFILE},
     "The show ran out of file descriptors: the limit on open files (ulimit -n) is too low."},
    {address_space_short,
     {ENOMEM, ENOMEM},
     "The show ran out of memory: the limit on its address space (ulimit -v) is too low."},
    {threads_short,
     {EAGAIN, EAGAIN},
     "The show could not start a thread: the limit on processes (ulimit -u) is reached."},
};

} // namespace

bool claim_descriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= descriptors_needed) return true;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > descriptors_needed
                         ? descriptors_needed
                         : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return !descriptors_short();
}

const char* shortage_named(int cause) {
    for (const shortage& s : shortages)
        if (cause != 0 && (cause == s.causes[0] || cause == s.causes[1])) return s.message;
    return nullptr;
}

const char* resource_shortage(int cause) {
    for (const shortage& s : shortages)
        if (s.is_short()) return s.message;
    return shortage_named(cause);
}
