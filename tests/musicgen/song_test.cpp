// The generated song as the show uses it: its structure, the music at the cues of the
// timeline, its levels and tuning as libxmp renders them, and its build products.

#include "render.h"
#include "show/cues.h"
#include "song.h"
#include "synth.h"
#include "test_support.h"
#include "xm.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int render_rate = 44100;
constexpr size_t frames_per_row = render_rate * song_speed * 5 / (2 * song_bpm); // 5292
constexpr int show_end_position = 16, show_end_row = 40;

int run_in(const fs::path& dir, const std::string& command) {
    return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null").c_str());
}

// The built module, loaded into libxmp and rendered once for all tests of the suite.
class Song : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ctx = xmp_create_context();
        if (xmp_load_module(ctx, MUSIC_XM_PATH) == 0) {
            xmp_module_info info;
            xmp_get_module_info(ctx, &info);
            mod = info.mod;
        }
        rendered = new rendered_song(render_module(std::string(MUSIC_XM_PATH)));
    }
    static void TearDownTestSuite() {
        if (mod) xmp_release_module(ctx);
        xmp_free_context(ctx);
        delete rendered;
        mod = nullptr;
        rendered = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(mod, nullptr) << "libxmp cannot load " << MUSIC_XM_PATH;
        ASSERT_EQ(rendered->error, "");
    }
    static bool note_on(int position, int row, int channel) {
        const int pattern = mod->xxo[position];
        const xmp_event& e = mod->xxt[mod->xxp[pattern]->index[channel]]->event[row];
        return e.note > 0 && e.note < XMP_KEY_OFF;
    }
    static inline xmp_context ctx;
    static inline xmp_module* mod = nullptr;
    static inline rendered_song* rendered = nullptr;
};

TEST_F(Song, StructureIsAsDesigned) {
    EXPECT_EQ(mod->len, song_positions);
    EXPECT_GE(mod->len, 17); // positions 0 to 16 are the show
    EXPECT_EQ(mod->rst, song_restart);
    EXPECT_EQ(mod->spd, 6);
    EXPECT_EQ(mod->bpm, 125);
    EXPECT_EQ(mod->chn, song_channels);
    EXPECT_EQ(mod->ins, instrument_count);
    for (int p = 0; p < mod->len; ++p)
        EXPECT_EQ(mod->xxp[mod->xxo[p]]->rows, 64) << p;
}

TEST_F(Song, EveryCueIsPlayedOnTime) {
    // Every (position, row) the timeline has a cue for comes in its place of the order list.
    for (const cue& c : show_cues) {
        const size_t frame = frame_of(*rendered, c.position, c.row);
        ASSERT_NE(frame, SIZE_MAX) << c.position << "/" << c.row << " is never played";
        EXPECT_EQ(frame, size_t(c.position * 64 + c.row) * frames_per_row)
            << c.position << "/" << c.row;
    }
}

// Where the pictures move, the music moves with them: the channels that start a note on the
// rows of a position's cues (all of them, only its first, or all after its first).
enum class cues_of { all, first, after_first };
struct cue_music {
    const char* what;
    int position;
    cues_of which;
    std::vector<int> channels; // each must start a note on every such row
};

TEST_F(Song, MusicMarksTheCues) {
    const cue_music table[] = {
        {"calm phrase, first strips", 1, cues_of::all, {ch_pad}},
        {"calm phrase, strips", 2, cues_of::all, {ch_pad, ch_lead}},
        {"calm phrase, strips", 3, cues_of::all, {ch_pad, ch_lead}},
        {"credit", 4, cues_of::all, {ch_fx, ch_lead}},
        {"credit", 5, cues_of::first, {ch_fx, ch_lead}},
        {"pulse", 6, cues_of::all, {ch_kick, ch_stab}},
        {"build under the alternation", 7, cues_of::after_first, {ch_snare}},
        {"calm phrase, second strips", 8, cues_of::all, {ch_pad, ch_lead}},
        {"calm phrase, strips", 9, cues_of::all, {ch_pad, ch_lead}},
        {"calm phrase, strips", 10, cues_of::all, {ch_pad, ch_lead}},
        {"calm phrase, strips", 11, cues_of::all, {ch_pad, ch_lead}},
        {"flash and its echo", 12, cues_of::all, {ch_kick, ch_stab}},
        {"flash and its echo", 13, cues_of::all, {ch_kick, ch_stab}},
        {"greeting", 14, cues_of::after_first, {ch_kick}},
        {"closing chord", 16, cues_of::first, {ch_kick, ch_pad, ch_fx}},
    };
    int marked = 0;
    for (const cue_music& m : table) {
        std::vector<int> rows;
        for (const cue& c : show_cues)
            if (c.position == m.position) rows.push_back(c.row);
        ASSERT_FALSE(rows.empty()) << m.what << ": no cue at position " << m.position;
        if (m.which == cues_of::first) rows.resize(1);
        if (m.which == cues_of::after_first) rows.erase(rows.begin());
        for (int row : rows) {
            ++marked;
            for (int ch : m.channels)
                EXPECT_TRUE(note_on(m.position, row, ch))
                    << m.what << " at " << m.position << "/" << row << ", channel " << ch;
        }
    }
    EXPECT_EQ(marked, 58) << "cues the music marks";
}

