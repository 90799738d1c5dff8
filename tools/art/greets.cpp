// GREETS: a brick wall in lamplight, and the nine enamel name plates hung on it.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int brick_w = 56, brick_h = 24;

// The wall's colour at a screen position; plates read it to cast their shadows on it.
Rgb wall_at(int x, int y) {
    int row = y / brick_h;
    int shift = row % 2 ? brick_w / 2 : 0;
    int col = (x + shift) / brick_w;
    int bx = (x + shift) % brick_w, by = y % brick_h;
    bool mortar = bx < 3 || by < 3;
    float tone = hash01(col, row, 101);
    float grain = fbm(x / 4.0f, y / 4.0f, 102, 3);
    Rgb brick = mix(rgb8(110, 44, 30), rgb8(160, 70, 44), tone) * (0.75f + 0.4f * grain);
    Rgb joint = rgb8(70, 62, 56) * (0.8f + 0.3f * grain);
    Rgb c = mortar ? joint : brick;
    if (!mortar && (bx < 5 || by < 5)) c = c * 0.8f; // the brick's edge in the shade of the joint
    float lamp = 1.15f - 0.9f * std::hypot((x - 330) / 520.0f, (y - 10) / 460.0f);
    return c * clamp01(lamp);
}

struct Plate {
    const char* name;
    const char* note;
    Rgb enamel;
    Rgb ink;
};

constexpr Plate plates[] = {
    {"the demoscene", "for every party and every prod", {0.08f, 0.16f, 0.38f}, {1, 0.93f, 0.7f}},
    {"Allegro", "graphics", {0.55f, 0.1f, 0.1f}, {1, 0.95f, 0.85f}},
    {"GCC", nullptr, {0.12f, 0.3f, 0.16f}, {0.95f, 1, 0.9f}},
    {"libxmp", "module player", {0.12f, 0.12f, 0.14f}, {0.6f, 0.95f, 1}},
    {"FreeType", "glyphs", {0.9f, 0.85f, 0.75f}, {0.1f, 0.12f, 0.2f}},
    {"SDL", "audio", {0.1f, 0.25f, 0.45f}, {1, 1, 1}},
    {"CMake", nullptr, {0.85f, 0.7f, 0.2f}, {0.15f, 0.1f, 0.05f}},
    {"Debian", "packages", {0.6f, 0.04f, 0.25f}, {1, 0.95f, 0.95f}},
    {"FastTracker 2", "the XM format", {0.05f, 0.3f, 0.32f}, {0.9f, 1, 0.95f}},
};

// The largest size at which text fits the width.
Text fitted(const char* s, Face face, int size, float width) {
    for (;; size -= 1) {
        Text t = render_text(s, face, size, 2);
        if (t.mask.w - 6 <= width || size <= 8) return t;
    }
}

} // namespace

void draw_greetings_wall(Image& img) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = wall_at(x, y);
    Text head = render_text("GREETINGS", Face::sans_bold, 50, 16, 6);
    int left = 42 - head.pad, top = top_for_baseline(head, 80);
    soft_shadow(img, head.mask, left + 3, top + 4, 3, 0.7f);
    // Painted on the bricks: rough at the edges where the paint did not take.
    paint_with(img, head.mask, left, top, [](int x, int y) {
        float rough = fbm(x / 2.0f, y / 2.0f, 103, 2);
        return mix(rgb8(240, 236, 220), rgb8(190, 180, 160), rough);
    });
    Text sub = render_text("to all this show is made with", Face::serif_italic, 18, 2);
    text_left(img, sub, 46, 104 - 4, rgb8(240, 220, 200), 0.9f);
    vignette(img, 0.3f);
}

void draw_greeting(Image& img, int which) {
    const Plate& p = plates[which];
    float m = 9, x0 = m, y0 = m - 2, x1 = img.w - m, y1 = img.h - m - 2;
    Mask plate = rounded_rect(img.w, img.h, x0, y0, x1, y1, 9);
    soft_shadow(img, plate, 4, 6, 4, 0.7f);
    paint_with(img, plate, 0, 0, [&](int x, int y) {
        // A rolled edge: lit along the top and left, shaded along the bottom and right.
        float d[4] = {x - x0, x1 - x, y - y0, y1 - y};
        const float lit[4] = {1.2f, 0.7f, 1.35f, 0.6f};
        int nearest = int(std::min_element(d, d + 4) - d);
        float bevel = d[nearest] < 4 ? lit[nearest] : 1.0f;
        float sheen = 1.1f - 0.25f * float(y - y0) / (y1 - y0);
        return p.enamel * (bevel * sheen);
    });
    // The painted border and the four screws.
    Mask outer = rounded_rect(img.w, img.h, x0 + 5, y0 + 5, x1 - 5, y1 - 5, 6);
    Mask inner = rounded_rect(img.w, img.h, x0 + 6.5f, y0 + 6.5f, x1 - 6.5f, y1 - 6.5f, 5);
    paint(img, minus(outer, inner), 0, 0, p.ink, 0.7f);
    for (float sx : {x0 + 11, x1 - 11})
        for (float sy : {y0 + 11, y1 - 11}) {
            Mask screw = ellipse(img.w, img.h, sx, sy, 2.6f, 2.6f);
            paint_with(img, screw, 0, 0, [sx, sy](int x, int y) {
                return mix(rgb8(240, 240, 230), rgb8(90, 90, 90),
                           clamp01((x - sx + y - sy + 3) / 6));
            });
        }
    // Between the screws a plate without a note has room across its whole width.
    float cx = img.w / 2.0f, width = x1 - x0 - (p.note ? 26 : 22);
    float room = y1 - y0;
    Text name = fitted(p.name, Face::sans_bold, int(room * (p.note ? 0.42f : 0.5f)), width);
    int base = int(p.note ? y0 + room * 0.56f : y0 + room * 0.66f);
    soft_shadow(img, name.mask, centred_left(name, cx) + 1, top_for_baseline(name, base) + 1, 1,
                0.5f);
    text_centred(img, name, cx, base, p.ink);
    if (p.note) {
        Text note = fitted(p.note, Face::serif_italic, 13, width);
        text_centred(img, note, cx, int(y0 + room * 0.82f), p.ink, 0.85f);
    }
}
