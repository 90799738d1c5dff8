/*
 * Turns a table of text lanes into a complete XM module in memory. For each position in turn, the
 * drum, harmony and lead writers read its lanes and put encoded cells into one grid that spans the
 * whole song, so that an echo can run on into the next position. make_song then sets the global
 * volume, cuts the grid into one pattern per position and adds the instruments. A mistake found
 * while reading the table ends the program with a message.
 */
#include "song.h"

#include "synth.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A minor, then C major for the closing sunrise. One chord a bar, 16 rows a bar.
struct chord {
    const char* name;
    int root;                   // bass note, semitones from C-0 (octave 2)
    std::array<int, 3> voicing; // pad notes around middle C
};

// Notes count semitones with 12 to the octave: the root of "Am" is 33 = 2 * 12 + 9, an A in octave
// 2, and its voicing 45, 48, 52 is A-3, C-4, E-4. The voicings lie close together, so the pad
// moves little from chord to chord.
constexpr chord chords[] = {
    {"Am", 33, {45, 48, 52}}, {"F", 29, {45, 48, 53}},    {"C", 24, {43, 48, 52}},
    {"G", 31, {43, 47, 50}},  {"Em", 28, {43, 47, 52}},   {"Dm", 26, {45, 50, 53}},
    {"E", 28, {44, 47, 52}},  {"Gsus", 31, {43, 48, 50}},
};

// One pattern of the arrangement. Each lane has one character a row ('.' is nothing) for one
// to four whole bars, and is silent after its end and when it is null; the lead is 64
// whitespace-separated tokens ("E5", "C#5", "^" for a release, "." for nothing).
struct section {
    // Used only in error messages, to say which section holds a bad lane.
    const char* name;
    // One chord name a bar, spelt as in chords; row r of a harmony lane uses entry r / 16.
    std::array<const char*, 4> bars;
    const char* kick;  // X x o: loud to soft
    const char* snare; // X x o; a..p: a rising build, one semitone and a little louder each
    const char* hat;   // x o: closed, loud and soft; O: open
    const char* bass;  // R r: root loud and soft; O: octave; F: fifth; ^: release
    const char* pad;   // X x: the bar's chord, loud and soft; s: swelling from silence; ^: release
    const char* stab;  // X x: power chord on the bar's root
    const char* arp;   // 0 1 2: chord tone an octave up; 3: lowest tone two octaves up
    const char* fx;    // C c: crash; R: riser
    // Unlike the other lanes it may not stop early: put_lead wants a token for every row.
    const char* lead;
};

// Stereo places of the channels (0 left, 255 right), set with every note.
constexpr uint8_t channel_pan[song_channels] = {128, 118, 156, 128, 72,  128,
                                                184, 108, 168, 92,  128, 140};

constexpr int echo_delay = 3;     // rows
// 64 is the top of the effect's range, so the song cannot be made louder here, only quieter.
constexpr int global_volume = 64; // the mix's headroom is set by the note volumes

// Repeats a bar by placing string literals side by side, which the compiler joins into one. The
// argument must therefore be a literal; a named constant such as pad_bars does not work.
#define BAR4(x) x x x x

// A lane without notes is null and not "", which for_lane rejects as a lane of no bars.
constexpr const char* silent = nullptr;
constexpr const char* four_floor = BAR4("X...X...X...X...");
constexpr const char* backbeat = BAR4("....X.......X...");
constexpr const char* pad_bars = BAR4("X...............");

