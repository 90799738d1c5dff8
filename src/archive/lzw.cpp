// The LZW code stream: 9- to 13-bit codes, most significant bit first, clear code 256,
// end code 257, the width growing one code before the largest possible code needs it.
//
// Every entry's string already appears in the output, in one run: the previous code's string
// followed by the first byte of the current one. So besides its link and last byte, an entry
// keeps where that run began, and while the run is still in the output window, decoding the
// code is one copy from there. Strings that have left the window are walked back along their
// links instead, writing from the last byte to the first (no recursion).

#include "archive/core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned clear_code = 256;
constexpr unsigned end_code = 257;
constexpr unsigned first_free = 258;
constexpr unsigned table_size = 4096;
constexpr unsigned longest_string = table_size - first_free + 1; // 3839 bytes

constexpr std::size_t copy_slack = 16; // short strings are copied 16 bytes at a time
constexpr std::size_t room_per_code = longest_string + copy_slack;
constexpr std::size_t window_size = std::size_t{1} << 20;
// When the window is full, all but its last `window_keep` bytes go to the sink; the previous
// string is always among them.
constexpr std::size_t window_keep = 65536;
static_assert(window_keep >= longest_string && window_size > window_keep + 2 * room_per_code);
constexpr std::size_t input_size = 65536;

constexpr std::uint32_t gone = 0xFFFFFFFF; // an entry whose run has left the window

struct entry {
    std::uint32_t start;  // where its string begins in the window, or `gone`
    std::uint16_t length; // of its string
    std::uint16_t prefix; // the entry it extends
};

struct decoder_memory {
    entry table[table_size];
    std::uint8_t last[table_size]; // each entry's last byte
    std::uint8_t input[input_size];
    std::uint8_t window[window_size];
    std::uint64_t sent; // bytes handed to the sink so far
};

// Whether the output so far, up to `out`, stays within max_decoded_size.
inline bool within_cap(const decoder_memory& m, const std::uint8_t* out) {
    return m.sent + static_cast<std::uint64_t>(out - m.window) <= max_decoded_size;
}

struct source_state {
    const lzw_io* io;
    std::uint8_t* buffer; // input_size bytes
    bool at_end;
    bool failed;
    int error; // errno of the failed read
};

struct input_span {
    const std::uint8_t* pos;
    const std::uint8_t* end;
};

