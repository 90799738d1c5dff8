// capture: the whole show rendered offline on a virtual clock, frame-exact, into a video file
// (or PNG frames and a WAV file). See --help.

#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/capture_drawing.h"
#include "capture/loop.h"
#include "capture/offline_sound.h"
#include "capture/options.h"
#include "capture/run.h"
#include "music/archive.h"
#include "show/show_data.h"

namespace {

const char* const module_file = "temp.xm";

void on_signal(int) {
    capture_interrupted = 1;
}

void catch_signals() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a dead ffmpeg shows as a failed write instead
}

// The module as the show has it: music.dat decoded into temp.xm, loaded, and the file gone
// again at once. The decoder ends the program itself when music.dat is bad.
bool load_music() {
    decode_music_archive("music.dat");
    const bool loaded = offline_open(module_file);
    std::remove(module_file);
    return loaded;
}

// Allegro for memory bitmaps only, so that no display is needed. Its display-less system
// driver cannot name the running program, which load_datafile("#") needs; the Unix library's
// own finder (the one its other drivers use) fills that gap.
bool start_allegro() {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    if (!system_driver->get_executable_name)
        system_driver->get_executable_name = _unix_get_executable_name;
    set_color_depth(8);
    return true;
}

int capture(const capture_options& options) {
    if (!start_allegro()) {
        std::fprintf(stderr, "capture: cannot start Allegro\n");
        return exit_failed;
    }
    show_data = load_show_data();
    if (!show_data) {
        std::fprintf(stderr, "capture: the show's pictures are missing from the program\n");
        return exit_failed;
    }
    catch_signals(); // from here on an interrupt ends the capture in order
    if (!load_music()) {
        unload_datafile(show_data);
        return exit_failed;
    }
    const int code = run_capture(options);
    offline_close();
    unload_datafile(show_data);
    show_data = nullptr;
    return code;
}

} // namespace

int main(int argc, char** argv) {
    capture_options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "capture: %s\nTry 'capture --help' for more information.\n",
                     error.c_str());
        return exit_usage;
    }
    if (options.help) {
        std::fputs(capture_help, stdout);
        return exit_done;
    }
    return capture(options);
}
