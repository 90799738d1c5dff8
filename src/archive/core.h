#pragma once

// The music archive decoder's core, in two layers that never end the program:
// `lzw_decode` expands a code stream between a byte source and a byte sink, and
// `expand_music_archive` runs it from a named archive into a named output file, with the
// messages, clean-up and exit codes that decode_music_archive ends the program with.

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class lzw_status {
    ok,          // the end code was read (or the archive was empty)
    read_error,  // the source failed; errno tells why
    write_error, // the sink failed; errno tells why
    no_table,    // no storage for the string table
    bad_code,    // the first code is not a clear code, or a code above the next free code
    table_full,  // a code other than clear or end while the table is full
    too_long,    // the output would pass max_decoded_size
};

// The most a music archive may decode to: 256 MiB. LZW lets a small archive stand for a huge
// output (one 13-bit code for up to 3839 bytes, over 2000:1), so a damaged or hostile
// music.dat could fill the disk before the module loader sees it. A module is read whole
// into memory by the player; the show's own is under 1 MiB, and the XM format's patterns
// take at most 10 MiB (256 patterns of 256 rows by 32 channels of 5 bytes), leaving the rest
// of the figure, hundreds of times the show's module, to samples. Beyond it the archive
// counts as damaged: exit code 4, and nothing of the output is kept.
inline constexpr std::uint64_t max_decoded_size = std::uint64_t{256} << 20;

struct lzw_io {
    // Reads up to `room` bytes into `buffer`; returns the count, 0 at the end, -1 on failure.
    long (*read)(void* context, std::uint8_t* buffer, std::size_t room);
    // Takes `size` bytes of output; returns false on failure.
    bool (*write)(void* context, const std::uint8_t* bytes, std::size_t size);
    void* context;
};

lzw_status lzw_decode(const lzw_io& io);

// The exit code that a decoding status ends the program with (0 for ok).
int exit_code_of(lzw_status status);

// Expands `archive_name` into `output_name` and returns 0, or the exit code of a failure
// (2: a file cannot be opened, created, read or written; 3, 4, 5: as lzw_status) after
// printing its message to `messages` (none when it is null), closing both files and
// removing the output. The output is never created through a symbolic link.
int expand_music_archive(const char* archive_name, const char* output_name, std::FILE* messages);
