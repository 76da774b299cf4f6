// The one way tests and benchmarks make a folder of their own: a fresh folder
// under the system's temporary folder (TMPDIR, else /tmp), removed with all
// it holds when the test is done. The removal takes every entry, those whose
// names begin with "." too (an unpacked workbook's "_rels/.rels", a ".keep"),
// which util_remove_dir keeps by design. Header-only, without GoogleTest, so
// the benchmarks use it as well.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace scratch {

// Makes "<temporary folder>/<prefix>XXXXXX" and returns its path (no
// trailing "/"), or "" when it cannot be made. Never falls back on a shared
// folder, so that removing what it returns removes only what the test made.
inline std::string makeFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Removes a folder made by makeFolder and everything in it; nothing when the
// path is empty. Errors are ignored: it runs in destructors and at exit.
inline void removeFolder(const std::string& path) noexcept {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A folder made on construction and removed on destruction.
class Folder {
public:
    explicit Folder(const std::string& prefix) : path_(makeFolder(prefix)) {}
    ~Folder() { removeFolder(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // "" when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace scratch