// clang-format off
const section song[song_positions] = {
    {"intro", {"Am", "Am", "F", "G"},
     silent, silent,
     "................" "................" "..o...o...o...o." "..o...o...o.o.o.",
     "r..............." "................" "r..............." "r...............",
     "s..............." "................" "X..............." "X...............",
     silent,
     "................" "0...1...2...1..." "0.1.2.1.0.1.2.3." "0.1.2.1.0.1.2.3.",
     "................" "................" "................" "..R.............",
     nullptr},
    {"calm 1", {"Am", "F", "C", "G"},
     silent, silent,
     "................" "................" "..o...o...o...o." "..o...o...o...o.",
     BAR4("R.......r......."), pad_bars, silent,
     BAR4("0.1.2.1.0.1.2.1."),
     "c...............",
     ". . . . . . . . . . . . . . . . "  ". . . . . . . . . . . . . . . . "
     "G4 . . . C5 . . . E5 . . . G5 . . . " "F5 . . . E5 . D5 . . . . . ^ . . . "},
    {"calm 2", {"Am", "F", "C", "G"},
     BAR4("x.........x....."), BAR4("........o......."), BAR4("..o...o...o...o."),
     BAR4("R.......R...O..."), pad_bars, silent,
     BAR4("0.1.2.1.0.1.2.1."), silent,
     "E5 . . . . . D5 . C5 . . . B4 . C5 . " "A4 . . . . . . . . . . . ^ . . . "
     "E5 . . . D5 . C5 . . . G4 . . . C5 . " "D5 . . . . . . . . . . . ^ . . . "},
    {"calm 3, fading", {"Am", "F", "Gsus", "G"},
     "x.........x....." "x.........x....." "................" "x...x...x...x...",
     "........o......." "........o......." "................" "........o.o.xxXX",
     "..o...o...o...o." "..o...o...o...o." "................" "..o...o...o...o.",
     "R.......R...O..." "R.......R...O..." "R..............." "R...............",
     pad_bars, silent,
     "0.1.2.1.0.1.2.1." "0.1.2.1.0.1.2.1." "0...2...1...2..." "0.1.2.3.0.1.2.3.",
     "................" "................" "................" "..R.............",
     "E5 . . . . . G5 . A5 . . . G5 . E5 . " "F5 . . . E5 . . . C5 . . . ^ . . . "
     "D5 . . . . . . . . . . . . . ^ . " ". . . . . . . . . . . . . . . . "},
    {"credits 1", {"F", "G", "Em", "Am"},
     four_floor, backbeat, BAR4("..x...x...x...x."), BAR4("R...R.O.R...R.O."), pad_bars,
     silent, BAR4("0.1.2.1.0.1.2.1."),
     "C..............." "................" "C..............." "................",
     "A4 . . . C5 . . . F5 . . . E5 . C5 . " "D5 . . . . . . . B4 . . . D5 . G5 . "
     "G5 . . . E5 . . . . . B4 . D5 . E5 . " "C5 . . . . . . . . . . . ^ . . . "},
    {"credits 2, fading", {"F", "G", "Em", "Am"},
     "X...X...X...X..." "X...X...X...X..." "X...X..........." "........X...X...",
     "....X.......X..." "....X.......X..." "....X..........." "........x.x.xXXX",
     "o.x.o.x.o.x.o.x." "o.x.o.x.o.x.o.x." "o.x.o.x........." "................",
     "R...R.O.R...R.O." "R...R.O.R...R.O." "R...R..........." "R...............",
     pad_bars, silent, BAR4("0.1.2.1.0.1.2.1."),
     "C..............." "................" "................" "..R.............",
     "A4 . C5 . F5 . . . A5 . . . G5 . F5 . " "G5 . . . D5 . . . G5 . A5 . B5 . . . "
     "G5 . . . . . E5 . . . . . ^ . . . " ". . . . . . . . . . . . . . . . "},
    {"pulses", {"Am", "F", "C", "G"},
     four_floor, BAR4("....x.......x..."), BAR4("..x...x...x...x."),
     BAR4("..R...O...R...O."), BAR4("x..............."), four_floor,
     "................" "................" "0.1.2.3.0.1.2.3." "0.1.2.3.0.1.2.3.",
     "C...............", nullptr},
    {"face, building", {"Dm", "F", "G", "G"},
     "X...X...X...X..." "X...X...X...X..." "X...X...X...X..." "................",
     "....X.......X..." "....X.......X..." "....X.......X..." "..a.b.c.d.e.f.g.",
     "o.x.o.x.o.x.o.x." "o.x.o.x.o.x.o.x." "o.x.o.x.o.x.o.x." "................",
     "R...R.O.R...R.O." "R...R.O.R...R.O." "R...R.O.R...R.O." "R.R.R.R.R.R.R.R.",
     "X..............." "X..............." "X..............." "^...............",
     "................" "................" "................" "..x.x.x.x.x.x.x.", silent,
     "C..............." "................" "................" "..R.............",
     "F5 . . . E5 . D5 . . . A4 . . . D5 . " "C5 . . . . . A4 . . . C5 . F5 . . . "
     "G5 . . . . . F5 . E5 . . . D5 . . . " "D5 . . . . . . . ^ . . . . . . . "},
    {"calm 4", {"F", "C", "G", "Am"},
     BAR4("x.........x....."), BAR4("........x......."), BAR4("o.o.o.o.o.o.o.o."),
     BAR4("R.......R...O..."), pad_bars, silent, BAR4("0...1...2...1..."),
     "c...............",
     "A4 . . . C5 . . . F5 . . . E5 . . . " "G5 . . . . . E5 . C5 . . . ^ . . . "
     "D5 . . . B4 . . . G4 . . . B4 . D5 . " "C5 . . . . . . . A4 . . . ^ . . . "},
    {"calm 5", {"F", "C", "G", "Am"},
     BAR4("x.........x....."), BAR4("........x......."), BAR4("o.x.o.x.o.x.o.x."),
     BAR4("R.......R...O..."), pad_bars, silent, BAR4("0.1.2.1.0.1.2.1."), silent,
     "C5 . . . F5 . . . A5 . . . G5 . F5 . " "G5 . . . . . E5 . . . . . ^ . . . "
     "D5 . . . G5 . . . B5 . . . A5 . G5 . " "A5 . . . . . . . E5 . . . ^ . . . "},
    {"calm 6", {"Dm", "Am", "F", "G"},
     BAR4("X.........X....."), BAR4("........X......."), BAR4("o.x.o.x.o.x.o.x."),
     BAR4("R...R.O.R...R.O."), pad_bars, silent, BAR4("0.1.2.3.2.1.0.1."), silent,
     "F5 . E5 . D5 . . . A4 . . . D5 . E5 . " "C5 . . . . . . . ^ . . . . . . . "
     "A4 . C5 . F5 . . . E5 . . . C5 . . . " "D5 . . . . . . . B4 . . . ^ . . . "},
    {"calm 7, building", {"F", "C", "G", "G"},
     "X.........X....." "X.........X....." "X.........X....." "X...X...X...X...",
     "........X......." "........X......." "........X......." "....x.x.xxxxXXXX",
     "o.x.o.x.o.x.o.x." "o.x.o.x.o.x.o.x." "o.x.o.x.o.x.o.x." "o.o.o.o.o.o.o.o.",
     "R...R.O.R...R.O." "R...R.O.R...R.O." "R..............." "R.R.R.R.R.R.R.R.",
     pad_bars, silent,
     "0.1.2.3.2.1.0.1." "0.1.2.3.2.1.0.1." "0.1.2.3.0.1.2.3." "0.1.2.3.0.1.2.3.",
     "................" "................" "................" "R...............",
     "A5 . . . G5 . F5 . . . E5 . . . C5 . " "E5 . . . . . . . ^ . . . . . . . "
     "D5 . . . . . . . G5 . . . . . . . " "^ . . . . . . . . . . . . . . . "},
    {"hits 1", {"F", "F", "G", "G"},
     "X.....X........." "................" "X.....X........." "................",
     "......X........." "................" "......X........." "..........o.o.xX",
     "................" "o...o...o...o..." "................" "o...o...o...o...",
     "R.....R........." "................" "R.....R........." "................",
     "X..............." "................" "X..............." "................",
     "X.....X........." "................" "X.....X........." "................",
     "................" "0...1...2...3..." "................" "0...1...2...3...",
     "C.....c........." "................" "C.....c........." "................",
     "A5 . . . . . . . . . . . . . . . " ". . . . . . . . ^ . . . . . . . "
     "B5 . . . . . . . . . . . . . . . " ". . . . . . . . ^ . . . . . . . "},
    {"hits 2", {"Am", "Am", "E", "E"},
     "X.....X........." "................" "X.....X........." "................",
     "......X........." "................" "......X........." "....o.o.x.x.xXXX",
     "................" "o...o...o...o..." "................" "o...o...o...o...",
     "R.....R........." "................" "R.....R........." "................",
     "X..............." "................" "X..............." "................",
     "X.....X........." "................" "X.....X........." "................",
     "................" "0...1...2...3..." "................" "0...1...2...3...",
     "C.....c........." "................" "C.....c........." "................",
     "C6 . . . . . . . . . . . . . . . " ". . . . . . . . ^ . . . . . . . "
     "B5 . . . . . . . . . . . . . . . " "G#5 . . . . . . . ^ . . . . . . . "},
    {"greetings", {"Am", "F", "C", "G"},
     four_floor, backbeat, BAR4("o.x.o.x.o.x.o.x."), BAR4("R..R..O.R..R..O."),
     BAR4("x..............."), BAR4("x...x...x...x..."),
     "................" "................" "0.1.2.3.0.1.2.3." "0.1.2.3.0.1.2.3.",
     "c...............",
     ". . . . . . . . . . . . . . . . "  ". . . . . . . . . . . . . . . . "
     "E5 . . . G5 . . . E5 . D5 . C5 . . . " "D5 . . . . . B4 . . . G4 . . . ^ . "},
    {"climax", {"F", "G", "Am", "G"},
     four_floor, "....X.......X..." "....X.......X..." "....X.......X..." "....X.....x.xXXX",
     BAR4("o.x.o.x.o.x.o.x."), BAR4("R...R.O.R...R.O."), pad_bars, pad_bars,
     BAR4("0.1.2.3.2.1.0.1."),
     "C..............." "................" "C..............." "................",
     "A4 . . . C5 . . . F5 . . . E5 . C5 . " "D5 . . . . . . . B4 . . . D5 . G5 . "
     "C6 . . . B5 . A5 . . . E5 . . . A5 . " "G5 . . . A5 . B5 . . . D6 . . . . . "},
    {"sunrise", {"C", "C", "C", "C"},
     "X...............", silent, silent,
     "R..............." "........^.......", "X..............." "........^.......",
     "X...............", "0...1...2...3..." "2...1...0.......", "C...............",
     "C6 . . . . . . . . . . . . . . . " ". . . . ^ . . . . . . . . . . . "
     ". . . . . . . . . . . . . . . . "  ". . . . . . . . . . . . . . . . "},
};
// clang-format on

