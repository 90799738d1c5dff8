// VARJOUSVA: a dark wood in moonlit mist, and the three credit panels shown over it.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

constexpr float moon_x = 120, moon_y = 96;

struct Layer {
    uint64_t seed;
    int count;
    float width;
    Rgb colour;
    float mist;
};

// A row of trunks, tapering upward and leaning a little, with a few bare branches.
void trunks(Image& img, const Layer& l) {
    Random r(l.seed);
    Mask m(img.w, img.h);
    for (int i = 0; i < l.count; ++i) {
        // Each trunk stands somewhere inside its own slot, which spreads the row across the
        // picture without making it even: 5 trunks on 640 columns have slots of 128.
        float x = (i + r.range(0.1f, 0.9f)) * img.w / l.count, w = l.width * r.range(0.6f, 1.3f);
        float lean = r.range(-0.05f, 0.05f);
        // Only layers of thick trunks make way for the moon: one at x = 100 moves to 220.
        if (std::fabs(x - moon_x) < 60 && l.width > 20) x += 120;
        for (int y = 0; y < img.h; ++y) {
            // The lean is measured from the bottom row, so it leaves the foot in place; a lean of
            // 0.05 shifts the top of a 480-row picture by 24 pixels. The noise adds a wobble in
            // proportion to the trunk's width.
            float cx = x + lean * (y - img.h) +
                       (fbm(y / 90.0f, float(i), uint32_t(l.seed), 3) - 0.5f) * w * 0.5f;
            // The factor runs from 0.75 at the top to about 1.1 at the foot, so a trunk with w =
            // 34 has a half width of 12.75 growing to about 18.7.
            float half = w / 2 * (0.75f + 0.35f * y / img.h);
            for (int px = std::max(0, int(cx - half - 1));
                 px <= std::min(img.w - 1, int(cx + half + 1)); ++px)
                m.at(px, y) =
                    std::max(m.at(px, y), clamp01(half - std::fabs(px + 0.5f - cx) + 0.5f));
        }
        for (int b = 0; b < 3; ++b) {
            float by = r.range(20, 300), side = r.uniform() < 0.5f ? -1.0f : 1.0f,
                  len = r.range(2, 5) * w;
            float bx = x + lean * (by - img.h);
            add_stroke(
                m,
                {bx, by, bx + side * len * 0.6f, by - len * 0.5f, bx + side * len, by - len * 0.6f},
                std::max(1.5f, w * 0.18f));
        }
    }
    paint_with(img, m, 0, 0, [&](int x, int y) {
        // Trunks nearer the moon are rimmed a little brighter.
        float near = std::exp(-std::hypot(x - moon_x, y - moon_y) / 300);
        return l.colour * (1 + 0.8f * near);
    });
}

void mist(Image& img, uint32_t seed, float amount) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // The noise changes much more slowly along x than along y, which draws it out into
            // flat banks. The smoothstep keeps mist off the rows above 120, and an amount of 0
            // adds none.
            float m = fbm(x / 170.0f, y / 40.0f, seed, 5) * smoothstep(120, 470, float(y)) * amount;
            img.at(x, y) = mix(img.at(x, y), rgb8(100, 120, 140), clamp01(m));
        }
}

