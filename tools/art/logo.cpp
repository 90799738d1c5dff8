// LOGO: chrome letters over a neon sunset and a grid that runs to the horizon.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

// sunset() fills the rows above this one and grid() starts on it, so the two meet without a gap.
constexpr int horizon = 300;

void sunset(Image& img) {
    vertical_gradient(img, 0, horizon,
                      {{0, rgb8(6, 2, 20)},
                       {0.5f, rgb8(40, 10, 70)},
                       {0.85f, rgb8(150, 30, 120)},
                       {1, rgb8(255, 80, 140)}});
    stars(img, 91, 150, 40, 200, 0.8f);
    float sx = 320, sy = 270, sr = 120;
    radial_glow(img, sx, sy, 200, rgb8(255, 60, 140), 0.5f);
    // The mask is only as high as the sky, so the disc, which would reach down to row 390, is cut
    // off flat at the horizon.
    Mask sun = ellipse(img.w, horizon, sx, sy, sr, sr);
    for (int y = 0; y < horizon; ++y) {
        // Slits that widen toward the bottom of the sun.
        float t = (y - (sy - sr * 0.2f)) / (sr * 1.2f);
        float phase = float(y) - (sy - sr);
        // Slits repeat every 14 rows from the top of the disc and start below row 246, where t
        // passes 0. The one at row 248 is 3 rows high; by row 290, with t about 0.31, it is 5.
        bool slit = t > 0 && std::fmod(phase, 14.0f) < 2 + 8 * t;
        for (int x = 0; x < img.w; ++x)
            if (slit) sun.at(x, y) = 0;
    }
    paint_with(img, sun, 0, 0, [=](int, int y) {
        return gradient(
            {{0, rgb8(255, 240, 120)}, {0.5f, rgb8(255, 150, 80)}, {1, rgb8(255, 50, 130)}},
            clamp01((y - (sy - sr)) / sr));
    });
}

void grid(Image& img) {
    for (int y = horizon; y < img.h; ++y) {
        // Depth is 10 at the horizon and 1 at row 336. The added 4 keeps the divisor above zero on
        // the first row.
        float depth = 40.0f / (y - horizon + 4); // distance of the floor at this row
        for (int x = 0; x < img.w; ++x) {
            float wx = (x - 320) * depth / 40;
            float wz = depth * 4;
            float fx = std::fabs(wx - std::round(wx)), fz = std::fabs(wz - std::round(wz));
            float lw = 0.03f + 0.02f * depth;
            // The edges are given in falling order, so the value is 1 on a grid line and drops to
            // 0 beside it.
            float line = std::max(smoothstep(lw * 2, 0, fx), smoothstep(lw * 3 * depth, 0, fz));
            float fade = std::exp(-depth * 0.25f);
            Rgb floor = mix(rgb8(40, 0, 50), rgb8(6, 0, 14), clamp01(float(y - horizon) / 180));
            Rgb c = mix(floor, rgb8(255, 70, 200), line * fade);
            // Haze on the far floor hides the lines where they crowd together.
            img.at(x, y) = mix(c, rgb8(150, 30, 110), std::exp(-(y - horizon) / 14.0f));
        }
    }
    // This comes after the floor is painted, so the light lies on both sides of the horizon.
    radial_glow(img, 320, horizon, 90, rgb8(255, 90, 170), 0.5f);
}

void letters(Image& img) {
    Text word = render_text("DAYBREAK", Face::condensed_bold, 96, 24, 4);
    int left = centred_left(word, 320), base = 200, top = top_for_baseline(word, base);
    Mask outline = word.mask;
    blur(outline, 3);
    // Coverage of a quarter or more becomes solid, which turns the blurred copy into a fatter
    // letter shape that shows as a dark rim round the chrome.
    for (float& a : outline.a)
        a = clamp01(a * 4);
    halo(img, outline, left, top, 10, rgb8(80, 200, 255), 1.2f);
    paint(img, outline, left, top, rgb8(20, 10, 40));
    int cap = base - 70;
    // The colours run from row 130 to the baseline at 200. The jump from white to brown between
    // 0.5 and 0.52 takes under two rows and reads as a mirrored horizon.
    paint_with(img, word.mask, left, top, [cap](int x, int y) {
        float t = clamp01(float(y - cap) / 70);
        Rgb c = gradient({{0, rgb8(30, 70, 160)},
                          {0.45f, rgb8(200, 230, 255)},
                          {0.5f, rgb8(255, 255, 255)},
                          {0.52f, rgb8(70, 40, 30)},
                          {0.7f, rgb8(200, 110, 60)},
                          {1, rgb8(255, 220, 160)}},
                         t);
        return c * (0.9f + 0.1f * std::sin(x * 0.05f));
    });
    // A star glint on the chrome.
    float gx = left + word.mask.w * 0.78f, gy = cap + 6;
    radial_glow(img, gx, gy, 6, rgb8(255, 255, 255), 1);
    light_cross(img, gx, gy, 30, 22, 1.5f, rgb8(255, 255, 255), 1);
    Text sub = render_text("a music demo", Face::serif_italic, 34, 10, 1);
    halo(img, sub.mask, centred_left(sub, 400), top_for_baseline(sub, 250), 5, rgb8(255, 60, 170),
         1.2f);
    text_centred(img, sub, 400, 250, rgb8(255, 220, 240));
}

} // namespace

void draw_logo(Image& img) {
    sunset(img);
    grid(img);
    letters(img);
    vignette(img, 0.35f);
}
