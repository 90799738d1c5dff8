// The display's rules without X: where the picture goes on a screen of each size, and what
// the window's pixels become.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "display/convert.h"
#include "display/layout.h"
#include "show/screen.h"

namespace {

struct screen_case {
    int w, h;
    picture_place full; // full screen
    int window;         // the window's scale
};

// 800x600 leaves exactly a fifth unused (kept); 1024x768, 1366x768 and 1280x720 leave more (height
// filled by a sharp scale); a portrait screen fills its width; a screen smaller than the picture
// (320x240, 640x400) shows it whole, scaled down.
const screen_case screens[] = {
    {640, 480, {0, 0, 640, 480}, 1},         {800, 600, {80, 60, 640, 480}, 1},
    {1024, 768, {0, 0, 1024, 768}, 1},       {1280, 720, {160, 0, 960, 720}, 1},
    {1366, 768, {171, 0, 1024, 768}, 1},     {1280, 1024, {0, 32, 1280, 960}, 1},
    {1920, 1080, {320, 60, 1280, 960}, 2},   {2560, 1440, {320, 0, 1920, 1440}, 2},
    {3840, 2160, {640, 120, 2560, 1920}, 4}, {1080, 1920, {0, 555, 1080, 810}, 1},
    {320, 240, {0, 0, 320, 240}, 1},         {640, 400, {54, 0, 532, 399}, 1},
    {800, 480, {80, 0, 640, 480}, 1},
};

TEST(DisplayLayout, PictureOnEachScreenSize) {
    for (const screen_case& c : screens) {
        const picture_place got = fill_screen(c.w, c.h);
        EXPECT_EQ(got.x, c.full.x) << c.w << "x" << c.h;
        EXPECT_EQ(got.y, c.full.y) << c.w << "x" << c.h;
        EXPECT_EQ(got.width, c.full.width) << c.w << "x" << c.h;
        EXPECT_EQ(got.height, c.full.height) << c.w << "x" << c.h;
        EXPECT_EQ(got.width * 3, got.height * 4) << c.w << "x" << c.h << ": not 4:3";
        EXPECT_EQ(window_scale(c.w, c.h), c.window) << c.w << "x" << c.h;
        // A window as large as its scale makes it, but never larger than a smaller screen.
        const picture_place window = window_picture(c.w, c.h);
        const bool smaller = c.w < picture_width || c.h < picture_height;
        EXPECT_EQ(window.width, smaller ? c.full.width : c.window * picture_width) << c.w;
        EXPECT_EQ(window.height, smaller ? c.full.height : c.window * picture_height) << c.w;
    }
}

// Two monitors side by side (the left one the larger, the right one primary), a third below:
// the terminal's monitor first, then the pointer's, then the primary, then the first.
TEST(DisplayLayout, ViewerMonitor) {
    const desktop_rect monitors[] = {
        {0, 0, 2560, 1440}, {2560, 0, 1920, 1080}, {0, 1440, 1280, 1024}};
    const desktop_rect left_terminal{100, 100, 800, 600}, right_terminal{3000, 200, 800, 600};
    const desktop_rect straddling{2000, 100, 800, 600}; // 560 on the left, 240 on the right
    const desktop_rect lost_terminal{-5000, -5000, 10, 10};
    const desktop_rect pointer_left{10, 10, 1, 1}, pointer_below{500, 2000, 1, 1};
    const struct {
        const desktop_rect *terminal, *pointer;
        int primary, want;
    } cases[] = {
        {&left_terminal, &pointer_below, 1, 0},
        {&right_terminal, &pointer_left, -1, 1},
        {&straddling, nullptr, 1, 0},
        {&lost_terminal, &pointer_below, 1, 2},
        {nullptr, &pointer_below, 1, 2},
        {nullptr, nullptr, 1, 1},
        {nullptr, nullptr, -1, 0},
        {&lost_terminal, nullptr, 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer_monitor(monitors, 3, c.terminal, c.pointer, c.primary), c.want)
            << "terminal " << (c.terminal ? c.terminal->x : -1) << ", pointer "
            << (c.pointer ? c.pointer->y : -1) << ", primary " << c.primary;
}

struct picture_fixture {
    BITMAP* picture;
    picture_fixture() {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        picture = create_bitmap_ex(8, 4, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                picture->line[y][x] = static_cast<unsigned char>(y * 4 + x);
    }
    ~picture_fixture() { destroy_bitmap(picture); }
};

// At whole scales each picture pixel becomes a block of the scale's size: nearest neighbour,
// exactly, whatever the palette.
TEST(DisplayConvert, WholeScalesAreBlocks) {
    picture_fixture f;
    window_colours colours{};
    for (int i = 0; i < 256; ++i)
        colours.pixel[i] = 100 + i;
    for (const int scale : {1, 2, 3}) {
        const int width = 4 * scale, height = 2 * scale;
        const scale_map map = make_scale_map(width, height, 4, 2);
        EXPECT_TRUE(map.whole);
        const int stride = width + 3; // rows wider than the picture keep their tail
        std::vector<uint32_t> out(stride * height, 7);
        scale_rows(f.picture, colours, map, out.data(), stride * 4, 0, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(out[y * stride + x], 100u + (y / scale) * 4 + x / scale)
                    << "scale " << scale << " at " << x << "," << y;
            EXPECT_EQ(out[y * stride + width], 7u);
        }
    }
}

// An 8-bit pseudo-colour window takes the picture's own indices (its colormap holds the
// palette): nearest neighbour at every size, since indices cannot be mixed.
TEST(DisplayConvert, IndexedWindowTakesThePicturesPixels) {
    picture_fixture f;
    PALETTE palette = {};
    window_colours colours;
    make_window_colours(palette, {0, 0, 0, 1}, colours);
    const scale_map map = make_scale_map(6, 3, 4, 2);
    std::vector<unsigned char> out(6 * 3);
    scale_rows(f.picture, colours, map, out.data(), 6, 0, 3);
    EXPECT_EQ(out,
              (std::vector<unsigned char>{0, 0, 1, 2, 2, 3, 0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7}));
}

// One channel of the area-weighted resize, computed straight from its definition: each output
// pixel is the mean of the picture over the rectangle it covers.
double covered_mean(const std::vector<double>& channel, int w, int h, int width, int height, int x,
                    int y) {
    const double left = double(x) * w / width, right = double(x + 1) * w / width;
    const double top = double(y) * h / height, bottom = double(y + 1) * h / height;
    double sum = 0;
    for (int py = int(top); py < h && py < bottom; ++py)
        for (int px = int(left); px < w && px < right; ++px) {
            const double across = std::min(right, px + 1.0) - std::max(left, double(px));
            const double down = std::min(bottom, py + 1.0) - std::max(top, double(py));
            sum += across * down * channel[py * w + px];
        }
    return sum / ((right - left) * (bottom - top));
}

// Between whole scales, and below the picture's size: every screen pixel is the area-weighted
// mean of the picture pixels it covers (within rounding), growing a picture spreads each edge
// over one screen pixel at most, and the window's other pixel formats get the same colours.
TEST(DisplayConvert, AreaWeightedBetweenWholeScales) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    const int w = 64, h = 48;
    BITMAP* picture = create_bitmap_ex(8, w, h);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture->line[y][x] = static_cast<unsigned char>(random());
    PALETTE palette;
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<unsigned char>(random() % 64),
                      static_cast<unsigned char>(random() % 64),
                      static_cast<unsigned char>(random() % 64), 0};
    std::vector<double> channels[3];
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const dac_colour shown = dac_shows(palette[picture->line[y][x]]);
                channels[c].push_back(c == 0 ? shown.r : c == 1 ? shown.g : shown.b);
            }
    const struct {
        int width, height;
    } sizes[] = {{102, 77}, {96, 72}, {108, 81}, {64, 40}, {53, 40}, {32, 24}, {150, 48}};
    const pixel_format formats[] = {{0xff0000, 0x00ff00, 0x0000ff, 4},
                                    {0x0000ff, 0x00ff00, 0xff0000, 4},
                                    {0x3ff00000, 0x000ffc00, 0x000003ff, 4},
                                    {0xf800, 0x07e0, 0x001f, 2},
                                    {0xff0000, 0x00ff00, 0x0000ff, 4, 0xff000000}};
    for (const auto& size : sizes) {
        const scale_map map = make_scale_map(size.width, size.height, w, h);
        EXPECT_FALSE(map.whole);
        EXPECT_LE(map.columns.most, size.width >= w ? 2 : 3) << size.width;
        EXPECT_LE(map.rows.most, size.height >= h ? 2 : 3) << size.height;
        for (const pixel_format& format : formats) {
            window_colours colours;
            make_window_colours(palette, format, colours);
            const int stride = size.width * format.bytes;
            std::vector<unsigned char> out(stride * size.height);
            scale_rows(picture, colours, map, out.data(), stride, 0, size.height);
            const uint32_t masks[3] = {format.red_mask, format.green_mask, format.blue_mask};
            double worst = 0;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, &out[y * stride + x * format.bytes], format.bytes);
                    if ((pixel & format.always) != format.always) worst = 1e9;
                    for (int c = 0; c < 3; ++c) {
                        const int bits = std::popcount(masks[c]);
                        const double got = double((pixel & masks[c]) >> std::countr_zero(masks[c]));
                        const double want =
                            covered_mean(channels[c], w, h, size.width, size.height, x, y);
                        // In the mask's own steps; rounding twice (across, then down) costs
                        // up to one 8-bit step, a narrower mask's truncation one of its own.
                        const double step = 255.0 / ((1 << bits) - 1);
                        worst = std::max(worst, std::abs(got * step - want) - step);
                    }
                }
            EXPECT_LE(worst, 1.5) << size.width << "x" << size.height << " mask " << std::hex
                                  << format.red_mask;
        }
    }
    destroy_bitmap(picture);
}

