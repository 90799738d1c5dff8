/*
 * Chooses up to 255 colours for a set of pictures by median cut, then redraws a picture in them
 * with error diffusion. Pixels are counted on a grid of 64 levels per component, and the counts
 * become one weighted entry list; a box is a range of that list, split in place until the slots
 * run out or no box has error left. An overlay is mapped against its background's finished
 * indices, so the background has to be mapped first.
 */
#include "quantize.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr float weight[3] = {2, 4, 3}; // the eye is keenest on green, least on red

struct Entry {
    int c[3];
    float w;
};

int to6(float v) {
    return std::clamp(int(std::lround(v * 63)), 0, 63);
}

struct Box {
    int begin, end; // range in the entry list
    float error;    // weighted squared error around the mean
    int axis;       // axis of the widest weighted spread
};

// The error comes from running sums, without a second pass round the mean: the sum of w*c*c minus
// the square of the sum of w*c over the total weight. Values 10 and 20 of weight 1 give 500 - 900
// / 2 = 50, which green's factor 4 raises to 200.
Box measure(const std::vector<Entry>& e, int begin, int end) {
    double sum_w = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (int i = begin; i < end; ++i)
        for (int k = 0; k < 3; ++k) {
            sum[k] += e[i].w * e[i].c[k];
            sq[k] += e[i].w * double(e[i].c[k]) * e[i].c[k];
        }
    for (int i = begin; i < end; ++i)
        sum_w += e[i].w;
    Box box{begin, end, 0, 0};
    double best = -1;
    for (int k = 0; k < 3; ++k) {
        double var = weight[k] * (sq[k] - sum[k] * sum[k] / sum_w);
        box.error += float(var);
        if (var > best) best = var, box.axis = k;
    }
    // Rounding can leave a lone entry a trace of error; zero keeps build_palette from picking a
    // box that cannot be cut in two.
    if (end - begin < 2) box.error = 0;
    return box;
}

Colour6 mean(const std::vector<Entry>& e, const Box& b) {
    double sum_w = 0, sum[3] = {0, 0, 0};
    for (int i = b.begin; i < b.end; ++i) {
        sum_w += e[i].w;
        for (int k = 0; k < 3; ++k)
            sum[k] += e[i].w * e[i].c[k];
    }
    auto comp = [&](int k) { return std::clamp(int(std::lround(sum[k] / sum_w)), 0, 63); };
    return {comp(0), comp(1), comp(2)};
}

void split(std::vector<Entry>& e, const Box& b, std::vector<Box>& boxes) {
    int k = b.axis;
    // Only the box's own range is reordered, so the ranges of the other boxes stay valid. The
    // tie-break makes the order definite, as std::sort may shuffle equal items.
    std::sort(e.begin() + b.begin, e.begin() + b.end, [k](const Entry& x, const Entry& y) {
        if (x.c[k] != y.c[k]) return x.c[k] < y.c[k];
        return std::tie(x.c[0], x.c[1], x.c[2]) < std::tie(y.c[0], y.c[1], y.c[2]);
    });
    double total = 0, run = 0;
    for (int i = b.begin; i < b.end; ++i)
        total += e[i].w;
    int cut = b.begin + 1;
    // The cut falls after the entry that brings the running weight to half. Stopping short of the
    // last entry leaves something in both halves: weights 1, 1, 4 need 3, reach only 2 and are cut
    // into {1, 1} and {4}.
    for (int i = b.begin; i < b.end - 1; ++i) {
        run += e[i].w;
        cut = i + 1;
        if (run >= total / 2) break;
    }
    boxes.push_back(measure(e, b.begin, cut));
    boxes.push_back(measure(e, cut, b.end));
}

float distance(const Colour6& p, const float c[3]) {
    float dr = c[0] - p.r, dg = c[1] - p.g, db = c[2] - p.b;
    return weight[0] * dr * dr + weight[1] * dg * dg + weight[2] * db * db;
}

} // namespace

