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
        // An empty entry means the current folder, so it gets no slash: PATH=/usr/bin::/bin tries
        // /usr/bin/x, then x, then /bin/x.
        candidate.append(candidate.empty() ? "" : "/").append(argv0);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last entry has no colon to step over; without the limit, remove_prefix would go past
        // the end.
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return "";
}

// Why another user could rename or replace what this user makes in the folder `status`
// describes, or null when nobody but this user and root can. Its owner always can; those it
// lets write in it (all, or a group that is not this user's own) can unless the sticky bit
// keeps each one's entries their own, as in /tmp.
const char* open_to_others(const struct stat& status) {
    if (status.st_uid != geteuid() && status.st_uid != 0) return "owned by another user";
    const bool others_write =
        (status.st_mode & S_IWOTH) || ((status.st_mode & S_IWGRP) && status.st_gid != getegid());
    if (others_write && !(status.st_mode & S_ISVTX))
        return "other users can write in it, without the sticky bit";
    return nullptr;
}

// Why `folder` cannot hold run folders, or null when it can.
const char* unusable(const char* folder) {
    if (folder[0] != '/') return "not an absolute path";
    struct stat status{};
    if (stat(folder, &status) != 0) return std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
    if (access(folder, W_OK | X_OK) != 0) return std::strerror(errno);
    return open_to_others(status);
}

// `entry` is `name`-XXXXXX, with the six letters or digits mkdtemp puts there.
bool is_run_folder_name(std::string_view entry, std::string_view name) {
    // The length test comes first and keeps the index in range: for "daybreak" (8) only entries of
    // 15 characters go on, such as daybreak-a1B2c3.
    if (entry.size() != name.size() + 7 || !entry.starts_with(name) || entry[name.size()] != '-')
        return false;
    return std::all_of(entry.end() - 6, entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The run folder's lock file: locked (flock) while a program runs in the folder. Not the
// folder itself, which the show locks for its temp.xm. It is made under the other name and
// gets its own only once locked (see make_lock).
constexpr char lock_name[] = "run.lock";
constexpr char new_lock_name[] = "run.lock.new";

// A folder of this user's that nobody else may enter, as a run folder is.
bool is_private_folder(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 07777) == 0700;
}

bool is_own_file(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

// The folder mkdtemp has just made at `path`, opened and checked as this user's, mode 0700
// whatever the umask left: from here on the run uses this descriptor, never the path, to know
// its folder. -1 with errno set when it is not this user's folder.
int open_made_folder(const std::string& path) {
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    struct stat status{};
    const bool ours =
        fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
    if (ours && fchmod(folder, 0700) == 0) return folder;
    const int error = ours ? errno : EPERM;
    close(folder);
    errno = error;
    return -1;
}

// Makes the lock file of the new run folder `folder`, locked; its descriptor, or -1 with errno
// set. A sweep of another launcher that starts at the same moment must never find it unlocked:
// the sweep opens only run.lock and passes over a folder without one as one being made, and
// the lock is made as run.lock.new, locked, and only then renamed run.lock, so that under its
// own name it is locked from its first moment, whatever order the two launchers' steps take.
// (A launcher killed by SIGKILL between mkdtemp and the rename leaves a folder without
// run.lock, which no sweep removes: a few bytes left in the base, never another's folder lost.)
// Not closed on exec: the show started in the folder holds the lock as long as it runs.
int make_lock(int folder) {
    int lock = openat(folder, new_lock_name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (lock >= 0 && lock <= STDERR_FILENO) { // started with one of them closed
        const int above = fcntl(lock, F_DUPFD, STDERR_FILENO + 1);
        close(lock);
        lock = above;
    }
    if (lock >= 0 && flock(lock, LOCK_EX) == 0 &&
        renameat(folder, new_lock_name, folder, lock_name) == 0)
        return lock;
    const int error = errno;
    if (lock >= 0) close(lock);
    unlinkat(folder, new_lock_name, 0);
    errno = error;
    return -1;
}

// The lock of the folder `entry` of the base folder `base`, locked, when that folder is a run
// folder this user's program left behind: this user's, mode 0700, holding a run.lock that is a
// regular file of this user's that nobody holds. Else -1. In a shared /tmp another user may
// plant anything under a run folder's name, a FIFO as run.lock included: nothing is opened
// before it is checked (lstat) as this user's own, nothing is followed, nothing is waited for,
// and what is opened is checked again.
int left_lock(int base, const char* entry) {
    struct stat status{};
    if (fstatat(base, entry, &status, AT_SYMLINK_NOFOLLOW) != 0 || !is_private_folder(status))
        return -1;
    const int folder =
        openat(base, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (folder < 0) return -1;
    int lock = -1;
    if (fstat(folder, &status) == 0 && is_private_folder(status) &&
        fstatat(folder, lock_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && is_own_file(status))
        lock = openat(folder, lock_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    close(folder);
    if (lock >= 0 && (fstat(lock, &status) != 0 || !is_own_file(status) ||
                      flock(lock, LOCK_EX | LOCK_NB) != 0)) {
        close(lock);
        lock = -1;
    }
    return lock;
}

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
    // Works on the text alone: /usr/bin/x with ../share/a gives /usr/share/a, whether or not that
    // exists.
    return (self.parent_path() / relative).lexically_normal().string();
}

std::string run_folder_base(const char* program) {
    // One slot for each variable tried below. Refusals wait here until the loop has settled the
    // folder they name: XDG_RUNTIME_DIR=run with a usable TMPDIR=/var/tmp prints one line ending
    // in "using /var/tmp instead".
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
        // Copies the reason at once, as a later strerror call may overwrite its text.
        refused[count++].append(variable).append("=").append(value).append(" (").append(why) += ")";
    }
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, "%s: cannot use %s; using %s instead\n", program, refused[i].c_str(),
                     base.c_str());
    return base;
}

run_folder make_run_folder(const std::string& base, const char* name) {
    run_folder made;
    std::string path = base + "/" + name + "-XXXXXX";
    if (!mkdtemp(path.data())) return made;
    made.folder = open_made_folder(path);
    made.lock = made.folder >= 0 ? make_lock(made.folder) : -1;
    if (made.lock < 0) {
        const int error = errno;
        if (made.folder >= 0) close(made.folder);
        rmdir(path.c_str());
        errno = error;
        made.folder = -1;
        return made;
    }
    made.path = path;
    return made;
}

void remove_run_folder(run_folder& folder) {
    std::error_code error;
    if (!folder.path.empty()) std::filesystem::remove_all(folder.path, error);
    if (folder.lock >= 0) close(folder.lock);
    if (folder.folder >= 0) close(folder.folder);
    folder = {};
}

void remove_stale_run_folders(const std::string& base, const char* name) {
    const int base_folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = base_folder >= 0 ? fdopendir(base_folder) : nullptr;
    if (!listing) {
        if (base_folder >= 0) close(base_folder);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        if (!is_run_folder_name(entry->d_name, name)) continue;
        const int lock = left_lock(base_folder, entry->d_name);
        if (lock < 0) continue;
        std::error_code error;
        std::filesystem::remove_all(base + "/" + entry->d_name, error);
        close(lock);
    }
    closedir(listing);
}
