/*
 * Turns the 8-bit picture into window pixels at the output size. The palette is first expanded
 * into lookup tables and the geometry into one axis of shares for columns and one for rows; both
 * are built ahead and only read while rows are drawn. scale_rows then picks a path: nearest
 * neighbour looks finished window pixels up by palette index, while mixing works on 0xRRGGBB,
 * across first and then down, and converts to the window's format last. Shares are 256ths that add
 * up to exactly 256, which is what keeps the packed channel arithmetic from overflowing.
 */
#include "display/convert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "show/screen.h"

namespace {

// An 8-bit intensity placed in the bits of mask: its top bits when the mask is narrower, its
// bits repeated below when wider (255 fills a 10-bit mask).
uint32_t in_mask(uint8_t value, uint32_t mask) {
    // A zero mask must leave here: its trailing zero count is 32, and shifting a 32-bit value that
    // far is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    // The number of set bits serves as the field's width, so the mask has to be one contiguous
    // run.
    const int bits = std::popcount(mask);
    uint32_t scaled = value >> (bits < 8 ? 8 - bits : 0);
    for (int have = 8; have < bits; have += 8)
        scaled = scaled << std::min(8, bits - have) | value >> (8 - std::min(8, bits - have));
    return (scaled << shift) & mask;
}

// Output pixel i covers [i * source, (i + 1) * source) and picture pixel p covers
// [p * size, (p + 1) * size), both in units of 1/size of a picture pixel.
scale_axis make_axis(int size, int source) {
    scale_axis axis;
    axis.first.resize(size);
    axis.count.resize(size);
    axis.offset.resize(size);
    for (int i = 0; i < size; ++i) {
        // For 640 picture pixels on 960 output pixels, output pixel 1 covers [640, 1280) and
        // picture pixel 0 covers [0, 960): each of the first two picture pixels gives 320 of the
        // 640 units, a share of 128.
        const int64_t begin = int64_t{i} * source, end = begin + source;
        const int first = static_cast<int>(begin / size);
        // The range is half open, so its last unit is end - 1; dividing end itself would count a
        // picture pixel that is only touched at its edge.
        const int count = static_cast<int>((end - 1) / size) - first + 1;
        axis.first[i] = first;
        axis.count[i] = count;
        axis.offset[i] = static_cast<int>(axis.weight.size());
        axis.most = std::max(axis.most, count);
        // Rounded shares; the largest takes the rounding error, so that they add up to 256.
        int total = 0, largest = 0;
        for (int k = 0; k < count; ++k) {
            const int64_t p = first + k;
            const int64_t covered = std::min(end, (p + 1) * size) - std::max(begin, p * size);
            const int share = static_cast<int>((covered * 256 + source / 2) / source);
            axis.weight.push_back(static_cast<uint16_t>(share));
            if (share > axis.weight[axis.offset[i] + largest]) largest = k;
            total += share;
        }
        // Three equal parts round to 85 each, 255 in all, and the first becomes 86. When the total
        // is above 256 the difference is negative, and the 16-bit addition wraps round to the
        // right smaller value.
        axis.weight[axis.offset[i] + largest] += static_cast<uint16_t>(256 - total);
        // With a count of 1 the second pixel repeats the first, so a reader that fetches both
        // never runs past the picture's last pixel.
        axis.second.push_back(count > 1 ? first + 1 : first);
        axis.share.push_back(axis.weight[axis.offset[i]]);
    }
    return axis;
}

// sum of weight * colour over the shares, on 0xRRGGBB with 8 bits a channel: red and blue
// side by side in one product and green in another, neither spilling into the next channel.
uint32_t mix(const uint32_t* colours, const uint16_t* weight, int count) {
    // The starting values are half of 256 in each channel, to round the later shift by 8. With
    // weights adding up to 256 a channel reaches at most 255 * 256 + 128 = 65408, which still fits
    // its 16 bits.
    uint32_t red_blue = 0x00800080, green = 0x00008000;
    for (int k = 0; k < count; ++k) {
        const uint32_t c = colours[k];
        red_blue += (c & 0x00ff00ff) * weight[k];
        green += (c & 0x0000ff00) * weight[k];
    }
    return ((red_blue >> 8) & 0x00ff00ff) | ((green >> 8) & 0x0000ff00);
}

// share * a + (256 - share) * b, in 256ths, as mix does.
inline uint32_t mix_two(uint32_t a, uint32_t b, uint32_t share) {
    const uint32_t rest = 256 - share;
    const uint32_t red_blue = (a & 0x00ff00ff) * share + (b & 0x00ff00ff) * rest + 0x00800080;
    const uint32_t green = (a & 0x0000ff00) * share + (b & 0x0000ff00) * rest + 0x00008000;
    return ((red_blue >> 8) & 0x00ff00ff) | ((green >> 8) & 0x0000ff00);
}

// mix_two over whole rows, two pixels at a time: red and blue of both in one 64-bit product,
// green (and the unused top byte) in another.
void mix_rows(const uint32_t* upper, const uint32_t* lower, uint32_t share, int width,
              uint32_t* out) {
    constexpr uint64_t lanes = 0x00ff00ff00ff00ff, half = 0x0080008000800080;
    const uint64_t rest = 256 - share;
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        uint64_t a, b;
        // memcpy loads two pixels without asking for 8-byte alignment, which a row of 32-bit
        // pixels need not have.
        std::memcpy(&a, upper + x, 8);
        std::memcpy(&b, lower + x, 8);
        const uint64_t low = (((a & lanes) * share + (b & lanes) * rest + half) >> 8) & lanes;
        // These channels were moved down by 8 for the product, so their results already stand in
        // the right bits: masking replaces the shift back.
        const uint64_t high =
            (((a >> 8) & lanes) * share + ((b >> 8) & lanes) * rest + half) & ~lanes;
        const uint64_t both = low | high;
        std::memcpy(out + x, &both, 8);
    }
    // The last pixel of an odd width, with the same rounding as the pairs.
    for (; x < width; ++x)
        out[x] = mix_two(upper[x], lower[x], share);
}

