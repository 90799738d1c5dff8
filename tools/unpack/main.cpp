// daybreak-unpack ARCHIVE: expands ARCHIVE into "temp.xm" in the current directory, exactly as the
// show does at start-up: same messages, same exit codes.

#include "music/archive.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: daybreak-unpack ARCHIVE\n", stderr);
        return 1;
    }
    decode_music_archive(argv[1]);
    return 0;
}
