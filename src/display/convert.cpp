#include "display/convert.h"

#include <bit>
#include <cstring>

#include "show/dac.h"

namespace {

// An 8-bit intensity placed in the bits of mask (its top bits when the mask is narrower).
uint32_t in_mask(uint8_t value, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t scaled = bits >= 8 ? uint32_t{value} << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

} // namespace

void palette_pixels(const RGB* palette, const pixel_format& format, uint32_t pixels[256]) {
    for (int i = 0; i < 256; ++i)
        pixels[i] = in_mask(dac_to_8bit(palette[i].r & 63), format.red_mask) |
                    in_mask(dac_to_8bit(palette[i].g & 63), format.green_mask) |
                    in_mask(dac_to_8bit(palette[i].b & 63), format.blue_mask);
}

scale_map make_scale_map(int width, int height, int source_width, int source_height) {
    scale_map map;
    map.width = width;
    map.height = height;
    map.column_of.resize(width);
    map.row_of.resize(height);
    for (int x = 0; x < width; ++x)
        map.column_of[x] = static_cast<int>(int64_t{x} * source_width / width);
    for (int y = 0; y < height; ++y)
        map.row_of[y] = static_cast<int>(int64_t{y} * source_height / height);
    return map;
}

// Each output row is converted once per picture row and copied for the rows that repeat it.
void scale_rows(BITMAP* picture, const uint32_t pixels[256], const scale_map& map, uint32_t* out,
                int stride, int first, int last) {
    const int* column_of = map.column_of.data();
    for (int y = first; y < last; ++y) {
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        if (y > first && map.row_of[y] == map.row_of[y - 1]) {
            std::memcpy(row, row - stride, sizeof(uint32_t) * map.width);
            continue;
        }
        const unsigned char* source = picture->line[map.row_of[y]];
        for (int x = 0; x < map.width; ++x)
            row[x] = pixels[source[column_of[x]]];
    }
}
