// Data packed with the encoder comes back byte for byte from the decoder, for every shape the
// encoder makes: random data, every byte value, long runs, clears at each width, full tables.

#include "support.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    bytes data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

// Words from a small alphabet: long matches, a table that fills quickly.
bytes text_like(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"dawn ", "day", "break ", "sun", "rise ", "\n", "light "};
    bytes data;
    while (data.size() < size) {
        const char* w = words[rng() % 7];
        data.insert(data.end(), w, w + std::strlen(w));
    }
    data.resize(size);
    return data;
}

bytes all_byte_values(int repeats) {
    bytes data;
    for (int r = 0; r < repeats; ++r)
        for (int v = 0; v < 256; ++v)
            data.push_back(static_cast<std::uint8_t>(r % 2 ? 255 - v : v));
    return data;
}

// Random stretches, runs and repeats, so that segments of every size meet in one stream.
bytes mixed(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    bytes data;
    while (data.size() < size) {
        std::size_t n = 1 + rng() % 20000;
        switch (rng() % 3) {
        case 0: {
            bytes r = random_bytes(n, rng());
            data.insert(data.end(), r.begin(), r.end());
            break;
        }
        case 1:
            data.insert(data.end(), n, static_cast<std::uint8_t>(rng()));
            break;
        default: {
            bytes t = text_like(n, rng());
            data.insert(data.end(), t.begin(), t.end());
        }
        }
    }
    return data;
}

struct round_trip_case {
    const char* name;
    std::function<bytes()> data; // made when the case runs
    pack_options options;
};

void PrintTo(const round_trip_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<round_trip_case> round_trip_cases() {
    pack_options max12{12, 0, false}, max9{9, 0, false}, every1{13, 1, false};
    pack_options every100{13, 100, true}, pad_ones{13, 0, true};
    return {
        {"empty", [] { return bytes{}; }, {}},
        {"one_byte", [] { return bytes{0x41}; }, {}},
        {"random", [] { return random_bytes(1 << 20, 1); }, {}},
        {"random_max_width_12", [] { return random_bytes(1 << 20, 2); }, max12},
        {"random_max_width_9", [] { return random_bytes(200000, 3); }, max9},
        {"random_clear_after_each_code", [] { return random_bytes(5000, 4); }, every1},
        {"text_clear_every_100_pad_ones", [] { return text_like(300000, 5); }, every100},
        {"text_full_tables", [] { return text_like(2 << 20, 6); }, pad_ones},
        {"all_byte_values", [] { return all_byte_values(64); }, {}},
        // One value: each entry one byte longer than the last, up to 3839-byte strings, and
        // segments of 7.4 MB that the decoder must keep whole while its output moves on.
        {"long_run", [] { return bytes(20 << 20, 0x5A); }, {}},
        {"long_run_max_width_12", [] { return bytes(9 << 20, 0x00); }, max12},
        {"mixed", [] { return mixed(12 << 20, 7); }, {}},
    };
}

class ArchiveRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(ArchiveRoundTrip, DecodesToTheOriginal) {
    const round_trip_case& c = GetParam();
    bytes data = c.data();
    bytes archive = lzw_pack(data, c.options);
    memory_result result = decode_in_memory(archive, 4093); // reads end mid-code
    ASSERT_EQ(result.status, lzw_status::ok);
    ASSERT_EQ(result.output.size(), data.size());
    EXPECT_TRUE(result.output == data);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ArchiveRoundTrip, ::testing::ValuesIn(round_trip_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Trailing bytes after the end code of a packed archive change nothing.
TEST(ArchiveRoundTripTail, TrailingBytesIgnored) {
    bytes data = text_like(100000, 8);
    bytes archive = lzw_pack(data);
    bytes tail = random_bytes(1000, 9);
    archive.insert(archive.end(), tail.begin(), tail.end());
    memory_result result = decode_in_memory(archive);
    ASSERT_EQ(result.status, lzw_status::ok);
    EXPECT_TRUE(result.output == data);
}

} // namespace