[[noreturn]] void fail(const std::string& message) {
    // Never returns, which is why find_chord and parse_note can end in a call to it without a
    // return value.
    std::fprintf(stderr, "musicgen: %s\n", message.c_str());
    std::exit(1);
}

// Looked up only when a symbol needs the chord, so a misspelt name in a bar without bass, pad,
// stab or arp notes goes unnoticed.
const chord& find_chord(const char* name) {
    for (const chord& c : chords)
        if (std::strcmp(c.name, name) == 0) return c;
    fail(std::string("unknown chord ") + name);
}

// "C5", "G#4": semitones from C-0.
int parse_note(const std::string& token) {
    // Indexed by letter from A, while octaves start at C: A and B are the highest steps of their
    // octave. "G#4" gives 7 + 1 + 12 * 4 = 56.
    static constexpr int steps[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (token.size() < 2 || token[0] < 'A' || token[0] > 'G') fail("bad note " + token);
    int note = steps[token[0] - 'A'];
    size_t i = 1;
    if (token[i] == '#') ++note, ++i;
    // The length is compared first, so a token that ends after its sharp, such as "G#", is refused
    // before its missing octave digit is read. Trailing characters fail the same test.
    if (i + 1 != token.size() || token[i] < '0' || token[i] > '7') fail("bad note " + token);
    return note + 12 * (token[i] - '0');
}

// The song as one long grid of rows, every position after the other.
struct grid {
    std::vector<xm_cell> cells = std::vector<xm_cell>(song_positions * song_rows * song_channels);
    // row counts from the start of the song, not of the pattern. Nothing checks the range, so
    // callers that write ahead of the current row, put_swell and put_lead, must limit it
    // themselves.
    xm_cell& at(int row, int ch) { return cells[row * song_channels + ch]; }
};

// Encodes one note in XM terms. A note byte of 0 means an empty cell, so semitone 48 is stored as
// 49. Volume column values 0x10 to 0x50 set volumes 0 to 64, so volume 40 becomes 0x38; volume
// must stay within 0 to 64, since values above 0x50 are other commands.
void put_note(grid& g, int row, int ch, int note, uint8_t ins, int volume) {
    xm_cell& c = g.at(row, ch);
    c.note = static_cast<uint8_t>(note + 1);
    c.instrument = ins;
    c.volume = static_cast<uint8_t>(0x10 + volume);
    c.effect = 0x8; // set panning
    // Panning takes up the only effect column, so a note written here cannot carry another effect.
    c.param = channel_pan[ch];
}

void put_release(grid& g, int row, int ch) {
    // Replaces the whole cell, so any note, volume or effect written there before is gone.
    g.at(row, ch) = xm_cell{xm_key_off};
}

// A slow swell: after a quiet note, a fine volume slide up on each following row until the
// pad's full level.
constexpr int swell_from = 4, swell_to = 26, swell_step = 2;
// The starting note has volume 4 and each of the next 11 rows adds 2, ending at 26, the level of a
// loud pad chord; change them together. Only the volume column is touched. Lanes are read in row
// order, so a pad note inside those 11 rows would replace the slide on its own row but still be
// raised by the later ones.
void put_swell(grid& g, int row, int ch) {
    const int rows = song_positions * song_rows;
    for (int v = swell_from + swell_step, r = row + 1; v <= swell_to && r < rows;
         v += swell_step, ++r)
        g.at(r, ch).volume = 0x90 + swell_step; // fine volume slide up
}

// Calls put(row, symbol) for every non-'.' symbol of a lane; `symbols` are those it knows.
void for_lane(const section& s, const char* lane, const char* what, const char* symbols,
              auto&& put) {
    if (!lane) return;
    const size_t rows = std::strlen(lane);
    // Catches a dropped or doubled character, which would shift all later notes: a lane of 63
    // fails, one of 16, 32, 48 or 64 passes.
    if (rows == 0 || rows > song_rows || rows % 16 != 0)
        fail(std::string(s.name) + ": " + what + " lane is not 1 to 4 whole bars");
    for (size_t r = 0; r < rows; ++r) {
        if (lane[r] == '.') continue;
        if (!std::strchr(symbols, lane[r]))
            fail(std::string(s.name) + ": " + what + " lane has an unknown symbol " + lane[r]);
        put(r, lane[r]);
    }
}

// Upper case is loud and lower case is medium; any other symbol, in practice 'o', is soft. Callers
// handle symbols with a meaning of their own first.
int level(char symbol, int loud, int mid, int soft) {
    return symbol == 'X' || symbol == 'C' ? loud : symbol == 'x' || symbol == 'c' ? mid : soft;
}

// Writes the four unpitched lanes, all at note 48 except for the snare's build. base is the song
// row at which the section starts.
void put_drums(grid& g, const section& s, int base) {
    for_lane(s, s.kick, "kick", "Xxo", [&](int r, char c) {
        put_note(g, base + r, ch_kick, 48, ins_kick, level(c, 64, 46, 30));
    });
    for_lane(s, s.snare, "snare", "Xxoabcdefghijklmnop", [&](int r, char c) {
        // The letter sets both pitch and volume: 'c' is two steps above 'a', so note 50 at volume
        // 46 + 3 * 2 = 52.
        if (c >= 'a' && c <= 'p')
            put_note(g, base + r, ch_snare, 48 + (c - 'a'), ins_snare, 46 + 3 * (c - 'a'));
        else
            put_note(g, base + r, ch_snare, 48, ins_snare, level(c, 60, 44, 28));
    });
    for_lane(s, s.hat, "hat", "xoO", [&](int r, char c) {
        // Both hats share a channel, and an XM channel plays one note at a time, so a closed hat
        // cuts off an open one that still rings.
        if (c == 'O')
            put_note(g, base + r, ch_hat, 48, ins_open_hat, 30);
        else
            put_note(g, base + r, ch_hat, 48, ins_hat, level(c, 40, 34, 20));
    });
    for_lane(s, s.fx, "fx", "CcR", [&](int r, char c) {
        if (c == 'R')
            put_note(g, base + r, ch_fx, 48, ins_riser, 40);
        else
            put_note(g, base + r, ch_fx, 48, ins_crash, level(c, 46, 28, 28));
    });
}

void put_harmony(grid& g, const section& s, int base) {
    // r is the row within the section, so rows 16 to 31 take the second chord. The writers below
    // add base only to place the cell.
    auto bar_chord = [&](int r) -> const chord& { return find_chord(s.bars[r / 16]); };
    for_lane(s, s.bass, "bass", "RrOF^", [&](int r, char c) {
        const int root = bar_chord(r).root;
        if (c == '^') return put_release(g, base + r, ch_bass);
        // Over "F" (root 29), 'O' plays 41 and 'F' plays 36, the fifth. Only 'r' is soft; the
        // octave and the fifth are as loud as 'R'.
        const int note = c == 'O' ? root + 12 : c == 'F' ? root + 7 : root;
        put_note(g, base + r, ch_bass, note, ins_bass, c == 'r' ? 28 : 40);
    });
    for_lane(s, s.pad, "pad", "Xxs^", [&](int r, char c) {
        // Each chord tone has a channel of its own, ch_pad and the two after it, so a release has
        // to be written to all three.
        for (int v = 0; v < 3; ++v) {
            if (c == '^') {
                put_release(g, base + r, ch_pad + v);
                continue;
            }
            // A swell starts at the volume from which put_swell counts its slides.
            const int volume = c == 'X' ? 26 : c == 'x' ? 18 : swell_from;
            put_note(g, base + r, ch_pad + v, bar_chord(r).voicing[v], ins_pad, volume);
            if (c == 's') put_swell(g, base + r, ch_pad + v);
        }
    });
    for_lane(s, s.stab, "stab", "Xx", [&](int r, char c) {
        put_note(g, base + r, ch_stab, bar_chord(r).root + 12, ins_stab, c == 'X' ? 44 : 36);
    });
    for_lane(s, s.arp, "arp", "0123", [&](int r, char c) {
        const auto& v = bar_chord(r).voicing;
        // For "Dm", voiced 45, 50, 53, the symbols 0 to 3 play 57, 62, 65 and 69, so 3 continues
        // the chord upward by repeating its lowest tone an octave above 0.
        const int note = c == '3' ? v[0] + 24 : v[c - '0'] + 12;
        put_note(g, base + r, ch_arp, note, ins_bell, 26);
    });
}

// The lead, and its echo: the same notes three rows later, quieter, on the other side.
void put_lead(grid& g, const section& s, int base) {
    if (!s.lead) return;
    std::istringstream in(s.lead);
    std::vector<std::string> tokens;
    // Splits at any run of white space, so the wider gaps between bars in the table do not count
    // as rows.
    for (std::string t; in >> t;)
        tokens.push_back(t);
    // A missing or extra token would shift the rest of the melody, so the count must match
    // exactly.
    if (tokens.size() != song_rows)
        fail(std::string(s.name) + ": lead has " + std::to_string(tokens.size()) + " rows, not 64");
    const int last_row = song_positions * song_rows - 1;
    for (int r = 0; r < song_rows; ++r) {
        const std::string& t = tokens[r];
        if (t == ".") continue;
        // Releases are echoed too, or the echo would ring on after the lead stops. An echo may
        // cross into the next position: the release on row 62 of "greetings" lands on row 1 of
        // "climax". Nothing there overwrites it, as that section's own echoes start at row 3 at
        // the earliest. At the end of the song there is no next position, so the row is held to
        // the last one to stay inside the grid.
        const int echo_row = std::min(base + r + echo_delay, last_row);
        if (t == "^") {
            put_release(g, base + r, ch_lead);
            put_release(g, echo_row, ch_echo);
            continue;
        }
        const int note = parse_note(t);
        put_note(g, base + r, ch_lead, note, ins_lead, 48);
        put_note(g, echo_row, ch_echo, note, ins_lead, 18);
    }
}

} // namespace

