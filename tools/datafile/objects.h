#pragma once
// The 47 pictures and palettes of the show data file, in index order (byte-wise order of
// their names), with the size each picture must have. The grabber's information object
// follows them at the end of the file.

#include <algorithm>
#include <array>
#include <string_view>

struct show_object {
    std::string_view name;
    bool palette; // a palette (from a 16x16 swatch) rather than a bitmap
    int width, height;
};

inline constexpr std::array<show_object, 47> show_objects{{
    {"CREDIT01", false, 320, 160}, {"CREDIT02", false, 322, 178},  {"CREDIT03", false, 310, 172},
    {"DEMO", false, 640, 480},     {"GREETS", false, 640, 480},    {"GREETS01", false, 277, 77},
    {"GREETS02", false, 144, 79},  {"GREETS03", false, 102, 85},   {"GREETS04", false, 160, 79},
    {"GREETS05", false, 174, 87},  {"GREETS06", false, 128, 81},   {"GREETS07", false, 108, 82},
    {"GREETS08", false, 145, 79},  {"GREETS09", false, 229, 93},   {"KESKI", false, 640, 480},
    {"KUVAPARI", false, 640, 400}, {"LAPSET", false, 640, 400},    {"LOGO", false, 640, 480},
    {"NAAMA", false, 640, 480},    {"NAAMA2", false, 640, 480},    {"PAL01", true, 16, 16},
    {"PALDEMO", true, 16, 16},     {"PALGREETS", true, 16, 16},    {"PALKESKI", true, 16, 16},
    {"PALLAPSET", true, 16, 16},   {"PALLOGO", true, 16, 16},      {"PALNAAMA", true, 16, 16},
    {"PALNAAMA2", true, 16, 16},   {"PALQUASAR", true, 16, 16},    {"PALSARASTUS", true, 16, 16},
    {"QUASAR", false, 640, 480},   {"SARASTUS", false, 640, 480},  {"TEXT01", false, 640, 80},
    {"TEXT02", false, 640, 80},    {"TEXT03", false, 640, 80},     {"TEXT04", false, 640, 80},
    {"TEXT05", false, 640, 80},    {"TEXT201", false, 640, 80},    {"TEXT202", false, 640, 80},
    {"TEXT203", false, 640, 80},   {"TEXT204", false, 640, 80},    {"TEXT205", false, 640, 80},
    {"TEXT206", false, 640, 80},   {"TEXT207", false, 640, 80},    {"TEXT208", false, 640, 80},
    {"USVAPAL", true, 16, 16},     {"VARJOUSVA", false, 640, 480},
}};

static_assert(std::ranges::is_sorted(show_objects, {}, &show_object::name),
              "the objects must stand in byte-wise order of their names");
