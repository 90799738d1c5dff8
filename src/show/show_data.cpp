// The show data file travels behind the executable: the stored and the unpacked size of the
// body, the body (an Allegro data file), the tag "slh+" and the total size of that block.
// load_datafile("#") reads it. Before that, the block's frame and the bounds of every object are
// checked here, because Allegro 4.4 does not fail cleanly on a damaged body: it takes the end of
// a body that stops early for an object type without a loader and crashes, and when an object
// fails to load it frees the object array twice. A damaged block so gives null, as a missing one.
// Once loaded, every object is checked against the object table: its kind, and a bitmap's size
// and depth or a palette's 256 entries, so the timeline finds what each index promises.

#include "show/show_data.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "show/data.h"
#include "show/objects.h"

namespace {

// A read position in a byte range; every read fails once it would leave the range.
struct cursor {
    const unsigned char* at = nullptr;
    const unsigned char* end = nullptr;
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

// The type tag that an object of this kind is stored under.
std::uint32_t stored_type(object_kind kind) {
    switch (kind) {
    case object_kind::bitmap:
        return static_cast<std::uint32_t>(DAT_BITMAP);
    case object_kind::palette:
        return static_cast<std::uint32_t>(DAT_PALETTE);
    case object_kind::info:
        return static_cast<std::uint32_t>(DAT_ID('i', 'n', 'f', 'o'));
    }
    return 0;
}

// One object: its property records, type tag, stored and unpacked size, and data. The tag
// must be the one its row of the object table stores: Allegro calls the loader of whatever
// type a tag names, and a tag it has no loader for (DAT_END names its empty slots) or a
// nested data file would reach code that the bounds checked here do not cover.
bool object_fits(cursor& body, const show_object& object) {
    std::uint32_t type, id, length;
    for (;;) {
        if (!take32(body, type)) return false;
        if (type != static_cast<std::uint32_t>(DAT_PROPERTY)) break;
        if (!take32(body, id) || !take32(body, length) || !skip(body, length)) return false;
    }
    std::uint32_t size, unpacked;
    const unsigned char* data;
    if (type != stored_type(object.kind) || !take32(body, size) || !take32(body, unpacked) ||
        unpacked != size || !skip(body, size, &data))
        return false;
    if (type == static_cast<std::uint32_t>(DAT_BITMAP))
        return size >= 6 && read16(data) == 8 &&
               6 + std::uint64_t(read16(data + 2)) * read16(data + 4) == size;
    return true;
}

// The running program by a name that opens it from wherever it was started. Allegro's own
// finder passes the path through an ASCII conversion, which turns every byte beyond ASCII
// into another character, and cuts it at its 1 KiB buffer: a program in a folder named "ü",
// or deep enough, then cannot find its own data file. Without /proc (a chroot) the name is
// the program's own path as recorded at start.
constexpr char proc_self[] = "/proc/self/exe";
std::string program_file;

const char* running_program() {
    if (program_file.empty() || access(proc_self, F_OK) == 0) return proc_self;
    return program_file.c_str();
}

void name_running_program(char* output, int size) {
    do_uconvert(running_program(), U_ASCII, output, U_CURRENT, size);
}

// The appended block, trailer included, as big as its trailer says, within the mapped
// program; empty when the file ends in no trailer or the size given is impossible.
cursor appended_block(const unsigned char* file, std::uint64_t file_size) {
    if (file_size < 16) return {};
    cursor trailer{file + file_size - 8, file + file_size};
    std::uint32_t tag, total;
    if (!take32(trailer, tag) || !take32(trailer, total) ||
        tag != static_cast<std::uint32_t>(F_EXE_MAGIC) || total < 16 || total > file_size)
        return {};
    return {file + file_size - total, file + file_size};
}

// The body's sizes, data file header and the bounds of every object.
bool block_is_whole(cursor block) {
    const std::uint64_t total = block.end - block.at;
    if (total < 16) return false;
    cursor body{block.at, block.end - 8};
    std::uint32_t stored, unpacked, magic, count;
    if (!take32(body, stored) || !take32(body, unpacked) || stored != total - 16 ||
        unpacked != stored || !take32(body, magic) ||
        magic != static_cast<std::uint32_t>(DAT_MAGIC) || !take32(body, count) ||
        count != SHOW_DATA_OBJECTS)
        return false;
    for (const show_object& object : show_objects)
        if (!object_fits(body, object)) return false;
    return body.at == body.end;
}

// Checks the block in place in a read-only mapping of the program: only the pages that
// hold the trailer and the objects' headers are touched, and nothing is copied, so the
// check costs little beside Allegro's own reading of the block.
bool appended_block_is_whole() {
    const int file = open(running_program(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status{};
    bool whole = false;
    if (fstat(file, &status) == 0 && status.st_size > 0) {
        const auto size = static_cast<std::size_t>(status.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
        if (mapped != MAP_FAILED) {
            whole = block_is_whole(appended_block(static_cast<const unsigned char*>(mapped), size));
            munmap(mapped, size);
        }
    }
    close(file);
    return whole;
}

// One loaded entry against its row of the object table.
bool entry_fits(const DATAFILE& entry, const show_object& object) {
    if (entry.type == DAT_END || !entry.dat) return false;
    switch (object.kind) {
    case object_kind::bitmap: {
        if (entry.type != DAT_BITMAP) return false;
        const BITMAP* bitmap = static_cast<const BITMAP*>(entry.dat);
        return bitmap->w == object.width && bitmap->h == object.height &&
               bitmap_color_depth(const_cast<BITMAP*>(bitmap)) == 8;
    }
    case object_kind::palette:
        return entry.type == DAT_PALETTE && entry.size == long(palette_bytes);
    case object_kind::info:
        return entry.type == DAT_ID('i', 'n', 'f', 'o') && entry.size == long(info_bytes);
    }
    return false;
}

} // namespace

bool show_data_fits_objects(const DATAFILE* data) {
    if (!data) return false;
    for (const show_object& object : show_objects)
        if (!entry_fits(data[object.index], object)) return false;
    return data[SHOW_DATA_OBJECTS].type == DAT_END;
}

bool show_block_is_whole(const unsigned char* block, std::size_t size) {
    return block_is_whole(cursor{block, block + size});
}

DATAFILE* load_show_data() {
    if (!system_driver) return nullptr;                        // Allegro is not running
    system_driver->get_executable_name = name_running_program; // what "#" opens
    if (!appended_block_is_whole()) return nullptr;
    DATAFILE* data = load_datafile("#");
    if (data && !show_data_fits_objects(data)) {
        unload_datafile(data);
        return nullptr;
    }
    return data;
}

void show_data_program(const std::string& path) {
    program_file = path;
}
