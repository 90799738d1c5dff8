// Eight of the sound kit's twelve operations (sound.h): settings, output, module, play status
// and frame clock; the setup dialog's two are in setup.cpp, the refresh rate and the display's
// reports in clock/. Each one reports only through its result; none prints or ends the program.

#include "sound/sound.h"

#include "sound/clock/clock.h"
#include "sound/output.h"
#include "sound/quiet.h"
#include "sound/settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xmp.h>

using namespace sound_internal; // the sound layer's own parts

struct sound_module {
    xmp_context context;
};

struct sound_playing {
    sound_module* module;
};

sound_settings sound_config = sound_default_settings();

namespace {

std::vector<std::unique_ptr<sound_module>> modules; // every module loaded, freed by close
std::unique_ptr<sound_playing> playing;             // the song started last

bool is_loaded(const sound_module* module) {
    return std::any_of(modules.begin(), modules.end(),
                       [module](const auto& loaded) { return loaded.get() == module; });
}

void free_module(sound_module& module) {
    output_forget_song(module.context);
    xmp_release_module(module.context);
    xmp_free_context(module.context);
}

} // namespace

int sound_startup() {
    sound_config = sound_default_settings();
    sound_silence_libraries();
    return 1;
}

int sound_init() {
    // A program that calls exit() while the music plays, without sound_close first, must not
    // abort on threads still running: they stop and the device closes. The show closes the
    // sound kit in its own clean-up; this only guards other callers.
    static const bool closes_at_exit = std::atexit([] { sound_close(); }) == 0;
    static_cast<void>(closes_at_exit);
    if (!output_open()) return 0;
    if (clock_start()) return 1;
    const int cause = errno;
    output_close();
    errno = cause;
    return 0;
}

sound_module* sound_load_module(const char* file_name) {
    if (!file_name) return nullptr;
    xmp_context context = xmp_create_context();
    if (!context) return nullptr;
    if (xmp_load_module(context, file_name) != 0) {
        xmp_free_context(context);
        return nullptr;
    }
    modules.push_back(std::make_unique<sound_module>(sound_module{context}));
    return modules.back().get();
}

int sound_set_timer_callbacks(uint32_t rate, int sync, sound_callback pre_retrace,
                              sound_callback immediate, sound_callback in_retrace) {
    return clock_set(rate, sync, pre_retrace, immediate, in_retrace) ? 1 : 0;
}

sound_playing* sound_play_module(sound_module* module, int loop) {
    if (!module || !is_loaded(module)) return nullptr;
    if (!output_start_song(module->context, loop)) return nullptr;
    playing = std::make_unique<sound_playing>(sound_playing{module});
    return playing.get();
}

int sound_get_play_status(sound_playing* song, play_status* status) {
    if (!song || !status || song != playing.get()) return 0;
    // The main loop polls, waits for the next tick, then draws a picture that is seen at
    // the retrace after that tick: the status is the row heard then. Without a running
    // frame clock it is the row heard now.
    std::chrono::steady_clock::time_point shown;
    *status = clock_next_display(std::chrono::steady_clock::now(), shown) ? output_status_at(shown)
                                                                          : output_heard_status();
    return 1;
}

int sound_output_lost() {
    return output_lost() ? 1 : 0;
}

int sound_close() {
    clock_stop();
    output_close();
    playing.reset();
    for (auto& module : modules)
        free_module(*module);
    modules.clear();
    return 1;
}
