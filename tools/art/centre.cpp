// KESKI: a bright sunburst, the centrepiece that pulses with the beat.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

// The burst writes each pixel outright, so it has to come first; the core, its rim and the beads
// are then painted over it.
void draw_centrepiece(Image& img) {
    constexpr float cx = 320, cy = 240;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            // Sixteen broad rays. A whole multiplier makes the pattern meet where atan2 jumps from
            // pi to -pi.
            float rays = 0.5f + 0.5f * std::cos(a * 16);
            // The eighth power narrows 48 waves to thin lines, and the r term shifts their phase
            // by one radian per 100 pixels, so they lean slightly.
            float thin = std::pow(0.5f + 0.5f * std::cos(a * 48 + r * 0.01f), 8.0f);
            float t = clamp01(r / 420);
            Rgb base = gradient({{0, rgb8(255, 250, 220)},
                                 {0.2f, rgb8(255, 210, 90)},
                                 {0.5f, rgb8(240, 110, 40)},
                                 {1, rgb8(90, 10, 30)}},
                                t);
            Rgb ray = gradient(
                {{0, rgb8(255, 255, 240)}, {0.4f, rgb8(255, 230, 120)}, {1, rgb8(250, 120, 50)}},
                t);
            Rgb c = mix(base, ray,
                        (0.55f * smoothstep(0.4f, 0.6f, rays) + 0.3f * thin) * (1 - t * 0.5f));
            // Rings rippling outward from the centre.
            float ring = std::pow(0.5f + 0.5f * std::cos(r * 0.09f), 12.0f) *
                         smoothstep(70, 120, r) * (1 - t);
            // The ring cosine peaks about every 70 pixels (2 pi / 0.09); smoothstep keeps rings
            // out of the middle.
            c = screen_add(c, rgb8(255, 240, 200) * (ring * 0.5f));
            img.at(x, y) = c;
        }
    radial_glow(img, cx, cy, 110, rgb8(255, 255, 230), 0.9f);
    Mask core = ellipse(img.w, img.h, cx, cy, 58, 58);
    paint_with(img, core, 0, 0, [&](int x, int y) {
        // Brightest 18 pixels left of and above the centre, which makes the flat disc look round.
        float d = std::hypot(x - cx + 18, y - cy + 18) / 90;
        return mix(rgb8(255, 255, 250), rgb8(255, 200, 90), clamp01(d));
    });
    Mask rim = minus(ellipse(img.w, img.h, cx, cy, 64, 64), ellipse(img.w, img.h, cx, cy, 60, 60));
    paint(img, rim, 0, 0, rgb8(255, 150, 60), 0.8f);
    // A ring of beads round the core, each lit from the centre.
    for (int k = 0; k < 24; ++k) {
        // At radius 96 the beads stand about 25 pixels apart, so at 12 pixels wide they do not
        // touch.
        float a = k * 6.2831853f / 24, bx = cx + std::cos(a) * 96, by = cy + std::sin(a) * 96;
        Mask bead = ellipse(img.w, img.h, bx, by, 6, 6);
        paint_with(img, bead, 0, 0, [&](int x, int y) {
            float d = std::hypot(x - bx + 2 * std::cos(a), y - by + 2 * std::sin(a)) / 7;
            return mix(rgb8(255, 255, 240), rgb8(255, 170, 60), clamp01(d));
        });
    }
    vignette(img, 0.5f);
}
