// datafile PICTURE_DIR OUTPUT: writes the show data file, an unpacked Allegro data file of
// the objects of show/objects.h in its order: the 47 pictures and palettes read from
// PICTURE_DIR/<NAME>.pcx, and the grabber's information object.
//
// Allegro's `dat` tool cannot write this file byte for byte: it leaves the palettes' filler
// bytes uninitialised (different bytes on every run), stamps DATE and ORIG from the file
// system, adds grid properties to bitmaps and has no way to set the information object's
// settings. The format is small, so it is written here directly.

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "show/objects.h"

namespace {

using bytes = std::vector<unsigned char>;

// Fixed texts, so that the file has the same bytes on every build and in every tree.
constexpr std::string_view picture_date = "12-22-2026, 12:00";
constexpr std::string_view picture_folder = "pictures/";
constexpr std::string_view info_text = "For internal use by the grabber"; // 31 bytes + NUL

void put32(bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void put16(bytes& out, int value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void put_text(bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void put_property(bytes& out, std::string_view id, std::string_view value) {
    put_text(out, "prop");
    put_text(out, id);
    put32(out, static_cast<std::uint32_t>(value.size()));
    put_text(out, value);
}

// Type tag, stored and unpacked size (equal: nothing is packed), then the data.
void put_object(bytes& out, std::string_view type, const bytes& data) {
    put_text(out, type);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

bytes bitmap_data(BITMAP* bitmap) {
    bytes data;
    put16(data, 8);
    put16(data, bitmap->w);
    put16(data, bitmap->h);
    for (int y = 0; y < bitmap->h; ++y)
        data.insert(data.end(), bitmap->line[y], bitmap->line[y] + bitmap->w);
    return data;
}

bytes palette_data(const PALETTE palette) {
    bytes data;
    for (int i = 0; i < PAL_SIZE; ++i)
        data.insert(data.end(), {palette[i].r, palette[i].g, palette[i].b, 0});
    return data;
}

bool fail(const std::string& message) {
    std::fprintf(stderr, "datafile: %s\n", message.c_str());
    return false;
}

// One picture or palette object, read from its PCX file.
bool put_picture(bytes& out, const show_object& object, const std::string& folder) {
    const std::string name(object.name);
    const std::string path = folder + "/" + name + ".pcx";
    PALETTE palette;
    BITMAP* bitmap = load_pcx(path.c_str(), palette);
    if (!bitmap) return fail("cannot read the picture " + path);
    // A palette comes as a 16x16 swatch carrying it.
    const bool swatch = object.kind == object_kind::palette;
    const int width = swatch ? 16 : object.width, height = swatch ? 16 : object.height;
    const bool fits = bitmap_color_depth(bitmap) == 8 && bitmap->w == width && bitmap->h == height;
    if (fits) {
        put_property(out, "DATE", picture_date);
        put_property(out, "NAME", name);
        put_property(out, "ORIG", std::string(picture_folder) + name + ".pcx");
        put_object(out, swatch ? "PAL " : "BMP ",
                   swatch ? palette_data(palette) : bitmap_data(bitmap));
    }
    const std::string found = std::to_string(bitmap->w) + "x" + std::to_string(bitmap->h) + " at " +
                              std::to_string(bitmap_color_depth(bitmap)) + " bits";
    destroy_bitmap(bitmap);
    if (!fits)
        return fail(path + " is " + found + ", expected " + std::to_string(width) + "x" +
                    std::to_string(height) + " at 8 bits");
    return true;
}

void put_info(bytes& out, const show_object& object) {
    put_property(out, "BACK", "n");
    put_property(out, "DITH", "n");
    put_property(out, "HNAM", "data.h");
    put_property(out, "NAME", object.name);
    put_property(out, "PACK", "0");
    put_property(out, "XGRD", "16");
    put_property(out, "YGRD", "16");
    bytes text(info_text.begin(), info_text.end());
    text.resize(info_bytes, 0);
    put_object(out, "info", text);
}

bool build(bytes& out, const std::string& folder) {
    put_text(out, "slh."); // an unpacked Allegro file
    put_text(out, "ALL.");
    put32(out, show_objects.size());
    for (const show_object& object : show_objects)
        if (object.kind == object_kind::info)
            put_info(out, object);
        else if (!put_picture(out, object, folder))
            return false;
    return true;
}

bool save(const bytes& data, const std::string& path) {
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (file.write(reinterpret_cast<const char*>(data.data()),
                       static_cast<std::streamsize>(data.size())) &&
            file.flush())
            return true;
    }
    std::remove(path.c_str());
    return fail("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: datafile PICTURE_DIR OUTPUT\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        return fail("cannot start Allegro"), 1;
    set_color_conversion(COLORCONV_NONE);
    bytes data;
    const bool ok = build(data, argv[1]) && save(data, argv[2]);
    allegro_exit();
    return ok ? 0 : 1;
}
