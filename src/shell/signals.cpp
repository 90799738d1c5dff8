#include "shell/signals.h"

#include <csignal>
#include <initializer_list>

#include "shell/shell.h"

namespace {

// Only calls that are safe inside a signal handler.
extern "C" void on_ending_signal(int number) {
    end_on_signal(number);
}

void catch_signal(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

} // namespace

void install_signal_handlers() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        catch_signal(number, on_ending_signal);
    // A reader that goes away (the show piped into `head`) must not end the show with the
    // terminal left in key-at-a-time mode: the lost text is no reason to stop.
    signal(SIGPIPE, SIG_IGN);
}
