#pragma once
// Floating-point RGB pictures and coverage masks: the art is drawn in full colour first
// and only then reduced to the 256 colours of its palette.
#include <algorithm>
#include <cmath>
#include <vector>

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator-(Rgb a, Rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline Rgb operator*(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Rgb mix(Rgb a, Rgb b, float t) {
    return a + (b - a) * t;
}
inline float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
inline float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// A colour from 0..255 components, as colours are usually written down.
inline Rgb rgb8(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}
// Screen blend: light added to light never overshoots white.
inline Rgb screen_add(Rgb a, Rgb b) {
    return {1 - (1 - a.r) * (1 - b.r), 1 - (1 - a.g) * (1 - b.g), 1 - (1 - a.b) * (1 - b.b)};
}
// A colour along a gradient of stops at positions 0..1 (stops sorted by position).
struct Stop {
    float at;
    Rgb colour;
};
Rgb gradient(const std::vector<Stop>& stops, float t);

struct Image {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    Image() = default;
    Image(int width, int height, Rgb fill = {}) : w(width), h(height), px(size_t(w) * h, fill) {}
    Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
    const Rgb& at(int x, int y) const { return px[size_t(y) * w + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

struct Mask {
    int w = 0, h = 0;
    std::vector<float> a;
    Mask() = default;
    Mask(int width, int height) : w(width), h(height), a(size_t(w) * h, 0.0f) {}
    float& at(int x, int y) { return a[size_t(y) * w + x]; }
    float at(int x, int y) const { return a[size_t(y) * w + x]; }
    float get(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? at(x, y) : 0; }
};

void blend(Image& img, int x, int y, Rgb c, float alpha);
// Paints colour c through the mask placed with its corner at (ox, oy).
void paint(Image& img, const Mask& m, int ox, int oy, Rgb c, float opacity = 1);
// Paints through the mask with a colour that depends on the picture position.
template <class F> void paint_with(Image& img, const Mask& m, int ox, int oy, F colour_at) {
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float a = m.at(x, y);
            if (a > 1.0f / 512 && img.inside(ox + x, oy + y))
                blend(img, ox + x, oy + y, colour_at(ox + x, oy + y), a);
        }
}
// Adds light through the mask (glows, highlights).
void glow(Image& img, const Mask& m, int ox, int oy, Rgb c, float strength = 1);
// Approximate Gaussian blur by three box passes; the mask keeps its size.
void blur(Mask& m, int radius);
// A copy of m grown by pad on every side, so that blurs and shadows have room.
Mask padded(const Mask& m, int pad);

// Shapes as anti-aliased coverage masks of the given size (coordinates in pixels).
Mask rounded_rect(int w, int h, float x0, float y0, float x1, float y1, float radius);
Mask ellipse(int w, int h, float cx, float cy, float rx, float ry);
// Coverage of a thick stroke along a polyline of points (x0, y0, x1, y1, ...).
Mask stroke(int w, int h, const std::vector<float>& points, float width);
void add_stroke(Mask& m, const std::vector<float>& points, float width);

Image crop(const Image& img, int x, int y, int w, int h);
void paste(Image& dst, const Image& src, int x, int y);

// Coverage of a filled polygon (x0, y0, x1, y1, ...), 4x4 samples per pixel.
Mask polygon(int w, int h, const std::vector<float>& points);
// Coverage of a mask with another taken away (rings, bites, cut-outs).
Mask minus(const Mask& a, const Mask& b);
// Union of two masks of the same size.
Mask unite(const Mask& a, const Mask& b);
