/*
 * Places text and lays light and shade on a picture, by painting masks or by working out an amount
 * for each pixel from its position. The text functions turn a wanted position into the corner of
 * the padded mask. Shadows and halos blur a copy, so the caller's mask stays as it was. Drawing
 * goes straight onto what the image already holds, so the order of calls decides what ends up on
 * top.
 */
#include "paint.h"

#include "noise.h"

#include <cmath>

int centred_left(const Text& t, float cx) {
    // Centres the text without its padding, then steps back over the padding. A mask 120 wide with
    // a pad of 10, centred on 320, has its text start at 270 and its own edge at 260.
    return int(std::lround(cx - (t.mask.w - 2 * t.pad) / 2.0f)) - t.pad;
}

int top_for_baseline(const Text& t, int y) {
    return y - t.baseline;
}

void text_centred(Image& img, const Text& t, float cx, int y, Rgb colour, float opacity) {
    paint(img, t.mask, centred_left(t, cx), top_for_baseline(t, y), colour, opacity);
}

void text_left(Image& img, const Text& t, int x, int y, Rgb colour, float opacity) {
    paint(img, t.mask, x - t.pad, top_for_baseline(t, y), colour, opacity);
}

void soft_shadow(Image& img, const Mask& m, int ox, int oy, int radius, float opacity, Rgb tint) {
    // The blur needs room to spread past the shape; the same margin is taken off the position
    // below, so the shadow does not shift.
    Mask s = padded(m, radius * 2);
    blur(s, radius);
    paint(img, s, ox - radius * 2, oy - radius * 2, tint, opacity);
}

void halo(Image& img, const Mask& m, int ox, int oy, int radius, Rgb c, float strength) {
    Mask h = m;
    blur(h, radius);
    glow(img, h, ox, oy, c, strength);
}

void vertical_gradient(Image& img, int y0, int y1, const std::vector<Stop>& stops) {
    for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y) {
        // The last row lands exactly on stop 1, and the inner max avoids a division by zero when
        // there is a single row.
        Rgb c = gradient(stops, float(y - y0) / float(std::max(1, y1 - y0 - 1)));
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = c;
    }
}

void stars(Image& img, uint64_t seed, int count, int fade_y0, int fade_y1, float brightness) {
    Random r(seed);
    for (int i = 0; i < count; ++i) {
        float x = r.range(0, float(img.w)), y = r.range(0, float(img.h));
        // The sixth power keeps most stars small: a draw of 0.5 gives a size of about 0.38, while
        // the largest come near 1.95. Each star takes five draws in a fixed order, so one more or
        // less would move the stars after it.
        float size = std::pow(r.uniform(), 6.0f) * 1.6f + 0.35f;
        float b = brightness * (0.35f + 0.65f * r.uniform()) *
                  (1 - smoothstep(float(fade_y0), float(fade_y1), y));
        Rgb tint = mix(rgb8(170, 190, 255), rgb8(255, 230, 200), r.uniform());
        int reach = int(size * 3) + 1;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                int px = int(x) + dx, py = int(y) + dy;
                if (!img.inside(px, py)) continue;
                float d = std::hypot(px + 0.5f - x, py + 0.5f - y);
                float a = b * std::exp(-d * d / (size * size));
                img.at(px, py) = screen_add(img.at(px, py), tint * clamp01(a));
            }
    }
}

void radial_glow(Image& img, float cx, float cy, float radius, Rgb c, float strength) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            float a = strength * std::exp(-d * d);
            if (a > 0.002f) img.at(x, y) = screen_add(img.at(x, y), c * clamp01(a));
        }
}

void light_cross(Image& img, float cx, float cy, float half_w, float half_h, float width, Rgb c,
                 float strength) {
    for (int k = 0; k < 2; ++k) {
        Mask ray = stroke(img.w, img.h,
                          k ? std::vector<float>{cx - half_w, cy, cx + half_w, cy}
                            : std::vector<float>{cx, cy - half_h, cx, cy + half_h},
                          width);
        blur(ray, 1);
        glow(img, ray, 0, 0, c, strength);
    }
}

void vignette(Image& img, float strength) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float nx = (x + 0.5f) / img.w * 2 - 1, ny = (y + 0.5f) / img.h * 2 - 1;
            // The squared distance is 0 in the middle and nearly 2 in the corners, so the centre
            // keeps its colour and the corners lose the full strength.
            float k = 1 - strength * smoothstep(0.3f, 1.6f, nx * nx + ny * ny);
            img.at(x, y) = img.at(x, y) * k;
        }
}
