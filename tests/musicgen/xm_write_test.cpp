// The XM writer, read back by libxmp: what the writer packs is what the player sees.

#include "xm.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <vector>

namespace {

// A module loaded into libxmp from memory for the length of a test.
struct loaded_module {
    xmp_context ctx = xmp_create_context();
    xmp_module* mod = nullptr;

    explicit loaded_module(const std::vector<uint8_t>& bytes) {
        if (xmp_load_module_from_memory(ctx, bytes.data(), bytes.size()) != 0) return;
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        mod = info.mod;
    }
    ~loaded_module() {
        if (mod) xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    const xmp_event& event(int pattern, int row, int channel) const {
        return mod->xxt[mod->xxp[pattern]->index[channel]]->event[row];
    }
};

xm_instrument looped_instrument() {
    xm_instrument ins;
    ins.name = "looped";
    // Steps of more than half the range: their deltas wrap around in 16 bits.
    ins.data = {0, 32767, -32768, 12345, -1, 1, -30000, 30000, 7, 7};
    ins.loop_start = 3;
    ins.loop_length = 6;
    ins.volume = 40;
    ins.finetune = -28;
    ins.panning = 200;
    ins.relative_note = 29;
    ins.volume_envelope = {{{0, 0}, {24, 64}, {60, 50}}, 1};
    ins.fadeout = 640;
    ins.vibrato_sweep = 48;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 10;
    return ins;
}

xm_instrument one_shot_instrument() {
    xm_instrument ins;
    ins.name = "one shot";
    ins.data = {100, -100, 200, -200, 0};
    ins.relative_note = -12;
    ins.finetune = 127;
    return ins;
}

xm_module module_with(std::vector<xm_pattern> patterns, int channels) {
    xm_module m;
    m.name = "writer test";
    m.channels = channels;
    for (size_t i = 0; i < patterns.size(); ++i)
        m.orders.push_back(static_cast<uint8_t>(i));
    m.patterns = std::move(patterns);
    m.instruments = {looped_instrument(), one_shot_instrument()};
    return m;
}

// The fields of a libxmp event the writer decides.
struct event_fields {
    int note, ins, vol, fxt, fxp;
};

struct cell_case {
    xm_cell cell;
    event_fields expected; // libxmp counts notes from C-0 = 13 and volumes from 1
};

const cell_case cell_cases[] = {
    {{}, {0, 0, 0, 0, 0}},                // empty: a single flag byte
    {{49, 0, 0, 0, 0}, {61, 0, 0, 0, 0}}, // note only
    {{xm_key_off, 0, 0, 0, 0}, {XMP_KEY_OFF, 0, 0, 0, 0}},
    {{1, 2, 0, 0, 0}, {13, 2, 0, 0, 0}},                   // lowest note with instrument
    {{96, 1, 0x50, 0x08, 0x80}, {108, 1, 65, 0x08, 0x80}}, // all five: stored unpacked
    {{0, 0, 0x10, 0, 0}, {0, 0, 1, 0, 0}},                 // volume 0 only
    {{0, 0, 0, 0, 0x37}, {0, 0, 0, 0, 0x37}},              // parameter without effect (arpeggio)
    {{0, 0, 0, 0x10, 0x20}, {0, 0, 0, 0x10, 0x20}},        // global volume
    {{60, 2, 0x30, 0, 0}, {72, 2, 33, 0, 0}},
};

TEST(XmWriter, CellsReadBackAsWritten) {
    // Two channels, each case once in each: a packing slip shifts every later cell.
    constexpr int n = std::size(cell_cases);
    xm_pattern p;
    p.rows = n;
    for (int r = 0; r < n; ++r) {
        p.cells.push_back(cell_cases[r].cell);
        p.cells.push_back(cell_cases[n - 1 - r].cell);
    }
    const loaded_module m(write_xm(module_with({p}, 2)));
    ASSERT_NE(m.mod, nullptr);
    for (int r = 0; r < n; ++r) {
        for (int ch = 0; ch < 2; ++ch) {
            const event_fields& want = cell_cases[ch == 0 ? r : n - 1 - r].expected;
            const xmp_event& got = m.event(0, r, ch);
            SCOPED_TRACE(testing::Message() << "row " << r << " channel " << ch);
            EXPECT_EQ(got.note, want.note);
            EXPECT_EQ(got.ins, want.ins);
            EXPECT_EQ(got.vol, want.vol);
            EXPECT_EQ(got.fxt, want.fxt);
            EXPECT_EQ(got.fxp, want.fxp);
        }
    }
}

TEST(XmWriter, HeaderReachesThePlayer) {
    xm_pattern short_one{32, std::vector<xm_cell>(32 * 6)};
    xm_pattern long_one{64, std::vector<xm_cell>(64 * 6)};
    long_one.cells[63 * 6 + 5] = {13, 1, 0, 0, 0}; // last cell of the pattern
    xm_module mod = module_with({short_one, long_one}, 6);
    mod.orders = {1, 0, 1, 1};
    mod.restart = 2;
    mod.speed = 5;
    mod.bpm = 140;
    const loaded_module m(write_xm(mod));
    ASSERT_NE(m.mod, nullptr);
    EXPECT_STREQ(m.mod->name, "writer test");
    EXPECT_EQ(m.mod->len, 4);
    EXPECT_EQ(m.mod->rst, 2);
    EXPECT_EQ(m.mod->chn, 6);
    EXPECT_EQ(m.mod->spd, 5);
    EXPECT_EQ(m.mod->bpm, 140);
    EXPECT_EQ(m.mod->ins, 2);
    EXPECT_EQ(std::vector<int>(m.mod->xxo, m.mod->xxo + 4), (std::vector<int>{1, 0, 1, 1}));
    EXPECT_EQ(m.mod->xxp[0]->rows, 32);
    EXPECT_EQ(m.mod->xxp[1]->rows, 64);
    EXPECT_EQ(m.event(1, 63, 5).note, 25);
}

TEST(XmWriter, InstrumentsReadBackAsWritten) {
    // Two instruments: the second is only found where the first one's sizes are right.
    const xm_module mod = module_with({xm_pattern{1, std::vector<xm_cell>(2)}}, 2);
    const loaded_module m(write_xm(mod));
    ASSERT_NE(m.mod, nullptr);
    ASSERT_EQ(m.mod->ins, 2);
    for (int i = 0; i < 2; ++i) {
        const xm_instrument& want = mod.instruments[i];
        const xmp_instrument& got = m.mod->xxi[i];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(got.name, want.name.c_str());
        ASSERT_EQ(got.nsm, 1);
        const xmp_subinstrument& sub = got.sub[0];
        EXPECT_EQ(sub.vol, want.volume);
        EXPECT_EQ(sub.pan, want.panning);
        EXPECT_EQ(sub.xpo, want.relative_note);
        EXPECT_EQ(sub.fin, want.finetune);
        EXPECT_EQ(sub.vde, want.vibrato_depth * 4); // libxmp counts the depth in quarters
        EXPECT_EQ(sub.vra, want.vibrato_rate);
        EXPECT_EQ(sub.vsw, want.vibrato_sweep);
        EXPECT_EQ(got.rls, want.fadeout * 2); // libxmp keeps the fadeout doubled
        const auto& env = want.volume_envelope;
        EXPECT_EQ(got.aei.npt, static_cast<int>(env.points.size()));
        EXPECT_EQ((got.aei.flg & XMP_ENVELOPE_ON) != 0, !env.points.empty());
        EXPECT_EQ((got.aei.flg & XMP_ENVELOPE_SUS) != 0, env.sustain >= 0);
        if (env.sustain >= 0) {
            EXPECT_EQ(got.aei.sus, env.sustain);
        }
        for (size_t p = 0; p < env.points.size(); ++p) {
            EXPECT_EQ(got.aei.data[2 * p], env.points[p].tick);
            EXPECT_EQ(got.aei.data[2 * p + 1], env.points[p].value);
        }
        const xmp_sample& s = m.mod->xxs[sub.sid];
        ASSERT_EQ(s.len, static_cast<int>(want.data.size()));
        EXPECT_TRUE(s.flg & XMP_SAMPLE_16BIT);
        EXPECT_EQ((s.flg & XMP_SAMPLE_LOOP) != 0, want.loop_length > 0);
        if (want.loop_length) {
            EXPECT_EQ(s.lps, static_cast<int>(want.loop_start));
            EXPECT_EQ(s.lpe, static_cast<int>(want.loop_start + want.loop_length));
        }
        // libxmp may overwrite what follows a loop's end for its interpolation.
        const auto* pcm = reinterpret_cast<const int16_t*>(s.data);
        const int compared = want.loop_length ? s.lpe : s.len;
        EXPECT_EQ(std::vector<int16_t>(pcm, pcm + compared),
                  std::vector<int16_t>(want.data.begin(), want.data.begin() + compared));
    }
}

} // namespace
