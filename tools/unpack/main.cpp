// daybreak-unpack ARCHIVE: expands ARCHIVE into "temp.xm" in the current directory, exactly as the
// show does at start-up: same lock on the folder, same messages, same exit codes.

#include "archive/archive.h"
#include "archive/temp_xm.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: daybreak-unpack ARCHIVE\n", stderr);
        return 1;
    }
    // A write beyond the file size limit fails like a full disk, with its message.
    std::signal(SIGXFSZ, SIG_IGN);
    // A show playing in this folder reads its temp.xm: it is not replaced under it.
    if (!claim_temp_xm()) {
        std::fprintf(stderr, "--[ %s\n", temp_xm_busy);
        return 2;
    }
    decode_music_archive(argv[1]);
    return 0;
}