TEST_F(Song, RendersAtFullLengthAndLevel) {
    const std::vector<int16_t>& s = rendered->samples;
    // The whole order list once, then the loop: 64 rows of 120 ms a position.
    EXPECT_EQ(s.size() / 2, song_positions * 64 * frames_per_row);
    const double rms = rms_dbfs(s, 0, s.size());
    EXPECT_GT(rms, -20.0);
    EXPECT_LT(rms, -10.0);
}

// Under every choice the sound setup offers that changes the mix (rate, channels,
// interpolation), the song's peak is near full scale and never reaches it.
TEST(SongLevels, NeverClipAndPeakNearFullScale) {
    const render_options settings[] = {
        {44100, 2, XMP_INTERP_SPLINE}, // the show's default
        {44100, 2, XMP_INTERP_LINEAR}, {44100, 2, XMP_INTERP_NEAREST},
        {44100, 1, XMP_INTERP_SPLINE}, {22050, 2, XMP_INTERP_SPLINE},
        {48000, 2, XMP_INTERP_SPLINE},
    };
    for (const render_options& o : settings) {
        SCOPED_TRACE(testing::Message() << o.rate << " Hz, " << o.channels << " channels, "
                                        << "interpolation " << o.interpolation);
        const rendered_song song = render_module(std::string(MUSIC_XM_PATH), o);
        ASSERT_EQ(song.error, "");
        ASSERT_FALSE(song.samples.empty());
        int peak = 0;
        size_t full_scale = 0;
        for (int16_t v : song.samples) {
            peak = std::max(peak, std::abs(int(v)));
            if (v >= 32767 || v <= -32767) ++full_scale;
        }
        EXPECT_EQ(full_scale, 0u) << "the mix clips";
        EXPECT_GE(20 * std::log10(peak / 32768.0), -3.0) << "the mix is too quiet";
    }
}

TEST_F(Song, ClosingDiesAwayByTheEndCue) {
    const size_t end = frame_of(*rendered, show_end_position, show_end_row);
    ASSERT_NE(end, SIZE_MAX);
    const size_t chord = frame_of(*rendered, show_end_position, 0);
    const std::vector<int16_t>& s = rendered->samples;
    EXPECT_GT(rms_dbfs(s, 2 * chord, 2 * (chord + 10 * frames_per_row)), -24.0);
    EXPECT_LT(peak_dbfs(s, 2 * end, s.size()), -60.0);
}

// Each part of the song stands apart from its neighbours in level or in sound: no two
// neighbouring positions render alike.
TEST_F(Song, NeighbouringPositionsDiffer) {
    const std::vector<int16_t>& s = rendered->samples;
    for (int p = 0; p + 1 < song_positions; ++p) {
        const size_t a = 2 * p * 64 * frames_per_row, n = 2 * 64 * frames_per_row;
        EXPECT_FALSE(std::equal(s.begin() + a, s.begin() + a + n, s.begin() + a + n)) << p;
    }
}

// Strongest period of `s` (mono) between 30 Hz and 2 kHz, as a frequency.
double fundamental(const std::vector<double>& s) {
    const int min_lag = render_rate / 2000, max_lag = render_rate / 30;
    std::vector<double> r(max_lag + 2, 0.0);
    double best = 0;
    for (int lag = min_lag; lag <= max_lag + 1; ++lag) {
        for (size_t i = 0; i + lag < s.size(); ++i)
            r[lag] += s[i] * s[i + lag];
        best = std::max(best, r[lag]);
    }
    // The shortest lag close to the best: its multiples correlate just as well.
    for (int lag = min_lag + 1; lag <= max_lag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double bend =
                (r[lag - 1] - r[lag + 1]) / (2 * (r[lag - 1] - 2 * r[lag] + r[lag + 1]));
            return render_rate / (lag + bend);
        }
    }
    return 0;
}

