// decode_music_archive: expands the music archive into "temp.xm" through buffered streams,
// and on a failure prints its message, closes both files, removes "temp.xm" and exits.

#include "music/archive.h"
#include "music/archive_core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* aborted_message = "--[ Error !! Loading aborted...\n";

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

// Creates (or empties) the output file without following a symbolic link planted under its
// name, and only ever as a regular file: a FIFO or device there is refused, not waited on.
std::FILE* create_output(const char* name, std::FILE* messages) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // ENXIO: a FIFO with no reader or a device without its hardware, refused unopened.
        say_file_error(messages, "create", name,
                       errno == ENXIO ? "Not a regular file" : std::strerror(errno));
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        say_file_error(messages, "create", name, "Not a regular file");
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* out = fdopen(fd, "wb");
    if (!out) {
        say_file_error(messages, "create", name, std::strerror(errno));
        close(fd);
        std::remove(name);
    }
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
        return 3;
    case lzw_status::bad_code:
        return 4;
    case lzw_status::table_full:
        return 5;
    }
    return 4;
}

int expand_music_archive(const char* archive_name, const char* output_name, std::FILE* messages) {
    std::FILE* in = std::fopen(archive_name, "rb");
    if (!in) {
        say_file_error(messages, "open", archive_name, std::strerror(errno));
        return 2;
    }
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

void decode_music_archive(const char* archive_name) {
    int code = expand_music_archive(archive_name, "temp.xm", stderr);
    if (code != 0) std::exit(code);
}
