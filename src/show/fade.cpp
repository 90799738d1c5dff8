/*
 * Blends a palette towards black through the caller's loader.
 */
#include "show/fade.h"

void fade_to_black(const RGB* from, int speed, void (*load)(const RGB* palette)) {
    PALETTE source, step;
    for (int i = 0; i < PAL_SIZE; ++i)
        source[i] = from[i];
    // Speed must be positive, or level never reaches 64.
    for (int level = 0; level < 64; level += speed) {
        fade_interpolate(source, black_palette, step, level, 0, PAL_SIZE - 1);
        load(step);
        load(step);
    }
    load(black_palette);
}
