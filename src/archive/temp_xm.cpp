#include "archive/temp_xm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t claimed = 0;

} // namespace

const char* const temp_xm_busy = "Another show is using temp.xm in this folder: wait for it to "
                                 "end, or start this one from another folder.";

// The lock is on the folder itself, not on temp.xm: the decoder writes temp.xm as a new file
// in place of the name, which a lock on the old file would not follow, and a lock file of
// its own would be one more file to leave behind. The kernel lets go of it with the process.
bool claim_temp_xm() {
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(folder);
        return false;
    }
    claimed = 1; // the descriptor stays open, and the lock held, for the rest of the run
    return true;
}

void remove_temp_xm() {
    if (claimed) unlink("temp.xm");
}