// 6-bit components as 8-bit intensities, placed by the window's masks (63 -> 255, 32 -> 130),
// the top bits kept in narrower masks and repeated below in wider ones.
TEST(DisplayConvert, PaletteInWindowFormat) {
    PALETTE palette = {};
    palette[1] = {63, 32, 0, 0};
    palette[2] = {1, 0, 63, 0};
    const struct {
        pixel_format format;
        uint32_t one, two;
    } cases[] = {
        {{0xff0000, 0x00ff00, 0x0000ff, 4}, 0xff8200, 0x0400ff},
        {{0x0000ff, 0x00ff00, 0xff0000, 4}, 0x0082ff, 0xff0004},
        {{0xf800, 0x07e0, 0x001f, 2}, 0xfc00, 0x001f},
        {{0x7c00, 0x03e0, 0x001f, 2}, 0x7e00, 0x001f},
        {{0x3ff00000, 0x000ffc00, 0x000003ff, 4}, 0x3ff82800, 0x010003ff},
        {{0xff0000, 0x00ff00, 0x0000ff, 4, 0xff000000}, 0xffff8200, 0xff0400ff},
    };
    for (const auto& c : cases) {
        window_colours colours;
        make_window_colours(palette, c.format, colours);
        EXPECT_EQ(colours.pixel[0], c.format.always);
        EXPECT_EQ(colours.pixel[1], c.one) << std::hex << c.format.red_mask;
        EXPECT_EQ(colours.pixel[2], c.two) << std::hex << c.format.red_mask;
    }
}

} // namespace
