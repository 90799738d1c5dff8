// The run folder among other users and other launchers: the sweep of folders left behind
// opens nothing it has not checked as this user's own and never waits, a base folder others
// may write in is passed over with one line, and a folder being made is never swept away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_folder/run_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr uid_t other_user = 65534; // nobody: the other local user, where the test runs as root

bool as_root() {
    return geteuid() == 0;
}

// Whether `work`, run in a child process, ends within `limit`: a sweep that waits on a FIFO
// fails the test instead of hanging it.
bool ends_within(steady::duration limit, const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    for (const auto deadline = steady::now() + limit; steady::now() < deadline;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

// What a planted run.lock is.
enum class lock_kind { none, file, fifo, link, folder, held, foreign_file };

struct plant {
    const char* name; // in the base, named as the sweep's own folders are
    mode_t mode;      // of the folder
    bool foreign;     // the folder and what is in it belong to another user
    lock_kind lock;
    bool swept;
};

// The folder a launcher killed with SIGKILL leaves (Stale1) is swept, and nothing else. The
// FIFOs are another user's plant in a shared /tmp (Fifo01) and its variants in folders of
// either mode and owner: opening any of them without O_NONBLOCK waits for a writer for ever.
const plant plants[] = {
    {"daybreak-Fifo01", 0755, true, lock_kind::fifo, false},
    {"daybreak-Fifo02", 0700, false, lock_kind::fifo, false},
    {"daybreak-Fifo03", 0755, false, lock_kind::fifo, false},
    {"daybreak-Fifo04", 0700, true, lock_kind::fifo, false},
    {"daybreak-Stale1", 0700, false, lock_kind::file, true},
    {"daybreak-Other1", 0700, true, lock_kind::file, false},
    {"daybreak-OtLock", 0700, false, lock_kind::foreign_file, false},
    {"daybreak-Linked", 0700, false, lock_kind::link, false},
    {"daybreak-Folder", 0700, false, lock_kind::folder, false},
    {"daybreak-NoLock", 0700, false, lock_kind::none, false},
    {"daybreak-InUse1", 0700, false, lock_kind::held, false},
};

// Plants `p` in `base`; a descriptor holding its lock for a held one, else -1.
int plant_in(const fs::path& base, const plant& p) {
    const fs::path folder = base / p.name, lock = folder / "run.lock";
    fs::create_directory(folder);
    chmod(folder.c_str(), p.mode);
    int held = -1;
    switch (p.lock) {
    case lock_kind::none:
        break;
    case lock_kind::fifo:
        mkfifo(lock.c_str(), 0600);
        break;
    case lock_kind::link:
        write_bytes(base / "elsewhere.lock", {});
        fs::create_symlink(base / "elsewhere.lock", lock);
        break;
    case lock_kind::folder:
        fs::create_directory(lock);
        break;
    case lock_kind::file:
    case lock_kind::foreign_file:
    case lock_kind::held:
        write_bytes(lock, {});
        break;
    }
    if (p.lock == lock_kind::held) {
        held = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        flock(held, LOCK_EX);
    }
    if (p.lock == lock_kind::foreign_file) lchown(lock.c_str(), other_user, other_user);
    if (p.foreign) {
        lchown(folder.c_str(), other_user, other_user);
        if (p.lock != lock_kind::none) lchown(lock.c_str(), other_user, other_user);
    }
    return held;
}

bool needs_another_user(const plant& p) {
    return p.foreign || p.lock == lock_kind::foreign_file;
}

TEST(RunFolder, SweepRemovesOnlyLeftFoldersOfThisUserAndWaitsOnNothing) {
    scratch_folder base{"run_folder_sweep"};
    chmod(base.path.c_str(), 01777); // a shared /tmp
    std::vector<int> held;
    std::vector<plant> planted;
    for (const plant& p : plants) {
        if (needs_another_user(p) && !as_root()) continue; // only root plants as another user
        planted.push_back(p);
        if (const int lock = plant_in(base.path, p); lock >= 0) held.push_back(lock);
    }
    const bool ended = ends_within(std::chrono::seconds(5),
                                   [&] { remove_stale_run_folders(base.path, "daybreak"); });
    EXPECT_TRUE(ended) << "the sweep is still waiting after 5 s";
    for (const plant& p : planted)
        EXPECT_EQ(!fs::exists(fs::symlink_status(base.path / p.name)), p.swept) << p.name;
    if (!as_root()) std::printf("  the plants of another user need root: left out\n");
    for (int lock : held)
        close(lock);
}

// The base folder chosen with TMPDIR set to `tmpdir` and XDG_RUNTIME_DIR unset, and what was
// said on standard error.
std::string base_with(const std::string& tmpdir, std::string& said) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* temporary = std::getenv("TMPDIR");
    const std::string runtime_was = runtime ? runtime : "",
                      temporary_was = temporary ? temporary : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", tmpdir.c_str(), 1);
    testing::internal::CaptureStderr();
    std::string base = run_folder_base("daybreak");
    said = testing::internal::GetCapturedStderr();
    if (runtime) setenv("XDG_RUNTIME_DIR", runtime_was.c_str(), 1);
    temporary ? setenv("TMPDIR", temporary_was.c_str(), 1) : unsetenv("TMPDIR");
    return base;
}

TEST(RunFolder, BaseThatOtherUsersMayWriteInIsPassedOver) {
    struct base_case {
        const char* name;
        mode_t mode;
        bool foreign_owner, foreign_group;
        const char* why; // null: the folder is used
    };
    const char* const open_to_others = "other users can write in it, without the sticky bit";
    const base_case cases[] = {
        {"private", 0700, false, false, nullptr},
        {"sticky and writable by all, as /tmp", 01777, false, false, nullptr},
        {"writable by all", 0777, false, false, open_to_others},
        {"writable by all but its owner", 0757, false, false, open_to_others},
        {"writable by this user's group", 0770, false, false, nullptr},
        {"writable by another group", 0770, false, true, open_to_others},
        {"sticky, another user's", 01777, true, false, "owned by another user"},
    };
    scratch_folder scratch{"run_folder_base"};
    for (const base_case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.foreign_owner || c.foreign_group) && !as_root()) continue;
        const fs::path folder = scratch.path / std::to_string(&c - cases);
        fs::create_directory(folder);
        chmod(folder.c_str(), c.mode);
        if (c.foreign_owner || c.foreign_group)
            chown(folder.c_str(), c.foreign_owner ? other_user : -1,
                  c.foreign_group ? other_user : -1);
        std::string said;
        const std::string base = base_with(folder, said);
        if (!c.why) {
            EXPECT_EQ(base, folder.string());
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(base, "/tmp");
            EXPECT_EQ(said, "daybreak: cannot use TMPDIR=" + folder.string() + " (" + c.why +
                                "); using /tmp instead\n");
        }
    }
}

// Two launchers starting together: the second's sweep runs while the first makes its folder
// (two sweepers here, as fast as they go), and the first always finds its folder there.
TEST(RunFolder, FolderBeingMadeOutlivesAnotherLaunchersSweep) {
    scratch_folder base{"run_folder_race"};
    std::vector<pid_t> sweepers;
    for (int i = 0; i < 2; ++i) {
        const pid_t sweeper = fork();
        if (sweeper == 0)
            for (;;)
                remove_stale_run_folders(base.path, "daybreak");
        sweepers.push_back(sweeper);
    }
    int made = 0, lost = 0;
    for (const auto end = steady::now() + std::chrono::milliseconds(1500); steady::now() < end;
         ++made) {
        run_folder folder = make_run_folder(base.path, "daybreak");
        ASSERT_NE(folder.path, "") << std::strerror(errno);
        if (symlink("music.dat", (folder.path + "/music.dat").c_str()) != 0) ++lost;
        remove_run_folder(folder);
    }
    for (pid_t sweeper : sweepers) {
        kill(sweeper, SIGKILL);
        waitpid(sweeper, nullptr, 0);
    }
    EXPECT_EQ(lost, 0) << "folders swept away while being made, of " << made;
}

} // namespace
