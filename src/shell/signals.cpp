#include "shell/signals.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

#include "shell/console.h"

namespace {

// Only calls that are safe inside a signal handler: the sound device and the window go
// with the process.
extern "C" void on_ending_signal(int number) {
    console_restore();
    unlink("temp.xm");
    _exit(128 + number);
}

} // namespace

void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(number, &action, nullptr);
    // A reader that goes away (the show piped into `head`) must not end the show with the
    // terminal left in key-at-a-time mode: the lost text is no reason to stop.
    signal(SIGPIPE, SIG_IGN);
}
