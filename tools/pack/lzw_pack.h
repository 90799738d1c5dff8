#pragma once

// The encoder for the music archive format: a headerless stream of 9- to 13-bit LZW codes,
// most significant bit first, clear code 256, end code 257. The code width follows the
// decoder's table, which runs one entry behind the writer's (see code_writer).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr unsigned lzw_clear_code = 256;
constexpr unsigned lzw_end_code = 257;

// Writes codes one by one with the width the decoder will read them with. Tests build
// hand-made streams with it (any legal or illegal shape); lzw_pack uses it too.
struct code_writer {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0; // bits not yet written out, in the low `bit_count` bits
    int bit_count = 0;
    int width = 9;         // the width the decoder reads the next code with
    unsigned next = 258;   // the decoder's next free code
    bool has_prev = false; // false right after a clear: the next code defines no entry
};

// Appends `code` with the current width, then follows the decoder's table: a clear resets it,
// the end code changes nothing, any other code defines an entry (except the first after a
// clear) and may widen the codes that follow.
void put_code(code_writer& writer, unsigned code);

// Completes the last byte with padding bits (all zeros, or all ones when `pad_ones`).
void finish_codes(code_writer& writer, bool pad_ones = false);

struct pack_options {
    int max_width = 13;    // 9 to 13: clear before any code would need more bits
    long clear_every = 0;  // when > 0, clear after this many string codes
    bool pad_ones = false; // the value of the padding bits after the end code
};

// Compresses `data` into a complete archive: clear code, the string codes, end code.
// With the defaults the table fills up to entry 4095 before each clear.
std::vector<std::uint8_t> lzw_pack(std::span<const std::uint8_t> data,
                                   const pack_options& options = {});

// The number of string codes a segment between clears may hold when no code may be wider
// than `max_width` bits (the clear or end code that closes it must fit too).
long codes_per_segment(int max_width);
