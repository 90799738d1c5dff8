#include "run_folder/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// argv[0] as a path: as given when it holds a slash, else the first match on PATH.
std::string program_from(const char* argv0) {
    if (!argv0 || !*argv0) return "";
    if (std::strchr(argv0, '/')) return argv0;
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        std::string candidate(rest.substr(0, colon));
        candidate.append(candidate.empty() ? "" : "/").append(argv0);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return "";
}

// Why `folder` cannot hold run folders, or null when it can.
const char* unusable(const char* folder) {
    if (folder[0] != '/') return "not an absolute path";
    struct stat status{};
    if (stat(folder, &status) != 0) return std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
    if (access(folder, W_OK | X_OK) != 0) return std::strerror(errno);
    return nullptr;
}

// `entry` is `name`-XXXXXX, with the six letters or digits mkdtemp puts there.
bool is_run_folder_name(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 7 || !entry.starts_with(name) || entry[name.size()] != '-')
        return false;
    return std::all_of(entry.end() - 6, entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The run folder's lock file: locked (flock) while a program runs in the folder. Not the
// folder itself, which the show locks for its temp.xm.
constexpr char lock_name[] = "run.lock";

} // namespace

std::string program_path(const char* argv0) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.string();
    char* real = realpath(program_from(argv0).c_str(), nullptr);
    if (!real) return "";
    std::string path = real;
    std::free(real);
    return path;
}

std::string installed_file(const char* argv0, const char* relative) {
    const std::filesystem::path self = program_path(argv0);
    return (self.parent_path() / relative).lexically_normal().string();
}

std::string run_folder_base(const char* program) {
    std::string refused[2];
    std::string base = "/tmp";
    int count = 0;
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const char* why = unusable(value);
        if (!why) {
            base = value;
            break;
        }
        refused[count++].append(variable).append("=").append(value).append(" (").append(why) += ")";
    }
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, "%s: cannot use %s; using %s instead\n", program, refused[i].c_str(),
                     base.c_str());
    return base;
}

run_folder make_run_folder(const std::string& base, const char* name) {
    run_folder folder;
    std::string path = base + "/" + name + "-XXXXXX";
    if (!mkdtemp(path.data())) return folder;
    // Not closed on exec: the show started in it holds the lock as long as it runs.
    const std::string lock = path + "/" + lock_name;
    folder.lock = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (folder.lock >= 0 && folder.lock <= STDERR_FILENO) { // started with one of them closed
        const int above = fcntl(folder.lock, F_DUPFD, STDERR_FILENO + 1);
        close(folder.lock);
        folder.lock = above;
    }
    if (folder.lock < 0 || flock(folder.lock, LOCK_EX) != 0) {
        const int error = errno;
        if (folder.lock >= 0) close(folder.lock);
        unlink(lock.c_str());
        rmdir(path.c_str());
        errno = error;
        folder.lock = -1;
        return folder;
    }
    folder.path = path;
    return folder;
}

void remove_run_folder(run_folder& folder) {
    std::error_code error;
    if (!folder.path.empty()) std::filesystem::remove_all(folder.path, error);
    if (folder.lock >= 0) close(folder.lock);
    folder = {};
}

void remove_stale_run_folders(const std::string& base, const char* name) {
    DIR* listing = opendir(base.c_str());
    if (!listing) return;
    while (const dirent* entry = readdir(listing)) {
        if (!is_run_folder_name(entry->d_name, name)) continue;
        const std::string path = base + "/" + entry->d_name;
        const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        struct stat status{};
        const int lock = openat(folder, lock_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0 && fstat(folder, &status) == 0 && status.st_uid == geteuid() &&
            (status.st_mode & 07777) == 0700 && flock(lock, LOCK_EX | LOCK_NB) == 0) {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
        if (lock >= 0) close(lock);
        close(folder);
    }
    closedir(listing);
}
