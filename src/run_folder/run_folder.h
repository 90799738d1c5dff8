#pragma once
// Where an installed program finds its files, and the private folder it runs in.

#include <string>

// This program's own file: what /proc/self/exe names, or without /proc (a chroot) argv[0]
// resolved as the shell found it (a path as given, else a name on PATH), links followed.
// "" when neither works.
std::string program_path(const char* argv0);

// `relative` (a path from the folder of the installed program, such as
// "../share/games/daybreak/music.dat") resolved against the folder of program_path(argv0).
std::string installed_file(const char* argv0, const char* relative);

// The folder run folders go in: the first of $XDG_RUNTIME_DIR, $TMPDIR and /tmp that is an
// absolute path to a folder this user may write in and no other user (root aside) may rename
// or replace entries of: owned by this user or root, and writable by others only with the
// sticky bit. A variable that is set but unusable gets one line on standard error, `program`
// first, naming the folder used instead.
std::string run_folder_base(const char* program);

// A folder for this run only: `name`-XXXXXX in `base`, mode 0700, holding the lock file
// run.lock, locked (flock) as long as `lock` is open, here and in the programs this one
// starts, which inherit it. `folder` is a descriptor of the folder, opened and checked as
// soon as it was made and closed on exec: a program is started in it by fchdir.
struct run_folder {
    std::string path; // "" with errno set when it could not be made
    int lock = -1;
    int folder = -1;
};
run_folder make_run_folder(const std::string& base, const char* name);

// Removes the run folder and whatever is left in it, and lets go of its lock.
void remove_run_folder(run_folder& folder);

// Removes the run folders `name`-XXXXXX in `base` whose owners are gone: folders of this
// user, mode 0700, with a run.lock (a regular file of this user's) that nobody holds any more,
// as after a launcher killed with SIGKILL. A folder without one is not a run folder, or one
// being made. Anything else under such a name, another user's plant included, is left alone
// unopened, and the sweep never waits.
void remove_stale_run_folders(const std::string& base, const char* name);
