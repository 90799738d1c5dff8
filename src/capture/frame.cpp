/*
 * Turns an indexed picture and its palette into the bytes of an enlarged video frame, and hashes
 * such bytes. Each converter first works out all 256 palette entries, so that a pixel costs only a
 * table lookup. Rows are enlarged sideways once and then copied downwards. The caller owns the
 * output buffer, which must hold the picture's size times scale squared in the chosen format;
 * nothing here checks it.
 */
#include "capture/frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One palette's colours in YUV; chroma kept at four times its size, for the 2x2 means.
struct yuv_palette {
    uint8_t y[256];
    int u4[256], v4[256];
};

// Rounds to nearest with halves away from zero. Integer division truncates towards zero, so
// negatives are rounded as positives and negated: -3 over 2 gives -2, as 3 over 2 gives 2.
int round_div(int value, int divisor) {
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

void make_yuv_palette(const RGB* palette, yuv_palette& out) {
    for (int i = 0; i < 256; ++i) {
        const auto [r, g, b] = dac_shows(palette[i]);
        // Coefficients of BT.601 scaled by 2^16 over 255 (219 and 224 levels of range).
        out.y[i] = static_cast<uint8_t>(16 + round_div(16829 * r + 33039 * g + 6416 * b, 65536));
        // Each row of chroma coefficients sums to zero, so a grey gets exactly 4 * 128 = 512. The
        // factor 4 is applied before rounding, which keeps two more bits for the mean taken later.
        out.u4[i] = 4 * 128 + round_div(4 * (-9714 * r - 19070 * g + 28784 * b), 65536);
        out.v4[i] = 4 * 128 + round_div(4 * (28784 * r - 24103 * g - 4681 * b), 65536);
    }
}

// One plane from a lookup of each colour index: every source row is enlarged once, then
// copied to the scale - 1 rows below it.
void put_plane(BITMAP* picture, const uint8_t* lookup, int scale, uint8_t* plane) {
    const int width = picture->w * scale;
    for (int y = 0; y < picture->h; ++y) {
        const unsigned char* source = picture->line[y];
        // Widened before multiplying, so the offset is computed in 64 bits.
        uint8_t* row = plane + int64_t(y) * scale * width;
        if (scale == 1)
            for (int x = 0; x < picture->w; ++x)
                row[x] = lookup[source[x]];
        else
            for (int x = 0; x < picture->w; ++x)
                std::memset(row + x * scale, lookup[source[x]], scale);
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(row + int64_t(copy) * width, row, width);
    }
}

} // namespace

void frame_to_rgb(BITMAP* picture, const RGB* palette, uint8_t* rgb, int scale) {
    uint8_t colours[256][3];
    for (int i = 0; i < 256; ++i) {
        const dac_colour c = dac_shows(palette[i]);
        colours[i][0] = c.r;
        colours[i][1] = c.g;
        colours[i][2] = c.b;
    }
    const int64_t width = int64_t(picture->w) * scale * 3;
    for (int y = 0; y < picture->h; ++y) {
        const unsigned char* source = picture->line[y];
        uint8_t* row = rgb + y * scale * width;
        uint8_t* at = row;
        for (int x = 0; x < picture->w; ++x)
            for (int copy = 0; copy < scale; ++copy, at += 3)
                std::memcpy(at, colours[source[x]], 3);
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(row + copy * width, row, width);
    }
}

void frame_to_bgr0(BITMAP* picture, const RGB* palette, uint8_t* bgr0, int scale) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const dac_colour c = dac_shows(palette[i]);
        // Laid out as bytes and copied whole, so the order in memory is B, G, R, 0 whatever the
        // machine's byte order.
        const uint8_t bytes[4] = {c.b, c.g, c.r, 0};
        std::memcpy(&colours[i], bytes, 4);
    }
    const int64_t width = int64_t(picture->w) * scale * 4;
    for (int y = 0; y < picture->h; ++y) {
        const unsigned char* source = picture->line[y];
        uint8_t* row = bgr0 + y * scale * width;
        uint8_t* at = row;
        for (int x = 0; x < picture->w; ++x)
            for (int copy = 0; copy < scale; ++copy, at += 4)
                std::memcpy(at, &colours[source[x]], 4);
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(row + copy * width, row, width);
    }
}

void frame_to_yuv420(BITMAP* picture, const RGB* palette, uint8_t* yuv, int scale) {
    yuv_palette colours;
    make_yuv_palette(palette, colours);
    const int w = picture->w * scale, h = picture->h * scale;
    put_plane(picture, colours.y, scale, yuv);
    uint8_t* u = yuv + int64_t(w) * h;
    uint8_t* v = u + int64_t(w / 2) * (h / 2);
    // The source columns under each chroma sample's two columns of the enlarged picture.
    std::vector<int> left(w / 2), right(w / 2);
    // At scale 2, sample 1 covers enlarged columns 2 and 3, both from source column 1. At scale 3
    // the same columns come from source columns 0 and 1, so two colours are averaged.
    for (int x = 0; x < w / 2; ++x) {
        left[x] = 2 * x / scale;
        right[x] = (2 * x + 1) / scale;
    }
    // Halving rounds down, so an odd enlarged width or height leaves its last column or row out of
    // the chroma.
    for (int y = 0; y < h / 2; ++y, u += w / 2, v += w / 2) {
        const unsigned char* top = picture->line[2 * y / scale];
        const unsigned char* bottom = picture->line[(2 * y + 1) / scale];
        for (int x = 0; x < w / 2; ++x) {
            const int a = top[left[x]], b = top[right[x]], c = bottom[left[x]],
                      d = bottom[right[x]];
            const int u4 = colours.u4[a] + colours.u4[b] + colours.u4[c] + colours.u4[d];
            const int v4 = colours.v4[a] + colours.v4[b] + colours.v4[c] + colours.v4[d];
            // Four entries at four times their size make 16, and the 8 rounds to nearest: four
            // greys give (2048 + 8) / 16 = 128.
            u[x] = static_cast<uint8_t>(std::clamp((u4 + 8) / 16, 0, 255));
            v[x] = static_cast<uint8_t>(std::clamp((v4 + 8) / 16, 0, 255));
        }
    }
}

// Eight bytes a step keeps the fingerprint of a whole capture cheap.
uint64_t frame_hash(const uint8_t* rgb, int bytes) {
    uint64_t hash = 14695981039346656037ull;
    int i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        // Copied rather than cast, since the bytes need not be aligned. The word takes the
        // machine's byte order, so the hash depends on it too.
        std::memcpy(&word, rgb + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    // The last 0 to 7 bytes go in singly: 10 bytes make one word and two single steps.
    for (; i < bytes; ++i)
        hash = (hash ^ rgb[i]) * 1099511628211ull;
    return hash;
}
