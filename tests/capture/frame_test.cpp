// Turning the 8-bit picture into video frames: the VGA DAC's 6-to-8-bit scale, RGB through
// the palette, and the YUV that goes to the encoder.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "capture/frame.h"

namespace {

TEST(Dac, ScalesSixBitsToEightRounded) {
    for (int c = 0; c < 64; ++c)
        EXPECT_EQ(dac_to_8bit(c), std::lround(c * 255.0 / 63)) << c;
    EXPECT_EQ(dac_to_8bit(63), 255);
    EXPECT_EQ(dac_to_8bit(0), 0);
}

class Frame : public testing::Test {
  protected:
    static void SetUpTestSuite() { install_allegro(SYSTEM_NONE, &errno, std::atexit); }
    void SetUp() override {
        picture = create_bitmap_ex(8, picture_width, picture_height);
        ASSERT_NE(picture, nullptr);
        clear_bitmap(picture);
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<unsigned char>(i % 64),
                          static_cast<unsigned char>(63 - i % 64),
                          static_cast<unsigned char>(i / 4), 0};
    }
    void TearDown() override { destroy_bitmap(picture); }
    BITMAP* picture = nullptr;
    PALETTE palette;
};

TEST_F(Frame, RgbLooksEachPixelUpInThePalette) {
    putpixel(picture, 0, 0, 5);
    putpixel(picture, picture_width - 1, 0, 200);
    putpixel(picture, 3, picture_height - 1, 255);
    std::vector<uint8_t> rgb(frame_bytes);
    frame_to_rgb(picture, palette, rgb.data());
    auto pixel = [&](int x, int y) { return rgb.data() + 3 * (y * picture_width + x); };
    struct probe {
        int x, y, index;
    };
    for (probe p : {probe{0, 0, 5}, probe{picture_width - 1, 0, 200},
                    probe{3, picture_height - 1, 255}, probe{1, 0, 0}}) {
        const uint8_t* at = pixel(p.x, p.y);
        EXPECT_EQ(at[0], dac_to_8bit(palette[p.index].r)) << p.x << "," << p.y;
        EXPECT_EQ(at[1], dac_to_8bit(palette[p.index].g)) << p.x << "," << p.y;
        EXPECT_EQ(at[2], dac_to_8bit(palette[p.index].b)) << p.x << "," << p.y;
    }
}

// Limited-range BT.601: black is (16, 128, 128), white (235, 128, 128); pure colours land on
// the textbook values, and chroma is the mean of its 2x2 pixels.
TEST_F(Frame, YuvIsLimitedRangeBt601WithAveragedChroma) {
    struct colour_case {
        RGB colour;
        int y, u, v;
    };
    const colour_case cases[] = {{{0, 0, 0, 0}, 16, 128, 128},
                                 {{63, 63, 63, 0}, 235, 128, 128},
                                 {{63, 0, 0, 0}, 81, 90, 240},
                                 {{0, 63, 0, 0}, 145, 54, 34},
                                 {{0, 0, 63, 0}, 41, 240, 110}};
    std::vector<uint8_t> yuv(yuv420_bytes(1));
    const uint8_t* u_plane = yuv.data() + picture_width * picture_height;
    const uint8_t* v_plane = u_plane + picture_width * picture_height / 4;
    for (const colour_case& c : cases) {
        palette[0] = c.colour;
        frame_to_yuv420(picture, palette, yuv.data());
        EXPECT_EQ(yuv[0], c.y);
        EXPECT_EQ(u_plane[0], c.u);
        EXPECT_EQ(v_plane[0], c.v);
    }
    // One white pixel among three black ones: full luma there, chroma unchanged.
    palette[0] = {0, 0, 0, 0};
    palette[1] = {63, 0, 0, 0};
    putpixel(picture, 1, 1, 1);
    frame_to_yuv420(picture, palette, yuv.data());
    EXPECT_EQ(yuv[picture_width + 1], 81);
    EXPECT_EQ(yuv[0], 16);
    EXPECT_EQ(u_plane[0], (3 * 128 + 90 + 2) / 4);
    EXPECT_EQ(v_plane[0], (3 * 128 + 240 + 2) / 4);
}

// Enlarged before conversion: each pixel of the show becomes scale x scale equal pixels, and
// a 2x2 chroma block mixes two colours only where an edge passes through it, which at an
// even scale never happens.
TEST_F(Frame, EnlargedPixelsKeepTheirColourUpToTheEdge) {
    palette[0] = {0, 0, 0, 0};
    palette[1] = {63, 0, 0, 0};
    putpixel(picture, 1, 0, 1);
    struct scale_case {
        int scale;
        std::vector<int> u_row; // the first chroma row's first samples
    };
    for (const scale_case& c :
         {scale_case{2, {128, 90, 128}}, scale_case{3, {128, (2 * 128 + 2 * 90 + 2) / 4, 90, 128}},
          scale_case{4, {128, 128, 90, 90, 128}}}) {
        SCOPED_TRACE(c.scale);
        const int w = picture_width * c.scale, h = picture_height * c.scale;
        std::vector<uint8_t> yuv(yuv420_bytes(c.scale)), rgb(rgb_bytes(c.scale)),
            bgr0(bgr0_bytes(c.scale));
        frame_to_yuv420(picture, palette, yuv.data(), c.scale);
        frame_to_rgb(picture, palette, rgb.data(), c.scale);
        frame_to_bgr0(picture, palette, bgr0.data(), c.scale);
        const uint8_t* u = yuv.data() + w * h;
        for (size_t x = 0; x < c.u_row.size(); ++x)
            EXPECT_EQ(u[x], c.u_row[x]) << x;
        for (int y = 0; y < c.scale + 1; ++y)
            for (int x = 0; x < 3 * c.scale; ++x) {
                const bool red = y < c.scale && x >= c.scale && x < 2 * c.scale;
                EXPECT_EQ(yuv[y * w + x], red ? 81 : 16) << x << "," << y;
                EXPECT_EQ(rgb[3 * (y * w + x)], red ? 255 : 0) << x << "," << y;
                EXPECT_EQ(bgr0[4 * (y * w + x) + 2], red ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(FrameHash, SeesEveryByte) {
    std::vector<uint8_t> a(frame_bytes, 7), b = a;
    EXPECT_EQ(frame_hash(a.data(), frame_bytes), frame_hash(b.data(), frame_bytes));
    for (int at : {0, 8, frame_bytes - 1}) {
        b = a;
        b[at] ^= 1;
        EXPECT_NE(frame_hash(a.data(), frame_bytes), frame_hash(b.data(), frame_bytes)) << at;
    }
}

} // namespace
