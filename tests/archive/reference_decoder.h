#pragma once

// A plain decoder written step by step after the format's rules, byte at a time, links
// walked back from each entry. The tests and the fuzz target compare the real decoder with it.

#include <cstdint>
#include <span>
#include <vector>

struct reference_result {
    int status = 0; // 0, or the exit code of the failure (4 or 5)
    std::vector<std::uint8_t> output;
};

inline reference_result reference_decode(std::span<const std::uint8_t> archive) {
    reference_result r;
    if (archive.empty()) return r;
    std::size_t pos = 0;
    std::uint32_t acc = 0;
    int count = 0;
    int width = 9;
    auto read_code = [&] {
        while (count < width) {
            acc = (acc << 8) | (pos < archive.size() ? archive[pos] : 0xFFu);
            ++pos;
            count += 8;
        }
        count -= width;
        unsigned code = acc >> count;
        acc &= (1u << count) - 1;
        return code;
    };
    std::vector<std::uint16_t> link(4096);
    std::vector<std::uint8_t> last(4096);
    for (unsigned i = 0; i < 256; ++i)
        last[i] = static_cast<std::uint8_t>(i);
    unsigned next = 258, prev = 0;
    std::uint8_t first = 0;
    bool has_prev = false;
    // Writes the string of `code`, found backwards from its last byte; returns its first byte.
    auto write_string = [&](unsigned code) {
        std::size_t length = 1;
        for (unsigned c = code; c >= 256; c = link[c])
            ++length;
        r.output.resize(r.output.size() + length);
        std::size_t at = r.output.size();
        for (;; code = link[code]) {
            r.output[--at] = last[code];
            if (code < 256) break;
        }
        return last[code];
    };
    if (read_code() != 256) return {4, {}};
    for (unsigned c = read_code();; c = read_code()) {
        if (c == 257) return r;
        if (c == 256) {
            next = 258;
            width = 9;
            has_prev = false;
            continue;
        }
        if (c > next || (!has_prev && c >= 256)) return {4, {}};
        if (next == 4096) return {5, {}};
        if (!has_prev) {
            r.output.push_back(static_cast<std::uint8_t>(c));
            first = static_cast<std::uint8_t>(c);
        } else {
            if (c < next) {
                first = write_string(c);
            } else {
                write_string(prev);
                r.output.push_back(first);
            }
            link[next] = static_cast<std::uint16_t>(prev);
            last[next] = first;
            ++next;
            if (next == (1u << width) - 1) ++width;
        }
        prev = c;
        has_prev = true;
    }
}
