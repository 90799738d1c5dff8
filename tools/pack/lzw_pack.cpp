#include "lzw_pack.h"

#include <algorithm>

namespace {

void put_bits(code_writer& w, unsigned code, int width) {
    w.bits = (w.bits << width) | code;
    w.bit_count += width;
    while (w.bit_count >= 8) {
        w.bit_count -= 8;
        w.bytes.push_back(static_cast<std::uint8_t>(w.bits >> w.bit_count));
    }
    w.bits &= (std::uint64_t{1} << w.bit_count) - 1;
}

// The writer's dictionary: (prefix code, byte) -> code, open addressing. Each slot carries the
// segment it was filled in, so a clear is one increment instead of wiping the table.
struct dictionary {
    static constexpr std::size_t slots = 16384; // at most 3838 entries: load below a quarter
    std::vector<std::uint32_t> keys = std::vector<std::uint32_t>(slots);
    std::vector<std::uint32_t> segments = std::vector<std::uint32_t>(slots);
    std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(slots);
    std::uint32_t segment = 1;
};

std::size_t slot_of(const dictionary& d, std::uint32_t key) {
    std::size_t slot = (key * 2654435761u) >> 18; // 14 bits
    while (d.segments[slot] == d.segment && d.keys[slot] != key)
        slot = (slot + 1) & (dictionary::slots - 1);
    return slot;
}

} // namespace

void put_code(code_writer& w, unsigned code) {
    put_bits(w, code, w.width);
    if (code == lzw_clear_code) {
        w.width = 9;
        w.next = 258;
        w.has_prev = false;
    } else if (code == lzw_end_code) {
    } else if (!w.has_prev) {
        w.has_prev = true;
    } else if (w.next < 4096) {
        ++w.next;
        if (w.next == (1u << w.width) - 1) ++w.width;
    }
}

void finish_codes(code_writer& w, bool pad_ones) {
    if (w.bit_count == 0) return;
    int pad = 8 - w.bit_count;
    put_bits(w, pad_ones ? (1u << pad) - 1 : 0u, pad);
}

long codes_per_segment(int max_width) {
    // Counted from a clear, code number k is read with 9 bits up to 254, then 10 up to 766,
    // 11 up to 1790, 12 up to 3838 and 13 up to 3840, the last place for a clear or end code.
    static constexpr long last_of_width[] = {254, 766, 1790, 3838, 3840};
    return last_of_width[std::clamp(max_width, 9, 13) - 9] - 1;
}

std::vector<std::uint8_t> lzw_pack(std::span<const std::uint8_t> data,
                                   const pack_options& options) {
    long limit = codes_per_segment(options.max_width);
    if (options.clear_every > 0) limit = std::min(limit, options.clear_every);

    code_writer w;
    w.bytes.reserve(data.size() / 2 + 16);
    dictionary dict;
    unsigned next = 258; // the writer's own next free code, one ahead of the decoder's
    long emitted = 0;    // string codes since the last clear
    put_code(w, lzw_clear_code);

    std::size_t i = 0;
    while (i < data.size()) {
        unsigned prefix = data[i++];
        std::size_t slot = 0;
        while (i < data.size()) {
            std::uint32_t key = (prefix << 8) | data[i];
            slot = slot_of(dict, key);
            if (dict.segments[slot] != dict.segment) break;
            prefix = dict.codes[slot];
            ++i;
        }
        put_code(w, prefix);
        ++emitted;
        if (i == data.size()) break;
        if (emitted == limit) {
            put_code(w, lzw_clear_code);
            ++dict.segment;
            next = 258;
            emitted = 0;
        } else if (next < 4096) {
            dict.segments[slot] = dict.segment;
            dict.keys[slot] = (prefix << 8) | data[i];
            dict.codes[slot] = static_cast<std::uint16_t>(next++);
        }
    }
    put_code(w, lzw_end_code);
    finish_codes(w, options.pad_ones);
    return std::move(w.bytes);
}
