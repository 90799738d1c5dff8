// Runs the art generator twice and checks what the show relies on in its output.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "show/objects.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The object table: every bitmap with its size and the palette it is shown in, and the palettes.
std::vector<show_object> objects_of(object_kind kind) {
    std::vector<show_object> list;
    for (const show_object& o : show_objects)
        if (o.kind == kind) list.push_back(o);
    return list;
}
// Both lists keep the table's order, and the tests that cover a whole kind loop over them.
const std::vector<show_object> pictures = objects_of(object_kind::bitmap);
const std::vector<show_object> palettes = objects_of(object_kind::palette);

// An object's number is its position in show_objects, so constants such as CREDIT01 index the
// table directly and there is no range check. The result is also the stem of the object's file
// name, as file() expects.
std::string name(int object) {
    return std::string(show_objects[size_t(object)].name);
}

// The shell splits args at spaces, so "a b" reaches the generator as two arguments, and its error
// output is dropped. A run that does not end in a normal exit gives -1, which matches none of the
// codes the tests expect.
int run(const std::string& args) {
    int status = std::system((std::string(ART_PROGRAM) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loaded PCX file: its bitmap and the palette it carries.
struct Loaded {
    BITMAP* bmp = nullptr;
    PALETTE pal;
    // A file that cannot be loaded leaves bmp null, so each test asserts on bmp before it reads a
    // pixel or the palette. The destructor frees the bitmap even when such an assertion leaves the
    // test early.
    explicit Loaded(const fs::path& p) { bmp = load_pcx(p.c_str(), pal); }
    ~Loaded() {
        if (bmp) destroy_bitmap(bmp);
    }
};

class ArtOutput : public ::testing::Test {
  protected:
    // Held by pointer so that the folders are made in the suite's setup and let go in its
    // teardown, not at program start and exit. All tests of the suite share the one pair of runs.
    static inline std::unique_ptr<scratch_folder> first_run, second_run;
    static inline fs::path first, second;

    static void SetUpTestSuite() {
        // SYSTEM_NONE gives Allegro without a display or input, which is enough for memory
        // bitmaps.
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
        // With an 8-bit depth load_pcx keeps the pixels as palette indices, which the tests
        // compare directly.
        set_color_depth(8);
        first_run = std::make_unique<scratch_folder>("art_test_a");
        second_run = std::make_unique<scratch_folder>("art_test_b");
        first = first_run->path;
        second = second_run->path;
        ASSERT_EQ(run(first.string()), 0);
        ASSERT_EQ(run(second.string()), 0);
    }
    static void TearDownTestSuite() {
        first_run.reset();
        second_run.reset();
    }
    // Points into the first run's folder; the second run is read just for the byte comparison in
    // TwoRunsWriteTheSameFilesAndNothingElse.
    static fs::path file(const std::string& name) { return first / (name + ".pcx"); }
};

TEST_F(ArtOutput, EveryPictureHasItsSizeAndItsPalette) {
    for (const show_object& p : pictures) {
        SCOPED_TRACE(name(p.index));
        Loaded pic(file(name(p.index))), pal(file(name(p.palette)));
        ASSERT_NE(pic.bmp, nullptr);
        ASSERT_NE(pal.bmp, nullptr);
        EXPECT_EQ(bitmap_color_depth(pic.bmp), 8);
        EXPECT_EQ(pic.bmp->w, p.width);
        EXPECT_EQ(pic.bmp->h, p.height);
        // All 256 entries must agree, including those the picture never uses, because the show
        // pairs the picture with the palette object and not with the copy in its file.
        for (int i = 0; i < PAL_SIZE; ++i) {
            EXPECT_EQ(pic.pal[i].r, pal.pal[i].r) << "colour " << i;
            EXPECT_EQ(pic.pal[i].g, pal.pal[i].g) << "colour " << i;
            EXPECT_EQ(pic.pal[i].b, pal.pal[i].b) << "colour " << i;
        }
    }
}

TEST_F(ArtOutput, PalettesAreVgaSwatchesWithTheirColourZero) {
    for (const show_object& p : palettes) {
        SCOPED_TRACE(name(p.index));
        Loaded pal(file(name(p.index)));
        ASSERT_NE(pal.bmp, nullptr);
        ASSERT_EQ(pal.bmp->w, 16);
        ASSERT_EQ(pal.bmp->h, 16);
        // The swatch is a 16 by 16 grid read row by row, one pixel per entry: entry 37 sits at x =
        // 37 % 16 = 5, y = 37 / 16 = 2.
        for (int i = 0; i < PAL_SIZE; ++i) {
            EXPECT_EQ(getpixel(pal.bmp, i % 16, i / 16), i);
            EXPECT_LE(pal.pal[i].r, 63);
            EXPECT_LE(pal.pal[i].g, 63);
            EXPECT_LE(pal.pal[i].b, 63);
        }
        // Entry 0 is pure black in every palette but PALNAAMA, where it is (0, 2, 2).
        bool near_black = p.index == PALNAAMA;
        EXPECT_EQ(pal.pal[0].r, 0);
        EXPECT_EQ(pal.pal[0].g, near_black ? 2 : 0);
        EXPECT_EQ(pal.pal[0].b, near_black ? 2 : 0);
    }
}

TEST_F(ArtOutput, PicturesAreDrawnNotBlank) {
    // A full-screen picture in a handful of colours means the drawing or the palette broke.
    for (const show_object& p : pictures) {
        // Both limits must hold: 640x400 is checked, while 640x399 and 320x480 are skipped.
        if (p.width != 640 || p.height < 400) continue;
        SCOPED_TRACE(name(p.index));
        Loaded pic(file(name(p.index)));
        ASSERT_NE(pic.bmp, nullptr);
        // Collects palette indices, not colours, so two entries with the same RGB count as two.
        std::set<int> used;
        for (int y = 0; y < pic.bmp->h; ++y)
            for (int x = 0; x < pic.bmp->w; ++x)
                used.insert(pic.bmp->line[y][x]);
        EXPECT_GE(used.size(), 100u);
    }
}

TEST_F(ArtOutput, RowsBelowTheScreenHoldColourZero) {
    // CREDIT03 is blitted at row 310 and so reaches two rows past the 480-row screen.
    Loaded pic(file("CREDIT03"));
    ASSERT_NE(pic.bmp, nullptr);
    // At row 310 a height of 172 ends at 482, so picture rows 170 and 171 fall on screen rows 480
    // and 481. Those two must be zero throughout.
    int nonzero = 0;
    for (int y = pic.bmp->h - 2; y < pic.bmp->h; ++y)
        for (int x = 0; x < pic.bmp->w; ++x)
            nonzero += pic.bmp->line[y][x] != 0;
    EXPECT_EQ(nonzero, 0);
    // Row 169 lands on screen row 479, the last visible one. Without this check a wholly blank
    // picture would pass the one above.
    int above = 0;
    for (int x = 0; x < pic.bmp->w; ++x)
        above += pic.bmp->line[pic.bmp->h - 3][x] != 0;
    EXPECT_GT(above, 0) << "the last on-screen row is part of the picture";
}

// The panels and plates the show blits over a full-screen background, in the show's order.
struct Layering {
    int background;
    // Order matters, since each overlay is compared with the screen as the earlier ones left it.
    std::vector<int> overlays;
};

TEST_F(ArtOutput, OverlaysMeetTheirBackgroundWithoutASeam) {
    // The blit is opaque: an overlay's outermost ring must repeat what lies beneath it,
    // or the show draws a visible rectangle round the panel.
    const Layering scenes[] = {
        {VARJOUSVA, {CREDIT01, CREDIT02, CREDIT03}},
        {GREETS,
         {GREETS01, GREETS02, GREETS03, GREETS04, GREETS05, GREETS06, GREETS07, GREETS08,
          GREETS09}},
    };
    for (const Layering& scene : scenes) {
        Loaded background(file(name(scene.background)));
        ASSERT_NE(background.bmp, nullptr);
        // A memory bitmap that stands in for the display and hides Allegro's global of the same
        // name inside this loop.
        BITMAP* screen = create_bitmap_ex(8, 640, 480);
        blit(background.bmp, screen, 0, 0, 0, 0, 640, 480);
        for (int overlay : scene.overlays) {
            const show_object& o = show_objects[size_t(overlay)];
            SCOPED_TRACE(name(overlay));
            Loaded pic(file(name(overlay)));
            ASSERT_NE(pic.bmp, nullptr);
            int differ = 0, ring = 0;
            for (int y = 0; y < pic.bmp->h; ++y)
                for (int x = 0; x < pic.bmp->w; ++x) {
                    bool edge = x == 0 || y == 0 || x == pic.bmp->w - 1 || y == pic.bmp->h - 1;
                    // Skips the inside of the overlay and whatever lies off the screen. The limits
                    // also keep the read of screen->line within its 480 rows and 640 columns,
                    // which CREDIT03's bottom rows would otherwise leave.
                    if (!edge || o.y + y >= 480 || o.x + x >= 640) continue;
                    ++ring;
                    differ += pic.bmp->line[y][x] != screen->line[o.y + y][o.x + x];
                }
            // An overlay with no ring pixel on the screen would have nothing to differ and would
            // pass unseen.
            EXPECT_GT(ring, 0);
            EXPECT_EQ(differ, 0) << "of " << ring << " pixels on the edge";
            // Must follow the comparison, or the overlay would be compared with itself. blit clips
            // the part below the screen.
            blit(pic.bmp, screen, 0, 0, o.x, o.y, pic.bmp->w, pic.bmp->h);
        }
        destroy_bitmap(screen);
    }
}

TEST_F(ArtOutput, TwoRunsWriteTheSameFilesAndNothingElse) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(first))
        names.insert(entry.path().filename().string());
    // The picture and palette tests already load a file for each table entry, so an equal count
    // leaves no room for an extra one.
    EXPECT_EQ(names.size(), pictures.size() + palettes.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string a = read_text(first / name), b = read_text(second / name);
        // Two empty files would compare equal.
        EXPECT_FALSE(a.empty());
        // A plain truth check keeps a mismatch from printing both binary files into the log.
        EXPECT_TRUE(a == b);
    }
}

TEST(ArtCommandLine, WrongUseFailsWithItsExitCode) {
    struct Case {
        std::string args;
        int code;
    };
    // Code 2 answers a wrong number of arguments, here none or two; code 1 answers a folder that
    // does not exist, with or without --icons.
    const Case cases[] = {{"", 2},
                          {"a b", 2},
                          {"/nonexistent/art/folder", 1},
                          {"--icons /nonexistent/art/pictures /tmp", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args), c.code);
    }
}

} // namespace
