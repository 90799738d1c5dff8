#include <allegro.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/console.h"
#include "shell/shell.h"
#include "show/timeline.h"

namespace {

bool line_open = false; // the last text written did not end its line

// shut_down's steps up to the closing line, whatever stage start-up reached.
void release_everything() {
    unload_datafile(show_data);
    show_data = nullptr;
    allegro_exit();
    sound_close();
    std::remove("temp.xm");
    text_mode_3();
    console_restore();
}

} // namespace

void say(const char* text) {
    const size_t length = std::strlen(text);
    if (length == 0) return;
    std::fputs(text, stdout);
    line_open = text[length - 1] != '\n';
}

void shut_down() {
    release_everything();
    say("Thanks for watching Daybreak.\n");
    std::exit(0);
}

void fail_start(const char* what) {
    const bool cleared = console_is_terminal();
    release_everything();
    // In a pipe nothing was cleared: end the progress line, so the message stands apart.
    if (line_open && !cleared) say("\n");
    std::fprintf(stderr, "--[ %s\n", what);
    std::exit(1);
}
