/*
 * Holds pictures as float RGB and shapes as masks of per-pixel coverage, 0 outside and 1 inside. A
 * shape function fills a Mask, which can be blurred, padded, joined or subtracted, and paint or
 * glow then lays a colour through it onto an Image at an offset. Most shapes find a signed
 * distance d from the pixel centre to the edge, negative inside, and clamp01(0.5 - d) turns it
 * into an edge one pixel soft; polygon counts samples instead. Image writes are clipped here, so a
 * mask may hang over the border.
 */
#include "canvas.h"

Rgb gradient(const std::vector<Stop>& stops, float t) {
    // The list must not be empty. Returning here also lets the loop start at 1, where a left
    // neighbour exists.
    if (t <= stops.front().at) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].at) {
            // The earlier tests failed, so t lies above the previous stop and span is not zero
            // even if two stops share a position. Between stops at 0.2 and 0.5, t = 0.35 mixes
            // them half and half.
            float span = stops[i].at - stops[i - 1].at;
            return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / span);
        }
    return stops.back().colour;
}

void blend(Image& img, int x, int y, Rgb c, float alpha) {
    if (!img.inside(x, y)) return;
    Rgb& p = img.at(x, y);
    p = mix(p, c, clamp01(alpha));
}

// Coverage below this changes no pixel by a visible step: leaving it out keeps the far
// tails of blurred shadows from touching the whole picture.
constexpr float faint = 1.0f / 512;

void paint(Image& img, const Mask& m, int ox, int oy, Rgb c, float opacity) {
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (float a = m.at(x, y) * opacity; a > faint) blend(img, ox + x, oy + y, c, a);
}

void glow(Image& img, const Mask& m, int ox, int oy, Rgb c, float strength) {
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float a = m.at(x, y) * strength;
            if (a > 0 && img.inside(ox + x, oy + y)) {
                Rgb& p = img.at(ox + x, oy + y);
                // Two lights of 0.5 screen to 0.75, where a plain sum would already reach 1.
                p = screen_add(p, c * clamp01(a));
            }
        }
}

// Running average whose cost per sample does not grow with radius. tmp must already be as long as
// line; the final swap leaves the result in line, so passes can be chained.
static void box_pass(std::vector<float>& line, std::vector<float>& tmp, int radius) {
    int n = int(line.size());
    float sum = 0;
    // Beyond the ends counts as zero. The element is read before the product cancels it, so the
    // index has to be clamped too.
    auto get = [&](int i) { return line[std::clamp(i, 0, n - 1)] * (i >= 0 && i < n); };
    for (int i = -radius; i <= radius; ++i)
        sum += get(i);
    for (int i = 0; i < n; ++i) {
        tmp[i] = sum / float(2 * radius + 1);
        // Moves the window on by one: with radius 2 at i = 5 it covers 3..7, so 8 comes in and 3
        // drops out.
        sum += get(i + radius + 1) - get(i - radius);
    }
    line.swap(tmp);
}

void blur(Mask& m, int radius) {
    if (radius <= 0) return;
    std::vector<float> line, tmp;
    for (int y = 0; y < m.h; ++y) {
        line.assign(m.a.begin() + size_t(y) * m.w, m.a.begin() + size_t(y + 1) * m.w);
        tmp.resize(line.size());
        // Three passes spread coverage up to 3 * radius pixels.
        for (int pass = 0; pass < 3; ++pass)
            box_pass(line, tmp, radius);
        std::copy(line.begin(), line.end(), m.a.begin() + size_t(y) * m.w);
    }
    // The buffers still have row length, and box_pass takes its length from line.
    line.resize(m.h);
    tmp.resize(m.h);
    for (int x = 0; x < m.w; ++x) {
        for (int y = 0; y < m.h; ++y)
            line[y] = m.at(x, y);
        for (int pass = 0; pass < 3; ++pass)
            box_pass(line, tmp, radius);
        for (int y = 0; y < m.h; ++y)
            m.at(x, y) = line[y];
    }
}

Mask padded(const Mask& m, int pad) {
    Mask out(m.w + 2 * pad, m.h + 2 * pad);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            out.at(x + pad, y + pad) = m.at(x, y);
    return out;
}

Mask rounded_rect(int w, int h, float x0, float y0, float x1, float y1, float radius) {
    Mask m(w, h);
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = std::max(std::fabs(x + 0.5f - cx) - hx, 0.0f);
            float dy = std::max(std::fabs(y + 0.5f - cy) - hy, 0.0f);
            float qx = std::fabs(x + 0.5f - cx) - hx, qy = std::fabs(y + 0.5f - cy) - hy;
            // The hypot term is the distance outside the box shrunk by radius, the min term the
            // depth inside it. For a box 0..20 by 0..10 with radius 2, the pixel at x = 19 halfway
            // down gets d = -0.5 and full coverage, the one at x = 20 gets 0.5 and none.
            float d = std::hypot(dx, dy) + std::min(std::max(qx, qy), 0.0f) - radius;
            m.at(x, y) = clamp01(0.5f - d);
        }
    return m;
}

