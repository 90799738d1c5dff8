// LAPSET: two children on a hill above the sleeping town, watching the sky grow light.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

float hill_top(float x) {
    return 300 - 70 * std::exp(-std::pow((x - 250) / 260, 2.0f)) + 6 * std::sin(x / 37);
}

void sky(Image& img) {
    vertical_gradient(img, 0, 320,
                      {{0, rgb8(10, 14, 50)},
                       {0.45f, rgb8(50, 60, 120)},
                       {0.75f, rgb8(170, 120, 160)},
                       {1, rgb8(255, 190, 150)}});
    stars(img, 61, 160, 40, 190, 0.9f);
    radial_glow(img, 520, 330, 170, rgb8(255, 170, 120), 0.6f);
    // Thin clouds lit from below.
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < img.w; ++x) {
            float c = smoothstep(0.55f, 0.8f, fbm(x / 180.0f, y / 26.0f, 62, 5));
            float lit = smoothstep(60, 280, float(y));
            img.at(x, y) =
                mix(img.at(x, y), mix(rgb8(70, 60, 110), rgb8(255, 160, 150), lit), c * 0.6f);
        }
}

void valley(Image& img) {
    Random r(63);
    for (int x = 0; x < img.w; ++x) {
        float far = 292 + 10 * std::sin(x / 53.0f) + 8 * (fbm(x / 30.0f, 0, 64, 4) - 0.5f);
        for (int y = 0; y < img.h; ++y)
            if (y + 0.5f > far)
                blend(img, x, y, mix(rgb8(90, 70, 110), rgb8(30, 24, 50), clamp01((y - far) / 60)),
                      clamp01(y + 0.5f - far));
    }
    for (int i = 0; i < 70; ++i) {
        float lx = r.range(330, 640), ly = r.range(312, 360);
        Mask light = ellipse(img.w, img.h, lx, ly, 1.3f, 1.3f);
        glow(img, light, 0, 0, rgb8(255, 200, 110), 1);
        radial_glow(img, lx, ly, 4, rgb8(255, 170, 80), 0.25f);
    }
}

void hill_and_children(Image& img) {
    Rgb dark = rgb8(12, 8, 22);
    for (int x = 0; x < img.w; ++x) {
        float top = hill_top(float(x));
        for (int y = 0; y < img.h; ++y)
            if (y + 0.5f > top) {
                float rim = std::exp(-(y - top) / 3.0f) * 0.5f;
                blend(img, x, y, mix(dark, rgb8(200, 130, 130), rim), clamp01(y + 0.5f - top));
            }
    }
    // A birch on the hill.
    Mask trunk = stroke(img.w, img.h, {120, hill_top(120) + 4, 124, 140, 118, 40, 126, -10}, 7);
    paint(img, trunk, 0, 0, dark);
    Random r(65);
    for (int i = 0; i < 26; ++i) {
        float y = r.range(20, 170), side = i % 2 ? 1.0f : -1.0f, len = r.range(30, 80);
        Mask twig = stroke(img.w, img.h, {122, y, 122 + side * len, y + len * 0.5f}, 2);
        paint(img, twig, 0, 0, dark);
        for (int k = 0; k < 6; ++k) {
            float t = r.uniform();
            Mask leaf = ellipse(img.w, img.h, 122 + side * len * t, y + len * 0.5f * t + 4, 4, 6);
            paint(img, leaf, 0, 0, dark);
        }
    }
    // The children: sitting side by side, the smaller one leaning on the bigger.
    struct Child {
        float x, size;
    };
    for (Child c : {Child{236, 1.0f}, Child{274, 0.82f}}) {
        float base = hill_top(c.x) + 6;
        Mask body = ellipse(img.w, img.h, c.x, base - 26 * c.size, 17 * c.size, 28 * c.size);
        Mask head = ellipse(img.w, img.h, c.x + 2, base - 62 * c.size, 12 * c.size, 13 * c.size);
        Mask knee =
            ellipse(img.w, img.h, c.x + 18 * c.size, base - 12 * c.size, 16 * c.size, 10 * c.size);
        for (const Mask* m : {&body, &head, &knee})
            paint(img, *m, 0, 0, dark);
    }
}

} // namespace

void draw_children(Image& img) {
    sky(img);
    valley(img);
    hill_and_children(img);
    vignette(img, 0.4f);
}
