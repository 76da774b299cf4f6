// The old import's archive extraction (ImportArchive) on any bytes: the
// first byte picks the password tried (bit 0: "pw", else none), the rest is
// the archive. The oracle, after every extraction, whatever its result:
// nothing was written outside the work folder, and nothing inside it is a
// symbolic link. The work folder lies three levels down in a sandbox of its
// own, so that a name that climbs ("..\..\..\x", "a/../../x") lands in the
// sandbox where the check sees it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/FuzzFiles.h"
#include "oldversion/engine/ImportArchive.h"

namespace {

namespace fs = std::filesystem;

// Stops the run with the offending path (libFuzzer keeps the input).
[[noreturn]] void escaped(const char* what, const fs::path& path) {
    std::fprintf(stderr, "oldarchive_fuzz: %s: %s\n", what, path.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFiles::inMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string password = (data[0] & 1) ? "pw" : "";
    const std::string archive = FuzzFiles::write("in.zip", data + 1, size - 1);
    if (archive.empty()) return 0;
    const std::string sandbox = FuzzFiles::emptyFolder("sandbox");
    const std::string work = sandbox + "a/b/c/work/";
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) return 0;

    (void)ImportArchive(archive).extractTo(work, password);

    // The sandbox holds the folders down to the work folder and, below it,
    // real files and folders only.
    const fs::path inside = fs::path(work).parent_path();
    for (auto it = fs::recursive_directory_iterator(sandbox, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path path = it->path();
        const std::string text = path.string();
        if (text.rfind(inside.string() + "/", 0) == 0) {
            struct stat st;
            if (::lstat(text.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) escaped("link in the work folder", path);
            continue;
        }
        if (path == inside) continue;
        const std::string rel = fs::relative(path, sandbox).generic_string();
        if (rel != "a" && rel != "a/b" && rel != "a/b/c") escaped("written outside the work folder", path);
    }
    // Nor beside the sandbox, in the harness's own folder.
    for (const auto& entry : fs::directory_iterator(FuzzFiles::folder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "sandbox" && name != "in.zip") escaped("written beside the sandbox", entry.path());
    }
    return 0;
}
