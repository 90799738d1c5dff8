#include "xm.h"

#include <algorithm>
#include <cstring>

namespace {

using bytes = std::vector<uint8_t>;

void put8(bytes& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
}
void put16(bytes& out, unsigned v) {
    put8(out, v & 0xff);
    put8(out, (v >> 8) & 0xff);
}
void put32(bytes& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A fixed-width text field, padded with zeros (FT2 pads names this way too).
void put_text(bytes& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i)
        put8(out, i < text.size() ? text[i] : 0);
}

constexpr uint32_t module_header_size = 276;     // counted from the size field itself
constexpr uint32_t instrument_header_size = 263; // FT2's size for an instrument with samples
constexpr uint32_t sample_header_size = 40;

void put_header(bytes& out, const xm_module& m) {
    put_text(out, "Extended Module: ", 17);
    put_text(out, m.name, 20);
    put8(out, 0x1a);
    put_text(out, "musicgen", 20);
    put16(out, 0x0104);
    put32(out, module_header_size);
    put16(out, m.orders.size());
    put16(out, m.restart);
    put16(out, m.channels);
    put16(out, m.patterns.size());
    put16(out, m.instruments.size());
    put16(out, 1); // linear frequency table
    put16(out, m.speed);
    put16(out, m.bpm);
    for (size_t i = 0; i < 256; ++i)
        put8(out, i < m.orders.size() ? m.orders[i] : 0);
}

// A cell with every field present is stored as five plain bytes; any other cell starts with
// a byte whose top bit is set and whose low bits say which fields follow.
void put_cell(bytes& out, const xm_cell& c) {
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    uint8_t mask = 0;
    for (int i = 0; i < 5; ++i)
        if (fields[i]) mask |= 1 << i;
    if (mask == 0x1f) {
        out.insert(out.end(), fields, fields + 5);
        return;
    }
    put8(out, 0x80 | mask);
    for (int i = 0; i < 5; ++i)
        if (fields[i]) put8(out, fields[i]);
}

void put_pattern(bytes& out, const xm_pattern& p) {
    bytes packed;
    for (const xm_cell& c : p.cells)
        put_cell(packed, c);
    put32(out, 9); // pattern header length
    put8(out, 0);  // packing type
    put16(out, p.rows);
    put16(out, packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
}

void put_envelope_points(bytes& out, const xm_envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        put16(out, i < e.points.size() ? e.points[i].tick : 0);
        put16(out, i < e.points.size() ? e.points[i].value : 0);
    }
}

void put_instrument(bytes& out, const xm_instrument& ins) {
    const size_t start = out.size();
    put32(out, instrument_header_size);
    put_text(out, ins.name, 22);
    put8(out, 0);  // type
    put16(out, 1); // one sample
    put32(out, sample_header_size);
    for (int i = 0; i < 96; ++i)
        put8(out, 0); // every note plays sample 0
    put_envelope_points(out, ins.volume_envelope);
    put_envelope_points(out, xm_envelope{}); // no panning envelope
    put8(out, ins.volume_envelope.points.size());
    put8(out, 0);
    const int sustain = ins.volume_envelope.sustain;
    put8(out, sustain < 0 ? 0 : sustain);
    put8(out, 0); // volume loop start
    put8(out, 0); // volume loop end
    put8(out, 0); // panning sustain, loop start, loop end
    put8(out, 0);
    put8(out, 0);
    uint8_t volume_type = 0;
    if (!ins.volume_envelope.points.empty()) volume_type |= 1;
    if (sustain >= 0) volume_type |= 2;
    put8(out, volume_type);
    put8(out, 0); // panning type
    put8(out, ins.vibrato_type);
    put8(out, ins.vibrato_sweep);
    put8(out, ins.vibrato_depth);
    put8(out, ins.vibrato_rate);
    put16(out, ins.fadeout);
    while (out.size() - start < instrument_header_size)
        put8(out, 0); // reserved

    put32(out, ins.data.size() * 2); // lengths are in bytes
    put32(out, ins.loop_start * 2);
    put32(out, ins.loop_length * 2);
    put8(out, ins.volume);
    put8(out, static_cast<uint8_t>(ins.finetune));
    put8(out, 0x10 | (ins.loop_length ? 1 : 0)); // 16-bit, forward loop
    put8(out, ins.panning);
    put8(out, static_cast<uint8_t>(ins.relative_note));
    put8(out, 0); // plain delta coding
    put_text(out, ins.name, 22);

    int16_t previous = 0;
    for (int16_t s : ins.data) {
        put16(out, static_cast<uint16_t>(s - previous));
        previous = s;
    }
}

} // namespace

std::vector<uint8_t> write_xm(const xm_module& module) {
    bytes out;
    put_header(out, module);
    for (const xm_pattern& p : module.patterns)
        put_pattern(out, p);
    for (const xm_instrument& ins : module.instruments)
        put_instrument(out, ins);
    return out;
}
