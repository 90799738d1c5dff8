// musicgen OUTPUT: writes the show's song as an XM module to OUTPUT.

#include "song.h"
#include "xm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: musicgen OUTPUT.xm\n");
        return 2;
    }
    // The song is built in full before the output is opened, so a table error that exits inside
    // make_song leaves an existing file untouched.
    const std::vector<uint8_t> bytes = write_xm(make_song());
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "musicgen: cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // A full disk may show only when fclose flushes the buffer, so both results count, and a
    // partial file is removed.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "musicgen: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
