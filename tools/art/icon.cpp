// The program's icon: a square of the dawn picture (the sun over the mountains and the lake),
// cut from the picture as the art generator wrote it and scaled down to the usual icon sizes,
// as PNG files.

#include "icon.h"

#include "fail.h"
#include "show/screen.h"

#include <allegro.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char* icon_picture = "SARASTUS.pcx";

// The square of the picture each icon shows, never smaller than the icon: the small icons the
// sun over the mountains, the large ones the sun, the mountains and their reflection.
struct icon_cut {
    int size, x, y, side;
};
constexpr icon_cut icon_cuts[] = {{16, 360, 146, 96},  {24, 360, 146, 96},  {32, 360, 146, 96},
                                  {48, 360, 146, 96},  {64, 312, 112, 192}, {128, 268, 100, 256},
                                  {256, 268, 100, 256}};

// 8-bit RGB from the picture's 6-bit palette.
struct Rgb {
    unsigned r, g, b;
};

Rgb colour_of(const RGB& c) {
    const dac_colour shown = dac_shows(c);
    return {shown.r, shown.g, shown.b};
}

// Each icon pixel is the mean of the picture's pixels that fall in its square.
Rgb box_mean(BITMAP* picture, const PALETTE pal, const icon_cut& cut, int x, int y) {
    const int x0 = cut.x + x * cut.side / cut.size, x1 = cut.x + (x + 1) * cut.side / cut.size;
    const int y0 = cut.y + y * cut.side / cut.size, y1 = cut.y + (y + 1) * cut.side / cut.size;
    Rgb sum{0, 0, 0};
    for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
            const Rgb c = colour_of(pal[picture->line[sy][sx]]);
            sum.r += c.r, sum.g += c.g, sum.b += c.b;
        }
    const unsigned n = unsigned((x1 - x0) * (y1 - y0));
    return {(sum.r + n / 2) / n, (sum.g + n / 2) / n, (sum.b + n / 2) / n};
}

std::vector<png_byte> scale(BITMAP* picture, const PALETTE pal, const icon_cut& cut) {
    std::vector<png_byte> rgb(size_t(cut.size) * cut.size * 3);
    for (int y = 0; y < cut.size; ++y)
        for (int x = 0; x < cut.size; ++x) {
            const Rgb c = box_mean(picture, pal, cut, x, y);
            png_byte* out = &rgb[(size_t(y) * cut.size + x) * 3];
            out[0] = png_byte(c.r), out[1] = png_byte(c.g), out[2] = png_byte(c.b);
        }
    return rgb;
}

void write_png(const std::string& path, const std::vector<png_byte>& rgb, int size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fail("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        fail("cannot write " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, &rgb[size_t(y) * size * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) fail("cannot write " + path);
}

} // namespace

void make_icons(const std::string& picture_dir, const std::string& out_dir) {
    const std::string source = picture_dir + "/" + icon_picture;
    PALETTE pal;
    BITMAP* picture = load_pcx(source.c_str(), pal);
    if (!picture) fail("cannot read " + source);
    for (const icon_cut& cut : icon_cuts) {
        if (picture->w < cut.x + cut.side || picture->h < cut.y + cut.side || cut.side < cut.size)
            fail(source + " does not hold the icon's square");
        const std::string size = std::to_string(cut.size);
        const std::string folder = out_dir + "/" + size + "x" + size + "/apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        write_png(folder + "/daybreak.png", scale(picture, pal, cut), cut.size);
    }
    destroy_bitmap(picture);
}
