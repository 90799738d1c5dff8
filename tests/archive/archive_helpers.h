#pragma once

// Archives built code by code, the decoder's core run in memory.

#include "archive/core.h"
#include "lzw_pack.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

// An archive of the given codes, each with the width the decoder reads it with.
inline bytes codes(const std::vector<unsigned>& list, bool pad_ones = false) {
    code_writer w;
    for (unsigned code : list)
        put_code(w, code);
    finish_codes(w, pad_ones);
    return w.bytes;
}

// An archive that decodes to `length` bytes 'x', packed as tight as a run of one byte goes:
// in each table, every code after the first is the entry it defines, one byte longer than the
// one before (7 MB a table from under 6 kB of codes), and single bytes make up the rest.
inline bytes run_of_one_byte(std::uint64_t length) {
    constexpr unsigned codes_per_table = 3839;
    code_writer w;
    for (std::uint64_t left = length; left > 0;) {
        put_code(w, lzw_clear_code);
        put_code(w, 'x');
        --left;
        unsigned n = 2; // the code's number in this table, and its string's length
        for (; n <= codes_per_table && n <= left; left -= n, ++n)
            put_code(w, 256 + n);
        for (; n <= codes_per_table && left > 0; --left, ++n)
            put_code(w, 'x');
    }
    put_code(w, lzw_end_code);
    finish_codes(w);
    return w.bytes;
}

inline bytes text_bytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

struct memory_result {
    lzw_status status;
    bytes output;
};

// Runs the decoder's core over `archive` in memory; `chunk` limits each read, so that codes
// straddle the reads.
inline memory_result decode_in_memory(const bytes& archive, std::size_t chunk = 65536) {
    struct context {
        const bytes* in;
        std::size_t pos;
        std::size_t chunk;
        bytes out;
    } c{&archive, 0, chunk, {}};
    lzw_io io{[](void* p, std::uint8_t* buffer, std::size_t room) -> long {
                  auto& at = *static_cast<context*>(p);
                  std::size_t n = std::min({room, at.chunk, at.in->size() - at.pos});
                  std::copy_n(at.in->data() + at.pos, n, buffer);
                  at.pos += n;
                  return static_cast<long>(n);
              },
              [](void* p, const std::uint8_t* data, std::size_t size) {
                  auto& at = *static_cast<context*>(p);
                  at.out.insert(at.out.end(), data, data + size);
                  return true;
              },
              &c};
    lzw_status status = lzw_decode(io);
    return {status, std::move(c.out)};
}
