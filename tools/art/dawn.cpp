// SARASTUS: dawn over a lake, ranges of hills fading into the morning haze.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

constexpr int shore = 318;
constexpr float sun_x = 410, sun_r = 30;
float sun_y = 0; // set where the far ridge crosses the sun's column: the sun is half risen

Rgb sky_at(float x, float y) {
    Rgb c = gradient({{0, rgb8(30, 40, 100)},
                      {0.35f, rgb8(90, 90, 160)},
                      {0.62f, rgb8(230, 140, 150)},
                      {0.85f, rgb8(255, 190, 130)},
                      {1, rgb8(255, 225, 160)}},
                     clamp01(y / shore));
    float d = std::hypot(x - sun_x, (y - sun_y) * 1.6f);
    c = screen_add(c, rgb8(255, 220, 150) * clamp01(std::exp(-d / 110) * 0.9f));
    // Clouds lit from below by the rising sun.
    float cloud =
        smoothstep(0.5f, 0.75f, fbm(x / 200.0f, y / 30.0f, 121, 6)) * (1 - smoothstep(180, 290, y));
    float lit = fbm(x / 40.0f, y / 10.0f, 122, 3);
    Rgb cc =
        mix(rgb8(110, 70, 120), rgb8(255, 170, 140), clamp01(0.3f + 0.7f * lit * (y / 200.0f)));
    return mix(c, cc, cloud * 0.85f);
}

float ridge(float x, int layer) {
    float base = 252 + layer * 19;
    float amp = 60 - layer * 10;
    float scale = 150.0f - layer * 22;
    // Ridged noise gives the far ranges sharp peaks; the nearer ones are rounder.
    float peaks = 1 - std::fabs(2 * fbm(x / scale, float(layer), 130 + layer, 5) - 1);
    float round = fbm(x / (scale * 0.7f), float(layer) + 3, 135 + layer, 4);
    float sharp = 0.8f - 0.2f * layer;
    return base - amp * (sharp * peaks + (1 - sharp) * round);
}

} // namespace

void draw_dawn(Image& img) {
    const Rgb pine = rgb8(14, 10, 24);
    sun_y = ridge(sun_x, 0) + 6;
    for (int y = 0; y < shore; ++y)
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = sky_at(x + 0.5f, y + 0.5f);
    radial_glow(img, sun_x, sun_y, 60, rgb8(255, 230, 170), 0.7f);
    Mask sun = ellipse(img.w, img.h, sun_x, sun_y, sun_r, sun_r);
    paint(img, sun, 0, 0, rgb8(255, 250, 225));
    // Birds on their way out for the day.
    Mask birds(img.w, img.h);
    Random rb(152);
    for (int i = 0; i < 7; ++i) {
        float bx = rb.range(180, 360), by = rb.range(90, 170), span = rb.range(5, 9);
        add_stroke(birds,
                   {bx - span, by - span * 0.4f, bx - span * 0.4f, by - span * 0.5f, bx, by,
                    bx + span * 0.4f, by - span * 0.5f, bx + span, by - span * 0.4f},
                   1.4f);
    }
    paint(img, birds, 0, 0, rgb8(50, 30, 60), 0.9f);
    const Rgb layers[] = {rgb8(200, 140, 165), rgb8(150, 96, 145), rgb8(96, 62, 114),
                          rgb8(44, 30, 64)};
    for (int l = 0; l < 4; ++l)
        for (int x = 0; x < img.w; ++x) {
            float top = ridge(float(x), l);
            // The haze glows warm round the sun, most on the far ridges.
            float warm = std::exp(-std::fabs(x - sun_x) / 160) * (3 - l) / 3.0f;
            for (int y = int(top); y < shore; ++y) {
                float haze = smoothstep(top, float(shore), y + 0.5f) * 0.3f;
                Rgb c =
                    mix(layers[l], rgb8(255, 200, 160), clamp01(haze * (3 - l) / 3 + warm * 0.4f));
                blend(img, x, y, c, clamp01(y + 0.5f - top));
            }
        }
    // Pines along both shores, black against the light; the lake mirrors them.
    Random r(150);
    Mask trees(img.w, img.h);
    for (int i = 0; i < 16; ++i) {
        float tx = i < 8 ? r.range(-10, 175) : r.range(535, 650), th = r.range(80, 180);
        float tb = shore + 1.0f;
        add_stroke(trees, {tx, tb, tx, tb - th}, 2.5f);
        // Tiers of drooping branches, narrowing toward the tip.
        int tiers = int(th / 11);
        for (int k = 0; k < tiers; ++k) {
            float t = float(k) / tiers, y = tb - 8 - t * (th - 8);
            float half = (1 - t) * th * 0.2f * r.range(0.8f, 1.15f) + 2;
            float rise = th / tiers * 1.6f;
            trees = unite(
                trees, polygon(img.w, img.h,
                               {tx - half, y + 3, tx - half * 0.5f, y - rise * 0.3f, tx, y - rise,
                                tx + half * 0.5f, y - rise * 0.3f, tx + half, y + 3, tx, y}));
        }
    }
    paint(img, trees, 0, 0, pine);
    // The lake mirrors the sky and the hills, broken by ripples, darker near the shore.
    for (int y = shore; y < img.h; ++y) {
        float depth = float(y - shore) / float(img.h - shore);
        for (int x = 0; x < img.w; ++x) {
            float ripple =
                (value_noise(x / 30.0f, y / (1.5f + 6 * depth), 140) - 0.5f) * (4 + 30 * depth);
            int mx = std::clamp(int(x + ripple), 0, img.w - 1);
            int my = std::clamp(2 * shore - y - int(ripple * 0.3f), 0, shore - 1);
            Rgb mirror = img.at(mx, my) * (0.85f - 0.35f * depth);
            float glint = smoothstep(0.6f, 0.8f, value_noise(x / 9.0f, y / 1.2f, 141)) *
                          std::exp(-std::pow((x - sun_x) / (14 + 90 * depth), 2.0f));
            img.at(x, y) = screen_add(mirror, rgb8(255, 220, 160) * (glint * 0.8f));
        }
    }
    // Morning mist lying on the water by the far shore.
    for (int y = shore - 14; y < shore + 40; ++y)
        for (int x = 0; x < img.w; ++x) {
            float band = std::exp(-std::pow((y - shore - 6) / 14.0f, 2.0f));
            float m = band * (0.35f + 0.65f * fbm(x / 90.0f, y / 8.0f, 153, 4));
            img.at(x, y) = mix(img.at(x, y), rgb8(240, 190, 190), clamp01(m * 0.45f));
        }
    for (int x = 0; x < img.w; ++x) {
        float bank = img.h - 28 + 14 * fbm(x / 60.0f, 0, 151, 4) - 10 * std::sin(x / 110.0f);
        for (int y = int(bank); y < img.h; ++y)
            blend(img, x, y, pine, clamp01(y + 0.5f - bank));
    }
    vignette(img, 0.35f);
}