// Positions are written in order into the shared grid, and patterns are cut only once all of them
// are done, because a position can still add echoes to the one after it.
xm_module make_song() {
    xm_module m;
    m.name = "Daybreak";
    m.channels = song_channels;
    m.speed = song_speed;
    m.bpm = song_bpm;
    m.restart = song_restart;
    grid g;
    for (int p = 0; p < song_positions; ++p) {
        const section& s = song[p];
        put_drums(g, s, p * song_rows);
        put_harmony(g, s, p * song_rows);
        put_lead(g, s, p * song_rows);
    }
    // The mix's overall level, set once on the first row.
    g.at(0, ch_fx).effect = 0x10; // G: set global volume
    // Done after the lanes, since put_note would overwrite the effect with its panning. An fx note
    // on the song's first row would keep its pitch and volume but lose its panning to this.
    g.at(0, ch_fx).param = global_volume;
    for (int p = 0; p < song_positions; ++p) {
        xm_pattern pattern;
        pattern.rows = song_rows;
        // Cells lie row by row with all channels of a row together, so a pattern is one unbroken
        // run of song_rows * song_channels cells.
        const auto first = g.cells.begin() + p * song_rows * song_channels;
        pattern.cells.assign(first, first + song_rows * song_channels);
        m.patterns.push_back(std::move(pattern));
        // Order p plays pattern p. Positions with the same lanes still need separate patterns,
        // because their first rows may hold echoes from different predecessors.
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    m.instruments = make_instruments();
    return m;
}