TEST(SongInstruments, PlayInTune) {
    struct tune_case {
        instrument_id instrument;
        int note; // semitones from C-0
    };
    const tune_case cases[] = {
        {ins_bass, 21}, // A-1, 55 Hz
        {ins_bass, 33},
        {ins_pad, 45},
        {ins_pad, 57},
        {ins_lead, 57},
        {ins_lead, 69},
        {ins_bell, 69},
    };
    const std::vector<xm_instrument> instruments = make_instruments();
    for (const tune_case& c : cases) {
        xm_module m;
        m.channels = 2;
        m.orders = {0};
        m.instruments = instruments;
        xm_pattern p{16, std::vector<xm_cell>(32)};
        p.cells[0] = {static_cast<uint8_t>(c.note + 1), c.instrument, 0, 0, 0};
        m.patterns = {p};
        const rendered_song song = render_module(write_xm(m));
        ASSERT_EQ(song.error, "");
        // A stretch after the attack, left channel.
        std::vector<double> mono;
        for (size_t i = 2 * 4000; i < 2 * 12000 && i < song.samples.size(); i += 2)
            mono.push_back(song.samples[i]);
        const double want = note_frequency(c.note);
        EXPECT_NEAR(fundamental(mono), want, want * 0.01)
            << "instrument " << int(c.instrument) << ", note " << c.note;
    }
}

// Wrong notes: every pitched note is in A minor, but for the G sharp of the E major chord
// that leads from the hits into the greetings.
TEST_F(Song, NotesStayInKey) {
    constexpr int pitched[] = {3, 4, 5, 6, 7, 8, 9, 11}; // bass, pad, lead, echo, arp, stab
    constexpr bool in_a_minor[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1}; // from C
    constexpr int g_sharp = 8;
    for (int p = 0; p < mod->len; ++p) {
        for (int row = 0; row < 64; ++row) {
            for (int ch : pitched) {
                const xmp_event& e = mod->xxt[mod->xxp[mod->xxo[p]]->index[ch]]->event[row];
                if (e.note == 0 || e.note >= XMP_KEY_OFF) continue;
                const int pitch_class = (e.note - 1) % 12;
                const bool leading_tone = pitch_class == g_sharp && p == 13 && row >= 32;
                EXPECT_TRUE(in_a_minor[pitch_class] || leading_tone)
                    << "note " << e.note << " at " << p << "/" << row << ", channel " << ch;
            }
        }
    }
}

// A sustained instrument's loop must join without a jump, and a one-shot must end at
// silence: either fault is a click on every note.
TEST(SongInstruments, LoopsJoinAndOneShotsEndQuietly) {
    for (const xm_instrument& ins : make_instruments()) {
        SCOPED_TRACE(ins.name);
        const std::vector<int16_t>& d = ins.data;
        ASSERT_FALSE(d.empty());
        if (ins.loop_length == 0) {
            EXPECT_LT(std::abs(int(d.back())), 328) << "ends 1% of full scale or more";
            continue;
        }
        const size_t begin = ins.loop_start, end = begin + ins.loop_length;
        ASSERT_LE(end, d.size());
        ASSERT_GE(ins.loop_length, 3u);
        // The bends (second differences) across the join against those within the loop: a
        // loop even one frame too long or too short bends several times harder there.
        auto bend = [&](size_t a, size_t b, size_t c) {
            return std::abs(d[a] - 2.0 * d[b] + d[c]);
        };
        double sum = 0;
        for (size_t i = begin + 2; i < end; ++i)
            sum += std::pow(bend(i, i - 1, i - 2), 2);
        const double typical = std::sqrt(sum / (ins.loop_length - 2));
        EXPECT_LE(bend(begin, end - 1, end - 2), 2 * typical) << "the loop's join jumps";
        EXPECT_LE(bend(begin + 1, begin, end - 1), 2 * typical) << "the loop's join jumps";
    }
}

TEST(SongBuild, GenerationIsDeterministic) {
    scratch_folder dir{"music_test"};
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(run_in(dir.path, std::string(MUSICGEN_PATH) + " one.xm"), 0);
    ASSERT_EQ(run_in(dir.path, std::string(MUSICGEN_PATH) + " two.xm"), 0);
    const std::vector<uint8_t> one = read_bytes(dir.path / "one.xm");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, read_bytes(dir.path / "two.xm"));
    EXPECT_EQ(one, read_bytes(MUSIC_XM_PATH)) << "the built module is not a fresh generation";
}

TEST(SongBuild, GeneratorReportsAnUnwritableOutput) {
    scratch_folder dir{"music_test"};
    ASSERT_FALSE(dir.path.empty());
    const std::string command = std::string(MUSICGEN_PATH) + " missing/song.xm 2>/dev/null";
    EXPECT_EQ(run_in(dir.path, command), 1 << 8);
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(SongBuild, ArchiveDecodesToTheModule) {
    scratch_folder dir{"music_test"};
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(run_in(dir.path, std::string(UNPACK_PATH) + " " + MUSIC_DAT_PATH), 0);
    const std::vector<uint8_t> decoded = read_bytes(dir.path / "temp.xm");
    EXPECT_FALSE(decoded.empty());
    EXPECT_EQ(decoded, read_bytes(MUSIC_XM_PATH));
}

} // namespace
