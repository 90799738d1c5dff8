#pragma once
// The 48 objects of the show data file, in index order: what each one is, its size, and for a
// picture where the show puts it and the palette it is shown in. This is the one list of them:
// the art generator draws from it, the data file writer packs in its order, the loader checks
// a loaded file against it, the cue table takes its placements from it, and the tests read it.
// The index constants of data.h are checked against it below.

#include <array>
#include <cstddef>
#include <string_view>

#include "show/data.h"

enum class object_kind { bitmap, palette, info };

struct show_object {
    int index; // its constant in data.h
    std::string_view name;
    object_kind kind;
    int width = 0, height = 0; // a bitmap's size
    int x = 0, y = 0;          // where the show blits a bitmap
    int palette = -1;          // the palette object a bitmap is shown in
};

// The data that each kind of object stores: bits per pixel, width and height (16 bits each)
// and the pixels of a bitmap; 256 entries of red, green, blue and filler for a palette; the
// grabber's 32-byte text for the information object.
inline constexpr int palette_entries = 256;
inline constexpr std::size_t palette_bytes = 4 * palette_entries;
inline constexpr std::size_t info_bytes = 32;

constexpr std::size_t object_data_size(const show_object& object) {
    switch (object.kind) {
    case object_kind::bitmap:
        return 6 + std::size_t(object.width) * std::size_t(object.height);
    case object_kind::palette:
        return palette_bytes;
    case object_kind::info:
        return info_bytes;
    }
    return 0;
}

// Each entry names its index constant once; the macros spell the name from it.
#define SHOW_BITMAP(name, w, h, x, y, palette)                                                     \
    show_object {                                                                                  \
        name, #name, object_kind::bitmap, w, h, x, y, palette                                      \
    }
#define SHOW_PALETTE(name)                                                                         \
    show_object {                                                                                  \
        name, #name, object_kind::palette                                                          \
    }
#define SHOW_INFO(name)                                                                            \
    show_object {                                                                                  \
        name, #name, object_kind::info                                                             \
    }

inline constexpr std::array<show_object, SHOW_DATA_OBJECTS> show_objects{{
    SHOW_BITMAP(CREDIT01, 320, 160, 220, 10, USVAPAL),
    SHOW_BITMAP(CREDIT02, 322, 178, 300, 155, USVAPAL),
    SHOW_BITMAP(CREDIT03, 310, 172, 260, 310, USVAPAL),
    SHOW_BITMAP(DEMO, 640, 480, 0, 0, PALDEMO),
    SHOW_BITMAP(GREETS, 640, 480, 0, 0, PALGREETS),
    SHOW_BITMAP(GREETS01, 277, 77, 75, 110, PALGREETS),
    SHOW_BITMAP(GREETS02, 144, 79, 435, 75, PALGREETS),
    SHOW_BITMAP(GREETS03, 102, 85, 375, 180, PALGREETS),
    SHOW_BITMAP(GREETS04, 160, 79, 125, 220, PALGREETS),
    SHOW_BITMAP(GREETS05, 174, 87, 55, 300, PALGREETS),
    SHOW_BITMAP(GREETS06, 128, 81, 290, 280, PALGREETS),
    SHOW_BITMAP(GREETS07, 108, 82, 450, 245, PALGREETS),
    SHOW_BITMAP(GREETS08, 145, 79, 165, 390, PALGREETS),
    SHOW_BITMAP(GREETS09, 229, 93, 400, 350, PALGREETS),
    SHOW_BITMAP(KESKI, 640, 480, 0, 0, PALKESKI),
    SHOW_BITMAP(KUVAPARI, 640, 400, 0, 0, PAL01),
    SHOW_BITMAP(LAPSET, 640, 400, 0, 0, PALLAPSET),
    SHOW_BITMAP(LOGO, 640, 480, 0, 0, PALLOGO),
    SHOW_BITMAP(NAAMA, 640, 480, 0, 0, PALNAAMA),
    SHOW_BITMAP(NAAMA2, 640, 480, 0, 0, PALNAAMA2),
    SHOW_PALETTE(PAL01),
    SHOW_PALETTE(PALDEMO),
    SHOW_PALETTE(PALGREETS),
    SHOW_PALETTE(PALKESKI),
    SHOW_PALETTE(PALLAPSET),
    SHOW_PALETTE(PALLOGO),
    SHOW_PALETTE(PALNAAMA),
    SHOW_PALETTE(PALNAAMA2),
    SHOW_PALETTE(PALQUASAR),
    SHOW_PALETTE(PALSARASTUS),
    SHOW_BITMAP(QUASAR, 640, 480, 0, 0, PALQUASAR),
    SHOW_BITMAP(SARASTUS, 640, 480, 0, 0, PALSARASTUS),
    SHOW_BITMAP(TEXT01, 640, 80, 0, 400, PAL01),
    SHOW_BITMAP(TEXT02, 640, 80, 0, 400, PAL01),
    SHOW_BITMAP(TEXT03, 640, 80, 0, 400, PAL01),
    SHOW_BITMAP(TEXT04, 640, 80, 0, 400, PAL01),
    SHOW_BITMAP(TEXT05, 640, 80, 0, 400, PAL01),
    SHOW_BITMAP(TEXT201, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT202, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT203, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT204, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT205, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT206, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT207, 640, 80, 0, 400, PALLAPSET),
    SHOW_BITMAP(TEXT208, 640, 80, 0, 400, PALLAPSET),
    SHOW_PALETTE(USVAPAL),
    SHOW_BITMAP(VARJOUSVA, 640, 480, 0, 0, USVAPAL),
    SHOW_INFO(GrabberInfo),
}};

#undef SHOW_BITMAP
#undef SHOW_PALETTE
#undef SHOW_INFO

// The checks that tie data.h to this table, and the table to the file's rules: every constant
// is its entry's position; the pictures and palettes stand in byte-wise order of their names
// with the information object last; a bitmap is shown in a palette object.
namespace show_objects_check {

constexpr bool indices_are_positions() {
    for (std::size_t i = 0; i < show_objects.size(); ++i)
        if (show_objects[i].index != int(i)) return false;
    return true;
}

constexpr bool pictures_in_name_order() {
    for (std::size_t i = 1; i + 1 < show_objects.size(); ++i)
        if (!(show_objects[i - 1].name < show_objects[i].name)) return false;
    return show_objects.back().kind == object_kind::info;
}

constexpr int count(object_kind kind) {
    int n = 0;
    for (const show_object& object : show_objects)
        n += object.kind == kind;
    return n;
}

constexpr bool bitmaps_shown_in_palettes() {
    for (const show_object& object : show_objects)
        if (object.kind == object_kind::bitmap &&
            (object.palette < 0 || object.palette >= SHOW_DATA_OBJECTS ||
             show_objects[std::size_t(object.palette)].kind != object_kind::palette))
            return false;
    return true;
}

static_assert(indices_are_positions(), "data.h's constants must be the table's positions");
static_assert(pictures_in_name_order(), "the objects must stand in byte-wise order of names");
static_assert(count(object_kind::bitmap) == 36 && count(object_kind::palette) == 11 &&
              count(object_kind::info) == 1);
static_assert(bitmaps_shown_in_palettes());

} // namespace show_objects_check
