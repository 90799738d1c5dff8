// decode_music_archive: expands the music archive into "temp.xm" through buffered streams,
// and on a failure prints its message, closes both files, removes "temp.xm" and exits.
// Only regular files are read or written: a FIFO or a device is refused at once, never
// waited on.

#include "archive/archive.h"
#include "archive/core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* aborted_message = "--[ Error !! Loading aborted...\n";
constexpr const char* not_regular = "Not a regular file";

// The archive and the output stream, the core's source and sink.
struct streams {
    std::FILE* in;
    std::FILE* out;
};

long read_archive(void* context, std::uint8_t* buffer, std::size_t room) {
    std::FILE* in = static_cast<streams*>(context)->in;
    std::size_t got = std::fread(buffer, 1, room, in);
    if (got == 0 && std::ferror(in)) return -1;
    return static_cast<long>(got);
}

bool write_output(void* context, const std::uint8_t* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, static_cast<streams*>(context)->out) == size;
}

void say_file_error(std::FILE* messages, const char* what, const char* name, const char* why) {
    if (messages) std::fprintf(messages, "--[ Error !! Cannot %s %s: %s\n", what, name, why);
}

// Why a file of this kind cannot be used, or nullptr for a regular file.
const char* unusable(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return nullptr;
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (S_ISLNK(info.st_mode)) return std::strerror(ELOOP);
    return not_regular;
}

// Opens the archive for reading without waiting on it: a FIFO with no writer opens at
// once, and is then refused as no regular file.
std::FILE* open_archive(const char* name, std::FILE* messages) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        say_file_error(messages, "open", name, std::strerror(errno));
        return nullptr;
    }
    struct stat info;
    const char* why = fstat(fd, &info) != 0 ? std::strerror(errno) : unusable(info);
    std::FILE* in = why ? nullptr : fdopen(fd, "rb");
    if (!why && !in) why = std::strerror(errno);
    if (why) {
        say_file_error(messages, "read", name, why);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return in;
}

// Creates the output as a new file in place of the name: an old regular file there is
// unlinked first, never written into, so a file that shares it through a hard link keeps
// its content. A symbolic link, FIFO, device or directory under the name is refused and
// left alone; O_EXCL makes sure the file opened is the one just created.
std::FILE* create_output(const char* name, std::FILE* messages) {
    struct stat info;
    const char* why = nullptr;
    if (lstat(name, &info) == 0 && !(why = unusable(info)) && unlink(name) != 0)
        why = std::strerror(errno);
    int fd = -1;
    if (!why) {
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) why = std::strerror(errno);
    }
    std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !out) {
        why = std::strerror(errno);
        close(fd);
        std::remove(name);
    }
    if (why) say_file_error(messages, "create", name, why);
    return out;
}

} // namespace

int exit_code_of(lzw_status status) {
    switch (status) {
    case lzw_status::ok:
        return 0;
    case lzw_status::read_error:
    case lzw_status::write_error:
        return 2;
    case lzw_status::no_table:
        return archive_out_of_memory;
    case lzw_status::bad_code:
    case lzw_status::too_long:
        return 4;
    case lzw_status::table_full:
        return 5;
    }
    return 4;
}

int expand_music_archive(const char* archive_name, const char* output_name, std::FILE* messages) {
    std::FILE* in = open_archive(archive_name, messages);
    if (!in) return 2;
    std::FILE* out = create_output(output_name, messages);
    if (!out) {
        std::fclose(in);
        return 2;
    }

    streams files{in, out};
    lzw_status status = lzw_decode({read_archive, write_output, &files});
    int error = errno;

    if (status == lzw_status::read_error)
        say_file_error(messages, "read", archive_name, std::strerror(error));
    else if (status == lzw_status::write_error)
        say_file_error(messages, "write", output_name, std::strerror(error));
    else if (status == lzw_status::too_long && messages)
        std::fprintf(messages,
                     "--[ Error !! Loading aborted: %s decodes to more than %llu MiB, "
                     "far more than any module\n",
                     archive_name, static_cast<unsigned long long>(max_decoded_size >> 20));
    else if (status != lzw_status::ok && status != lzw_status::no_table && messages)
        std::fputs(aborted_message, messages);

    std::fclose(in);
    if (std::fclose(out) != 0 && status == lzw_status::ok) {
        status = lzw_status::write_error;
        say_file_error(messages, "write", output_name, std::strerror(errno));
    }
    if (status != lzw_status::ok) std::remove(output_name);
    return exit_code_of(status);
}

void (*archive_failure_exit)(int exit_code) = std::exit;

void decode_music_archive(const char* archive_name) {
    int code = expand_music_archive(archive_name, "temp.xm", stderr);
    if (code != 0) archive_failure_exit(code);
}
