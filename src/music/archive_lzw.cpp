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

struct bit_reader {
    const lzw_io* io;
    std::uint8_t* buffer;
    const std::uint8_t* pos;
    const std::uint8_t* end;
    std::uint64_t bits; // the low `count` bits are unread; higher bits are stale
    int count;
    bool failed;
    int error; // errno of the failed read
};

// Tops the accumulator up to more than 56 bits, reading the source when the buffer is used up.
void refill_slowly(bit_reader& r) {
    while (r.count <= 56) {
        if (r.pos == r.end) {
            long got = r.failed ? -1 : r.io->read(r.io->context, r.buffer, input_size);
            if (got < 0) {
                if (!r.failed) r.error = errno;
                r.failed = true;
                got = 0;
            }
            if (got == 0) {
                r.pos = beyond_end;
                r.end = beyond_end + sizeof beyond_end;
            } else {
                r.pos = r.buffer;
                r.end = r.buffer + got;
            }
        }
        r.bits = (r.bits << 8) | *r.pos++;
        r.count += 8;
    }
}

inline void refill(bit_reader& r) {
    if (r.end - r.pos >= 8) {
        std::uint64_t word;
        std::memcpy(&word, r.pos, 8);
        word = __builtin_bswap64(word);
        int take = (63 - r.count) >> 3; // whole bytes that fit: 6 or 7
        r.bits = (r.bits << (take * 8)) | (word >> (64 - take * 8));
        r.count += take * 8;
        r.pos += take;
    } else {
        refill_slowly(r);
    }
}

inline unsigned read_code(bit_reader& r, int width) {
    if (r.count < width) refill(r);
    r.count -= width;
    return static_cast<unsigned>(r.bits >> r.count) & ((1u << width) - 1);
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

struct window_state {
    std::uint8_t* window;
    std::size_t pos;     // end of the output so far
    std::size_t segment; // where the output since the last clear begins
};

// Sends the output before the current segment to the sink and moves the segment to the front.
bool make_room(const lzw_io& io, window_state& w) {
    if (!io.write(io.context, w.window, w.segment)) return false;
    std::memmove(w.window, w.window + w.segment, w.pos - w.segment);
    w.pos -= w.segment;
    w.segment = 0;
    return true;
}

lzw_status decode_codes(const lzw_io& io, decoder_memory& m, bit_reader& r) {
    window_state w{m.window, 0, 0};

    int width = 9;
    if (read_code(r, width) != clear_code) return lzw_status::bad_code;
    unsigned next = first_free;
    unsigned grow_at = (1u << width) - 1;
    bool has_prev = false;
    std::uint32_t prev_offset = 0, prev_length = 0;

    for (;;) {
        if (window_size - w.pos < room_per_code && !make_room(io, w))
            return lzw_status::write_error;
        unsigned code = read_code(r, width);
        std::uint8_t* out = w.window + w.pos;
        std::uint32_t length;
        if (code < clear_code) {
            *out = static_cast<std::uint8_t>(code);
            length = 1;
        } else if (code - first_free < next - first_free) {
            const entry& e = m.table[code];
            copy_string(out, w.window + w.segment + e.offset, e.length);
            length = e.length;
        } else if (code == clear_code) {
            next = first_free;
            width = 9;
            grow_at = (1u << width) - 1;
            has_prev = false;
            w.segment = w.pos;
            continue;
        } else if (code == end_code) {
            break;
        } else if (code > next || !has_prev) {
            // Above the next free code, or the next free code with no string to extend.
            return lzw_status::bad_code;
        } else {
            // The code being defined right now: the previous string and its own first byte.
            const std::uint8_t* prev = w.window + w.segment + prev_offset;
            copy_string(out, prev, prev_length);
            out[prev_length] = *prev;
            length = prev_length + 1;
        }
        if (has_prev) {
            if (next == table_size) return lzw_status::table_full;
            m.table[next] = {prev_offset, prev_length + 1};
            if (++next == grow_at) grow_at = (1u << ++width) - 1;
        }
        has_prev = true;
        prev_offset = static_cast<std::uint32_t>(w.pos - w.segment);
        prev_length = length;
        w.pos += length;
    }
    if (!io.write(io.context, w.window, w.pos)) return lzw_status::write_error;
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
    bit_reader reader{&io, memory->input, memory->input, memory->input + 1, 0, 0, false, 0};
    lzw_status status = decode_codes(io, *memory, reader);
    std::free(memory);
    // After a failed read the codes came from made-up bytes: the failure is the read.
    if (!reader.failed) return status;
    errno = reader.error;
    return lzw_status::read_error;
}
