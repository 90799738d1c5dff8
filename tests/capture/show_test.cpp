// The whole show captured, as a user runs it: `capture` in a folder holding music.dat. The
// captured frames are checked against pictures composed here from the show data file, at
// the frames where the cues must show them; the song's timing and samples come from libxmp
// playing the module on its own with the show's sound settings.
#include <gtest/gtest.h>

#include <allegro.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/frame.h"
#include "show/cues.h"
#include "show/data.h"
#include "show/objects.h"
#include "sound/settings.h"
#include "test_support.h"

namespace {

const std::string build_dir = DEMO_BUILD_DIR;
const std::string capture_program = CAPTURE_PROGRAM;
constexpr int64_t frame_samples = 630; // 44100 Hz at 70 frames a second

std::unique_ptr<scratch_folder> scratch; // the folder the captures run in
std::string run_dir;
std::vector<uint64_t> first_hashes, second_hashes, sixty_hashes;
std::map<std::pair<int, int>, int64_t> row_starts; // first sample of each position and row
std::vector<int16_t> song;                         // libxmp's own rendering
DATAFILE* data = nullptr;

int run(const std::string& command) {
    const int status = std::system(("cd '" + run_dir + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint64_t> read_hashes(const std::string& file) {
    std::vector<uint64_t> hashes;
    std::ifstream in(run_dir + "/" + file);
    long long index;
    std::string hex;
    while (in >> index >> hex) {
        EXPECT_EQ(index, static_cast<long long>(hashes.size()));
        hashes.push_back(std::stoull(hex, nullptr, 16));
    }
    return hashes;
}

// The module played by libxmp alone, tick by tick, for `samples` samples, as the show plays
// it by default.
void render_song(int64_t samples) {
    xmp_context context = xmp_create_context();
    ASSERT_EQ(xmp_load_module(context, const_cast<char*>((build_dir + "/music.xm").c_str())), 0);
    ASSERT_EQ(xmp_start_player(context, 44100, 0), 0);
    xmp_set_player(context, XMP_PLAYER_INTERP, sound_default_settings().interpolation);
    while (static_cast<int64_t>(song.size()) < 2 * samples) {
        xmp_play_frame(context);
        xmp_frame_info info;
        xmp_get_frame_info(context, &info);
        row_starts.emplace(std::make_pair(info.pos, info.row), song.size() / 2);
        const int16_t* pcm = static_cast<const int16_t*>(info.buffer);
        song.insert(song.end(), pcm, pcm + info.buffer_size / 2);
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
}

class Show : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<scratch_folder>("capture_show");
        run_dir = scratch->path.string();
        ASSERT_EQ(run("ln -s '" + build_dir + "/music.dat' music.dat"), 0);
        ASSERT_EQ(run("'" + capture_program + "' --output show.mkv --hashes first.txt"), 0);
        ASSERT_EQ(run("'" + capture_program + "' --raw /dev/null --hashes second.txt"), 0);
        ASSERT_EQ(run("'" + capture_program + "' --raw /dev/null --fps 60 --hashes sixty.txt"), 0);
        first_hashes = read_hashes("first.txt");
        second_hashes = read_hashes("second.txt");
        sixty_hashes = read_hashes("sixty.txt");
        render_song(static_cast<int64_t>(first_hashes.size() + 70) * frame_samples);
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
        set_color_depth(8);
        data = load_datafile((build_dir + "/show.dat").c_str());
        ASSERT_NE(data, nullptr);
    }
    static void TearDownTestSuite() {
        if (data) unload_datafile(data);
        scratch.reset();
    }

    // The frame in which a cue's pictures first show: the first frame on screen at or after
    // the row's first sample. Frame k is on screen from sample k * samples on, and the poll
    // before the tick that opens it asks for the row heard then.
    static int64_t cue_frame(int position, int row, int64_t samples = frame_samples) {
        return (row_starts.at({position, row}) + samples - 1) / samples;
    }
};

// A picture composed from the show data, each picture where the object table places it, and
// seen through `palette`, as the display shows it, each pixel enlarged to scale x scale.
std::vector<uint8_t> composed_rgb(const std::vector<int>& blits, const RGB* palette,
                                  int scale = 1) {
    BITMAP* screen_copy = create_bitmap_ex(8, picture_width, picture_height);
    clear_bitmap(screen_copy);
    for (int object : blits) {
        BITMAP* source = static_cast<BITMAP*>(data[object].dat);
        const show_object& place = show_objects[std::size_t(object)];
        blit(source, screen_copy, 0, 0, place.x, place.y, source->w, source->h);
    }
    std::vector<uint8_t> rgb;
    for (int y = 0; y < picture_height * scale; ++y)
        for (int x = 0; x < picture_width * scale; ++x) {
            const RGB& c = palette[screen_copy->line[y / scale][x / scale]];
            for (int component : {c.r, c.g, c.b})
                rgb.push_back(static_cast<uint8_t>(std::lround(component * 255.0 / 63)));
        }
    destroy_bitmap(screen_copy);
    return rgb;
}

uint64_t composed(const std::vector<int>& blits, const RGB* palette) {
    const std::vector<uint8_t> rgb = composed_rgb(blits, palette);
    return frame_hash(rgb.data(), frame_bytes);
}

const RGB* palette_of(int object) {
    return static_cast<const RGB*>(data[object].dat);
}

bool frame_is(const std::vector<int64_t>& candidates, uint64_t hash) {
    for (int64_t frame : candidates)
        if (frame < static_cast<int64_t>(first_hashes.size()) && first_hashes[frame] == hash)
            return true;
    return false;
}

// The pass whose poll sees the end cue stops before its frame is on screen.
TEST_F(Show, EndsBeforeTheFrameThatWouldShowTheEndCue) {
    EXPECT_EQ(static_cast<int64_t>(first_hashes.size()), cue_frame(16, 40));
    EXPECT_EQ(static_cast<int64_t>(sixty_hashes.size()), cue_frame(16, 40, 735));
}

TEST_F(Show, TwoCapturesGiveTheSameFrames) {
    EXPECT_EQ(first_hashes, second_hashes);
}

TEST_F(Show, CuesShowTheirPicturesInTheirPalettes) {
    struct cue_picture {
        int position, row, palette;
        std::vector<int> blits;
    };
    const std::vector<int> credits = {VARJOUSVA, CREDIT01, CREDIT02, CREDIT03};
    const std::vector<int> greets = {GREETS,   GREETS01, GREETS02, GREETS03, GREETS04,
                                     GREETS05, GREETS06, GREETS07, GREETS08, GREETS09};
    const cue_picture cues[] = {
        {0, 2, PALDEMO, {DEMO}},
        {1, 0, PAL01, {KUVAPARI, TEXT01}},
        {2, 32, PAL01, {KUVAPARI, TEXT04}},
        {5, 0, USVAPAL, credits},
        {7, 52, PALNAAMA2, {NAAMA2}},
        {11, 32, PALLAPSET, {LAPSET, TEXT208}},
        {14, 36, PALGREETS, greets},
        {16, 0, PALSARASTUS, {SARASTUS}},
    };
    for (const cue_picture& cue : cues)
        EXPECT_TRUE(frame_is({cue_frame(cue.position, cue.row)},
                             composed(cue.blits, palette_of(cue.palette))))
            << "cue " << cue.position << "/" << cue.row;
}

// Every cue that draws changes the picture in the first frame on screen once its row is
// heard: not a frame later (the status heard at the poll, a frame too early), not before.
// Cue 7/50 draws the picture that cue 7/0 left, so nothing changes there.
TEST_F(Show, EveryDrawingCueChangesThePictureInTheFrameItsRowIsFirstHeard) {
    const auto changed = [](int64_t frame) {
        return frame > 0 && frame < static_cast<int64_t>(first_hashes.size()) &&
               first_hashes[frame] != first_hashes[frame - 1];
    };
    int checked = 0;
    for (const cue& c : show_cues) {
        if (!c.clear && c.palette == no_palette && c.blits[0].object == no_object) continue;
        const int64_t frame = cue_frame(c.position, c.row);
        int64_t first_change = -1; // the first change from two frames before on
        for (int64_t f = frame - 2; f <= frame + 2 && first_change < 0; ++f)
            if (changed(f)) first_change = f;
        if (c.position == 7 && c.row == 50) {
            EXPECT_EQ(first_change, -1) << "cue 7/50 redraws the picture on screen";
            continue;
        }
        EXPECT_EQ(first_change, frame) << "cue " << c.position << "/" << c.row << ": row heard "
                                       << row_starts.at({c.position, c.row}) << " samples in";
        ++checked;
    }
    EXPECT_EQ(checked, 61);
}

// Cue 6/0 draws KESKI and fades at speed 12: each level shows for two frames, so the fifth
// frame after the picture shows level 24, and black follows the last level.
TEST_F(Show, FadeDarkensThePaletteStepByStep) {
    const int64_t picture = cue_frame(6, 0);
    PALETTE level_24;
    fade_interpolate(palette_of(PALKESKI), black_palette, level_24, 24, 0, PAL_SIZE - 1);
    for (auto [offset, palette] : {std::pair<int, const RGB*>{0, palette_of(PALKESKI)},
                                   {5, level_24},
                                   {13, black_palette}}) {
        EXPECT_TRUE(frame_is({picture + offset}, composed({KESKI}, palette))) << offset;
    }
}

TEST_F(Show, VideoFileHoldsEveryFrameAndTheSongAsLibxmpPlaysIt) {
    FILE* probe = popen(("ffprobe -v error -select_streams v -count_packets -show_entries "
                         "stream=nb_read_packets -of csv=p=0 '" +
                         run_dir + "/show.mkv'")
                            .c_str(),
                        "r");
    ASSERT_NE(probe, nullptr);
    long long packets = -1;
    EXPECT_EQ(std::fscanf(probe, "%lld", &packets), 1);
    pclose(probe);
    EXPECT_EQ(packets, static_cast<long long>(first_hashes.size()));

    FILE* audio =
        popen(("ffmpeg -v error -i '" + run_dir + "/show.mkv' -map 0:a -f s16le -").c_str(), "r");
    ASSERT_NE(audio, nullptr);
    std::vector<int16_t> decoded;
    int16_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, sizeof(int16_t), 4096, audio)) > 0)
        decoded.insert(decoded.end(), chunk, chunk + got);
    pclose(audio);
    const size_t expected = 2 * first_hashes.size() * frame_samples;
    ASSERT_EQ(decoded.size(), expected);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), song.begin()));
}