// Refills the input buffer so that at least 8 bytes are ready: the unread bytes move to its
// front and the source's next bytes follow. Beyond the end of the archive (or after a failed
// read) every byte reads as all ones.
[[gnu::noinline]] input_span refill_input(source_state& source, input_span unread) {
    std::size_t left = static_cast<std::size_t>(unread.end - unread.pos);
    std::memmove(source.buffer, unread.pos, left);
    std::uint8_t* fill = source.buffer + left;
    while (fill - source.buffer < 8) {
        if (source.at_end) {
            *fill++ = 0xFF;
            continue;
        }
        long got = source.io->read(source.io->context, fill,
                                   input_size - static_cast<std::size_t>(fill - source.buffer));
        if (got < 0) {
            source.failed = true;
            source.error = errno;
        }
        if (got <= 0)
            source.at_end = true;
        else
            fill += got;
    }
    return {source.buffer, fill};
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

// Writes the string of `code` (`length` bytes) backwards along the links.
[[gnu::noinline]] void walk_string(std::uint8_t* to, const decoder_memory& m, unsigned code,
                                   std::size_t length) {
    std::uint8_t* at = to + length;
    for (; code >= first_free; code = m.table[code].prefix)
        *--at = m.last[code];
    *--at = static_cast<std::uint8_t>(code);
}

// Sends all but the window's last `window_keep` bytes to the sink and moves those to the front;
// the entries' places move with them, and those whose runs were sent are marked gone.
// Returns the new end of the output, or null when the sink failed.
[[gnu::noinline]] std::uint8_t* make_room(const lzw_io& io, decoder_memory& m, std::uint8_t* out,
                                          unsigned next) {
    std::uint32_t sent = static_cast<std::uint32_t>(out - m.window) - window_keep;
    m.sent += sent;
    if (!io.write(io.context, m.window, sent)) return nullptr;
    std::memmove(m.window, m.window + sent, window_keep);
    for (unsigned code = first_free; code < next; ++code) {
        std::uint32_t& start = m.table[code].start;
        start = start != gone && start >= sent ? start - sent : gone;
    }
    return out - sent;
}

// The decoding loop. The common codes (literals and defined strings) take the first two
// branches; clear, end, the code being defined, a full table and the failures the rest.
// While the table is full, no code takes the first two.
lzw_status decode_codes(const lzw_io& io, decoder_memory& m, source_state& source,
                        const std::uint8_t* in_start) {
    std::uint8_t* const window = m.window;
    std::uint8_t* const room_end = window + window_size - room_per_code;
    std::uint8_t* out = window; // end of the output so far
    entry* const table = m.table;

    // The bit reader: `count` unread bits at the top of `bits` (below them come the next
    // bits of the input again, or zeros), and the unread input bytes in `in`.
    std::uint64_t bits = 0;
    int count = 0;
    input_span in{in_start, in_start + 1};
    int width = 9;
    auto read_code = [&]() __attribute__((always_inline)) -> unsigned {
        if (count < width) {
            if (in.end - in.pos < 8) in = refill_input(source, in);
            std::uint64_t word;
            std::memcpy(&word, in.pos, 8);
            bits |= __builtin_bswap64(word) >> count;
            in.pos += (63 - count) >> 3; // the whole bytes that fitted
            count |= 56;
        }
        unsigned code = static_cast<unsigned>(bits >> (64 - width));
        bits <<= width;
        count -= width;
        return code;
    };

    if (read_code() != clear_code) return lzw_status::bad_code;
    unsigned next = first_free; // the next free code (first_free while the table is full)
    unsigned grow_at = 511;     // the next free code at which the width grows
    unsigned literal_end = 256; // codes below it are literals (none while the table is full)
    unsigned prev_code = 0, prev_length = 0; // the code decoded last, and its string's length

    // After a clear: more clears, the end, or the literal that starts the new table.
    enum { go_on, at_end, bad } segment_start;
    auto start_segment = [&]() __attribute__((always_inline)) {
        next = first_free;
        width = 9;
        grow_at = 511;
        literal_end = 256;
        for (;;) {
            unsigned code = read_code();
            if (code == clear_code) continue;
            if (code == end_code) return at_end;
            // Above 258, or 258 itself, which would extend a string that does not exist.
            if (code >= first_free) return bad;
            *out = static_cast<std::uint8_t>(code);
            prev_code = code;
            prev_length = 1;
            ++out;
            return go_on;
        }
    };

    for (segment_start = start_segment(); segment_start == go_on;) {
        if (out > room_end) {
            if (!within_cap(m, out)) return lzw_status::too_long;
            if (!(out = make_room(io, m, out, literal_end ? next : table_size)))
                return lzw_status::write_error;
        }
        unsigned code = read_code();
        unsigned length;
        std::uint8_t first; // the first byte of the string
        if (code < literal_end) {
            first = static_cast<std::uint8_t>(code);
            *out = first;
            length = 1;
        } else if (code - first_free < next - first_free) {
            entry e = table[code];
            length = e.length;
            if (e.start != gone) {
                first = window[e.start];
                copy_string(out, window + e.start, length);
            } else {
                walk_string(out, m, code, length);
                first = *out;
            }
        } else if (code == clear_code) {
            segment_start = start_segment();
            continue;
        } else if (code == end_code) {
            segment_start = at_end;
            break;
        } else if (literal_end == 0) { // the table is full
            return code > table_size ? lzw_status::bad_code : lzw_status::table_full;
        } else if (code > next) {
            return lzw_status::bad_code;
        } else {
            // The code being defined right now: the previous string and its own first byte.
            const std::uint8_t* prev = out - prev_length;
            first = *prev;
            copy_string(out, prev, prev_length);
            out[prev_length] = first;
            length = prev_length + 1;
        }
        table[next] = {static_cast<std::uint32_t>(out - window) - prev_length,
                       static_cast<std::uint16_t>(prev_length + 1),
                       static_cast<std::uint16_t>(prev_code)};
        m.last[next] = first;
        if (++next == grow_at) {
            if (next == table_size) {
                next = first_free;
                literal_end = 0;
            } else {
                ++width;
                grow_at = next == 4095 ? table_size : 2 * next + 1;
            }
        }
        prev_code = code;
        prev_length = length;
        out += length;
    }
    if (segment_start == bad) return lzw_status::bad_code;
    if (!within_cap(m, out)) return lzw_status::too_long;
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
    memory->sent = 0;
    source_state source{&io, memory->input, false, false, 0};
    lzw_status status = decode_codes(io, *memory, source, memory->input);
    std::free(memory);
    // After a failed read the codes came from made-up bytes: the failure is the read.
    if (!source.failed) return status;
    errno = source.error;
    return lzw_status::read_error;
}