void wood(Image& img) {
    vertical_gradient(img, 0, img.h,
                      {{0, rgb8(8, 12, 24)}, {0.5f, rgb8(18, 26, 40)}, {1, rgb8(10, 14, 20)}});
    radial_glow(img, moon_x, moon_y, 200, rgb8(60, 80, 110), 0.6f);
    radial_glow(img, moon_x, moon_y, 50, rgb8(200, 215, 230), 0.6f);
    Mask moon = ellipse(img.w, img.h, moon_x, moon_y, 24, 24);
    paint_with(img, moon, 0, 0, [](int x, int y) {
        float spots = fbm(x / 6.0f, y / 6.0f, 30, 3);
        return mix(rgb8(240, 244, 246), rgb8(190, 200, 210), smoothstep(0.5f, 0.7f, spots));
    });
    const Layer layers[] = {{31, 22, 6, rgb8(30, 40, 54), 0.35f},
                            {32, 11, 13, rgb8(16, 22, 32), 0.3f},
                            {33, 5, 34, rgb8(4, 5, 9), 0.0f}};
    // Works from back to front, and the order matters: mist goes on after each layer and also
    // covers what is behind it. The thin far trunks end up under two veils, the middle ones under
    // one and the thick near ones under none.
    for (const Layer& l : layers) {
        trunks(img, l);
        mist(img, uint32_t(l.seed) + 50, l.mist);
    }
    // Shafts of moonlight falling through the branches.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float angle = std::atan2(y - moon_y, x - moon_x);
            // Noise taken on the angle alone is constant along a line from the moon, which makes
            // rays. The fourth power keeps just the peaks: 0.5 falls to 0.06, but 0.9 only to
            // 0.66.
            float shaft = std::pow(value_noise(angle * 26, 0.5f, 77), 4.0f);
            float fall = std::exp(-std::hypot(x - moon_x, y - moon_y) / 380);
            img.at(x, y) = screen_add(img.at(x, y), rgb8(120, 140, 170) * (shaft * fall * 0.3f));
        }
    // Undergrowth along the bottom: a ragged bank with blades of grass.
    Random r(34);
    Mask ground(img.w, img.h);
    auto bank = [](float x) { return 446 + 22 * fbm(x / 45.0f, 0, 35, 5); };
    // The first row of the bank gets the fraction it covers: an edge at 450.3 gives row 450 a
    // coverage of 0.7 and the rows below it 1.
    for (int x = 0; x < img.w; ++x)
        for (int y = int(bank(x)); y < img.h; ++y)
            ground.at(x, y) = clamp01(y + 1 - bank(x));
    for (int i = 0; i < 220; ++i) {
        // Blades are rooted 4 pixels below the edge of the bank, so they grow out of it without a
        // gap.
        float gx = r.range(0, 640), gy = bank(gx) + 4, len = r.range(8, 28), bend = r.range(-8, 8);
        add_stroke(ground, {gx, gy, gx + bend * 0.4f, gy - len * 0.6f, gx + bend, gy - len}, 1.6f);
    }
    paint(img, ground, 0, 0, rgb8(3, 4, 7));
    vignette(img, 0.55f);
}

struct Credit {
    const char* role;
    const char* lines[3];
    float panel_bottom; // the panel keeps clear of the panel drawn after it
};

constexpr Credit credits[] = {
    {"CODE", {"written in C++20", "on Allegro 4", "one frame at a time"}, 140},
    {"MUSIC", {"composed as an XM module", "played by libxmp", "through SDL2"}, 148},
    {"GRAPHICS", {"drawn by our own generator", "FreeType and DejaVu", "in 256 colours"}, 160},
};

} // namespace

void draw_shadows(Image& img) {
    wood(img);
}

// The number which indexes credits and has to be 0 to 2. Shadow, glass, rim and text go on in that
// order, each over the one before.
void draw_credit(Image& img, int which) {
    const Credit& c = credits[which];
    float x0 = 10, y0 = 10, x1 = img.w - 10.0f, y1 = c.panel_bottom;
    Mask panel = rounded_rect(img.w, img.h, x0, y0, x1, y1, 12);
    soft_shadow(img, panel, 4, 6, 6, 0.6f);
    // Smoked glass: the wood shows through, darkened and tinted.
    paint_with(img, panel, 0, 0, [&](int x, int y) {
        Rgb seen = img.at(x, y) * 0.35f;
        return seen + mix(rgb8(8, 14, 26), rgb8(20, 32, 50), clamp01((y - y0) / (y1 - y0)));
    });
    // The inset and the corner radius both change by 1.5, so the rim left after the subtraction
    // keeps its width round the corners.
    Mask inner = rounded_rect(img.w, img.h, x0 + 1.5f, y0 + 1.5f, x1 - 1.5f, y1 - 1.5f, 10.5f);
    paint(img, minus(panel, inner), 0, 0, rgb8(140, 200, 230), 0.8f);
    Text role = render_text(c.role, Face::sans_bold, 26, 12, 6);
    int tx = 30, ty = int(y0) + 40;
    // The mask begins pad pixels to the left of the pen, so subtracting pad puts the glow right
    // behind the letters.
    halo(img, role.mask, tx - role.pad, top_for_baseline(role, ty), 6, rgb8(60, 150, 220), 0.9f);
    text_left(img, role, tx, ty, rgb8(225, 245, 255));
    // The baselines fall at 80, 103 and 126, which clears even the shortest panel, ending at 140.
    for (int i = 0; i < 3; ++i) {
        Text line = render_text(c.lines[i], Face::sans, 17, 2);
        text_left(img, line, tx + 2, ty + 30 + i * 23, rgb8(170, 190, 205));
    }
}
