#pragma once
// "Daybreak", the show's song: the arrangement as tables, turned into an XM module.

#include "xm.h"

constexpr int song_rows = 64; // rows per pattern
constexpr int song_channels = 12;
constexpr int song_speed = 6; // ticks per row
constexpr int song_bpm = 125; // 6 ticks at 125 BPM: 120 ms a row
constexpr int song_positions = 17;
constexpr int song_restart = 1; // a loop skips the intro and comes back to the calm theme

// The channels, by the part each plays.
enum channel : int {
    ch_kick,
    ch_snare,
    ch_hat,
    ch_bass,
    ch_pad, // three channels, one for each tone of the chord
    ch_lead = ch_pad + 3,
    ch_echo,
    ch_arp,
    ch_fx,
    ch_stab,
};
static_assert(ch_stab + 1 == song_channels);

// The song as a module. A malformed table of the arrangement (a lane of the wrong length, an
// unknown chord or note) ends the program with a message on stderr and exit code 1.
xm_module make_song();
