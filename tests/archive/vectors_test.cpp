// Hand-made archives with known results, run through the file decoder, the core in memory
// (fed one byte per read) and the reference decoder.

#include "reference_decoder.h"
#include "support.h"

#include <random>
#include <string>

namespace {

// Clear, then 3839 literal codes: the last of them defines entry 4095 and fills the table.
std::vector<unsigned> full_table(std::vector<unsigned> tail) {
    std::vector<unsigned> list{256};
    for (unsigned i = 0; i < 3839; ++i)
        list.push_back('a' + i % 26);
    list.insert(list.end(), tail.begin(), tail.end());
    return list;
}

std::string full_table_text() {
    std::string text;
    for (unsigned i = 0; i < 3839; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

bytes cut(bytes archive, std::size_t size) {
    archive.resize(size);
    return archive;
}

bytes with_trailing(bytes archive, std::initializer_list<std::uint8_t> tail) {
    archive.insert(archive.end(), tail);
    return archive;
}

struct vector_case {
    const char* name;
    bytes archive;
    int exit_code;
    std::string output; // when exit_code is 0
};

void PrintTo(const vector_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<vector_case> vector_cases() {
    std::string full = full_table_text();
    return {
        {"empty_archive", {}, 0, ""},
        {"clear_end", {0x80, 0x40, 0x40}, 0, ""},
        {"clear_A_end", {0x80, 0x10, 0x60, 0x20}, 0, "A"},
        {"ABAB", {0x80, 0x10, 0x48, 0x50, 0x28, 0x08}, 0, "ABAB"},
        {"code_defined_by_itself", {0x80, 0x10, 0x60, 0x50, 0x10}, 0, "AAA"},
        {"one_byte_archive", {0x80}, 4, ""},
        {"code_above_next_free", codes({256, 65, 259}), 4, ""},
        {"first_code_not_clear", codes({65, 257}), 4, ""},
        {"next_free_right_after_clear", codes({256, 258, 257}), 4, ""},
        {"next_free_after_mid_clear", codes({256, 65, 66, 256, 258, 257}), 4, ""},
        {"clear_clear_end", codes({256, 256, 257}), 0, ""},
        {"mid_clear_off_byte_boundary", codes({256, 65, 66, 256, 67, 258, 257}), 0, "ABCCC"},
        {"pad_ones", codes({256, 65, 66, 258, 257}, true), 0, "ABAB"},
        {"trailing_bytes", with_trailing(codes({256, 65, 257}), {0x12, 0xFF, 0x00}), 0, "A"},
        {"cut_before_end_code", codes({256, 65, 66, 258}), 4, ""},
        // 81 bits: the end code's last bit, a one, lies beyond the archive's ten bytes.
        {"end_code_completed_by_ones",
         cut(codes({256, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 257}), 10), 0, "ABCDEFG"},
        {"full_table_end", codes(full_table({257})), 0, full},
        {"full_table_clear_goes_on", codes(full_table({256, 'B', 258, 257})), 0, full + "BBB"},
        {"full_table_literal", codes(full_table({'A', 257})), 5, ""},
        {"full_table_string", codes(full_table({4095, 257})), 5, ""},
        {"full_table_next_free", codes(full_table({4096, 257})), 5, ""},
        {"full_table_above_next_free", codes(full_table({4097, 257})), 4, ""},
        {"full_table_all_ones", codes(full_table({8191})), 4, ""},
        {"last_entry_defined_by_itself",
         [] {
             auto list = full_table({257});
             list[3839] = 4095; // code number 3839 is the next free code 4095
             return codes(list);
         }(),
         0, full.substr(0, 3838) + full.substr(3837, 1) + full.substr(3837, 1)},
    };
}

class ArchiveVectors : public scratch_dir_test,
                       public ::testing::WithParamInterface<vector_case> {};

TEST_P(ArchiveVectors, DecodeAsExpected) {
    const vector_case& c = GetParam();
    bytes expected(c.output.begin(), c.output.end());

    write_bytes(dir / "music.dat", c.archive);
    int exit_code =
        expand_music_archive((dir / "music.dat").c_str(), (dir / "temp.xm").c_str(), nullptr);
    EXPECT_EQ(exit_code, c.exit_code);
    if (c.exit_code == 0) {
        ASSERT_TRUE(std::filesystem::is_regular_file(dir / "temp.xm"));
        EXPECT_EQ(read_bytes(dir / "temp.xm"), expected);
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir / "temp.xm"));
    }

    memory_result memory = decode_in_memory(c.archive, 1);
    EXPECT_EQ(exit_code_of(memory.status), c.exit_code);
    if (c.exit_code == 0) {
        EXPECT_EQ(memory.output, expected);
    }

    reference_result reference = reference_decode(c.archive);
    EXPECT_EQ(reference.status, c.exit_code);
    if (c.exit_code == 0) {
        EXPECT_EQ(reference.output, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, ArchiveVectors, ::testing::ValuesIn(vector_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The widths as counted from a clear: 9 bits up to code 254, 10 up to 766, 11 up to 1790,
// 12 up to 3838 and 13 for code 3839 and the code after it.
TEST(ArchiveWidths, FullTableUsesThirteenBitsAtTheEnd) {
    long bits = 9 + 254 * 9 + 512 * 10 + 1024 * 11 + 2048 * 12 + 13 + 13;
    EXPECT_EQ(static_cast<long>(codes(full_table({257})).size()), (bits + 7) / 8);
    EXPECT_EQ(codes_per_segment(13), 3839);
    EXPECT_EQ(codes_per_segment(12), 3837);
}

} // namespace

namespace {

// A valid stream of random codes, each segment filling the table: first the code being defined
// again and again (each string one byte longer than the last: megabytes of output, more than
// any output buffer holds), then random earlier entries, which reach far back into it.
bytes random_code_stream(unsigned seed, int segments) {
    std::mt19937 rng(seed);
    code_writer w;
    put_code(w, 256);
    for (int s = 0; s < segments; ++s) {
        put_code(w, rng() % 256);
        for (long k = 2; k <= 3839; ++k) {
            unsigned earlier = rng() % (w.next - 2); // skipping 256 and 257
            put_code(w, k < 1900 ? w.next : earlier + (earlier >= 256 ? 2 : 0));
        }
        put_code(w, s + 1 < segments ? 256 : 257);
    }
    finish_codes(w);
    return w.bytes;
}

// An archive may decode to max_decoded_size bytes and not one more: the sink never gets more.
TEST(ArchiveCap, DecodesUpToTheCapAndStopsPastIt) {
    struct cap_case {
        std::uint64_t length;
        lzw_status status;
    };
    for (const cap_case& c : {cap_case{max_decoded_size, lzw_status::ok},
                              cap_case{max_decoded_size + 1, lzw_status::too_long}}) {
        const bytes archive = run_of_one_byte(c.length);
        EXPECT_LT(archive.size(), 300000u);
        struct context {
            const bytes* in;
            std::size_t pos = 0;
            std::uint64_t written = 0;
            bool all_x = true;
        } at{&archive};
        lzw_io io{[](void* p, std::uint8_t* buffer, std::size_t room) -> long {
                      auto& a = *static_cast<context*>(p);
                      std::size_t n = std::min(room, a.in->size() - a.pos);
                      std::copy_n(a.in->data() + a.pos, n, buffer);
                      a.pos += n;
                      return static_cast<long>(n);
                  },
                  [](void* p, const std::uint8_t* data, std::size_t size) {
                      auto& a = *static_cast<context*>(p);
                      a.written += size;
                      a.all_x = a.all_x && std::all_of(data, data + size,
                                                       [](std::uint8_t b) { return b == 'x'; });
                      return true;
                  },
                  &at};
        EXPECT_EQ(lzw_decode(io), c.status) << c.length;
        EXPECT_EQ(at.written, c.status == lzw_status::ok ? c.length : at.written);
        EXPECT_LE(at.written, max_decoded_size);
        EXPECT_TRUE(at.all_x);
    }
}

TEST(ArchiveRandomStreams, MatchTheReferenceDecoder) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
        bytes archive = random_code_stream(seed, 3);
        reference_result reference = reference_decode(archive);
        ASSERT_EQ(reference.status, 0);
        memory_result memory = decode_in_memory(archive, 777);
        ASSERT_EQ(memory.status, lzw_status::ok) << "seed " << seed;
        ASSERT_EQ(memory.output.size(), reference.output.size()) << "seed " << seed;
        EXPECT_TRUE(memory.output == reference.output) << "seed " << seed;
    }
}

} // namespace
