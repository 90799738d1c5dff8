/*
 * Runs a program in a forked child and hands back its exit code and its standard error, which
 * passes through a temporary log file.
 */
#include "support.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

tool_result run_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& dir, long limit_file_size) {
    // Beside the directory, not in it, so a test counting the directory's entries never sees the
    // log.
    std::filesystem::path log = dir.parent_path() / (dir.filename().string() + ".stderr");
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // After chdir, a relative program or log path would resolve inside dir.
        if (chdir(dir.c_str()) != 0 || !std::freopen(log.c_str(), "w", stderr)) _exit(127);
        alarm(20); // a tool that hangs is ended, and reported as not exiting normally
        // The ignored signal, the limit and the pending alarm all survive execv.
        if (limit_file_size > 0) {
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
            rlimit limit{static_cast<rlim_t>(limit_file_size),
                         static_cast<rlim_t>(limit_file_size)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the test process's inherited exit handlers
        // and unflushed stdio buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    bytes text = read_bytes(log);
    std::filesystem::remove(log);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}
