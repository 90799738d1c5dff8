// VARJOUSVA: a dark wood in moonlit mist, and the three credit panels shown over it.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

constexpr float moon_x = 120, moon_y = 96;

// One layer of tree trunks: coverage at (x, y) for trunks of the given spacing and width.
float trunks(float x, float y, uint32_t seed, float spacing, float width) {
    float wobble = (fbm(y / 60.0f, x / spacing, seed, 3) - 0.5f) * width * 1.2f;
    float cell = std::floor((x + wobble) / spacing);
    float centre = (cell + 0.2f + 0.6f * hash01(int(cell), 0, seed)) * spacing;
    float w = width * (0.6f + 0.8f * hash01(int(cell), 1, seed));
    if (hash01(int(cell), 2, seed) < 0.25f) return 0;
    return clamp01(w / 2 - std::fabs(x + wobble - centre) + 0.5f);
}

void wood(Image& img) {
    vertical_gradient(img, 0, img.h,
                      {{0, rgb8(6, 10, 20)}, {0.5f, rgb8(14, 22, 36)}, {1, rgb8(4, 6, 10)}});
    radial_glow(img, moon_x, moon_y, 160, rgb8(70, 90, 120), 0.6f);
    radial_glow(img, moon_x, moon_y, 40, rgb8(200, 215, 230), 0.7f);
    Mask moon = ellipse(img.w, img.h, moon_x, moon_y, 24, 24);
    paint(img, moon, 0, 0, rgb8(230, 236, 240));
    struct Layer {
        uint32_t seed;
        float spacing, width;
        Rgb colour;
        float mist;
    };
    const Layer layers[] = {{31, 38, 7, rgb8(26, 36, 50), 0.55f},
                            {32, 70, 14, rgb8(14, 20, 30), 0.35f},
                            {33, 150, 30, rgb8(3, 4, 8), 0.0f}};
    for (const Layer& l : layers) {
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                float a = trunks(float(x), float(y), l.seed, l.spacing, l.width);
                if (a <= 0) continue;
                // Moonlight catches the side of each trunk that faces it.
                Rgb c = l.colour * (1 + 0.4f * (1 - std::hypot(x - moon_x, y - moon_y) / 700));
                blend(img, x, y, c, a);
            }
        // Mist drifting between the rows of trees.
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                float m = fbm(x / 160.0f, y / 50.0f, l.seed + 50, 5) *
                          smoothstep(140, 470, float(y)) * l.mist;
                img.at(x, y) = mix(img.at(x, y), rgb8(90, 110, 130), clamp01(m * 0.7f));
            }
    }
    // Shafts of moonlight falling through the branches.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float angle = std::atan2(y - moon_y, x - moon_x);
            float shaft = std::pow(value_noise(angle * 26, 0.5f, 77), 4.0f);
            float fall = std::exp(-std::hypot(x - moon_x, y - moon_y) / 380);
            img.at(x, y) = screen_add(img.at(x, y), rgb8(120, 140, 170) * (shaft * fall * 0.35f));
        }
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
    Mask inner = rounded_rect(img.w, img.h, x0 + 1.5f, y0 + 1.5f, x1 - 1.5f, y1 - 1.5f, 10.5f);
    Mask edge = panel;
    for (size_t i = 0; i < edge.a.size(); ++i)
        edge.a[i] = std::max(0.0f, edge.a[i] - inner.a[i]);
    paint(img, edge, 0, 0, rgb8(140, 200, 230), 0.8f);
    Text role = render_text(c.role, Face::sans_bold, 30, 12, 6);
    int tx = 30, ty = int(y0) + 44;
    Mask halo = role.mask;
    blur(halo, 6);
    glow(img, halo, tx - role.pad, top_for_baseline(role, ty), rgb8(60, 150, 220), 0.9f);
    text_left(img, role, tx, ty, rgb8(225, 245, 255));
    for (int i = 0; i < 3; ++i) {
        Text line = render_text(c.lines[i], Face::sans, 19, 2);
        text_left(img, line, tx + 2, ty + 32 + i * 26, rgb8(170, 190, 205));
    }
}
