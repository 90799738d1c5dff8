// NAAMA and NAAMA2: a stylised moon face that sings, eyes open and then closed.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

// The moon's centre and size in picture pixels; the features are placed as offsets from the
// centre, but their sizes are fixed and do not follow radius.
constexpr float cx = 320, cy = 236, radius = 178;

// Points along an elliptic arc from angle a0 to a1 (radians, y downward).
std::vector<float> arc(float x, float y, float rx, float ry, float a0, float a1) {
    std::vector<float> p;
    // Both ends are included, giving 25 points as x, y pairs, the layout stroke takes. With y
    // downward, angles 0 to pi run along the bottom and pi to 2 pi over the top.
    for (int i = 0; i <= 24; ++i) {
        float a = a0 + (a1 - a0) * i / 24;
        p.push_back(x + rx * std::cos(a));
        p.push_back(y + ry * std::sin(a));
    }
    return p;
}

void backdrop(Image& img) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float d = std::hypot(x - cx, y - cy) / 420;
            float swirl = fbm(x / 90.0f, y / 90.0f, 41, 4);
            // The noise shifts the position along the gradient, which turns its plain circles into
            // uneven swirls.
            Rgb c = gradient({{0, rgb8(20, 80, 90)}, {0.6f, rgb8(4, 30, 36)}, {1, rgb8(0, 8, 8)}},
                             clamp01(d + (swirl - 0.5f) * 0.25f));
            img.at(x, y) = c;
        }
    stars(img, 43, 120, 480, 481, 0.7f);
    radial_glow(img, cx, cy, radius * 1.25f, rgb8(120, 200, 200), 0.45f);
}

void head(Image& img) {
    Mask disc = ellipse(img.w, img.h, cx, cy, radius, radius);
    soft_shadow(img, disc, 0, 10, 10, 0.5f);
    paint_with(img, disc, 0, 0, [](int x, int y) {
        // A sphere lit from the upper left.
        float nx = (x - cx) / radius, ny = (y - cy) / radius;
        // Height of the unit sphere over this point. Pixels on the soft edge can lie just outside
        // the circle, and the max keeps the root from going negative.
        float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
        // Dot product of the surface normal with a light direction of length about 1, so it is the
        // cosine of the angle between them; the middle of the face gets 0.74.
        float light = clamp01(-0.45f * nx - 0.5f * ny + 0.74f * nz);
        float crater = fbm(x / 28.0f, y / 28.0f, 45, 4);
        Rgb c = gradient(
            {{0, rgb8(90, 120, 130)}, {0.55f, rgb8(210, 220, 200)}, {1, rgb8(255, 252, 232)}},
            light * (0.88f + 0.24f * crater));
        return c;
    });
    // Soft craters: a darker floor with a lit rim on the side away from the light.
    const float craters[][3] = {{-112, -100, 20}, {34, -136, 13}, {142, -36, 15},
                                {-128, 104, 17},  {48, 148, 11},  {118, 118, 9}};
    for (const auto& k : craters) {
        float kx = cx + k[0], ky = cy + k[1], kr = k[2];
        Mask floor = ellipse(img.w, img.h, kx, ky, kr, kr);
        blur(floor, 2);
        paint(img, floor, 0, 0, rgb8(150, 160, 150), 0.35f);
        // Subtracting the disc from a copy moved 2 pixels right and down leaves a thin crescent at
        // the lower right.
        Mask rim = minus(ellipse(img.w, img.h, kx + 2, ky + 2, kr, kr),
                         ellipse(img.w, img.h, kx, ky, kr, kr));
        paint(img, rim, 0, 0, rgb8(255, 255, 240), 0.4f);
    }
    for (int side : {-1, 1}) {
        Mask cheek = ellipse(img.w, img.h, cx + side * 104, cy + 62, 34, 22);
        // Three passes of radius 10 leave no hard edge on the blush.
        blur(cheek, 10);
        paint(img, cheek, 0, 0, rgb8(240, 140, 150), 0.45f);
    }
}

