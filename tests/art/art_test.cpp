// Runs the art generator twice and checks what the show relies on in its output.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Picture {
    const char* name;
    int w, h;
    const char* palette; // the palette it is shown in
};

constexpr Picture pictures[] = {
    {"CREDIT01", 320, 160, "USVAPAL"},  {"CREDIT02", 322, 178, "USVAPAL"},
    {"CREDIT03", 310, 172, "USVAPAL"},  {"DEMO", 640, 480, "PALDEMO"},
    {"GREETS", 640, 480, "PALGREETS"},  {"GREETS01", 277, 77, "PALGREETS"},
    {"GREETS02", 144, 79, "PALGREETS"}, {"GREETS03", 102, 85, "PALGREETS"},
    {"GREETS04", 160, 79, "PALGREETS"}, {"GREETS05", 174, 87, "PALGREETS"},
    {"GREETS06", 128, 81, "PALGREETS"}, {"GREETS07", 108, 82, "PALGREETS"},
    {"GREETS08", 145, 79, "PALGREETS"}, {"GREETS09", 229, 93, "PALGREETS"},
    {"KESKI", 640, 480, "PALKESKI"},    {"KUVAPARI", 640, 400, "PAL01"},
    {"LAPSET", 640, 400, "PALLAPSET"},  {"LOGO", 640, 480, "PALLOGO"},
    {"NAAMA", 640, 480, "PALNAAMA"},    {"NAAMA2", 640, 480, "PALNAAMA2"},
    {"QUASAR", 640, 480, "PALQUASAR"},  {"SARASTUS", 640, 480, "PALSARASTUS"},
    {"TEXT01", 640, 80, "PAL01"},       {"TEXT02", 640, 80, "PAL01"},
    {"TEXT03", 640, 80, "PAL01"},       {"TEXT04", 640, 80, "PAL01"},
    {"TEXT05", 640, 80, "PAL01"},       {"TEXT201", 640, 80, "PALLAPSET"},
    {"TEXT202", 640, 80, "PALLAPSET"},  {"TEXT203", 640, 80, "PALLAPSET"},
    {"TEXT204", 640, 80, "PALLAPSET"},  {"TEXT205", 640, 80, "PALLAPSET"},
    {"TEXT206", 640, 80, "PALLAPSET"},  {"TEXT207", 640, 80, "PALLAPSET"},
    {"TEXT208", 640, 80, "PALLAPSET"},  {"VARJOUSVA", 640, 480, "USVAPAL"},
};

constexpr const char* palettes[] = {"PAL01",     "PALDEMO",     "PALGREETS", "PALKESKI",
                                    "PALLAPSET", "PALLOGO",     "PALNAAMA",  "PALNAAMA2",
                                    "PALQUASAR", "PALSARASTUS", "USVAPAL"};

