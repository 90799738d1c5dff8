// Daybreak: the entry point runs start-up, the music, the graphics mode and the main loop;
// every way out goes through shut_down (or a start-up failure), never back here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "display/display.h"
#include "run_folder/run_folder.h"
#include "shell/console.h"
#include "shell/display_lost.h"
#include "shell/shell.h"
#include "shell/signals.h"
#include "show/show_data.h"

int main(int argc, char** argv) {
    show_data_program(program_path(argv[0]));
    console_secure_descriptors();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    display_on_lost(lose_display, end_short_of);
    display_on_failure(end_short_of, lose_compositor);
    // Memory refused to the program's own allocations (a window's scaling tables, a growing
    // list) ends it with its message rather than an uncaught exception.
    std::set_new_handler([] { end_short_of(ENOMEM); });
    archive_failure_exit = fail_decoding;
    console_open();
    install_signal_handlers();
    sound_startup();
    text_mode_3();
    // A terminal the menu cannot run on gets one line, so that nobody types keys at a menu
    // that is not there; the start goes on as without /m.
    if (argc > 1 && std::strcmp(argv[1], "/m") == 0 && sound_setup_dialog() < 0)
        say("--[ The sound setup menu needs a terminal it knows: set TERM (such as "
            "TERM=xterm) to use it.\n");
    start_up();
    start_music();
    enter_graphics_mode();
    main_loop();
}
