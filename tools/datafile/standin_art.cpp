// standin_art OUTDIR: plain stand-in pictures and palettes for the show data file, used
// until the real art generator is part of the build. Writes OUTDIR/<NAME>.pcx for every
// object: bitmaps at their exact size, palettes as 16x16 swatches carrying the palette.

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "show/objects.h"

namespace {

void make_palette(PALETTE palette, int seed) {
    for (int i = 0; i < PAL_SIZE; ++i) {
        palette[i].r = static_cast<unsigned char>((i / 4 + seed * 7) % 64);
        palette[i].g = static_cast<unsigned char>((i / 4) % 64);
        palette[i].b = static_cast<unsigned char>((63 - i / 4 + seed * 3) % 64);
        palette[i].filler = 0;
    }
    palette[0] = {0, 0, 0, 0};
}

// Diagonal bands of colour; the last two rows of CREDIT03 stay colour 0.
void draw(BITMAP* bitmap, const show_object& object, int seed) {
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x)
            bitmap->line[y][x] = static_cast<unsigned char>(
                object.kind == object_kind::palette ? y * 16 + x : 1 + (x + y + seed) % 255);
    if (object.name == "CREDIT03")
        for (int y = bitmap->h - 2; y < bitmap->h; ++y)
            for (int x = 0; x < bitmap->w; ++x)
                bitmap->line[y][x] = 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: standin_art OUTDIR\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return 1;
    int seed = 0;
    for (const show_object& object : show_objects) {
        if (object.kind == object_kind::info) continue;
        const bool swatch = object.kind == object_kind::palette;
        PALETTE palette;
        make_palette(palette, seed);
        if (object.name == "PALNAAMA") palette[0] = {0, 2, 2, 0};
        BITMAP* bitmap =
            create_bitmap_ex(8, swatch ? 16 : object.width, swatch ? 16 : object.height);
        draw(bitmap, object, seed++);
        const std::string path = std::string(argv[1]) + "/" + std::string(object.name) + ".pcx";
        const bool saved = save_pcx(path.c_str(), bitmap, palette) == 0;
        destroy_bitmap(bitmap);
        if (!saved) {
            std::fprintf(stderr, "standin_art: cannot write %s\n", path.c_str());
            allegro_exit();
            return 1;
        }
    }
    allegro_exit();
    return 0;
}
