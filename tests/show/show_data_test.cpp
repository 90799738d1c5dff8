// The show data file as the build appends it: parsed from the bytes of a program that carries
// it, loaded through load_show_data, damaged copies that must load as null without a leak, and
// the datafile writer's output and errors.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "show/data.h"
#include "show/objects.h"
#include "test_support.h"

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

namespace {

// The objects of the show data file, as the show's timeline expects them: the object table.
const auto& expected = show_objects;

// Tags are four characters with the padding space included, as they stand in the file and as the
// probe prints them. A kind that is neither bitmap nor palette gives "info".
const char* type_tag(object_kind kind) {
    return kind == object_kind::bitmap ? "BMP " : kind == object_kind::palette ? "PAL " : "info";
}

// Big-endian. Each byte is widened before its shift, so a top byte of 128 or more does not
// overflow a signed int. A read past the end makes at() throw std::out_of_range, so a bad offset
// fails the test instead of reading stray memory.
std::uint32_t be32(const bytes& data, std::size_t at) {
    return std::uint32_t(data.at(at)) << 24 | std::uint32_t(data.at(at + 1)) << 16 |
           std::uint32_t(data.at(at + 2)) << 8 | data.at(at + 3);
}

// Big-endian too: the bytes 1, 64 give 1 * 256 + 64 = 320.
int be16(const bytes& data, std::size_t at) {
    return data.at(at) << 8 | data.at(at + 1);
}

std::string text(const bytes& data, std::size_t at, std::size_t length) {
    // Subtracting instead of adding keeps a huge length from wrapping around. A range that does
    // not fit gives "", which equals no tag, so the loops that look for "prop" stop at the end of
    // the data.
    if (at > data.size() || length > data.size() - at) return "";
    return std::string(data.begin() + std::ptrdiff_t(at),
                       data.begin() + std::ptrdiff_t(at + length));
}

// Runs a shell command; its standard output and exit code.
struct run_result {
    std::string output;
    // The exit status, 128 plus the signal number if a signal ended the command (signal 11 gives
    // 139), or -1 when the pipe could not be opened.
    int code;
};

run_result run(const std::string& command) {
    run_result result{"", -1};
    // The pipe carries standard output alone; a caller that wants the error messages too adds 2>&1
    // to the command.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    // Reads until end of file before pclose, so a command with much output is neither blocked on a
    // full pipe nor cut off by its closing.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Single quotes keep spaces and shell characters in a path literal. The path itself must hold no
// single quote.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A fresh folder for one test's files, removed afterwards.
class scratch_test : public ::testing::Test {
  protected:
    // Must be declared before folder, which is initialised from its path.
    scratch_folder scratch{"show_data_test"};
    fs::path folder = scratch.path;
};

// ---------------------------------------------------------------------------------------------
// The block appended to the probe program, read from its bytes.

struct parsed_object {
    std::map<std::string, std::string> properties;
    // The map sorts by id, so the order in the file is kept here separately.
    std::vector<std::string> property_order;
    std::string type;
    std::uint32_t size, unpacked;
    std::size_t data; // offset of the data in the file
};

// The program is read once for the whole suite, and the tests share the bytes and offsets without
// changing them. The offsets are found from the back: the last four bytes give the block's total,
// the total gives its start, and the body follows the two sizes there.
class AppendedBlock : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        file = read_bytes(SHOW_DATA_PROBE);
        // 16 bytes are the smallest frame: two sizes in front, the tag and the total behind. The
        // check also keeps the subtraction on the next line from wrapping.
        ASSERT_GE(file.size(), 16u);
        total = be32(file, file.size() - 4);
        // A total larger than the file would make start wrap to a huge offset.
        ASSERT_LE(total, file.size());
        start = file.size() - total;
        stored = be32(file, start);
        body = start + 8;
    }

