#include "capture/frame.h"

#include <algorithm>
#include <cstring>

void frame_to_rgb(BITMAP* picture, const RGB* palette, uint8_t* rgb) {
    uint8_t colours[256][3];
    for (int i = 0; i < 256; ++i) {
        colours[i][0] = dac_to_8bit(palette[i].r & 63);
        colours[i][1] = dac_to_8bit(palette[i].g & 63);
        colours[i][2] = dac_to_8bit(palette[i].b & 63);
    }
    for (int y = 0; y < picture->h; ++y) {
        const unsigned char* row = picture->line[y];
        for (int x = 0; x < picture->w; ++x, rgb += 3)
            std::memcpy(rgb, colours[row[x]], 3);
    }
}

namespace {

// One palette's colours in YUV; chroma kept at four times its size, for the 2x2 means.
struct yuv_palette {
    uint8_t y[256];
    int u4[256], v4[256];
};

int round_div(int value, int divisor) {
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

void make_yuv_palette(const RGB* palette, yuv_palette& out) {
    for (int i = 0; i < 256; ++i) {
        const int r = dac_to_8bit(palette[i].r & 63), g = dac_to_8bit(palette[i].g & 63),
                  b = dac_to_8bit(palette[i].b & 63);
        // Coefficients of BT.601 scaled by 2^16 over 255 (219 and 224 levels of range).
        out.y[i] = static_cast<uint8_t>(16 + round_div(16829 * r + 33039 * g + 6416 * b, 65536));
        out.u4[i] = 4 * 128 + round_div(4 * (-9714 * r - 19070 * g + 28784 * b), 65536);
        out.v4[i] = 4 * 128 + round_div(4 * (28784 * r - 24103 * g - 4681 * b), 65536);
    }
}

} // namespace

void frame_to_yuv420(BITMAP* picture, const RGB* palette, uint8_t* yuv) {
    yuv_palette colours;
    make_yuv_palette(palette, colours);
    const int w = picture->w, h = picture->h;
    uint8_t* y_plane = yuv;
    uint8_t* u_plane = yuv + w * h;
    uint8_t* v_plane = u_plane + (w / 2) * (h / 2);
    for (int y = 0; y < h; y += 2) {
        const unsigned char* top = picture->line[y];
        const unsigned char* bottom = picture->line[y + 1];
        uint8_t* y_top = y_plane + y * w;
        uint8_t* y_bottom = y_top + w;
        uint8_t* u = u_plane + (y / 2) * (w / 2);
        uint8_t* v = v_plane + (y / 2) * (w / 2);
        for (int x = 0; x < w; x += 2) {
            const int a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
            y_top[x] = colours.y[a];
            y_top[x + 1] = colours.y[b];
            y_bottom[x] = colours.y[c];
            y_bottom[x + 1] = colours.y[d];
            const int u4 = colours.u4[a] + colours.u4[b] + colours.u4[c] + colours.u4[d];
            const int v4 = colours.v4[a] + colours.v4[b] + colours.v4[c] + colours.v4[d];
            u[x / 2] = static_cast<uint8_t>(std::clamp((u4 + 8) / 16, 0, 255));
            v[x / 2] = static_cast<uint8_t>(std::clamp((v4 + 8) / 16, 0, 255));
        }
    }
}

// Eight bytes a step keeps the fingerprint of a whole capture cheap.
uint64_t frame_hash(const uint8_t* rgb, int bytes) {
    uint64_t hash = 14695981039346656037ull;
    int i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, rgb + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < bytes; ++i)
        hash = (hash ^ rgb[i]) * 1099511628211ull;
    return hash;
}
