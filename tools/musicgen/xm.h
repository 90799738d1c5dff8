#pragma once
// An in-memory FastTracker 2 Extended Module and its writer.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t xm_key_off = 97; // the note value that releases a channel

// One pattern cell. Zero in a field means "nothing there".
struct xm_cell {
    uint8_t note = 0;       // 1..96 (C-0 is 1), or xm_key_off
    uint8_t instrument = 0; // 1-based
    uint8_t volume = 0;     // volume column byte (0x10..0x50 sets the volume 0..64)
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct xm_pattern {
    int rows = 64;
    std::vector<xm_cell> cells; // rows × channels, row by row
};

struct xm_envelope_point {
    uint16_t tick;
    uint16_t value; // 0..64
};

struct xm_envelope {
    std::vector<xm_envelope_point> points; // empty: envelope off
    int sustain = -1;                      // index of the sustain point, -1 for none
};

struct xm_instrument {
    std::string name;
    std::vector<int16_t> data; // one 16-bit sample
    uint32_t loop_start = 0;   // in sample frames
    uint32_t loop_length = 0;  // 0: no loop
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0;
    xm_envelope volume_envelope;
    uint16_t fadeout = 0;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
};

struct xm_module {
    std::string name;
    int channels = 0;
    int speed = 6;
    int bpm = 125;
    int restart = 0;
    std::vector<uint8_t> orders;
    std::vector<xm_pattern> patterns;
    std::vector<xm_instrument> instruments;
};

// Serialises `module` as an XM file (version 1.04, linear frequency table).
std::vector<uint8_t> write_xm(const xm_module& module);
