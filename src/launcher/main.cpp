// daybreak [ARGUMENT]...: the installed show. The show reads music.dat from the current folder
// and writes temp.xm there, so this launcher starts it in a folder of its own, made for the
// run and holding a link to the installed music.dat, and removes that folder when the show
// ends, however it ends. The arguments go to the show unchanged, and its exit code comes back
// (128 + n when signal n ended it).

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "run_folder/run_folder.h"

namespace {

const int exit_failed = 1; // the show's own code for a start-up that failed

// The signals that end the show. The launcher holds them back and passes on those sent to it
// alone: the ones a terminal sends reach the show directly, as it is in the same group.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, number);
    return set;
}

[[noreturn]] void start_show(const std::string& show, const std::string& folder, char** argv,
                             const sigset_t& old_mask) {
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "daybreak: cannot enter %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        _exit(exit_failed);
    }
    std::vector<char*> args{const_cast<char*>(show.c_str())};
    for (char** arg = argv + 1; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    execv(show.c_str(), args.data());
    std::fprintf(stderr, "daybreak: cannot start %s: %s\n", show.c_str(), std::strerror(errno));
    _exit(exit_failed);
}

// Waits for the show, passing on the ending signals sent to the launcher; its exit code.
int wait_for_show(pid_t show) {
    sigset_t waited = ending_signals();
    sigaddset(&waited, SIGCHLD);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(show, &status, WNOHANG);
        if (done == show) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return exit_failed;
        siginfo_t info;
        const int number = sigwaitinfo(&waited, &info);
        if (number > 0 && number != SIGCHLD && info.si_code <= 0) kill(show, number);
    }
}

int fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "daybreak: cannot %s %s: %s\n", what, name.c_str(), std::strerror(errno));
    return exit_failed;
}

} // namespace

int main(int, char** argv) {
    const std::string show = installed_file(DAYBREAK_SHOW_FROM_BIN);
    const std::string music = installed_file(DAYBREAK_MUSIC_FROM_BIN);
    if (access(show.c_str(), X_OK) != 0) return fail("find the show", show);
    if (access(music.c_str(), R_OK) != 0) return fail("read", music);

    // From here on an ending signal waits until the folder is gone again. SIGCHLD is held
    // back too, so that the wait sees it.
    sigset_t held = ending_signals(), old_mask;
    sigaddset(&held, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held, &old_mask);
    const std::string folder = make_run_folder("daybreak");
    if (folder.empty()) return fail("create a folder for the show in", run_folder_base());
    int code = exit_failed;
    if (symlink(music.c_str(), (folder + "/music.dat").c_str()) != 0) {
        fail("link the music into", folder);
    } else {
        const pid_t pid = fork();
        if (pid == 0) start_show(show, folder, argv, old_mask);
        if (pid < 0)
            fail("start", show);
        else
            code = wait_for_show(pid);
    }
    remove_run_folder(folder);
    return code;
}
