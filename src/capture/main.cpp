// capture: the show rendered offline on a virtual clock, frame-exact, into a video file (or PNG
// frames and a WAV file). See --help.

#include <allegro.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "archive/core.h"
#include "capture/capture_drawing.h"
#include "capture/loop.h"
#include "capture/offline_sound.h"
#include "capture/options.h"
#include "capture/run.h"
#include "run_folder/run_folder.h"
#include "show/show_data.h"

namespace {

// The number is kept for the exit code: 128 + n. Writer threads block every signal, so
// this always runs on the main thread.
void on_signal(int signal) {
    capture_interrupted = signal;
}

void catch_signals() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a dead ffmpeg shows as a failed write instead
    std::signal(SIGXFSZ, SIG_IGN); // past the file size limit a write fails like a full disk
}

const char* argv0 = nullptr;

// The music: music.dat in the current folder, as the show reads it, or else the installed one.
std::string music_archive() {
    if (access("music.dat", F_OK) == 0) return "music.dat";
    return installed_file(argv0, DAYBREAK_MUSIC_FROM_HERE);
}

// The module as the show has it: music.dat decoded into temp.xm and loaded, and the file gone
// again at once. temp.xm is written in a folder made for it, so that the current folder (which
// may be read-only) is left alone. Returns 0, or the exit code: the decoder's (2 to 5, after
// its message) or exit_failed.
int load_music() {
    const std::string base = run_folder_base(capture_name);
    remove_stale_run_folders(base, "daybreak-capture");
    run_folder folder = make_run_folder(base, "daybreak-capture");
    if (folder.path.empty()) {
        std::fprintf(stderr, "%s: cannot create a folder for temp.xm in %s: %s\n", capture_name,
                     base.c_str(), std::strerror(errno));
        return exit_failed;
    }
    const std::string module = folder.path + "/temp.xm", archive = music_archive();
    int code = expand_music_archive(archive.c_str(), module.c_str(), stderr);
    if (code == 0 && !offline_open(module.c_str(), archive.c_str())) code = exit_failed;
    remove_run_folder(folder);
    return code;
}

// Allegro for memory bitmaps only, so that no display is needed. Its display-less system
// driver cannot name the running program; load_show_data gives it the name "#" opens.
bool start_allegro() {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    set_color_depth(8);
    return true;
}

int capture(const capture_options& options) {
    if (!start_allegro()) {
        std::fprintf(stderr, "%s: cannot start Allegro\n", capture_name);
        return exit_failed;
    }
    show_data = load_show_data();
    if (!show_data) {
        std::fprintf(stderr, "%s: the show's pictures are missing from the program\n",
                     capture_name);
        return exit_failed;
    }
    catch_signals(); // from here on an interrupt ends the capture in order
    if (const int code = load_music(); code != 0) {
        unload_datafile(show_data);
        return code;
    }
    const int code = run_capture(options);
    offline_close();
    unload_datafile(show_data);
    show_data = nullptr;
    return code;
}

} // namespace

int main(int argc, char** argv) {
    argv0 = argc > 0 ? argv[0] : nullptr;
    if (argv0 && *argv0) {
        const char* slash = std::strrchr(argv0, '/');
        capture_name = slash ? slash + 1 : argv0;
    }
    show_data_program(program_path(argv0));
    capture_options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", capture_name,
                     error.c_str(), capture_name);
        return exit_usage;
    }
    if (options.help) {
        std::printf("Usage: %s [OPTION]...\n", capture_name);
        std::fputs(capture_help, stdout);
        return exit_done;
    }
    if (options.version) {
        std::printf("%s (Daybreak) %s\n", capture_name, DAYBREAK_VERSION);
        return exit_done;
    }
    return capture(options);
}
