#include "capture/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "capture/options.h"

output_file video_file;
output_file hashes_file;
int64_t frames_started = 0;
std::vector<int64_t> chosen_written;
std::string wav_file;

namespace {

std::string frames_folder; // --frames-only: the folder of frames
bool made_folder = false;  // --frames-only: the folder is ours

// The hidden name a file is written under beside `name` in `folder` ("" or ending in '/'):
// "." + name + ".partial-XXXXXX", the name cut short where the folder's file system would not
// take one that long.
std::string partial_pattern(const std::string& folder, const std::string& name) {
    constexpr size_t added = std::char_traits<char>::length("..partial-XXXXXX");
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t room = longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
    return folder + "." + name.substr(0, room > added ? room - added : 1) + ".partial-XXXXXX";
}

// Removes the file written under a name of its own while it is not published yet.
void remove_unpublished(output_file& made) {
    if (!made.partial.empty()) std::remove(made.partial.c_str());
    made.partial.clear();
}

// A file the capture would write into a folder of frames: audio.wav or frame-NNNNNN.png.
bool written_by_capture(const char* name) {
    if (std::strcmp(name, "audio.wav") == 0) return true;
    const size_t length = std::strlen(name);
    if (length < 16 || std::strncmp(name, "frame-", 6) != 0 ||
        std::strcmp(name + length - 4, ".png") != 0)
        return false;
    return std::all_of(name + 6, name + length - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// A folder that is already there may hold the user's own files: the capture writes into it
// only when none of them has a name it would write, so that it never overwrites, nor on a
// failure removes, a file it did not make.
bool free_of_capture_names(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        std::fprintf(stderr, "%s: cannot read the folder %s: %s\n", capture_name, folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::string found;
    while (const dirent* entry = readdir(listing))
        if (written_by_capture(entry->d_name) && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    closedir(listing);
    if (found.empty()) return true;
    std::fprintf(stderr,
                 "%s: %s already holds %s; name a new folder, or one without audio.wav "
                 "and frame-*.png files\n",
                 capture_name, folder.c_str(), found.c_str());
    return false;
}

} // namespace

bool say_cannot_write(const std::string& file) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", capture_name, file.c_str(),
                 std::strerror(errno));
    return false;
}

bool claim(output_file& made, const std::string& file, bool straight, int& fd) {
    made = {file, ""};
    fd = -1;
    struct stat about;
    if (stat(file.c_str(), &about) == 0) {
        if (S_ISDIR(about.st_mode)) {
            std::fprintf(stderr, "%s: %s is a folder; name a file to write\n", capture_name,
                         file.c_str());
            return false;
        }
        if (!S_ISREG(about.st_mode) && !straight) {
            std::fprintf(stderr, "%s: %s is not a regular file; name a file for the video\n",
                         capture_name, file.c_str());
            return false;
        }
        if (!S_ISREG(about.st_mode)) {
            fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENXIO) {
                std::fprintf(stderr, "%s: nothing reads the FIFO %s\n", capture_name, file.c_str());
                return false;
            }
            if (fd < 0) return say_cannot_write(file);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return true;
        }
    } else if (errno != ENOENT) {
        return say_cannot_write(file);
    }
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    std::string pattern = partial_pattern(folder, file.substr(folder.size()));
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return say_cannot_write(file);
    made.partial = pattern;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return true;
}

bool publish(output_file& made) {
    if (made.partial.empty()) return true;
    if (std::rename(made.partial.c_str(), made.target.c_str()) == 0) {
        made.partial.clear();
        return true;
    }
    return say_cannot_write(made.target);
}

bool claim_folder(const std::string& folder) {
    frames_folder = folder;
    struct stat about;
    if (stat(folder.c_str(), &about) == 0 && !S_ISDIR(about.st_mode)) {
        std::fprintf(stderr, "%s: %s is not a folder; name a folder for the frames\n", capture_name,
                     folder.c_str());
        return false;
    }
    if (mkdir(folder.c_str(), 0777) == 0) {
        made_folder = true;
    } else if (errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot make the folder %s: %s\n", capture_name, folder.c_str(),
                     std::strerror(errno));
        return false;
    } else if (!free_of_capture_names(folder)) {
        return false;
    }
    return true;
}

std::string frame_file(int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(index));
    return frames_folder + name;
}

void remove_partial() {
    remove_unpublished(video_file);
    remove_unpublished(hashes_file);
    for (int64_t i = 0; i < frames_started; ++i)
        std::remove(frame_file(i).c_str());
    for (int64_t i : chosen_written)
        std::remove(frame_file(i).c_str());
    if (!wav_file.empty()) std::remove(wav_file.c_str());
    if (made_folder) rmdir(frames_folder.c_str());
    forget_made_files();
}

void forget_made_files() {
    frames_started = 0;
    chosen_written.clear();
    wav_file.clear();
    made_folder = false;
}
