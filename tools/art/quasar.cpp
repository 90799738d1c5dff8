// QUASAR: a spiral galaxy round a blazing core with its two jets, in a field of nebulae.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

constexpr float cx = 320, cy = 240, tilt = 0.45f, turn = 0.42f;

// Assigns every pixel outright, so it has to run before the layers that blend over it.
void nebulae(Image& img) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float n = fbm(x / 220.0f, y / 220.0f, 80, 6);
            float m = fbm(x / 120.0f + 7, y / 120.0f, 85, 5);
            Rgb c = rgb8(60, 20, 90) * smoothstep(0.5f, 0.8f, n) * 0.6f +
                    rgb8(10, 60, 90) * smoothstep(0.55f, 0.85f, m) * 0.5f;
            img.at(x, y) = c;
        }
    stars(img, 83, 900, 480, 481, 0.8f);
}

void galaxy(Image& img) {
    const float ca = std::cos(turn), sa = std::sin(turn);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Into the plane of the disc: rotate, then undo the tilt.
            float u = dx * ca + dy * sa, v = (-dx * sa + dy * ca) / tilt;
            float r = std::hypot(u, v) + 1e-3f, a = std::atan2(v, u);
            // A logarithmic spiral: a crest lies at angle 2.2 * ln(r / 10), turning 2.2 radians
            // whenever r grows by a factor of e. The 2 in front gives two arms, and the jump of
            // atan2 from pi to -pi does not show, being two whole periods of the cosine.
            float arm = 0.5f + 0.5f * std::cos(2 * (a - 2.2f * std::log(r / 10)));
            float clumps = fbm(u / 18, v / 18, 81, 5);
            // Dust follows the arms and stays out of the core, being zero within radius 30. At its
            // peak of 0.6 it takes away 0.7 * 0.6 = 42% of the light.
            float dust = 0.6f * smoothstep(0.45f, 0.75f, fbm(u / 24 + 9, v / 24, 82, 4)) *
                         smoothstep(0.3f, 0.8f, arm) * smoothstep(30, 80, r);
            float disc = std::exp(-r / 150);
            float light = disc * (0.12f + 1.9f * std::pow(arm, 3.5f) * (0.35f + clumps));
            Rgb c = gradient({{0, rgb8(255, 240, 210)},
                              {0.15f, rgb8(255, 200, 150)},
                              {0.4f, rgb8(160, 170, 255)},
                              {1, rgb8(90, 60, 200)}},
                             clamp01(r / 260));
            Rgb p = c * clamp01(light * (1 - 0.7f * dust));
            // Pink knots of new stars along the arms.
            float knots = smoothstep(0.72f, 0.88f, clumps) * std::pow(arm, 4.0f) * disc * 3;
            p = screen_add(p, rgb8(255, 110, 180) * clamp01(knots));
            img.at(x, y) = screen_add(img.at(x, y) * (1 - 0.8f * clamp01(light)), p);
        }
    radial_glow(img, cx, cy, 70, rgb8(255, 220, 170), 0.9f);
    radial_glow(img, cx, cy, 18, rgb8(255, 255, 255), 1.0f);
}

void jets(Image& img) {
    // A unit vector along the short axis of the disc as seen in the picture, so the jets stand at
    // right angles to the long axis and along and across are true pixel distances.
    float jx = std::sin(turn), jy = -std::cos(turn);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float along = dx * jx + dy * jy, across = -dx * jy + dy * jx;
            float len = std::fabs(along), width = 1.5f + len * 0.05f;
            // The comparison becomes 0 or 1 as the second noise coordinate, so the two jets do not
            // mirror each other's knots.
            float knots = 0.6f + 0.8f * std::pow(value_noise(len / 14, along > 0, 84), 2.0f);
            float beam =
                std::exp(-across * across / (width * width)) * std::exp(-len / 120) * knots;
            float halo =
                std::exp(-across * across / (16 * width * width)) * std::exp(-len / 90) * 0.3f;
            img.at(x, y) = screen_add(img.at(x, y), rgb8(160, 210, 255) * clamp01(beam + halo));
        }
    // Diffraction spikes on the core.
    light_cross(img, cx, cy, 70, 70, 1.2f, rgb8(255, 250, 240), 0.8f);
}

} // namespace

void draw_quasar(Image& img) {
    nebulae(img);
    galaxy(img);
    jets(img);
    vignette(img, 0.3f);
}
