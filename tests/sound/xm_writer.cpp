#include "xm_writer.h"

#include <cstdio>
#include <cstring>

namespace {

struct byte_sink {
    std::vector<uint8_t> bytes;
    void u8(unsigned v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void text(const char* s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            u8(i < std::strlen(s) ? s[i] : 0);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

void write_header(byte_sink& out, const xm_song& song) {
    out.text("Extended Module: ", 17);
    out.text("sound test", 20);
    out.u8(0x1a);
    out.text("xm_writer", 20);
    out.u16(0x0104);
    out.u32(276);
    out.u16(static_cast<unsigned>(song.orders.size()));
    out.u16(song.restart);
    out.u16(song.channels);
    out.u16(static_cast<unsigned>(song.patterns.size()));
    out.u16(1);
    out.u16(1); // linear frequency table
    out.u16(song.speed);
    out.u16(song.bpm);
    for (size_t i = 0; i < 256; ++i)
        out.u8(i < song.orders.size() ? song.orders[i] : 0);
}

void write_pattern(byte_sink& out, const xm_pattern& pattern, int channels) {
    out.u32(9);
    out.u8(0);
    out.u16(static_cast<unsigned>(pattern.size()));
    out.u16(static_cast<unsigned>(pattern.size() * channels * 5));
    for (const auto& row : pattern)
        for (int c = 0; c < channels; ++c) {
            const xm_note n = c < static_cast<int>(row.size()) ? row[c] : xm_note{};
            out.u8(n.note);
            out.u8(n.instrument);
            out.u8(n.volume);
            out.u8(n.effect);
            out.u8(n.param);
        }
}

void write_instrument(byte_sink& out, const std::vector<int8_t>& sample) {
    out.u32(263);
    out.text("square", 22);
    out.u8(0);
    out.u16(1);
    out.u32(40);
    out.zeros(96);      // every note plays sample 0
    out.zeros(48 + 48); // envelopes
    out.zeros(2 + 3 + 3 + 2 + 4);
    out.u16(0); // fadeout
    out.zeros(22);
    out.u32(static_cast<uint32_t>(sample.size()));
    out.u32(0);
    out.u32(static_cast<uint32_t>(sample.size()));
    out.u8(64);  // volume
    out.u8(0);   // finetune
    out.u8(1);   // forward loop, 8-bit
    out.u8(128); // panning
    out.u8(0);   // relative note
    out.u8(0);
    out.text("square", 22);
    int8_t previous = 0;
    for (int8_t value : sample) { // delta coded
        out.u8(static_cast<uint8_t>(value - previous));
        previous = value;
    }
}

} // namespace

std::vector<uint8_t> xm_build(const xm_song& song) {
    byte_sink out;
    write_header(out, song);
    for (const auto& pattern : song.patterns)
        write_pattern(out, pattern, song.channels);
    write_instrument(out, song.sample);
    return out.bytes;
}

bool xm_write(const std::string& path, const xm_song& song) {
    const std::vector<uint8_t> bytes = xm_build(song);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

xm_song xm_test_song(int patterns, int rows, int restart, int speed, int bpm) {
    xm_song song;
    song.speed = speed;
    song.bpm = bpm;
    song.restart = restart;
    for (int p = 0; p < patterns; ++p) {
        song.orders.push_back(static_cast<uint8_t>(p));
        xm_pattern pattern(rows, std::vector<xm_note>(song.channels));
        for (int r = 0; r < rows; ++r)
            pattern[r][0] = xm_note{static_cast<uint8_t>(37 + (p * 5 + r) % 24), 1, 0, 0, 0};
        song.patterns.push_back(pattern);
    }
    for (int i = 0; i < 32; ++i)
        song.sample.push_back(i < 16 ? 96 : -96);
    return song;
}
