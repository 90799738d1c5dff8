// Fuzz target for the archive decoder. Each input is decoded three ways that must agree: by the
// core in memory, by the reference decoder, and from a file into temp.xm in the current
// directory, which must be gone after every failure. Any disagreement aborts the run.

#include "archive_helpers.h"
#include "reference_decoder.h"

#include <cstdlib>
#include <filesystem>

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bytes archive(data, data + size);
    reference_result reference = reference_decode(archive);

    memory_result memory = decode_in_memory(archive, 1 + size % 64);
    check(exit_code_of(memory.status) == reference.status);
    if (reference.status == 0) check(memory.output == reference.output);

    write_bytes("music.dat", archive);
    int exit_code = expand_music_archive("music.dat", "temp.xm", nullptr);
    check(exit_code == reference.status);
    if (exit_code == 0)
        check(read_bytes("temp.xm") == reference.output);
    else
        check(!std::filesystem::exists("temp.xm"));
    std::filesystem::remove("temp.xm");
    return 0;
}