    // Walks the body's objects; the offset just past the last one.
    static std::vector<parsed_object> objects(std::size_t* end = nullptr) {
        std::vector<parsed_object> list;
        // Skips "ALL." and the object count.
        std::size_t at = body + 8;
        for (std::uint32_t i = 0; i < be32(file, body + 4); ++i) {
            parsed_object object;
            // A property is "prop", its id, the length and the value, so "PAL01" as a NAME takes
            // 12 + 5 = 17 bytes. The object's own header follows the last property.
            while (text(file, at, 4) == "prop") {
                const std::string id = text(file, at + 4, 4);
                const std::uint32_t length = be32(file, at + 8);
                object.properties[id] = text(file, at + 12, length);
                object.property_order.push_back(id);
                at += 12 + length;
            }
            object.type = text(file, at, 4);
            object.size = be32(file, at + 4);
            object.unpacked = be32(file, at + 8);
            object.data = at + 12;
            // Steps by the stored size, since that is what the file holds; the unpacked size plays
            // no part in the walk.
            at = object.data + object.size;
            list.push_back(object);
        }
        if (end) *end = at;
        return list;
    }

    static inline bytes file;
    static inline std::size_t total, start, stored, body;
};

TEST_F(AppendedBlock, FramedBySizesAndTrailer) {
    EXPECT_EQ(text(file, file.size() - 8, 4), "slh+");
    // The total counts the whole frame, itself included: 8 bytes of sizes, the body, and 8 bytes
    // of trailer.
    EXPECT_EQ(total, stored + 16);
    EXPECT_EQ(be32(file, start + 4), stored) << "the unpacked size equals the stored size";
    EXPECT_EQ(text(file, body, 4), "ALL.");
    EXPECT_EQ(be32(file, body + 4), std::uint32_t(SHOW_DATA_OBJECTS));
    std::size_t end = 0;
    objects(&end);
    // Catches sizes that do not add up even when the object count is right.
    EXPECT_EQ(end, body + stored) << "the last object ends where the trailer begins";
}

// The magic is split into two literals because E is a hexadecimal digit and would otherwise be
// read as part of the \x7f escape.
TEST_F(AppendedBlock, StartsRightBehindTheExecutableImage) {
    // The ELF image ends with its section header table.
    ASSERT_EQ(text(file, 0, 4), "\x7f"
                                "ELF");
    // The table's offset is a little-endian 64-bit field at 0x28 of the ELF header, so the loop
    // starts from its highest byte.
    std::uint64_t table = 0;
    for (int i = 7; i >= 0; --i)
        table = table << 8 | file[0x28 + i];
    // The table's offset plus entry size times entry count is the end of the image. Equality with
    // start means there is no padding between the two.
    const std::uint64_t image = table + std::uint64_t(file[0x3a] | file[0x3b] << 8) *
                                            std::uint64_t(file[0x3c] | file[0x3d] << 8);
    EXPECT_EQ(image, start);
}

TEST_F(AppendedBlock, ObjectsInIndexOrderWithTheirTypesAndSizes) {
    const auto list = objects();
    // Fatal, because the loop below indexes the list by the table's indices.
    ASSERT_EQ(list.size(), std::size(expected));
    for (const show_object& want : expected) {
        SCOPED_TRACE(std::string(want.name));
        ASSERT_LT(std::size_t(want.index), list.size());
        const parsed_object& got = list[std::size_t(want.index)];
        // A missing NAME compares as "" and fails the expectation, where at() alone would throw.
        EXPECT_EQ(got.properties.count("NAME") ? got.properties.at("NAME") : "", want.name);
        EXPECT_EQ(got.type, type_tag(want.kind));
        EXPECT_EQ(got.size, object_data_size(want));
        EXPECT_EQ(got.unpacked, got.size) << "nothing is packed";
        if (want.kind == object_kind::bitmap) {
            // Bitmap data opens with three 16-bit fields, depth, width and height; the pixels
            // start at offset 6.
            EXPECT_EQ(be16(file, got.data), 8) << "bits per pixel";
            EXPECT_EQ(be16(file, got.data + 2), want.width);
            EXPECT_EQ(be16(file, got.data + 4), want.height);
        }
    }
}