Mask ellipse(int w, int h, float cx, float cy, float rx, float ry) {
    Mask m(w, h);
    float r = std::min(rx, ry);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
            // Exact for circles only: with rx = 30 and ry = 10 the soft edge is three pixels wide
            // at the long ends.
            float d = (std::sqrt(nx * nx + ny * ny) - 1) * r;
            m.at(x, y) = clamp01(0.5f - d);
        }
    return m;
}

Mask stroke(int w, int h, const std::vector<float>& p, float width) {
    Mask m(w, h);
    add_stroke(m, p, width);
    return m;
}

void add_stroke(Mask& m, const std::vector<float>& p, float width) {
    int w = m.w, h = m.h;
    for (size_t i = 0; i + 3 < p.size(); i += 2) {
        float ax = p[i], ay = p[i + 1], bx = p[i + 2], by = p[i + 3];
        int x0 = std::max(0, int(std::min(ax, bx) - width - 1));
        int x1 = std::min(w - 1, int(std::max(ax, bx) + width + 1));
        int y0 = std::max(0, int(std::min(ay, by) - width - 1));
        int y1 = std::min(h - 1, int(std::max(ay, by) + width + 1));
        // The floor avoids dividing by zero when both ends coincide; such a segment becomes a
        // round dot.
        float vx = bx - ax, vy = by - ay, len2 = std::max(vx * vx + vy * vy, 1e-6f);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                float px = x + 0.5f - ax, py = y + 0.5f - ay;
                // Clamping to the segment's ends gives round caps and joints.
                float t = std::clamp((px * vx + py * vy) / len2, 0.0f, 1.0f);
                float d = std::hypot(px - t * vx, py - t * vy) - width / 2;
                // Taking the maximum keeps joints and earlier strokes from adding up past 1.
                m.at(x, y) = std::max(m.at(x, y), clamp01(0.5f - d));
            }
    }
}

Image crop(const Image& img, int x, int y, int w, int h) {
    Image out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (img.inside(x + i, y + j)) out.at(i, j) = img.at(x + i, y + j);
    return out;
}

void paste(Image& dst, const Image& src, int x, int y) {
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i)
            if (dst.inside(x + i, y + j)) dst.at(x + i, y + j) = src.at(i, j);
}

Mask polygon(int w, int h, const std::vector<float>& p) {
    Mask m(w, h);
    size_t n = p.size() / 2;
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (size_t i = 0; i < n; ++i) {
        minx = std::min(minx, p[2 * i]), maxx = std::max(maxx, p[2 * i]);
        miny = std::min(miny, p[2 * i + 1]), maxy = std::max(maxy, p[2 * i + 1]);
    }
    int x0 = std::max(0, int(minx)), x1 = std::min(w - 1, int(maxx) + 1);
    int y0 = std::max(0, int(miny)), y1 = std::min(h - 1, int(maxy) + 1);
    std::vector<float> cross;
    for (int y = y0; y <= y1; ++y)
        for (int sy = 0; sy < 4; ++sy) {
            float fy = y + (sy + 0.5f) / 4;
            cross.clear();
            for (size_t i = 0; i < n; ++i) {
                float ax = p[2 * i], ay = p[2 * i + 1];
                float bx = p[2 * ((i + 1) % n)], by = p[2 * ((i + 1) % n) + 1];
                // Counting only one side as inclusive makes a vertex on the sample line count
                // once, and skips level edges, for which by - ay would be zero.
                if ((ay <= fy) != (by <= fy))
                    cross.push_back(ax + (fy - ay) / (by - ay) * (bx - ax));
            }
            // Sorted crossings pair up into inside spans, the even-odd rule.
            std::sort(cross.begin(), cross.end());
            for (size_t k = 0; k + 1 < cross.size(); k += 2)
                for (int x = x0; x <= x1; ++x)
                    for (int sx = 0; sx < 4; ++sx) {
                        float fx = x + (sx + 0.5f) / 4;
                        if (fx >= cross[k] && fx < cross[k + 1]) m.at(x, y) += 1.0f / 16;
                    }
        }
    return m;
}

Mask minus(const Mask& a, const Mask& b) {
    Mask out = a;
    // Both masks must have the same size, as one index serves both.
    for (size_t i = 0; i < out.a.size(); ++i)
        out.a[i] = std::max(0.0f, a.a[i] - b.a[i]);
    return out;
}

Mask unite(const Mask& a, const Mask& b) {
    Mask out = a;
    for (size_t i = 0; i < out.a.size(); ++i)
        out.a[i] = std::max(a.a[i], b.a[i]);
    return out;
}
