#pragma once
// The 8-bit picture seen through its palette, scaled into the pixels of a true-colour window:
// what the display layer puts on screen. At whole-number scales each picture pixel becomes a
// block of screen pixels (nearest neighbour); between them each screen pixel shows the
// area-weighted mix of the picture pixels it covers, so every picture pixel keeps the same
// width and an edge blends across one screen pixel at most. Smaller than the picture, the same
// mix scales it down.

#include <allegro.h>

#include <cstdint>
#include <vector>

// Where the red, green and blue bits sit in one pixel of the window, its size in bytes (2 for
// 15- and 16-bit visuals, 4 for 24- and 30-bit ones), and bits set in every pixel (an opaque
// alpha where the window wants one). One byte a pixel is an 8-bit pseudo-colour window whose
// colormap holds the palette: each picture pixel is its own window pixel, scaled by nearest
// neighbour at every size (indices do not mix).
struct pixel_format {
    uint32_t red_mask, green_mask, blue_mask;
    int bytes = 4;
    uint32_t always = 0;
};

// A palette (6-bit components, shown as 8-bit) as window pixels, and as 0xRRGGBB for mixing.
struct window_colours {
    pixel_format format;
    uint32_t pixel[256];
    uint32_t rgb[256];
    uint32_t red[256], green[256], blue[256]; // an 8-bit intensity placed in a window pixel
    bool plain_rgb; // 0xRRGGBB (with the bits always set) is the window pixel
};
void make_window_colours(const RGB* palette, const pixel_format& format, window_colours& out);

// Along one axis of the output, for each output pixel: the first picture pixel it covers and
// the share of each picture pixel it covers, in 256ths (they add up to 256).
struct scale_axis {
    std::vector<int> first, count, offset;
    std::vector<uint16_t> weight; // count[i] weights for pixel i from offset[i]
    int most = 1;                 // the largest count
    // Where most is 2 at the most: the second picture pixel (the first again where it covers
    // only one) and the first one's share.
    std::vector<int> second;
    std::vector<uint32_t> share;
};

// The whole mapping of the picture onto a width x height output.
struct scale_map {
    int width = 0, height = 0;
    scale_axis columns, rows;
    bool whole = true; // both scales are whole numbers: nearest neighbour is exact
};
scale_map make_scale_map(int width, int height, int source_width, int source_height);

// Output rows [first, last) of the scaled picture, `stride` bytes apart in out.
void scale_rows(BITMAP* picture, const window_colours& colours, const scale_map& map, void* out,
                int stride, int first, int last);