// The MKV is lossless: every decoded frame is the captured frame, byte for byte.
TEST_F(Show, LosslessVideoDecodesToTheCapturedFrames) {
    FILE* video = popen(
        ("ffmpeg -v error -i '" + run_dir + "/show.mkv' -map 0:v -f rawvideo -pix_fmt rgb24 -")
            .c_str(),
        "r");
    ASSERT_NE(video, nullptr);
    std::vector<uint8_t> frame(frame_bytes);
    size_t frames = 0, different = 0;
    while (std::fread(frame.data(), 1, frame_bytes, video) == frame_bytes) {
        if (frames >= first_hashes.size() ||
            frame_hash(frame.data(), frame_bytes) != first_hashes[frames])
            ++different;
        ++frames;
    }
    pclose(video);
    EXPECT_EQ(frames, first_hashes.size());
    EXPECT_EQ(different, 0u);
}

// What a command prints on its standard output.
std::string output_of(const std::string& command) {
    FILE* pipe = popen(("cd '" + run_dir + "' && " + command).c_str(), "r");
    std::string text;
    char chunk[4096];
    size_t got;
    while (pipe && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    if (pipe) pclose(pipe);
    return text;
}

std::vector<uint8_t> bytes_of(const std::string& command) {
    const std::string text = output_of(command);
    return {text.begin(), text.end()};
}

// The first frame at `fps` that begins at or after `sample`.
int64_t frame_from(int64_t sample, int fps) {
    return (sample * fps + 44099) / 44100;
}

// PSNR of two RGB pictures in dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// A part of the show, as an uploader or an archivist asks for it: the video's frame count,
// size, rate and colour tags, its audio's length (and samples, when lossless), and frames
// from a scene that stays on screen through the part against the scene's composed picture
// (exactly, when lossless).
TEST_F(Show, PartsAtEveryScaleRateAndFormatHoldTheShowsFrames) {
    struct scene {
        int from_position, from_row, to_position, to_row, palette;
        std::vector<int> blits;
    };
    const std::vector<int> greets = {GREETS,   GREETS01, GREETS02, GREETS03, GREETS04,
                                     GREETS05, GREETS06, GREETS07, GREETS08, GREETS09};
    const scene greetings = {14, 36, 15, 0, PALGREETS, greets};
    const scene dawn = {16, 0, 16, 10, PALSARASTUS, {SARASTUS}};
    const scene text_208 = {11, 32, 12, 0, PALLAPSET, {LAPSET, TEXT208}};
    const scene title = {0, 2, 1, 0, PALDEMO, {DEMO}};
    struct part_case {
        const char* file;
        std::string arguments;
        int fps, scale;
        int64_t first_sample, end_sample; // the part asked for, on the track
        const scene& shown;
        bool lossless;
    };
    auto at = [](int position, int row) { return row_starts.at({position, row}); };
    const int64_t second = 44100;
    const part_case cases[] = {
        {"greets.mp4", "--from 14/36 --duration 1.5", 70, 1, at(14, 36),
         at(14, 36) + 3 * second / 2, greetings, false},
        {"dawn.mp4", "--scale 1440p --fps 60 --from 16/0 --duration 1", 60, 3, at(16, 0),
         at(16, 0) + second, dawn, false},
        {"text.webm", "--fps 24 --from 11/40 --to 11/56", 24, 1, at(11, 40), at(11, 56), text_208,
         false},
        {"dawn.mkv", "--scale 2 --fps 50 --from 16/0 --duration 0.5", 50, 2, at(16, 0),
         at(16, 0) + second / 2, dawn, true},
        {"title.mkv", "--fps 48 --duration 2.5", 48, 1, 0, 5 * second / 2, title, true},
        {"greets30.mp4", "--fps 30 --from 1:52 --to 1:53.5", 30, 1, 112 * second,
         113 * second + second / 2, greetings, false},
    };
    for (const part_case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(run("'" + capture_program + "' " + c.arguments + " -o " + c.file), 0);
        // The frames of the part, and the samples of their audio.
        const int64_t first = frame_from(c.first_sample, c.fps);
        const int64_t frames = frame_from(c.end_sample, c.fps) - first;
        const int64_t samples = (first + frames) * 44100 / c.fps - first * 44100 / c.fps;

        std::ostringstream expected;
        expected << (c.lossless ? "ffv1" : "") << "," << picture_width * c.scale << ","
                 << picture_height * c.scale << "," << (c.lossless ? "pc,gbr" : "tv,smpte170m")
                 << ",iec61966-2-1,bt709," << c.fps << "/1," << frames << "\n";
        std::string probed = output_of(
            "ffprobe -v error -select_streams v -count_frames -show_entries "
            "stream=codec_name,width,height,r_frame_rate,color_range,color_space,color_transfer,"
            "color_primaries,nb_read_frames -of csv=p=0 " +
            std::string(c.file));
        if (!c.lossless) probed = probed.substr(probed.find(','));
        EXPECT_EQ(probed, expected.str());

        const std::vector<uint8_t> audio =
            bytes_of("ffmpeg -v error -i " + std::string(c.file) + " -map 0:a -f s16le -");
        const int64_t got_samples = static_cast<int64_t>(audio.size()) / 4;
        if (c.lossless) {
            ASSERT_EQ(got_samples, samples);
            const int64_t from = first * 44100 / c.fps;
            EXPECT_EQ(std::memcmp(audio.data(), song.data() + 2 * from, audio.size()), 0);
        } else {
            EXPECT_NEAR(got_samples, samples, 44100 / 20); // the codec's own padding
        }

        // Three frames of the scene, two frames in from its edges.
        const int64_t scene_first =
            std::max(first, frame_from(at(c.shown.from_position, c.shown.from_row), c.fps) + 2);
        const int64_t scene_end = std::min(
            first + frames, frame_from(at(c.shown.to_position, c.shown.to_row), c.fps) - 2);
        ASSERT_LT(scene_first, scene_end);
        const std::vector<uint8_t> picture =
            composed_rgb(c.shown.blits, palette_of(c.shown.palette), c.scale);
        for (int64_t frame : {scene_first, (scene_first + scene_end) / 2, scene_end - 1}) {
            SCOPED_TRACE(frame);
            const std::vector<uint8_t> decoded =
                bytes_of("ffmpeg -v error -i " + std::string(c.file) + " -vf 'select=eq(n\\," +
                         std::to_string(frame - first) +
                         ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
            ASSERT_EQ(decoded.size(), picture.size());
            if (c.lossless)
                EXPECT_TRUE(decoded == picture);
            else
                EXPECT_GT(psnr(decoded, picture), 30);
        }
    }
}

} // namespace
