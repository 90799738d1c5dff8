#include "run_folder/run_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string installed_file(const char* relative) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / relative).lexically_normal().string();
}

std::string run_folder_base() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "/tmp";
}

std::string make_run_folder(const char* name) {
    std::string folder = run_folder_base() + "/" + name + "-XXXXXX";
    if (!mkdtemp(folder.data())) return "";
    return folder;
}

void remove_run_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