Palette build_palette(const std::vector<const Image*>& pictures, Colour6 colour0) {
    std::map<int, double> histogram;
    for (const Image* img : pictures)
        for (const Rgb& p : img->px)
            histogram[to6(p.r) << 12 | to6(p.g) << 6 | to6(p.b)] += 1;
    std::vector<Entry> entries;
    for (auto [key, count] : histogram)
        // The square root lets small bright details (text, stars) claim colours of their own.
        entries.push_back({{key >> 12, (key >> 6) & 63, key & 63}, float(std::sqrt(count))});

    std::vector<Box> boxes{measure(entries, 0, int(entries.size()))};
    // Each round replaces one box by two, so the count rises by one and ends at 255 at most,
    // leaving slot 0 for colour0.
    while (boxes.size() < 255) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        if (worst->error <= 0) break;
        // Copied before the erase, which shifts later boxes into this place.
        Box b = *worst;
        boxes.erase(worst);
        split(entries, b, boxes);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return a.begin < b.begin; });
    Palette pal{};
    pal[0] = colour0;
    for (size_t i = 0; i < boxes.size(); ++i)
        pal[i + 1] = mean(entries, boxes[i]);
    return pal;
}

Indexed map_to_palette(const Image& img, const Palette& pal, const Image* under,
                       const Indexed* under_indices) {
    constexpr float damping = 0.8f; // keeps the diffused error from crawling into flat areas
    std::vector<int16_t> nearest(1 << 18, -1);
    auto lookup = [&](const float c[3]) {
        int key = to6(c[0] / 63) << 12 | to6(c[1] / 63) << 6 | to6(c[2] / 63);
        // The cache holds one answer per 18-bit colour, with -1 for not yet searched. On a tie the
        // lowest index wins.
        if (nearest[key] < 0) {
            float exact[3] = {float(key >> 12), float((key >> 6) & 63), float(key & 63)};
            int best = 0;
            for (int i = 1; i < 256; ++i)
                if (distance(pal[i], exact) < distance(pal[best], exact)) best = i;
            nearest[key] = int16_t(best);
        }
        return nearest[key];
    };
    Indexed out(size_t(img.w) * img.h);
    // Pixel x uses cell x + 1, so the spare cell at each end catches error pushed past the edges
    // without a test.
    std::vector<float> err(size_t(img.w + 2) * 3 * 2, 0.0f); // this row and the next
    for (int y = 0; y < img.h; ++y) {
        float* cur = err.data() + size_t(y % 2) * (img.w + 2) * 3;
        float* nxt = err.data() + size_t((y + 1) % 2) * (img.w + 2) * 3;
        std::fill(nxt, nxt + (img.w + 2) * 3, 0.0f);
        for (int x = 0; x < img.w; ++x) {
            size_t i = size_t(y) * img.w + x;
            const Rgb& p = img.px[i];
            // An unchanged pixel neither uses nor passes on error; what was diffused to it is
            // dropped.
            if (under && under->px[i].r == p.r && under->px[i].g == p.g && under->px[i].b == p.b) {
                out[i] = (*under_indices)[i];
                continue;
            }
            float want[3] = {p.r * 63 + cur[(x + 1) * 3], p.g * 63 + cur[(x + 1) * 3 + 1],
                             p.b * 63 + cur[(x + 1) * 3 + 2]};
            for (float& v : want)
                v = std::clamp(v, 0.0f, 63.0f);
            int index = lookup(want);
            out[i] = uint8_t(index);
            const Colour6& got = pal[index];
            float e[3] = {(want[0] - got.r) * damping, (want[1] - got.g) * damping,
                          (want[2] - got.b) * damping};
            // An error of 10 is damped to 8 and shared out as 3.5 right, 1.5 below left, 2.5 below
            // and 0.5 below right.
            for (int k = 0; k < 3; ++k) {
                cur[(x + 2) * 3 + k] += e[k] * 7 / 16;
                nxt[x * 3 + k] += e[k] * 3 / 16;
                nxt[(x + 1) * 3 + k] += e[k] * 5 / 16;
                nxt[(x + 2) * 3 + k] += e[k] * 1 / 16;
            }
        }
    }
    return out;
}
