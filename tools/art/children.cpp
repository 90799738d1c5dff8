// LAPSET: two children on a hill above the sleeping town, watching the sky grow light.
#include "noise.h"
#include "paint.h"
#include "scenes.h"

#include <cmath>

namespace {

// Shared by the hill, tree and children, so that they merge into one silhouette.
const Rgb dark = rgb8(12, 8, 22);

// The y of the ridge, where smaller is higher: about 262 at the crest near x = 200 and some 174
// lower at x = 640. The hill, grass, tree and children all stand on this curve.
float hill_top(float x) {
    return 262 + 0.0009f * (x - 200) * (x - 200) + 3 * std::sin(x / 23);
}

void sky(Image& img) {
    vertical_gradient(img, 0, 330,
                      {{0, rgb8(8, 12, 46)},
                       {0.4f, rgb8(44, 54, 116)},
                       {0.72f, rgb8(170, 120, 160)},
                       {1, rgb8(255, 190, 150)}});
    stars(img, 61, 170, 30, 200, 0.9f);
    radial_glow(img, 560, 320, 190, rgb8(255, 170, 120), 0.6f);
    // Thin clouds lit from below.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < img.w; ++x) {
            // Dividing x by far more than y stretches the noise into flat bands, about eight times
            // as wide as tall.
            float c = smoothstep(0.55f, 0.8f, fbm(x / 180.0f, y / 22.0f, 62, 5));
            // Light grows downward and to the right, toward the glow placed at (560, 320): the
            // left edge gets half of what x = 640 gets.
            float lit = smoothstep(60, 300, float(y)) * (0.5f + 0.5f * x / 640.0f);
            img.at(x, y) =
                mix(img.at(x, y), mix(rgb8(70, 60, 110), rgb8(255, 160, 150), lit), c * 0.6f);
        }
}

// The valley: a far range of hills and the lights of the town asleep below them.
void valley(Image& img) {
    for (int x = 0; x < img.w; ++x) {
        // Holding the second noise coordinate at 0 gives one height per column, hence a continuous
        // ridge.
        float far = 300 + 10 * std::sin(x / 53.0f) + 12 * (fbm(x / 30.0f, 0, 64, 4) - 0.5f);
        for (int y = 0; y < img.h; ++y)
            if (y + 0.5f > far)
                blend(img, x, y, mix(rgb8(110, 80, 120), rgb8(34, 26, 54), clamp01((y - far) / 50)),
                      clamp01(y + 0.5f - far));
    }
    Random r(63);
    for (int i = 0; i < 90; ++i) {
        // The hill is drawn later and its ridge stays above y = 318 until roughly x = 450, so only
        // lights further right can show.
        float lx = r.range(300, 640), ly = r.range(318, 398);
        Mask light = ellipse(img.w, img.h, lx, ly, 1.1f, 1.1f);
        glow(img, light, 0, 0, rgb8(255, 200, 110), 1);
    }
}

// A leafy crown of overlapping round clusters, ragged at the edge.
void tree(Image& img, float x, float ground) {
    Mask m(img.w, img.h);
    // The trunk starts 6 pixels below the ground line, which leaves no gap above the hill.
    add_stroke(m, {x, ground + 6, x - 2, ground - 60, x + 4, ground - 120}, 9);
    add_stroke(m, {x - 1, ground - 70, x - 30, ground - 110}, 4);
    add_stroke(m, {x + 2, ground - 90, x + 34, ground - 130}, 4);
    Random r(66);
    for (int i = 0; i < 80; ++i) {
        // The square root evens out the clusters over the disc; a plain uniform distance would
        // crowd them in the middle.
        float a = r.range(0, 6.283f), d = std::sqrt(r.uniform()) * 58;
        float cx = x + std::cos(a) * d * 1.2f, cy = ground - 140 + std::sin(a) * d * 0.75f;
        float rad = r.range(12, 22);
        for (int py = int(cy - rad - 3); py <= int(cy + rad + 3); ++py)
            for (int px = int(cx - rad - 3); px <= int(cx + rad + 3); ++px) {
                if (px < 0 || py < 0 || px >= m.w || py >= m.h) continue;
                // The noise depends on the pixel, not on the cluster, so overlapping clusters
                // share one ragged pattern.
                float edge = rad * (0.8f + 0.4f * value_noise(px / 3.0f, py / 3.0f, 67));
                float c = clamp01(edge - std::hypot(px + 0.5f - cx, py + 0.5f - cy) + 0.5f);
                m.at(px, py) = std::max(m.at(px, py), c);
            }
    }
    paint(img, m, 0, 0, dark);
}