int run(const std::string& args) {
    int status = std::system((std::string(ART_PROGRAM) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A loaded PCX file: its bitmap and the palette it carries.
struct Loaded {
    BITMAP* bmp = nullptr;
    PALETTE pal;
    explicit Loaded(const fs::path& p) { bmp = load_pcx(p.c_str(), pal); }
    ~Loaded() {
        if (bmp) destroy_bitmap(bmp);
    }
};

class ArtOutput : public ::testing::Test {
  protected:
    static inline fs::path first, second;

    static void SetUpTestSuite() {
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
        set_color_depth(8);
        fs::path base = fs::temp_directory_path();
        first = base / ("art_test_a_" + std::to_string(getpid()));
        second = base / ("art_test_b_" + std::to_string(getpid()));
        fs::create_directories(first);
        fs::create_directories(second);
        ASSERT_EQ(run(first.string()), 0);
        ASSERT_EQ(run(second.string()), 0);
    }
    static void TearDownTestSuite() {
        fs::remove_all(first);
        fs::remove_all(second);
    }
    static fs::path file(const std::string& name) { return first / (name + ".pcx"); }
};

TEST_F(ArtOutput, EveryPictureHasItsSizeAndItsPalette) {
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        Loaded pic(file(p.name)), pal(file(p.palette));
        ASSERT_NE(pic.bmp, nullptr);
        ASSERT_NE(pal.bmp, nullptr);
        EXPECT_EQ(bitmap_color_depth(pic.bmp), 8);
        EXPECT_EQ(pic.bmp->w, p.w);
        EXPECT_EQ(pic.bmp->h, p.h);
        for (int i = 0; i < PAL_SIZE; ++i) {
            EXPECT_EQ(pic.pal[i].r, pal.pal[i].r) << "colour " << i;
            EXPECT_EQ(pic.pal[i].g, pal.pal[i].g) << "colour " << i;
            EXPECT_EQ(pic.pal[i].b, pal.pal[i].b) << "colour " << i;
        }
    }
}

TEST_F(ArtOutput, PalettesAreVgaSwatchesWithTheirColourZero) {
    for (const char* name : palettes) {
        SCOPED_TRACE(name);
        Loaded pal(file(name));
        ASSERT_NE(pal.bmp, nullptr);
        ASSERT_EQ(pal.bmp->w, 16);
        ASSERT_EQ(pal.bmp->h, 16);
        for (int i = 0; i < PAL_SIZE; ++i) {
            EXPECT_EQ(getpixel(pal.bmp, i % 16, i / 16), i);
            EXPECT_LE(pal.pal[i].r, 63);
            EXPECT_LE(pal.pal[i].g, 63);
            EXPECT_LE(pal.pal[i].b, 63);
        }
        bool near_black = std::string(name) == "PALNAAMA";
        EXPECT_EQ(pal.pal[0].r, 0);
        EXPECT_EQ(pal.pal[0].g, near_black ? 2 : 0);
        EXPECT_EQ(pal.pal[0].b, near_black ? 2 : 0);
    }
}

TEST_F(ArtOutput, PicturesAreDrawnNotBlank) {
    // A full-screen picture in a handful of colours means the drawing or the palette broke.
    for (const Picture& p : pictures) {
        if (p.w != 640 || p.h < 400) continue;
        SCOPED_TRACE(p.name);
        Loaded pic(file(p.name));
        ASSERT_NE(pic.bmp, nullptr);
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
    int nonzero = 0;
    for (int y = pic.bmp->h - 2; y < pic.bmp->h; ++y)
        for (int x = 0; x < pic.bmp->w; ++x)
            nonzero += pic.bmp->line[y][x] != 0;
    EXPECT_EQ(nonzero, 0);
    int above = 0;
    for (int x = 0; x < pic.bmp->w; ++x)
        above += pic.bmp->line[pic.bmp->h - 3][x] != 0;
    EXPECT_GT(above, 0) << "the last on-screen row is part of the picture";
}

// The panels and plates the show blits over a full-screen background, in the show's order.
struct Placed {
    const char* name;
    int x, y;
};
struct Layering {
    const char* background;
    std::vector<Placed> overlays;
};

TEST_F(ArtOutput, OverlaysMeetTheirBackgroundWithoutASeam) {
    // The blit is opaque: an overlay's outermost ring must repeat what lies beneath it,
    // or the show draws a visible rectangle round the panel.
    const Layering scenes[] = {
        {"VARJOUSVA", {{"CREDIT01", 220, 10}, {"CREDIT02", 300, 155}, {"CREDIT03", 260, 310}}},
        {"GREETS",
         {{"GREETS01", 75, 110},
          {"GREETS02", 435, 75},
          {"GREETS03", 375, 180},
          {"GREETS04", 125, 220},
          {"GREETS05", 55, 300},
          {"GREETS06", 290, 280},
          {"GREETS07", 450, 245},
          {"GREETS08", 165, 390},
          {"GREETS09", 400, 350}}},
    };
    for (const Layering& scene : scenes) {
        Loaded background(file(scene.background));
        ASSERT_NE(background.bmp, nullptr);
        BITMAP* screen = create_bitmap_ex(8, 640, 480);
        blit(background.bmp, screen, 0, 0, 0, 0, 640, 480);
        for (const Placed& o : scene.overlays) {
            SCOPED_TRACE(o.name);
            Loaded pic(file(o.name));
            ASSERT_NE(pic.bmp, nullptr);
            int differ = 0, ring = 0;
            for (int y = 0; y < pic.bmp->h; ++y)
                for (int x = 0; x < pic.bmp->w; ++x) {
                    bool edge = x == 0 || y == 0 || x == pic.bmp->w - 1 || y == pic.bmp->h - 1;
                    if (!edge || o.y + y >= 480 || o.x + x >= 640) continue;
                    ++ring;
                    differ += pic.bmp->line[y][x] != screen->line[o.y + y][o.x + x];
                }
            EXPECT_GT(ring, 0);
            EXPECT_EQ(differ, 0) << "of " << ring << " pixels on the edge";
            blit(pic.bmp, screen, 0, 0, o.x, o.y, pic.bmp->w, pic.bmp->h);
        }
        destroy_bitmap(screen);
    }
}

TEST_F(ArtOutput, TwoRunsWriteTheSameFilesAndNothingElse) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(first))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), std::size(pictures) + std::size(palettes));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string a = bytes(first / name), b = bytes(second / name);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }
}

TEST(ArtCommandLine, WrongUseFailsWithItsExitCode) {
    struct Case {
        std::string args;
        int code;
    };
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