// Converts a row of 0xRRGGBB to window pixels. Where the layouts agree only the constant bits are
// added; otherwise three table lookups are joined, and the red table already carries those bits.
template <typename pixel>
void put_row(const window_colours& colours, const uint32_t* rgb, int width, pixel* out) {
    if constexpr (sizeof(pixel) == 4)
        if (colours.plain_rgb) {
            const uint32_t always = colours.format.always;
            for (int x = 0; x < width; ++x)
                out[x] = rgb[x] | always;
            return;
        }
    for (int x = 0; x < width; ++x) {
        const uint32_t c = rgb[x];
        out[x] = static_cast<pixel>(colours.red[c >> 16 & 0xff] | colours.green[c >> 8 & 0xff] |
                                    colours.blue[c & 0xff]);
    }
}

// Whole scales: each output row is converted once per picture row and copied for the rows
// that repeat it.
template <typename pixel>
void nearest_rows(BITMAP* picture, const window_colours& colours, const scale_map& map, char* out,
                  int stride, int first, int last) {
    const int* column_of = map.columns.first.data();
    for (int y = first; y < last; ++y) {
        pixel* row = reinterpret_cast<pixel*>(out + static_cast<ptrdiff_t>(y) * stride);
        // The row above may be copied only if this call wrote it, hence the test against first.
        if (y > first && map.rows.first[y] == map.rows.first[y - 1]) {
            std::memcpy(row, out + static_cast<ptrdiff_t>(y - 1) * stride,
                        sizeof(pixel) * map.width);
            continue;
        }
        // On a one-byte window this also runs at fractional scales: each output pixel takes the
        // first picture pixel it covers, so at 1.5 times the widths alternate 2, 1, 2, 1.
        const unsigned char* source = picture->line[map.rows.first[y]];
        for (int x = 0; x < map.width; ++x)
            row[x] = static_cast<pixel>(colours.pixel[source[column_of[x]]]);
    }
}