void eyes(Image& img, bool awake) {
    Rgb line = rgb8(40, 50, 70);
    for (int side : {-1, 1}) {
        // The rest of each eye is measured from this point, in both states.
        float ex = cx + side * 66, ey = cy - 30;
        if (awake) {
            Mask white = ellipse(img.w, img.h, ex, ey, 30, 36);
            soft_shadow(img, white, 0, 3, 3, 0.35f);
            paint(img, white, 0, 0, rgb8(250, 252, 255));
            // Iris and pupil move the same way in both eyes, not mirrored, so the eyes look in one
            // direction.
            Mask iris = ellipse(img.w, img.h, ex + 4, ey + 6, 17, 19);
            paint_with(img, iris, 0, 0, [ex, ey](int x, int y) {
                float d = std::hypot(x - ex - 4, y - ey - 6) / 19;
                return mix(rgb8(40, 150, 170), rgb8(10, 60, 80), clamp01(d));
            });
            Mask pupil = ellipse(img.w, img.h, ex + 4, ey + 6, 8, 9);
            paint(img, pupil, 0, 0, rgb8(5, 12, 20));
            // Painted after the pupil, which it overlaps, and toward the upper left where the
            // head's light comes from.
            Mask shine = ellipse(img.w, img.h, ex - 3, ey - 3, 5, 5);
            paint(img, shine, 0, 0, rgb8(255, 255, 255));
            Mask lid = stroke(img.w, img.h, arc(ex, ey + 2, 33, 40, 3.5f, 5.92f), 4);
            paint(img, lid, 0, 0, line);
        } else {
            // Half an ellipse along the bottom: a closed lid curving downward.
            paint(img, stroke(img.w, img.h, arc(ex, ey + 4, 30, 14, 0, 3.14159f), 5), 0, 0, line);
            for (int k = -1; k <= 1; ++k) {
                // Solves the lid's ellipse for y so that each lash starts on the line: 14 below
                // the arc's centre for the middle one, about 11.8 for the outer two. The k * 5
                // then fans them outward.
                float lx = ex + k * 16,
                      ly = ey + 4 + 14 * std::sqrt(1 - (k * 16 / 30.0f) * (k * 16 / 30.0f));
                paint(img, stroke(img.w, img.h, {lx, ly, lx + k * 5.0f, ly + 10}, 3), 0, 0, line);
            }
        }
        // Open eyes raise the brows by 8 pixels.
        float lift = awake ? 8 : 0;
        Mask brow = stroke(img.w, img.h, arc(ex, ey - 40 - lift, 32, 22, 3.6f, 5.82f), 5);
        paint(img, brow, 0, 0, rgb8(110, 120, 130), 0.9f);
    }
}

void mouth(Image& img, bool awake) {
    float my = cy + 78;
    if (awake) {
        std::vector<float> smile;
        for (int i = 0; i <= 20; ++i) {
            // Sweeps from the left corner to the right; the sine pushes the middle 20 pixels down,
            // so the corners turn up.
            float t = 3.14159f * i / 20;
            smile.push_back(cx - 46 * std::cos(t));
            smile.push_back(my - 6 + 20 * std::sin(t));
        }
        paint(img, stroke(img.w, img.h, smile, 6), 0, 0, rgb8(150, 50, 70));
    } else {
        // The singing mouth goes with closed eyes. Its layers overlap, so the order matters:
        // opening, darker throat, then tongue.
        Mask open = ellipse(img.w, img.h, cx, my + 6, 28, 36);
        soft_shadow(img, open, 0, 2, 3, 0.4f);
        paint(img, open, 0, 0, rgb8(110, 20, 40));
        Mask inner = ellipse(img.w, img.h, cx, my + 20, 20, 18);
        paint(img, inner, 0, 0, rgb8(60, 6, 20));
        Mask tongue = ellipse(img.w, img.h, cx, my + 34, 16, 9);
        paint(img, tongue, 0, 0, rgb8(230, 110, 120), 0.9f);
        // Notes rising from the song.
        for (int k = 0; k < 3; ++k) {
            // Each note stands 46 pixels right of and 60 above the last, with baselines at 196,
            // 136 and 76.
            float nx = cx + 200 + k * 46.0f, ny = cy - 40 - k * 60.0f;
            Text note = render_text(k == 1 ? "\u266B" : "\u266A", Face::sans, 60, 10);
            // The halo goes first so that the note lies on top of its own glow.
            halo(img, note.mask, centred_left(note, nx), top_for_baseline(note, int(ny)), 6,
                 rgb8(90, 220, 210), 0.8f);
            text_centred(img, note, nx, int(ny), rgb8(220, 255, 250));
        }
    }
}

} // namespace

void draw_face(Image& img, bool awake) {
    // Fills the whole picture, so it must precede the head, which in turn has to lie under the
    // eyes and mouth.
    backdrop(img);
    head(img);
    eyes(img, awake);
    mouth(img, awake);
    vignette(img, 0.5f);
}
