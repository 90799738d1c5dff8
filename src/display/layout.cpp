#include "display/layout.h"

#include <algorithm>

picture_place centre(int w, int h, int width, int height) {
    return {(w - width) / 2, (h - height) / 2, width, height};
}

picture_place fill_screen(int w, int h) {
    const int scale = std::max(1, std::min(w / picture_width, h / picture_height));
    const int unused = h - scale * picture_height;
    if (unused * 5 <= h) return centre(w, h, scale * picture_width, scale * picture_height);
    // Whole-number steps waste too much height: the largest 4:3 rectangle that fits.
    const int height = std::min(h, w * picture_height / picture_width);
    return centre(w, h, height * picture_width / picture_height, height);
}

int window_scale(int w, int h) {
    const int scale = std::min(w * 9 / 10 / picture_width, h * 9 / 10 / picture_height);
    return std::max(1, scale);
}
