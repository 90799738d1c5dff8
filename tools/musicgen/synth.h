#pragma once
// The song's instruments, synthesised in code: every sample is computed, none is recorded.

#include "xm.h"

#include <vector>

// Instrument numbers as the patterns use them (XM counts instruments from 1).
enum instrument_id : uint8_t {
    ins_kick = 1,
    ins_snare,
    ins_hat,
    ins_open_hat,
    ins_bass,
    ins_pad,
    ins_lead,
    ins_bell,
    ins_crash,
    ins_riser,
    ins_stab,
    instrument_count = ins_stab
};

// Frequency of the note `note` (semitones from C-0) in equal temperament, A-4 = 440 Hz.
double note_frequency(int note);

// All instruments, in instrument_id order.
std::vector<xm_instrument> make_instruments();
