// KUVAPARI: two framed pictures on a wall, the same hills by night and at dawn.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

// The border leaves an opening of 230 by 284 pixels, which is the size landscape() is given.
constexpr int frame_w = 262, frame_h = 316, frame_y = 40, border = 16;
constexpr int frame_x[2] = {44, 334};

void wall(Image& img) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float stripe = 0.5f + 0.5f * std::sin(x * 0.35f);
            // The noise is stretched far more down than across, which gives the wallpaper upright
            // streaks.
            float grain = fbm(x / 3.0f, y / 40.0f, 3, 3);
            float light = 1 - 0.55f * std::hypot((x - 320) / 420.0f, (y - 170) / 300.0f);
            Rgb base = mix(rgb8(40, 22, 30), rgb8(58, 32, 40), 0.3f * stripe + 0.7f * grain);
            img.at(x, y) = base * clamp01(light);
        }
}

// Height of the hills at column x of the picture, in rows from its top.
float hill(float x, float h) {
    // A larger result is lower in the picture. The terms add up to at most 0.14 either way, so the
    // ridge stays between 0.52 and 0.80 of the height. Nothing here depends on the time of day, so
    // both pictures get the same hills.
    return h * (0.66f + 0.07f * std::sin(x * 0.021f + 1) + 0.05f * std::sin(x * 0.057f) +
                0.04f * (fbm(x / 40.0f, 0, 5, 4) - 0.5f));
}

// Houses along the near hill; one window is lit through the night.
void village(Image& pic, bool dawn) {
    int w = pic.w, h = pic.h;
    Rgb wall = dawn ? rgb8(60, 36, 68) : rgb8(8, 11, 28);
    // The fixed seed, with the same draws by night and at dawn, puts the same houses in both
    // pictures.
    Random r(5);
    for (int i = 0; i < 8; ++i) {
        float hx = 40 + i * 24 + r.range(-3, 3), hw = r.range(10, 13), hh = r.range(9, 14);
        // The base lies 8 rows below the ridge, so a house 10 high shows only 2 rows of wall above
        // the ridge line, with the roof on top.
        float base = hill(hx, h) + 8;
        bool church = i == 5;
        if (church) hh += 12;
        Mask body = rounded_rect(w, h, hx - hw, base - hh, hx + hw, base + 6, 0.5f);
        float peak = church ? base - hh - 26 : base - hh - hw * 0.7f;
        // The eaves reach half a row into the walls, so no thin gap shows between the two shapes.
        Mask roof =
            polygon(w, h, {hx - hw - 2, base - hh + 0.5f, hx, peak, hx + hw + 2, base - hh + 0.5f});
        paint(pic, unite(body, roof), 0, 0, wall);
        if (dawn) {
            // The side that faces the sunrise catches a little light.
            Mask side = rounded_rect(w, h, hx + hw - 3, base - hh, hx + hw, base + 4, 0);
            paint(pic, side, 0, 0, rgb8(170, 100, 110), 0.5f);
        }
        if (i == 3) {
            Rgb lamp = rgb8(255, 205, 110);
            // The glow goes on before the window, which then stays crisp on top of it.
            if (!dawn) radial_glow(pic, hx, base - hh / 2, 16, rgb8(255, 160, 60), 0.5f);
            Mask window =
                rounded_rect(w, h, hx - 3, base - hh / 2 - 3, hx + 3, base - hh / 2 + 3, 0.5f);
            paint(pic, window, 0, 0, lamp, dawn ? 0.7f : 1);
        }
    }
}