TEST_F(AppendedBlock, PicturesCarryNameDateAndOrigin) {
    // Not const, since operator[] on the property maps may insert an entry.
    auto list = objects();
    // Leaves out the last object, the grabber information, whose properties differ. Palettes are
    // covered as well as bitmaps. The table is indexed by position here, so its rows must stand in
    // index order.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        SCOPED_TRACE(std::string(expected[i].name));
        EXPECT_EQ(list[i].property_order, (std::vector<std::string>{"DATE", "NAME", "ORIG"}));
        EXPECT_FALSE(list[i].properties["DATE"].empty());
        EXPECT_EQ(list[i].properties["ORIG"], "pictures/" + std::string(expected[i].name) + ".pcx");
    }
}

TEST_F(AppendedBlock, GrabberInfoRecordsTheSettings) {
    const parsed_object last = objects().back();
    const std::map<std::string, std::string> settings = {
        {"BACK", "n"}, {"DITH", "n"},  {"HNAM", "data.h"}, {"NAME", "GrabberInfo"},
        {"PACK", "0"}, {"XGRD", "16"}, {"YGRD", "16"}};
    // Comparing whole maps makes an additional property fail as well as a missing or changed one.
    EXPECT_EQ(last.properties, settings);
    EXPECT_EQ(last.type, "info");
    EXPECT_EQ(last.size, 32u);
}

TEST_F(AppendedBlock, PalettesHoldSixBitColoursWithColourZeroBlack) {
    const auto list = objects();
    for (const show_object& want : expected) {
        if (want.kind != object_kind::palette) continue;
        SCOPED_TRACE(std::string(want.name));
        const std::size_t at = list[std::size_t(want.index)].data;
        // An entry takes four bytes, of which the first three are the colour and the fourth is not
        // checked. 63 is the largest six-bit value.
        for (std::size_t entry = 0; entry < 256; ++entry)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_LE(file[at + entry * 4 + c], 63) << "entry " << entry;
        const bytes zero(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + 3));
        // PALNAAMA is the one exception to black: its colour zero must be exactly 0, 2, 2.
        EXPECT_EQ(zero, (want.index == PALNAAMA ? bytes{0, 2, 2} : bytes{0, 0, 0}));
    }
}

TEST_F(AppendedBlock, LastTwoRowsOfThirdCreditAreColourZero) {
    // Skips the six bytes of depth, width and height.
    const std::size_t pixels = objects()[CREDIT03].data + 6;
    const std::size_t width = std::size_t(expected[CREDIT03].width),
                      height = std::size_t(expected[CREDIT03].height);
    // Pixels are one byte each, row after row, so (height - 2) * width is the first pixel of the
    // second-last row.
    for (std::size_t i = (height - 2) * width; i < height * width; ++i)
        ASSERT_EQ(file[pixels + i], 0) << "row " << i / width << ", column " << i % width;
}

// ---------------------------------------------------------------------------------------------
// Loading through load_show_data: the real start-up with a display (run under xvfb-run), and
// damaged copies, which load without one.

TEST(LoadedData, EveryObjectLoadsWithItsTypeAndSize) {
    const run_result result = run(quoted(SHOW_DATA_PROBE));
    ASSERT_EQ(result.code, 0) << result.output;
    std::istringstream lines(result.output);
    // The probe prints in index order, so its lines match the table's rows one by one.
    for (const show_object& want : expected) {
        SCOPED_TRACE(std::string(want.name));
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::ostringstream wanted;
        wanted << want.index << ' ' << type_tag(want.kind) << ' ' << object_data_size(want);
        if (want.kind == object_kind::bitmap)
            wanted << ' ' << want.width << 'x' << want.height << " 8";
        EXPECT_EQ(line, wanted.str());
    }
    // A line left over means that the file holds more objects than the table.
    std::string extra;
    EXPECT_FALSE(std::getline(lines, extra)) << "unexpected object: " << extra;
}

