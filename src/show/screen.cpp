/*
 * Compares a frame with the last one kept and copies it only when pixels or palette differ.
 */
#include "show/screen.h"

#include <cstring>

bool picture_changed(shown_picture& shown, BITMAP* picture, const RGB* palette) {
    // Testing valid first keeps an unset palette from being read; a palette mismatch skips the
    // pixel scan.
    bool same = shown.valid && std::memcmp(shown.palette, palette, sizeof(PALETTE)) == 0;
    for (int y = 0; same && y < picture_height; ++y)
        same = std::memcmp(&shown.pixels[size_t(y) * picture_width], picture->line[y],
                           picture_width) == 0;
    if (same) return false;
    for (int y = 0; y < picture_height; ++y)
        std::memcpy(&shown.pixels[size_t(y) * picture_width], picture->line[y], picture_width);
    std::memcpy(shown.palette, palette, sizeof(PALETTE));
    shown.valid = true;
    return true;
}
