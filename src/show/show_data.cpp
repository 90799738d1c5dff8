// The show data file travels behind the executable: the stored and the unpacked size of the
// body, the body (an Allegro data file), the tag "slh+" and the total size of that block.
// load_datafile("#") reads it. Before that, the block's frame and the bounds of every object are
// checked here, because Allegro 4.4 does not fail cleanly on a damaged body: it takes the end of
// a body that stops early for an object type without a loader and crashes, and when an object
// fails to load it frees the object array twice. A damaged block so gives null, as a missing one.

#include "show/show_data.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "show/data.h"

namespace {

using bytes = std::vector<unsigned char>;

// A read position in a byte range; every read fails once it would leave the range.
struct cursor {
    const unsigned char* at;
    const unsigned char* end;
};

bool skip(cursor& c, std::uint32_t count, const unsigned char** start = nullptr) {
    if (static_cast<std::uint64_t>(c.end - c.at) < count) return false;
    if (start) *start = c.at;
    c.at += count;
    return true;
}

bool take32(cursor& c, std::uint32_t& value) {
    const unsigned char* p;
    if (!skip(c, 4, &p)) return false;
    value = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return true;
}

int read16(const unsigned char* p) {
    return p[0] << 8 | p[1];
}

// One object: its property records, type tag, stored and unpacked size, and data.
bool object_fits(cursor& body) {
    std::uint32_t type, id, length;
    for (;;) {
        if (!take32(body, type)) return false;
        if (type != static_cast<std::uint32_t>(DAT_PROPERTY)) break;
        if (!take32(body, id) || !take32(body, length) || !skip(body, length)) return false;
    }
    std::uint32_t size, unpacked;
    const unsigned char* data;
    if (!take32(body, size) || !take32(body, unpacked) || unpacked != size ||
        !skip(body, size, &data))
        return false;
    if (type == static_cast<std::uint32_t>(DAT_BITMAP))
        return size >= 6 && read16(data) == 8 &&
               6 + std::uint64_t(read16(data + 2)) * read16(data + 4) == size;
    return true;
}

bool block_is_whole(const bytes& file) {
    if (file.size() < 16) return false;
    const unsigned char* end = file.data() + file.size();
    std::uint32_t tag, total, stored, unpacked, magic, count;
    cursor trailer{end - 8, end};
    if (!take32(trailer, tag) || !take32(trailer, total) ||
        tag != static_cast<std::uint32_t>(F_EXE_MAGIC) || total < 16 || total > file.size())
        return false;
    cursor body{end - total, end - 8};
    if (!take32(body, stored) || !take32(body, unpacked) || stored != total - 16 ||
        unpacked != stored || !take32(body, magic) ||
        magic != static_cast<std::uint32_t>(DAT_MAGIC) || !take32(body, count) ||
        count != SHOW_DATA_OBJECTS)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!object_fits(body)) return false;
    return body.at == body.end;
}

bytes read_executable() {
    char name[1024];
    get_executable_name(name, sizeof name);
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    bytes data(file ? static_cast<std::size_t>(file.tellg()) : 0);
    if (!file.seekg(0).read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size())))
        data.clear();
    return data;
}

} // namespace

DATAFILE* load_show_data() {
    if (!block_is_whole(read_executable())) return nullptr;
    return load_datafile("#");
}
