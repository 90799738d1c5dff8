// Silencing library chatter. SDL logs through its own log function; ALSA prints through
// an error handler that we replace when the library is present; everything else that
// writes to stderr directly (JACK, PulseAudio's client) is caught by pointing fd 2 at
// /dev/null for as long as devices are probed, opened and closed.

#include "sound/quiet.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sound_internal {

namespace {

void ignore_sdl_log(void*, int, SDL_LogPriority, const char*) {}

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

using alsa_handler = void (*)(const char*, int, const char*, int, const char*, ...);
using alsa_set_handler = int (*)(alsa_handler);

// SDL loads libasound itself at run time; the handler set here is the one it uses, since
// both see the same loaded library. The handle stays open for the life of the process.
void silence_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    auto set = reinterpret_cast<alsa_set_handler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(ignore_alsa_error);
}

// SDL's audio thread asks the session bus for a higher priority where it may not raise its
// own. Where no session bus is known (a console login, ssh), libdbus would start one
// with dbus-launch --autolaunch for it: seconds of start-up, a zombie and a stale socket
// left for every run. The show needs no bus it has to start, so where none runs the
// libraries are told of an address that fails at once.
void keep_bus_unlaunched() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string user_bus = std::string(runtime) + "/bus";
        struct stat found{};
        if (stat(user_bus.c_str(), &found) == 0 && S_ISSOCK(found.st_mode))
            return; // libdbus finds it
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

std::mutex mute_mutex;
int mute_depth = 0;
int mute_saved = -1;

} // namespace

void sound_silence_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        SDL_LogSetOutputFunction(ignore_sdl_log, nullptr);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Daybreak");
        silence_alsa();
        keep_bus_unlaunched();
    });
}

stderr_muted::stderr_muted() {
    std::lock_guard lock(mute_mutex);
    if (mute_depth++ > 0) return;
    fflush(stderr);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    mute_saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (mute_saved >= 0) dup2(null_fd, 2);
    close(null_fd);
}

stderr_muted::~stderr_muted() {
    std::lock_guard lock(mute_mutex);
    if (--mute_depth > 0) return;
    fflush(stderr);
    if (mute_saved >= 0) {
        dup2(mute_saved, 2);
        close(mute_saved);
    }
    mute_saved = -1;
}

} // namespace sound_internal
