#include "capture/ffmpeg.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "capture/options.h"
#include "capture/pipe_writer.h"

std::atomic<bool> ffmpeg_complained{false};

namespace {

pid_t ffmpeg = -1;
// The thread that copies ffmpeg's messages and raises ffmpeg_complained.
std::thread ffmpeg_messages;

// Copies ffmpeg's messages to standard error until ffmpeg ends.
void pass_messages(int fd) {
    char text[4096];
    for (;;) {
        const ssize_t got = read(fd, text, sizeof text);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        ffmpeg_complained = true;
        for (ssize_t done = 0, put; done < got; done += put)
            if ((put = write(2, text + done, got - done)) <= 0) break;
    }
    close(fd);
}

// Once ffmpeg has ended.
void stop_passing_messages() {
    if (ffmpeg_messages.joinable()) ffmpeg_messages.join();
}

// In the child, between fork and exec: only calls that are safe there. The kernel kills
// ffmpeg when this program ends, however it ends (SIGKILL included), so that none outlives
// it; a group of its own keeps the terminal's Ctrl-C away from ffmpeg: this program ends it.
[[noreturn]] void exec_ffmpeg(pid_t parent, char** argv, const int (&moves)[3][2], int report) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127); // the parent ended before the line above
    setpgid(0, 0);
    for (const auto& move : moves)
        if (move[0] >= 0 && dup2(move[0], move[1]) < 0) _exit(127);
    execvp(argv[0], argv);
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

// Forks and runs ffmpeg with `args`, each descriptor moves[i][0] that is not -1 becoming
// moves[i][1] in the child. 0, or errno of the failed start (the child then reaped).
int start_ffmpeg(const std::vector<std::string>& args, const int (&moves)[3][2]) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int report[2]; // the exec's errno, or nothing once ffmpeg runs
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    ffmpeg = fork();
    if (ffmpeg == 0) exec_ffmpeg(parent, argv.data(), moves, report[1]);
    const int forked = errno;
    close(report[1]);
    int failed = ffmpeg < 0 ? forked : 0;
    if (ffmpeg > 0) {
        ssize_t got;
        while ((got = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
        }
        if (got != sizeof failed) failed = 0;
        if (failed) {
            while (waitpid(ffmpeg, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close(report[0]);
    return failed;
}

// Waits for ffmpeg to end, and for the last of its messages; its wait status.
int reap() {
    int status = 0;
    while (waitpid(ffmpeg, &status, 0) < 0 && errno == EINTR) {
    }
    ffmpeg = -1;
    stop_passing_messages();
    return status;
}

} // namespace

bool spawn_ffmpeg(const std::vector<std::string>& args, int& video, int* audio_end) {
    int video_pipe[2], audio_pipe[2] = {-1, -1}, message_pipe[2];
    if (pipe2(message_pipe, O_CLOEXEC) != 0) return false;
    const bool made = pipe2(video_pipe, O_CLOEXEC) == 0;
    if (!made || (audio_end && pipe2(audio_pipe, O_CLOEXEC) != 0)) {
        close(message_pipe[0]);
        close(message_pipe[1]);
        if (made) close(video_pipe[0]), close(video_pipe[1]);
        return false;
    }
    const int moves[3][2] = {{video_pipe[0], 0}, {audio_pipe[0], 3}, {message_pipe[1], 2}};
    const int failed = start_ffmpeg(args, moves);
    close(video_pipe[0]);
    if (audio_end) close(audio_pipe[0]);
    close(message_pipe[1]);
    if (!failed) {
        ffmpeg_complained = false;
        ffmpeg_messages = thread_without_signals([fd = message_pipe[0]] { pass_messages(fd); });
    } else {
        close(message_pipe[0]);
    }
    if (failed) {
        ffmpeg = -1;
        close(video_pipe[1]);
        if (audio_end) close(audio_pipe[1]);
        if (failed == ENOENT)
            std::fprintf(stderr,
                         "%s: ffmpeg is not installed (no 'ffmpeg' on PATH); "
                         "install the ffmpeg package\n",
                         capture_name);
        else
            std::fprintf(stderr, "%s: cannot start ffmpeg: %s\n", capture_name,
                         std::strerror(failed));
        return false;
    }
    video = video_pipe[1];
    if (audio_end) *audio_end = audio_pipe[1];
    return true;
}

bool wait_ffmpeg() {
    if (ffmpeg < 0) return true;
    const int status = reap();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status))
        std::fprintf(stderr, "%s: ffmpeg failed (exit status %d)\n", capture_name,
                     WEXITSTATUS(status));
    else
        std::fprintf(stderr, "%s: ffmpeg ended by signal %d\n", capture_name, WTERMSIG(status));
    return false;
}

bool ffmpeg_running() {
    return ffmpeg >= 0;
}

void kill_ffmpeg() {
    if (ffmpeg >= 0) kill(ffmpeg, SIGKILL);
}

void reap_ffmpeg() {
    if (ffmpeg >= 0) reap();
}
