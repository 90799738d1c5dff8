#pragma once
// The 8-bit picture seen through its palette, scaled by nearest neighbour into the pixels of
// a true-colour window: what the display layer puts on screen.

#include <allegro.h>

#include <cstdint>
#include <vector>

// Where the red, green and blue bits sit in one 32-bit pixel of the window.
struct pixel_format {
    uint32_t red_mask, green_mask, blue_mask;
};

// The 256 colours of a palette (6-bit components, shown as 8-bit) as window pixels.
void palette_pixels(const RGB* palette, const pixel_format& format, uint32_t pixels[256]);

// For each column and row of a width x height output, the picture's column and row it shows.
struct scale_map {
    int width = 0, height = 0;
    std::vector<int> column_of, row_of;
};
scale_map make_scale_map(int width, int height, int source_width, int source_height);

// Output rows [first, last) of the scaled picture, `stride` pixels apart in out.
void scale_rows(BITMAP* picture, const uint32_t pixels[256], const scale_map& map, uint32_t* out,
                int stride, int first, int last);
