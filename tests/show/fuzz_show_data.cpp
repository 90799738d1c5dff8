// Fuzz target for the show data loader's checks. Each input is a data file as the datafile tool
// writes it ("slh." and the body). It is framed as the block appended to the program; when the
// byte-level check lets it through, Allegro loads it and the object check judges what came out.
// What the object check accepts must be exactly the object table's objects, every byte of them
// readable; whatever it refuses is freed. Any breach aborts the run.

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "show/objects.h"
#include "show/show_data.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The block that exedat appends: both sizes of the body, the body, "slh+" and the total.
std::vector<unsigned char> appended_block(const std::uint8_t* body, std::size_t size) {
    std::vector<unsigned char> block;
    put32(block, std::uint32_t(size));
    put32(block, std::uint32_t(size));
    block.insert(block.end(), body, body + size);
    block.insert(block.end(), {'s', 'l', 'h', '+'});
    put32(block, std::uint32_t(size + 16));
    return block;
}

volatile unsigned touched; // keeps the reads below from being optimised away

// Reads every byte of every object the check accepted, as the timeline may.
void touch_everything(const DATAFILE* data) {
    unsigned sum = 0;
    for (const show_object& object : show_objects) {
        const DATAFILE& entry = data[object.index];
        if (object.kind == object_kind::bitmap) {
            const BITMAP* bitmap = static_cast<const BITMAP*>(entry.dat);
            check(entry.type == DAT_BITMAP && bitmap->w == object.width &&
                  bitmap->h == object.height);
            for (int y = 0; y < bitmap->h; ++y)
                for (int x = 0; x < bitmap->w; ++x)
                    sum += bitmap->line[y][x];
        } else if (object.kind == object_kind::palette) {
            check(entry.type == DAT_PALETTE);
            const RGB* palette = static_cast<const RGB*>(entry.dat);
            for (int i = 0; i < PAL_SIZE; ++i)
                sum += palette[i].r + palette[i].g + palette[i].b;
        }
    }
    touched = sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check(install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0);
    set_color_depth(8);
    set_color_conversion(COLORCONV_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 4 || std::memcmp(input, "slh.", 4) != 0) return 0;
    const std::vector<unsigned char> block = appended_block(input + 4, size - 4);
    if (!show_block_is_whole(block.data(), block.size())) return 0;

    FILE* file = std::fopen("fuzz.dat", "wb");
    check(file && std::fwrite(input, 1, size, file) == size && std::fclose(file) == 0);
    DATAFILE* data = load_datafile("fuzz.dat");
    std::remove("fuzz.dat");
    if (!data) return 0;
    if (show_data_fits_objects(data)) touch_everything(data);
    unload_datafile(data);
    return 0;
}
