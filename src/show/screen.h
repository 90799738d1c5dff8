#pragma once
// The show's screen, as the show, its display and its capture all see it: 640x480, 8 bits a
// pixel through a 256-colour palette of 6-bit VGA DAC components (0..63).

#include <allegro.h>

#include <cstdint>
#include <vector>

inline constexpr int picture_width = 640;
inline constexpr int picture_height = 480;

// A 6-bit DAC component (0..63) as an 8-bit intensity, rounded: 63 -> 255.
constexpr uint8_t dac_to_8bit(int component) {
    return static_cast<uint8_t>((component * 255 + 31) / 63);
}

// A palette entry as the DAC shows it: each component's low 6 bits (all the DAC has) as an
// 8-bit intensity.
struct dac_colour {
    uint8_t r, g, b;
};
constexpr dac_colour dac_shows(const RGB& entry) {
    return {dac_to_8bit(entry.r & 63), dac_to_8bit(entry.g & 63), dac_to_8bit(entry.b & 63)};
}

// The picture last shown (on screen, or in a video frame): its pixels and its palette.
struct shown_picture {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(picture_width * picture_height);
    PALETTE palette;
    bool valid = false; // nothing shown yet
};
// Whether `picture` (picture_width x picture_height, 8 bits a pixel) through `palette` looks
// other than what `shown` holds; if so, `shown` takes it. True when nothing was shown yet.
bool picture_changed(shown_picture& shown, BITMAP* picture, const RGB* palette);
