// daybreak-pack [--max-width W] [--clear-every N] [--pad-ones] INPUT OUTPUT
// Compresses INPUT into the music archive format and writes it to OUTPUT.

#include "lzw_pack.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the command line into pack_options and two names, then reads the whole input, packs it in
// memory and writes the result. The helpers report no errors to their callers: bad usage exits
// with 2, a failed file operation with 1.
constexpr const char* usage =
    "usage: daybreak-pack [--max-width 9..13] [--clear-every N] [--pad-ones] INPUT OUTPUT\n";

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "daybreak-pack: cannot %s %s: %s\n", what, name, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void usage_error() {
    std::fputs(usage, stderr);
    std::exit(2);
}

std::vector<std::uint8_t> read_file(const char* name) {
    std::FILE* in = std::fopen(name, "rb");
    if (!in) fail("open", name);
    std::vector<std::uint8_t> data;
    std::uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        data.insert(data.end(), block, block + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(in)) fail("read", name);
    std::fclose(in);
    return data;
}

void write_file(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::FILE* out = std::fopen(name, "wb");
    if (!out) fail("create", name);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the test so that it runs even after a short write; buffered bytes may
    // fail only here.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        // remove may change errno, which fail still has to print.
        int saved = errno;
        std::remove(name);
        errno = saved;
        fail("write", name);
    }
}

long number_option(const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters as in "12x", and overflow, which strtol reports
    // through errno.
    if (errno || end == text || *end || value < low || value > high) usage_error();
    return value;
}

} // namespace

int main(int argc, char** argv) {
    pack_options options;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // As the last argument, the option lacks its value and falls through to the "--" usage
        // error.
        if (arg == "--max-width" && i + 1 < argc)
            options.max_width = static_cast<int>(number_option(argv[++i], 9, 13));
        else if (arg == "--clear-every" && i + 1 < argc)
            options.clear_every = number_option(argv[++i], 1, 1L << 30);
        else if (arg == "--pad-ones")
            options.pad_ones = true;
        else if (arg.starts_with("--"))
            usage_error();
        else
            names.push_back(argv[i]);
    }
    if (names.size() != 2) usage_error();
    write_file(names[1], lzw_pack(read_file(names[0]), options));
    return 0;
}