// Between whole scales: each picture row is mixed across once into 0xRRGGBB (kept for the
// output rows that need it), then the output row mixes those rows down and is converted.
template <typename pixel>
void mixed_rows(BITMAP* picture, const window_colours& colours, const scale_map& map, char* out,
                int stride, int first, int last) {
    // One slot for each picture row that a single output row can need. Consecutive picture rows
    // differ modulo slots, so the rows of one output row never displace each other and their
    // pointers stay valid together.
    const int width = map.width, slots = map.rows.most;
    std::vector<uint32_t> across(static_cast<size_t>(width) * slots), down(width);
    std::vector<int> held(slots, -1); // the picture row in each slot
    std::vector<uint32_t> gathered(std::max(map.columns.most, slots));
    std::vector<const uint32_t*> source_rows(slots);
    const scale_axis& columns = map.columns;
    auto row_across = [&](int source_row) {
        uint32_t* mixed = across.data() + static_cast<size_t>(source_row % slots) * width;
        // With two slots, an output row on picture rows 4 and 5 fills slots 0 and 1; a following
        // one on 5 and 6 reuses 5 and replaces 4.
        if (held[source_row % slots] == source_row) return mixed;
        held[source_row % slots] = source_row;
        const unsigned char* source = picture->line[source_row];
        // An output pixel covers three or more picture pixels only when scaling down, so enlarging
        // always takes this shorter path.
        if (columns.most <= 2) {
            const int *one = columns.first.data(), *two = columns.second.data();
            const uint32_t* share = columns.share.data();
            const uint32_t* rgb = colours.rgb;
            for (int x = 0; x < width; ++x)
                mixed[x] = share[x] == 256
                               ? rgb[source[one[x]]]
                               : mix_two(rgb[source[one[x]]], rgb[source[two[x]]], share[x]);
            return mixed;
        }
        for (int x = 0; x < width; ++x) {
            const int n = columns.count[x];
            const unsigned char* from = source + columns.first[x];
            const uint16_t* weight = &columns.weight[columns.offset[x]];
            // The same sum as in mix, taken straight from the palette to save gathering the
            // colours first.
            uint32_t red_blue = 0x00800080, green = 0x00008000;
            for (int k = 0; k < n; ++k) {
                const uint32_t c = colours.rgb[from[k]];
                red_blue += (c & 0x00ff00ff) * weight[k];
                green += (c & 0x0000ff00) * weight[k];
            }
            mixed[x] = ((red_blue >> 8) & 0x00ff00ff) | ((green >> 8) & 0x0000ff00);
        }
        return mixed;
    };
    const scale_axis& rows = map.rows;
    for (int y = first; y < last; ++y) {
        pixel* row = reinterpret_cast<pixel*>(out + static_cast<ptrdiff_t>(y) * stride);
        const int n = rows.count[y], from = rows.first[y];
        // Two neighbouring rows that each lie wholly in the same picture row are identical, so the
        // finished pixels are copied.
        if (y > first && n == 1 && rows.count[y - 1] == 1 && rows.first[y - 1] == from) {
            std::memcpy(row, out + static_cast<ptrdiff_t>(y - 1) * stride, sizeof(pixel) * width);
            continue;
        }
        const uint32_t* rgb = nullptr;
        if (n == 1) {
            rgb = row_across(from);
        } else if (n == 2) {
            const uint32_t* upper = row_across(from);
            const uint32_t* lower = row_across(from + 1);
            const uint32_t share = rows.share[y];
            uint32_t* mixed = down.data();
            // When 0xRRGGBB is exactly the window pixel, with no constant bits to add, the mix is
            // written directly into the output and needs no conversion. A window with opaque alpha
            // set goes through the scratch row instead.
            if constexpr (sizeof(pixel) == 4)
                if (colours.plain_rgb && colours.format.always == 0)
                    mixed = reinterpret_cast<uint32_t*>(row);
            mix_rows(upper, lower, share, width, mixed);
            if (mixed != down.data()) continue;
            rgb = down.data();
        } else {
            const uint16_t* weight = &rows.weight[rows.offset[y]];
            for (int k = 0; k < n; ++k)
                source_rows[k] = row_across(from + k);
            // mix wants its colours side by side, while here they lie in separate rows, so each
            // column is gathered first.
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < n; ++k)
                    gathered[k] = source_rows[k][x];
                down[x] = mix(gathered.data(), weight, n);
            }
            rgb = down.data();
        }
        put_row(colours, rgb, width, row);
    }
}

} // namespace

// Fills the tables for one palette and one format; a change of either needs a new call. The
// constant bits go into the red table alone, which is enough because each pixel joins one entry
// from all three.
void make_window_colours(const RGB* palette, const pixel_format& format, window_colours& out) {
    out.format = format;
    for (int v = 0; v < 256; ++v) {
        const auto value = static_cast<uint8_t>(v);
        out.red[v] = in_mask(value, format.red_mask) | format.always;
        out.green[v] = in_mask(value, format.green_mask);
        out.blue[v] = in_mask(value, format.blue_mask);
    }
    for (int i = 0; i < 256; ++i) {
        const auto [r, g, b] = dac_shows(palette[i]);
        out.rgb[i] = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        // A one-byte window pixel is the palette index itself, so the masks play no part in it.
        out.pixel[i] = format.bytes == 1 ? i : out.red[r] | out.green[g] | out.blue[b];
    }
    out.plain_rgb = format.bytes == 4 && format.red_mask == 0xff0000 &&
                    format.green_mask == 0x00ff00 && format.blue_mask == 0x0000ff;
}

// The source sizes must not be zero, since they are divisors here. The two axes are independent:
// 1280x960 from 640x480 is whole, while 960x720 is not, as 960 % 640 leaves 320.
scale_map make_scale_map(int width, int height, int source_width, int source_height) {
    scale_map map;
    map.width = width;
    map.height = height;
    map.columns = make_axis(width, source_width);
    map.rows = make_axis(height, source_height);
    map.whole = width % source_width == 0 && height % source_height == 0;
    return map;
}

// out is the address of output row 0 even when first is larger, since rows are placed at y *
// stride. A stride wider than the picture leaves the bytes beyond it untouched, which lets the
// picture sit inside a larger buffer.
void scale_rows(BITMAP* picture, const window_colours& colours, const scale_map& map, void* out,
                int stride, int first, int last) {
    char* bytes = static_cast<char*>(out);
    const bool two = colours.format.bytes == 2;
    // This test comes before the one for whole scales because palette indices cannot be averaged.
    // Past it, any size other than 2 is handled as 4 bytes.
    if (colours.format.bytes == 1)
        nearest_rows<uint8_t>(picture, colours, map, bytes, stride, first, last);
    else if (map.whole)
        two ? nearest_rows<uint16_t>(picture, colours, map, bytes, stride, first, last)
            : nearest_rows<uint32_t>(picture, colours, map, bytes, stride, first, last);
    else
        two ? mixed_rows<uint16_t>(picture, colours, map, bytes, stride, first, last)
            : mixed_rows<uint32_t>(picture, colours, map, bytes, stride, first, last);
}