// Damaged copies of the probe: each must load as null, with nothing leaked. The leak checker is
// valgrind, or in the sanitizer build the probe's own LeakSanitizer (its exit code is not 3).
struct damage {
    const char* name;
    std::function<void(bytes&)> apply;
};

// GoogleTest finds this by the argument's namespace and prints the name in place of the struct's
// raw bytes.
void PrintTo(const damage& d, std::ostream* out) {
    *out << d.name;
}

// Overwrites four bytes in place, the counterpart of be32: 320 becomes 0, 0, 1, 64. The range must
// already exist.
void put32(bytes& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[at + std::size_t(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Cuts `count` bytes off the end of the body and records the shorter block in the trailer.
void cut_body(bytes& data, std::size_t count) {
    const std::uint32_t total = be32(data, data.size() - 4);
    // The last 8 bytes, tag and total, stay behind the cut. The two sizes in front of the body
    // keep their old value, so they no longer agree with the new total.
    data.erase(data.end() - 8 - std::ptrdiff_t(count), data.end() - 8);
    put32(data, data.size() - 4, total - std::uint32_t(count));
}

// The offset of object `index`'s type tag in a program that carries the block.
std::size_t type_tag_at(const bytes& data, int index) {
    std::size_t at = data.size() - be32(data, data.size() - 4) + 16; // sizes, "ALL.", count
    // The loop has no end of its own: the index must be that of an object in the block.
    for (int i = 0;; ++i) {
        while (text(data, at, 4) == "prop")
            at += 12 + be32(data, at + 8);
        if (i == index) return at;
        at += 12 + be32(data, at + 4);
    }
}

// Gives object `index` a new type tag and data of the same length.
void replace_object(bytes& data, int index, const char* type, const bytes& head) {
    const std::size_t at = type_tag_at(data, index);
    std::copy(type, type + 4, data.begin() + std::ptrdiff_t(at));
    std::copy(head.begin(), head.end(), data.begin() + std::ptrdiff_t(at + 12));
}

// Takes `count` bytes off the end of object `index`'s data, keeping every size consistent.
void shorten_object(bytes& data, int index, std::uint32_t count) {
    const std::uint32_t total = be32(data, data.size() - 4);
    const std::size_t start = data.size() - total;
    const std::size_t at = type_tag_at(data, index);
    const std::uint32_t size = be32(data, at + 4);
    const auto end = data.begin() + std::ptrdiff_t(at + 12 + size);
    // The erase invalidates iterators, so the writes below go by offset. Both start and at lie
    // before the removed bytes and remain valid, while the trailer has moved and is found again
    // from the new size.
    data.erase(end - count, end);
    put32(data, at + 4, size - count);
    put32(data, at + 8, size - count);
    put32(data, start, be32(data, start) - count);
    put32(data, start + 4, be32(data, start + 4) - count);
    put32(data, data.size() - 4, total - count);
}

// The property cut takes 142 bytes: the 44 of the last object's header and data, then 98 of its
// 108 bytes of properties, which leaves 10 bytes of a 12-byte property header. The replaced
// bitmaps fit their data exactly: 160 by 320 has as many pixels as 320 by 160, and 6 + 2 * 509 =
// 1024 is a palette of 256 entries. Dropping 4 bytes leaves 1020, or 255 entries.
const damage damages[] = {
    {"trailer missing", [](bytes& d) { d.resize(d.size() - 8); }},
    {"wrong tag", [](bytes& d) { d[d.size() - 5] = '-'; }},
    {"truncated body", [](bytes& d) { cut_body(d, 1000); }},
    {"body cut inside a property", [](bytes& d) { cut_body(d, 36 + 8 * 12 + 10); }},
    {"total larger than the file",
     [](bytes& d) { put32(d, d.size() - 4, std::uint32_t(d.size() + 1)); }},
    {"not a data file", [](bytes& d) { d[d.size() - be32(d, d.size() - 4) + 8] = 'X'; }},
    // Whole and readable, but not what the timeline expects at an index.
    {"bitmap of another size",
     [](bytes& d) { replace_object(d, CREDIT01, "BMP ", {0, 8, 0, 160, 1, 64}); }},
    {"bitmap where a palette belongs",
     [](bytes& d) { replace_object(d, PAL01, "BMP ", {0, 8, 0, 2, 1, 253}); }},
    {"palette of 255 entries", [](bytes& d) { shorten_object(d, PALKESKI, 4); }},
    {"other data where the information belongs",
     [](bytes& d) { replace_object(d, GrabberInfo, "DATA", {}); }},
    // Allegro's empty type slots carry DAT_END's tag and no loader: it would call a null one.
    {"a type tag that Allegro has no loader for",
     [](bytes& d) { replace_object(d, PAL01, "\xff\xff\xff\xff", {}); }},
};

class DamagedExecutable : public scratch_test, public ::testing::WithParamInterface<damage> {};

TEST_P(DamagedExecutable, LoadsAsNullWithoutLeaks) {
    bytes data = read_bytes(SHOW_DATA_PROBE);
    GetParam().apply(data);
    const fs::path copy = folder / "damaged_probe";
    write_bytes(copy, data);
    // The copy is run as a program, so it needs execute permission.
    fs::permissions(copy, fs::perms::owner_all);
    // Error output is merged in, so a leak report or other message also breaks the exact
    // comparison with "null" below.
    const run_result result = run(LEAK_CHECKER + quoted(copy) + " --no-display 2>&1");
    EXPECT_EQ(result.code, 3) << result.output;
    EXPECT_EQ(result.output, "null\n");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedExecutable, ::testing::ValuesIn(damages),
                         [](const auto& case_info) {
                             // GoogleTest allows just letters, digits and underscores in these
                             // names, so a damage's name may hold letters, digits and spaces, and
                             // must be unique.
                             std::string name = case_info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// The datafile writer.

class DataFileWriter : public scratch_test {};

TEST_F(DataFileWriter, WritesTheSameBytesOnEveryRun) {
    const fs::path again = folder / "again.dat";
    const run_result result =
        run(quoted(DATAFILE_TOOL) + " " + quoted(PICTURE_DIR) + " " + quoted(again));
    ASSERT_EQ(result.code, 0);
    // Compared inside EXPECT_TRUE so that a failure does not print both files' bytes.
    EXPECT_TRUE(read_bytes(again) == read_bytes(SHOW_DAT)) << "show.dat differs from a second run";
}

TEST_F(DataFileWriter, RefusesMissingOrMisfitPictures) {
    const fs::path pictures = folder / "pictures";
    const struct {
        const char* name;
        std::function<void()> damage;
        const char* message;
    } cases[] = {
        {"missing", [&] { fs::remove(pictures / "TEXT05.pcx"); }, "TEXT05.pcx"},
        {"wrong size",
         [&] {
             fs::copy_file(pictures / "CREDIT01.pcx", pictures / "TEXT05.pcx",
                           fs::copy_options::overwrite_existing);
         },
         "TEXT05.pcx is 320x160"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the pictures, so the damage of the case before
        // does not carry over. The damage has to come after the copy.
        fs::remove_all(pictures);
        fs::copy(PICTURE_DIR, pictures);
        c.damage();
        const fs::path output = folder / "show.dat";
        const run_result result =
            run(quoted(DATAFILE_TOOL) + " " + quoted(pictures) + " " + quoted(output) + " 2>&1");
        EXPECT_EQ(result.code, 1);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // The output path lies outside the pictures folder and is shared by the cases, so a file
        // left by one would show up in the next as well.
        EXPECT_FALSE(fs::exists(output)) << "no partial file is left";
    }
}

} // namespace
