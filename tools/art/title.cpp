// DEMO: the title screen, the show's name over a sea at first light.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

// Rows 0 to 329 are sky and row 330 is the first row of water. The sun's mask and the cloud loop
// stop at the same row.
constexpr int horizon = 330;
// The centre lies 8 rows below the horizon, so the disc starts at row 276 and only its upper 54
// rows stand above the water.
constexpr float sun_x = 320, sun_y = 338, sun_r = 62;

// Has to come before the other layers, because the water loop assigns its pixels instead of
// blending with what is there.
void sky_and_sea(Image& img) {
    vertical_gradient(img, 0, horizon,
                      {{0.0f, rgb8(2, 3, 14)},
                       {0.35f, rgb8(14, 16, 52)},
                       {0.62f, rgb8(70, 36, 96)},
                       {0.82f, rgb8(190, 80, 90)},
                       {1.0f, rgb8(255, 170, 90)}});
    stars(img, 7, 260, 60, 240);
    for (int y = horizon; y < img.h; ++y) {
        float depth = float(y - horizon) / float(img.h - horizon);
        Rgb water = gradient(
            {{0, rgb8(120, 50, 70)}, {0.3f, rgb8(36, 18, 48)}, {1, rgb8(4, 4, 16)}}, depth);
        for (int x = 0; x < img.w; ++x) {
            // Broken horizontal stripes: the sun's path on the waves.
            float wave = value_noise(x / (14.0f + 40 * depth), y / 2.2f, 11);
            // A bell curve around the sun's column whose width grows from 50 pixels at the horizon
            // towards 240 at the bottom. At the horizon, column 370 still gets exp(-1), about 37%
            // of the light.
            float path = std::exp(-std::pow((x - sun_x) / (50 + 190 * depth), 2.0f));
            float glint = smoothstep(0.55f, 0.85f, wave) * path * (1 - 0.6f * depth);
            img.at(x, y) = screen_add(water, rgb8(255, 170, 90) * glint);
        }
    }
}

void sun(Image& img) {
    radial_glow(img, sun_x, sun_y, 180, rgb8(255, 120, 60), 0.55f);
    radial_glow(img, sun_x, sun_y, 70, rgb8(255, 210, 140), 0.6f);
    // The mask is only as high as the sky, which cuts the disc off at the waterline.
    Mask disc = ellipse(img.w, horizon, sun_x, sun_y, sun_r, sun_r);
    paint_with(img, disc, 0, 0, [](int, int y) {
        return mix(rgb8(255, 246, 210), rgb8(255, 160, 70), clamp01((y - (sun_y - sun_r)) / sun_r));
    });
}

// Long thin clouds low over the sea, dark against the sun and lit along their lower edges.
void clouds(Image& img) {
    for (int y = 230; y < horizon; ++y)
        for (int x = 0; x < img.w; ++x) {
            float band = smoothstep(230, 262, float(y)) * (1 - smoothstep(300, 322, float(y)));
            // Dividing x by 150 but y by 5 stretches the noise 30 times wider than high, which
            // makes streaks.
            float c = smoothstep(0.58f, 0.78f, fbm(x / 150.0f, y / 5.0f, 12, 5)) * band;
            if (c <= 0) continue;
            // The same noise three rows lower. A low value there means the cloud is about to end,
            // so this pixel is on its lower edge: 0.45 or less lights it fully, 0.7 or more not at
            // all.
            float below = fbm(x / 150.0f, (y + 3) / 5.0f, 12, 5);
            float lit = clamp01((0.7f - below) * 4) * std::exp(-std::fabs(x - sun_x) / 220);
            Rgb tone = mix(rgb8(110, 50, 80), rgb8(255, 190, 120), lit);
            img.at(x, y) = mix(img.at(x, y), tone, c * 0.85f);
        }
}

void headline(Image& img) {
    Text title = render_text("DAYBREAK", Face::sans_bold, 86, 40, 8);
    int left = centred_left(title, 320), top = top_for_baseline(title, 205);
    halo(img, title.mask, left, top, 14, rgb8(255, 120, 70), 1.3f);
    soft_shadow(img, title.mask, left + 4, top + 6, 4, 0.7f, rgb8(10, 4, 20));
    // The letters' colours run from row 142 to row 206, so this offset has to follow the baseline
    // and the text size.
    int cap_top = 205 - 63;
    paint_with(img, title.mask, left, top, [cap_top](int, int y) {
        float t = clamp01(float(y - cap_top) / 64);
        return gradient({{0, rgb8(255, 255, 240)},
                         {0.45f, rgb8(255, 220, 150)},
                         {0.55f, rgb8(255, 170, 90)},
                         {1, rgb8(240, 100, 80)}},
                        t);
    });
    Text sub = render_text("a  music  demo  for  Linux", Face::serif_italic, 24, 4, 1);
    text_centred(img, sub, 320, 262, rgb8(250, 220, 230), 0.9f);
    Mask line = rounded_rect(img.w, img.h, 200, 226, 440, 228, 1);
    paint(img, line, 0, 0, rgb8(255, 200, 160), 0.55f);
}

} // namespace

void draw_title(Image& img) {
    sky_and_sea(img);
    sun(img);
    clouds(img);
    headline(img);
    vignette(img, 0.45f);
}
