// daybreak [ARGUMENT]...: the installed show. The show reads music.dat from the current folder
// and writes temp.xm there, so this launcher starts it in a folder of its own, made for the
// run and holding a link to the installed music.dat, and removes that folder when the show
// ends, however it ends. It answers --help and --version itself; every other argument goes to
// the show unchanged, and the show's exit code comes back (128 + n when signal n ended it).

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "run_folder/run_folder.h"

namespace {

const int exit_done = 0;
const int exit_failed = 1; // the show's own code for a start-up that failed

const char* program = "daybreak"; // the name it was started by, for its messages

const char* const help = R"(Usage: %s [/m]
Play the Daybreak show: a tracker song with 640x480, 256-colour pictures locked to it,
full screen on an X display. It asks for a key first; any key during the show ends it.
The show runs in a folder made for the run under $XDG_RUNTIME_DIR (else $TMPDIR, else
/tmp), removed when it ends; nothing is written in the current folder.

  /m          open the sound setup menu first
  --help      show this help and exit
  --version   show the version and exit

Every other argument goes to the show unchanged (it takes only /m).

Exit status:
  0      the show ended normally: its last cue, a key, or ESC at the prompt
  1      start-up failed (no display, sound, pictures or run folder); the message says what
  2      the music could not be read, or its unpacked copy could not be written
  3      out of memory while unpacking the music
  4, 5   the music file is damaged
  128+N  ended by signal N (INT, TERM, HUP, QUIT); the terminal is restored
)";

// The signals that end the show. The launcher holds them back and passes on those sent to it
// alone: the ones a terminal sends reach the show directly, as it is in the same group.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, number);
    return set;
}

// In the child: the show ends when the launcher does, even by SIGKILL (the hang-up it then
// gets ends it as a closed terminal would), in the run folder, with the signals as they were.
// It enters the folder by its descriptor, checked when the folder was made: no path that
// anyone could have changed since.
[[noreturn]] void start_show(const std::string& show, const run_folder& folder, char** argv,
                             const sigset_t& old_mask, pid_t launcher) {
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != launcher) _exit(exit_failed); // gone before the line above took effect
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (fchdir(folder.folder) != 0) {
        std::fprintf(stderr, "%s: cannot enter %s: %s\n", program, folder.path.c_str(),
                     std::strerror(errno));
        _exit(exit_failed);
    }
    std::vector<char*> args{const_cast<char*>(show.c_str())};
    for (char** arg = argv + 1; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    execv(show.c_str(), args.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", program, show.c_str(), std::strerror(errno));
    _exit(exit_failed);
}

// Whether an ending signal must be passed on. One a process sent goes to the launcher alone.
// Of the kernel's, a terminal's keys and the hang-up when a session leader's terminal goes
// reach the whole foreground group, the show included; but when the launcher leads the
// session itself (`ssh -t host daybreak`), the closed terminal's hang-up reaches it alone.
bool pass_on(int number, const siginfo_t& info) {
    if (number == SIGCHLD) return false;
    return info.si_code <= 0 || (number == SIGHUP && getsid(0) == getpid());
}

// Waits for the show, passing on the ending signals meant for it; its exit code.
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
        if (number > 0 && pass_on(number, info)) kill(show, number);
    }
}

int fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "%s: cannot %s %s: %s\n", program, what, name.c_str(),
                 std::strerror(errno));
    return exit_failed;
}

// SDL's disk output writes the file SDL_DISKAUDIOFILE names, relative to the current folder,
// which for the show is the run folder, removed at its end. A relative name is made absolute
// here, from the folder the launcher was started in, where the user asked for the file. Only
// that variable's relative path changes; false, with errno set, when there is no current
// folder to take it from.
bool disk_file_from_here() {
    static const char variable[] = "SDL_DISKAUDIOFILE";
    const char* file = std::getenv(variable);
    if (!file || !*file || file[0] == '/') return true;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) {
        errno = error.value();
        return false;
    }
    return setenv(variable, absolute.c_str(), 1) == 0;
}

int run_show(char** argv) {
    const std::string show = installed_file(argv[0], DAYBREAK_SHOW_FROM_HERE);
    const std::string music = installed_file(argv[0], DAYBREAK_MUSIC_FROM_HERE);
    if (access(show.c_str(), X_OK) != 0) return fail("find the show", show);
    if (access(music.c_str(), R_OK) != 0) return fail("read", music);
    if (!disk_file_from_here())
        return fail("find the current folder for",
                    std::string("SDL_DISKAUDIOFILE=") + std::getenv("SDL_DISKAUDIOFILE"));

    // From here on an ending signal waits until the folder is gone again. SIGCHLD is held
    // back too, so that the wait sees it.
    sigset_t held = ending_signals(), old_mask;
    sigaddset(&held, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held, &old_mask);
    const std::string base = run_folder_base(program);
    remove_stale_run_folders(base, "daybreak");
    run_folder folder = make_run_folder(base, "daybreak");
    if (folder.path.empty()) return fail("create a folder for the show in", base);
    int code = exit_failed;
    if (symlinkat(music.c_str(), folder.folder, "music.dat") != 0) {
        fail("link the music into", folder.path);
    } else {
        const pid_t launcher = getpid();
        const pid_t pid = fork();
        if (pid == 0) start_show(show, folder, argv, old_mask, launcher);
        if (pid < 0)
            fail("start", show);
        else
            code = wait_for_show(pid);
    }
    remove_run_folder(folder);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    static char* no_arguments[] = {const_cast<char*>(program), nullptr};
    if (argc < 1) argv = no_arguments;
    if (argv[0][0]) {
        const char* slash = std::strrchr(argv[0], '/');
        program = slash ? slash + 1 : argv[0];
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(help, program);
        return exit_done;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (Daybreak) %s\n", program, DAYBREAK_VERSION);
        return exit_done;
    }
    return run_show(argv);
}