// A child sitting with knees drawn up, seen from the side, looking to the right.
void child(Image& img, float x, float g, float s, bool pointing) {
    // x and g mark the seat on the ground and s scales the body's offsets from it. All parts
    // gather in one mask, so joints show no seams and the rim below can be found from the whole
    // outline.
    Mask m(img.w, img.h);
    std::vector<float> torso{x - 11 * s, g - 2 * s,  x - 7 * s,  g - 40 * s,
                             x + 9 * s,  g - 42 * s, x + 12 * s, g - 8 * s};
    m = unite(m, polygon(img.w, img.h, torso));
    // add_stroke leaves a polyline open, so the first point is repeated to close it; polygon above
    // closes its own outline. The stroke then rounds the corners and fattens the torso by 3.5 * s.
    torso.insert(torso.end(), {torso[0], torso[1]});
    add_stroke(m, torso, 7 * s);
    add_stroke(m, {x + 2 * s, g - 46 * s, x + 4 * s, g - 52 * s}, 8 * s); // neck
    m = unite(m, ellipse(img.w, img.h, x + 5 * s, g - 60 * s, 12 * s, 13 * s));
    add_stroke(m, {x + 2 * s, g - 7 * s, x + 26 * s, g - 27 * s}, 14 * s);  // thigh
    add_stroke(m, {x + 26 * s, g - 27 * s, x + 34 * s, g - 3 * s}, 11 * s); // shin
    m = unite(m, ellipse(img.w, img.h, x + 38 * s, g - 2 * s, 9 * s, 4.5f * s));
    if (pointing) {
        add_stroke(m, {x + 4 * s, g - 36 * s, x + 22 * s, g - 58 * s, x + 40 * s, g - 86 * s},
                   6 * s);
        add_stroke(m, {x - 4 * s, g - 66 * s, x - 12 * s, g - 60 * s, x - 14 * s, g - 48 * s},
                   6 * s); // plait
        add_stroke(m, {x + 4 * s, g - 34 * s, x + 16 * s, g - 22 * s, x + 26 * s, g - 24 * s},
                   6 * s);
    } else {
        add_stroke(m, {x + 2 * s, g - 36 * s, x + 14 * s, g - 20 * s, x + 28 * s, g - 22 * s},
                   6.5f * s);
        m = unite(m,
                  ellipse(img.w, img.h, x + 1 * s, g - 62 * s, 13.5f * s, 12 * s)); // mop of hair
    }
    paint(img, m, 0, 0, dark);
    // The edges that face the sunrise catch its light.
    Mask rim(img.w, img.h);
    // A pixel is lit when it is covered but the one two to the right and one up is not: 1 * (1 -
    // 0) = 1 on the edge, 1 * (1 - 1) = 0 within the body. The loop bounds keep that neighbour
    // inside the mask.
    for (int py = 1; py < m.h; ++py)
        for (int px = 0; px + 2 < m.w; ++px)
            rim.at(px, py) = m.at(px, py) * (1 - m.at(px + 2, py - 1));
    paint(img, rim, 0, 0, rgb8(240, 160, 140), 0.55f);
}

void hill(Image& img) {
    for (int x = 0; x < img.w; ++x) {
        float top = hill_top(float(x));
        for (int y = 0; y < img.h; ++y)
            if (y + 0.5f > top) {
                // The warm edge fades by a factor of e every 2.5 pixels down, and from 0.45 at x =
                // 640 to nothing at the left.
                float rim = std::exp(-(y - top) / 2.5f) * 0.45f * (x / 640.0f);
                blend(img, x, y, mix(dark, rgb8(220, 140, 130), rim), clamp01(y + 0.5f - top));
            }
    }
    // Blades of grass along the ridge.
    Random r(68);
    Mask grass(img.w, img.h);
    for (int i = 0; i < 260; ++i) {
        // Roots sit 3 pixels under the ridge so that the blades grow out of solid ground.
        float gx = r.range(0, 640), gy = hill_top(gx) + 3, len = r.range(4, 12),
              bend = r.range(-4, 4);
        add_stroke(grass, {gx, gy, gx + bend * 0.5f, gy - len * 0.6f, gx + bend, gy - len}, 1.2f);
    }
    paint(img, grass, 0, 0, dark);
}

} // namespace

void draw_children(Image& img) {
    // Painted from back to front: the hill must cover the lower valley before the figures go on
    // top.
    sky(img);
    valley(img);
    hill(img);
    tree(img, 92, hill_top(92));
    // Four pixels below the ridge, so the child sits in the hill instead of floating on its edge.
    child(img, 212, hill_top(212) + 4, 1.0f, false);
    child(img, 270, hill_top(270) + 4, 0.84f, true);
    vignette(img, 0.4f);
}
