// The LZW code stream: 9- to 13-bit codes, most significant bit first, clear code 256,
// end code 257, the width growing one code before the largest possible code needs it.
//
// Decoded strings are not rebuilt from the table's links. Every entry's string already
// appears in the output, exactly once in a row: the previous code's string followed by the
// first byte of the current one. So an entry is just the place and length of that run, and
// decoding a code is one copy from earlier output. The output since the last clear stays in
// a window in memory for that; older output goes to the sink.

#include "music/archive_core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned clear_code = 256;
constexpr unsigned end_code = 257;
constexpr unsigned first_free = 258;
constexpr unsigned table_size = 4096;
constexpr unsigned longest_string = table_size - first_free + 1; // 3839 bytes

// Between two clears at most 3839 string codes arrive, code number k with a string of at most
// k bytes: that bounds the output the window must hold for one segment.
constexpr std::size_t longest_segment = std::size_t{longest_string} * (longest_string + 1) / 2;
constexpr std::size_t copy_slack = 16; // short strings are copied 16 bytes at a time
constexpr std::size_t room_per_code = longest_string + copy_slack;
constexpr std::size_t window_size = std::size_t{8} << 20;
static_assert(window_size > longest_segment + 2 * room_per_code);
constexpr std::size_t input_size = 65536;

struct entry {
    std::uint32_t offset; // from the start of the segment
    std::uint32_t length;
};

struct decoder_memory {
    entry table[table_size];
    std::uint8_t input[input_size];
    std::uint8_t window[window_size];
};

