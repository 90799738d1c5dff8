/*
 * Makes and removes temporary folders, and moves whole files to and from memory. Only folder
 * creation throws; the file helpers report trouble through their results.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

scratch_folder::scratch_folder(std::string_view prefix) {
    std::string name =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    // mkdtemp replaces the X's inside name itself, so name holds the real path afterwards.
    if (!mkdtemp(name.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make " + name);
    path = name;
}

scratch_folder::~scratch_folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would terminate the program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
    // A stream that failed to open yields no characters, so a missing file and an empty one look
    // alike.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& data) {
    // Flushing inside the result lets a failure that shows only when buffered bytes go out return
    // false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())) &&
           out.flush();
}
