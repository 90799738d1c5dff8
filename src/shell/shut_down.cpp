#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "shell/clean_up.h"
#include "shell/console.h"
#include "shell/shell.h"
#include "shell/shortage.h"
#include "shell/texts.h"
#include "sound/sound.h"

namespace {

std::atomic<bool> line_open = false; // the last text written did not end its line

void write_error(const char* text) {
    (void)!write(STDERR_FILENO, text, std::strlen(text));
}

} // namespace

void say(const char* text) {
    const size_t length = std::strlen(text);
    if (length == 0) return;
    std::fputs(text, stdout);
    line_open = text[length - 1] != '\n';
}

void shut_down() {
    const bool sound_lost = sound_output_lost(); // asked before the sound kit closes
    undo_everything();
    text_mode_3();
    say(closing_text);
    // After the show's own text, where it stays to be read.
    if (sound_lost)
        std::fputs("--[ The sound server went away during the show: the rest of it played "
                   "silently.\n",
                   stderr);
    std::exit(0);
}

void fail_start(const char* what, int exit_code, int cause) {
    const char* shortage = resource_shortage(cause); // before anything is given back
    const bool cleared = console_is_terminal();
    undo_everything();
    text_mode_3();
    // In a pipe nothing was cleared: end the progress line, so the message stands apart.
    if (line_open && !cleared) say("\n");
    std::fprintf(stderr, "--[ %s\n", shortage ? shortage : what);
    std::exit(exit_code);
}

void fail_decoding(int exit_code) {
    // The decoder has removed temp.xm and written its message, but for memory: there it says
    // nothing, and the show names the shortage (a limit on its address space, if that is it)
    // as a start-up step's failure does.
    if (exit_code == archive_out_of_memory)
        fail_start("The show ran out of memory while unpacking the music.", exit_code);
    undo_everything();
    std::exit(exit_code);
}

void end_on_signal(int number) {
    undo_at_any_moment();
    _exit(128 + number);
}

namespace {

// The way out that is safe at any moment, on any thread: the first thread to take it ends the
// program with "--[ " + message on standard error and exit code 1; the others wait for that.
[[noreturn]] void end_at_once(const char* message) {
    static std::atomic<bool> ending = false;
    if (ending.exchange(true))
        for (;;)
            pause();
    undo_at_any_moment();
    if (line_open) write_error("\n");
    write_error("--[ ");
    write_error(message);
    write_error("\n");
    _exit(1);
}

} // namespace

void end_on_crash(int number) {
    if (address_space_short()) end_at_once(shortage_named(ENOMEM));
    undo_at_any_moment();
    signal(number, SIG_DFL);
    raise(number); // delivered once the handler returns, the signal being blocked in it
}

void lose_display() {
    end_at_once("The X display went away: the show cannot go on without it.");
}

void lose_compositor() {
    end_at_once("The Wayland compositor went away or stopped answering: the show cannot go on "
                "without it.");
}

void end_short_of(int cause) {
    const char* named = shortage_named(cause);
    end_at_once(named ? named : shortage_named(ENOMEM));
}
