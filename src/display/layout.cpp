#include "display/layout.h"

#include <algorithm>

picture_place centre(int w, int h, int width, int height) {
    return {(w - width) / 2, (h - height) / 2, width, height};
}

namespace {

// The largest rectangle of exactly 4:3 (a height of whole thirds) that fits in w x h, centred.
picture_place fit(int w, int h) {
    const int height = std::min(h, w * picture_height / picture_width) / 3 * 3;
    return centre(w, h, height * picture_width / picture_height, height);
}

} // namespace

picture_place fill_screen(int w, int h) {
    const int scale = std::min(w / picture_width, h / picture_height);
    const int unused = h - scale * picture_height;
    if (scale >= 1 && unused * 5 <= h)
        return centre(w, h, scale * picture_width, scale * picture_height);
    // Whole-number steps waste too much height, or the screen is smaller than the picture.
    return fit(w, h);
}

picture_place window_picture(int w, int h) {
    if (w < picture_width || h < picture_height) return fit(w, h);
    const int scale = window_scale(w, h);
    return {0, 0, scale * picture_width, scale * picture_height};
}

int window_scale(int w, int h) {
    const int scale = std::min(w * 9 / 10 / picture_width, h * 9 / 10 / picture_height);
    return std::max(1, scale);
}

namespace {

long overlap(const desktop_rect& a, const desktop_rect& b) {
    const long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The monitor that holds most of r; -1 when none holds any of it.
int most_of(const desktop_rect* monitors, int count, const desktop_rect& r) {
    int best = -1;
    long most = 0;
    for (int i = 0; i < count; ++i)
        if (overlap(monitors[i], r) > most) {
            most = overlap(monitors[i], r);
            best = i;
        }
    return best;
}

} // namespace

int viewer_monitor(const desktop_rect* monitors, int count, const desktop_rect* terminal,
                   const desktop_rect* pointer, int primary) {
    for (const desktop_rect* where : {terminal, pointer})
        if (where) {
            const int found = most_of(monitors, count, *where);
            if (found >= 0) return found;
        }
    return primary >= 0 && primary < count ? primary : 0;
}
