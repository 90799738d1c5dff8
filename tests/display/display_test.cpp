// The display's rules without X: where the picture goes on a screen of each size, and what
// the window's pixels become.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/convert.h"
#include "display/layout.h"

namespace {

struct screen_case {
    int w, h;
    picture_place full; // full screen
    int window;         // the window's scale
};

// 800x600 leaves exactly a fifth unused (kept); 1024x768, 1366x768 and 1280x720 leave more (height
// filled by a sharp scale); a portrait screen fills its width.
const screen_case screens[] = {
    {640, 480, {0, 0, 640, 480}, 1},         {800, 600, {80, 60, 640, 480}, 1},
    {1024, 768, {0, 0, 1024, 768}, 1},       {1280, 720, {160, 0, 960, 720}, 1},
    {1366, 768, {171, 0, 1024, 768}, 1},     {1280, 1024, {0, 32, 1280, 960}, 1},
    {1920, 1080, {320, 60, 1280, 960}, 2},   {2560, 1440, {320, 0, 1920, 1440}, 2},
    {3840, 2160, {640, 120, 2560, 1920}, 4}, {1080, 1920, {0, 555, 1080, 810}, 1},
    {320, 240, {-160, -120, 640, 480}, 1},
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
    }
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

// Each picture pixel becomes a block of the scale's size; at 1.5 the blocks alternate 2 and 1.
TEST(DisplayConvert, NearestNeighbourBlocks) {
    picture_fixture f;
    uint32_t pixels[256];
    for (int i = 0; i < 256; ++i)
        pixels[i] = 100 + i;
    const struct {
        int width, height;
        std::vector<int> first_row, rows;
    } cases[] = {
        {8, 4, {100, 100, 101, 101, 102, 102, 103, 103}, {0, 0, 1, 1}},
        {6, 3, {100, 100, 101, 102, 102, 103}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        const scale_map map = make_scale_map(c.width, c.height, 4, 2);
        const int stride = c.width + 3; // rows wider than the picture keep their tail
        std::vector<uint32_t> out(stride * c.height, 7);
        scale_rows(f.picture, pixels, map, out.data(), stride, 0, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(out[y * stride + x], c.first_row[x] + 4 * c.rows[y])
                    << c.width << "x" << c.height << " at " << x << "," << y;
            EXPECT_EQ(out[y * stride + c.width], 7u);
        }
    }
}

// 6-bit components as 8-bit intensities, placed by the window's masks (63 -> 255, 32 -> 130).
TEST(DisplayConvert, PaletteInWindowFormat) {
    PALETTE palette = {};
    palette[1] = {63, 32, 0, 0};
    palette[2] = {1, 0, 63, 0};
    uint32_t pixels[256];
    palette_pixels(palette, {0xff0000, 0x00ff00, 0x0000ff}, pixels);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[1], 0xff8200u);
    EXPECT_EQ(pixels[2], 0x0400ffu);
    palette_pixels(palette, {0x0000ff, 0x00ff00, 0xff0000}, pixels);
    EXPECT_EQ(pixels[1], 0x0082ffu);
}

} // namespace
