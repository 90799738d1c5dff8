#include "shell/signals.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "shell/console.h"
#include "shell/shell.h"

namespace {

// Only calls that are safe inside a signal handler.
extern "C" void on_ending_signal(int number) {
    end_on_signal(number);
}

extern "C" void on_crash(int number) {
    end_on_crash(number);
}

void catch_signal(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Gives the terminal back, then stops as the signal's default would. Once continued, the
// handler is put back (the continue handler has taken the terminal again by then).
extern "C" void on_stop(int number) {
    const int saved_errno = errno;
    console_restore();
    signal(number, SIG_DFL);
    raise(number); // pending until unblocked: the signal is blocked while its handler runs
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr); // the process stops here
    catch_signal(number, on_stop);
    errno = saved_errno;
}

extern "C" void on_continue(int) {
    const int saved_errno = errno;
    console_resume();
    errno = saved_errno;
}

} // namespace

void install_signal_handlers() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        catch_signal(number, on_ending_signal);
    // In place of the graphics library's own, which leaves the terminal in key-at-a-time mode.
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        catch_signal(number, on_crash);
    catch_signal(SIGTSTP, on_stop);
    catch_signal(SIGCONT, on_continue);
    // A reader that goes away (the show piped into `head`) must not end the show with the
    // terminal left in key-at-a-time mode: the lost text is no reason to stop.
    signal(SIGPIPE, SIG_IGN);
    // A file grown past the size limit (ulimit -f) must fail its write like a full disk, with
    // its message and temp.xm removed, not end the show with the terminal left raw.
    signal(SIGXFSZ, SIG_IGN);
}
