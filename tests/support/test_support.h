#pragma once
// What the tests share: a scratch folder under the system's temporary folder, and reading and
// writing whole files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A fresh folder of its own under std::filesystem::temp_directory_path() (TMPDIR, else /tmp),
// named after `prefix`, removed with everything in it when the object goes. Throws when the
// folder cannot be made, which fails the test that wanted it.
struct scratch_folder {
    std::filesystem::path path;

    explicit scratch_folder(std::string_view prefix = "daybreak-test");
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
};

// The whole file; empty when it cannot be read.
std::vector<unsigned char> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

// Replaces the file with `data`; false when it cannot be written.
bool write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& data);