// Bytes beyond the end of the archive read as all ones.
constexpr std::uint8_t beyond_end[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The bit reader: an accumulator of unread bits and the unread part of the input buffer.
// Kept in registers by the decoding loop; the source behind it is only touched on refills.
struct bit_state {
    std::uint64_t bits; // the low `count` bits are unread; higher bits are stale
    const std::uint8_t* pos;
    const std::uint8_t* end;
    int count;
};

struct source_state {
    const lzw_io* io;
    std::uint8_t* buffer;
    bool failed;
    int error; // errno of the failed read
};

// Tops the accumulator up to more than 56 bits, reading the source when the buffer is used up.
[[gnu::noinline]] bit_state refill_slowly(bit_state s, source_state& source) {
    while (s.count <= 56) {
        if (s.pos == s.end) {
            long got =
                source.failed ? -1 : source.io->read(source.io->context, source.buffer, input_size);
            if (got < 0) {
                if (!source.failed) source.error = errno;
                source.failed = true;
                got = 0;
            }
            if (got == 0) {
                s.pos = beyond_end;
                s.end = beyond_end + sizeof beyond_end;
            } else {
                s.pos = source.buffer;
                s.end = source.buffer + got;
            }
        }
        s.bits = (s.bits << 8) | *s.pos++;
        s.count += 8;
    }
    return s;
}

// Copies a string that lies wholly before `to`; short ones with one 16-byte move.
inline void copy_string(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    if (length <= copy_slack) {
        std::uint8_t chunk[copy_slack];
        std::memcpy(chunk, from, copy_slack);
        std::memcpy(to, chunk, copy_slack);
    } else {
        std::memcpy(to, from, length);
    }
}

// Sends the output before the current segment to the sink and moves the segment to the
// front of the window; `out` and `segment` follow it.
bool make_room(const lzw_io& io, std::uint8_t* window, std::uint8_t*& out, std::uint8_t*& segment) {
    if (!io.write(io.context, window, static_cast<std::size_t>(segment - window))) return false;
    std::memmove(window, segment, static_cast<std::size_t>(out - segment));
    out = window + (out - segment);
    segment = window;
    return true;
}

// The decoding loop. The common codes (literals and defined strings) take the first two
// branches; clear, end, the code being defined, a full table and the failures the rest.
// While the table is full, no code takes the first two.
lzw_status decode_codes(const lzw_io& io, decoder_memory& m, source_state& source,
                        const std::uint8_t* in_start) {
    std::uint8_t* const window = m.window;
    std::uint8_t* const room_end = window + window_size - room_per_code;
    std::uint8_t* out = window;     // end of the output so far
    std::uint8_t* segment = window; // where the output since the last clear begins
    entry* const table = m.table;

    bit_state b{0, in_start, in_start + 1, 0};
    int width = 9;
    auto read_code = [&]() __attribute__((always_inline))->unsigned {
        if (b.count < width) {
            if (b.end - b.pos >= 8) {
                std::uint64_t word;
                std::memcpy(&word, b.pos, 8);
                word = __builtin_bswap64(word);
                int take = (63 - b.count) >> 3; // whole bytes that fit: 6 or 7
                b.bits = (b.bits << (take * 8)) | (word >> (64 - take * 8));
                b.count += take * 8;
                b.pos += take;
            } else {
                b = refill_slowly(b, source);
            }
        }
        b.count -= width;
        return static_cast<unsigned>(b.bits >> b.count) & ((1u << width) - 1);
    };

    if (read_code() != clear_code) return lzw_status::bad_code;
    unsigned next = first_free; // the next free code (first_free while the table is full)
    unsigned grow_at = 511;     // the next free code at which the width grows
    unsigned literal_end = 256; // codes below it are literals (none while the table is full)
    bool full = false;
    std::uint32_t prev_offset = 0, prev_length = 0; // the previous string, in the segment

    // After a clear: more clears, the end, or the literal that starts the new table.
    enum { go_on, at_end, bad } segment_start;
    auto start_segment = [&]() __attribute__((always_inline)) {
        next = first_free;
        width = 9;
        grow_at = 511;
        literal_end = 256;
        full = false;
        segment = out;
        for (;;) {
            unsigned code = read_code();
            if (code == clear_code) continue;
            if (code == end_code) return at_end;
            // Above 258, or 258 itself, which would extend a string that does not exist.
            if (code >= first_free) return bad;
            *out = static_cast<std::uint8_t>(code);
            prev_offset = 0;
            prev_length = 1;
            ++out;
            return go_on;
        }
    };

    for (segment_start = start_segment(); segment_start == go_on;) {
        if (out > room_end && !make_room(io, window, out, segment)) return lzw_status::write_error;
        unsigned code = read_code();
        std::uint32_t length;
        if (code < literal_end) {
            *out = static_cast<std::uint8_t>(code);
            length = 1;
        } else if (code - first_free < next - first_free) {
            entry e = table[code];
            copy_string(out, segment + e.offset, e.length);
            length = e.length;
        } else if (code == clear_code) {
            segment_start = start_segment();
            continue;
        } else if (code == end_code) {
            segment_start = at_end;
            break;
        } else if (full) {
            return code > table_size ? lzw_status::bad_code : lzw_status::table_full;
        } else if (code > next) {
            return lzw_status::bad_code;
        } else {
            // The code being defined right now: the previous string and its own first byte.
            const std::uint8_t* prev = segment + prev_offset;
            copy_string(out, prev, prev_length);
            out[prev_length] = *prev;
            length = prev_length + 1;
        }
        table[next] = {prev_offset, prev_length + 1};
        if (++next == grow_at) {
            if (next == table_size) {
                full = true;
                next = first_free;
                literal_end = 0;
            } else {
                ++width;
                grow_at = next == 4095 ? table_size : 2 * next + 1;
            }
        }
        prev_offset = static_cast<std::uint32_t>(out - segment);
        prev_length = length;
        out += length;
    }
    if (segment_start == bad) return lzw_status::bad_code;
    if (!io.write(io.context, window, static_cast<std::size_t>(out - window)))
        return lzw_status::write_error;
    return lzw_status::ok;
}

} // namespace

lzw_status lzw_decode(const lzw_io& io) {
    std::uint8_t look_ahead;
    long got = io.read(io.context, &look_ahead, 1);
    if (got < 0) return lzw_status::read_error;
    if (got == 0) return lzw_status::ok; // an empty archive: nothing to decode

    // The table, the input buffer and the output window: allocated once, before the first code.
    auto* memory = static_cast<decoder_memory*>(std::malloc(sizeof(decoder_memory)));
    if (!memory) return lzw_status::no_table;
    memory->input[0] = look_ahead;
    source_state source{&io, memory->input, false, 0};
    lzw_status status = decode_codes(io, *memory, source, memory->input);
    std::free(memory);
    // After a failed read the codes came from made-up bytes: the failure is the read.
    if (!source.failed) return status;
    errno = source.error;
    return lzw_status::read_error;
}
