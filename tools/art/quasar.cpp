// QUASAR: a spiral galaxy round a blazing core with its two jets.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

void draw_quasar(Image& img) {
    constexpr float cx = 320, cy = 240, tilt = 0.5f, turn = 0.45f;
    const float ca = std::cos(turn), sa = std::sin(turn);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Into the plane of the disc: rotate, then undo the tilt.
            float u = dx * ca + dy * sa, v = (-dx * sa + dy * ca) / tilt;
            float r = std::hypot(u, v) + 1e-3f, a = std::atan2(v, u);
            float arm = 0.5f + 0.5f * std::cos(2 * (a - 2.4f * std::log(r / 12)));
            float clumps = fbm(u / 22, v / 22, 81, 5);
            float dust = smoothstep(0.45f, 0.7f, fbm(u / 14 + 9, v / 14, 82, 5)) *
                         smoothstep(0.55f, 0.95f, arm);
            float disc = std::exp(-r / 95);
            float glowing = disc * (0.25f + 1.1f * std::pow(arm, 3.0f) * (0.4f + clumps));
            Rgb c = gradient({{0, rgb8(255, 240, 210)},
                              {0.25f, rgb8(250, 190, 140)},
                              {0.55f, rgb8(120, 120, 230)},
                              {1, rgb8(60, 40, 140)}},
                             clamp01(r / 240));
            Rgb p = c * clamp01(glowing * (1 - 0.6f * dust));
            // Pink knots of star birth along the arms.
            float knots = smoothstep(0.78f, 0.9f, clumps) * std::pow(arm, 4.0f) * disc * 2.5f;
            p = screen_add(p, rgb8(255, 110, 170) * clamp01(knots));
            img.at(x, y) = screen_add(img.at(x, y) * 0, p);
        }
    stars(img, 83, 700, 480, 481, 0.8f);
    radial_glow(img, cx, cy, 60, rgb8(255, 230, 200), 0.9f);
    radial_glow(img, cx, cy, 14, rgb8(255, 255, 255), 1.0f);
    // Relativistic jets, perpendicular to the disc.
    float jx = -sa * 0 + std::sin(turn), jy = -std::cos(turn);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float along = dx * jx + dy * jy, across = -dx * jy + dy * jx;
            float len = std::fabs(along);
            float width = 2 + len * 0.04f;
            float beam = std::exp(-across * across / (width * width)) * std::exp(-len / 170) *
                         (0.7f + 0.6f * value_noise(len / 18, 0, 84));
            img.at(x, y) = screen_add(img.at(x, y), rgb8(150, 200, 255) * clamp01(beam));
        }
    vignette(img, 0.3f);
}