void landscape(Image& img, int ox, int oy, int w, int h, bool dawn) {
    // Painting on a separate picture lets everything below count from 0 and clips it to the
    // opening; the paste at the end puts it inside the frame.
    Image pic(w, h);
    if (dawn)
        vertical_gradient(pic, 0, h,
                          {{0, rgb8(40, 60, 130)},
                           {0.35f, rgb8(120, 110, 170)},
                           {0.55f, rgb8(240, 150, 140)},
                           {0.68f, rgb8(255, 210, 140)},
                           {1, rgb8(255, 220, 160)}});
    else
        vertical_gradient(pic, 0, h,
                          {{0, rgb8(2, 4, 16)}, {0.6f, rgb8(16, 24, 60)}, {1, rgb8(30, 40, 80)}});
    if (dawn) {
        radial_glow(pic, w * 0.66f, h * 0.56f, 70, rgb8(255, 200, 120), 0.8f);
        Mask sun = ellipse(w, h, w * 0.66f, h * 0.57f, 18, 18);
        paint(pic, sun, 0, 0, rgb8(255, 248, 220));
    } else {
        stars(pic, 21, 90, int(h * 0.2f), int(h * 0.65f));
        radial_glow(pic, w * 0.3f, h * 0.22f, 40, rgb8(120, 140, 200), 0.5f);
        Mask moon = ellipse(w, h, w * 0.3f, h * 0.22f, 17, 17);
        Mask bite = ellipse(w, h, w * 0.3f + 8, h * 0.22f - 5, 15, 15);
        // Taking a smaller disc, set 8 right and 5 up, out of the moon leaves a crescent.
        // Multiplying the coverage keeps its edge soft.
        for (size_t i = 0; i < moon.a.size(); ++i)
            moon.a[i] *= 1 - bite.a[i];
        paint(pic, moon, 0, 0, rgb8(240, 236, 210));
    }
    // Two ranges of hills, the far one hazier; a few houses on the near one.
    for (int x = 0; x < w; ++x) {
        // The far range reads the same curve from another stretch and at a quicker pace, then
        // lifts it, so it does not look like a copy of the near one.
        float far = hill(x * 1.3f + 200, h) - h * 0.08f, near = hill(float(x), h);
        for (int y = 0; y < h; ++y) {
            Rgb& p = pic.at(x, y);
            Rgb far_c = dawn ? rgb8(120, 80, 120) : rgb8(14, 18, 40);
            // The near hill darkens toward the bottom of the picture.
            float down = clamp01((y - near) / (h - near));
            Rgb near_c = dawn ? mix(rgb8(70, 42, 76), rgb8(30, 18, 40), down)
                              : mix(rgb8(10, 14, 34), rgb8(3, 4, 12), down);
            // The distance from the ridge to the pixel's centre serves as coverage: with the ridge
            // at 180.2, row 180 is covered by 0.3 and row 181 fully. The near hill is mixed in
            // second, so it hides the far one.
            if (y + 0.5f > far) p = mix(p, far_c, clamp01(y + 0.5f - far));
            if (y + 0.5f > near) p = mix(p, near_c, clamp01(y + 0.5f - near));
        }
    }
    village(pic, dawn);
    // The road that winds down from the town, wider as it comes nearer.
    std::vector<float> left, right;
    float top = hill(w * 0.45f, h) + 22;
    // Left points are added at the end and right points at the front, so joining the lists runs
    // down one side and back up the other as one outline. The half width grows from 1 to 15, and
    // the last points lie 4 rows below the picture so that the road runs off its edge.
    for (int i = 0; i <= 24; ++i) {
        float t = i / 24.0f, y = top + t * (h + 4 - top);
        float cx = w * 0.45f + std::sin(t * 5) * 30 * t, half = 1 + 14 * t * t;
        left.insert(left.end(), {cx - half, y});
        right.insert(right.begin(), {cx + half, y});
    }
    left.insert(left.end(), right.begin(), right.end());
    paint(pic, polygon(w, h, left), 0, 0, dawn ? rgb8(110, 70, 96) : rgb8(20, 26, 52), 0.8f);
    paste(img, pic, ox, oy);
}

void frame(Image& img, int x0, int y0) {
    Mask outer = rounded_rect(img.w, img.h, float(x0), float(y0), float(x0 + frame_w),
                              float(y0 + frame_h), 3);
    soft_shadow(img, outer, 8, 12, 8, 0.75f);
    for (int y = y0; y < y0 + frame_h; ++y)
        for (int x = x0; x < x0 + frame_w; ++x) {
            int dx = std::min(x - x0, x0 + frame_w - 1 - x),
                dy = std::min(y - y0, y0 + frame_h - 1 - y);
            int d = std::min(dx, dy);
            // The opening is left for landscape() to fill.
            if (d >= border) continue;
            // Bevelled gilt moulding: light from the upper left.
            bool lit_side = (dx == x - x0 && dx <= dy) || (dy == y - y0 && dy < dx);
            // The profile is 0 at the outer edge and peaks at 1 halfway across the moulding, at d
            // = 8, which makes it look rounded.
            float profile = std::sin(float(d) / border * 3.14159f);
            float shade = (lit_side ? 0.75f : 0.4f) + 0.45f * profile;
            Rgb gold = gradient({{0, rgb8(70, 40, 10)},
                                 {0.5f, rgb8(190, 140, 60)},
                                 {0.8f, rgb8(240, 200, 120)},
                                 {1, rgb8(255, 240, 190)}},
                                clamp01(shade * 0.85f));
            img.at(x, y) = gold * (0.9f + 0.1f * fbm(x / 2.0f, y / 2.0f, 9, 2));
        }
}

} // namespace

// The wall comes first, since each frame casts its shadow on it, and each landscape goes in after
// its frame because that shadow also falls across the opening. The left picture is the night, the
// right one the dawn.
void draw_picture_pair(Image& img) {
    wall(img);
    for (int i = 0; i < 2; ++i) {
        frame(img, frame_x[i], frame_y);
        landscape(img, frame_x[i] + border, frame_y + border, frame_w - 2 * border,
                  frame_h - 2 * border, i == 1);
    }
}
