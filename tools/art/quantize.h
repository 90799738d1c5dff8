#pragma once
// Reduction of full-colour pictures to one shared 256-colour VGA palette.
#include "canvas.h"

#include <array>
#include <cstdint>
#include <vector>

// A palette entry with 6-bit VGA components, 0..63.
struct Colour6 {
    int r = 0, g = 0, b = 0;
    bool operator==(const Colour6&) const = default;
};
using Palette = std::array<Colour6, 256>;
using Indexed = std::vector<uint8_t>;

// Colour 0 is fixed to colour0; colours 1..255 are chosen by median cut over every pixel
// of the pictures, so a background and the overlays drawn over it share one palette.
Palette build_palette(const std::vector<const Image*>& pictures, Colour6 colour0);

// Maps a picture to palette indices with light error diffusion. Where `under` is given
// (the picture beneath an overlay and its indices), pixels the overlay leaves unchanged
// take the index beneath, so an opaque overlay meets its background without a seam.
Indexed map_to_palette(const Image& img, const Palette& pal, const Image* under = nullptr,
                       const Indexed* under_indices = nullptr);
