#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/native/FileListing.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Folders already entered in one walk, by device and inode, so that a link
// cycle is walked once and never loops.
using Visited = std::set<std::pair<dev_t, ino_t>>;

std::string joinPath(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!util_has_suffix_ignore_case(path, "/")) path += '/';
    path += name;
    return path;
}

// Calls fn(fullPath, isDir, isLink) for each visible entry of the folder in
// listing order; fn returns false to stop. Returns false when the folder could
// not be opened.
template <typename Fn>
bool forEachEntry(const std::string& folder, Fn&& fn) {
    DirHandle dir(opendir(folder.c_str()));
    if (!dir) return false;
    while (dirent* e = readdir(dir.get())) {
        if (e->d_name[0] == '.') continue;
        std::string path = joinPath(folder, e->d_name);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        struct stat lst;
        bool isLink = lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        if (!fn(path, st, isLink)) break;
    }
    return true;
}

bool enter(Visited& visited, const struct stat& st) {
    return visited.emplace(st.st_dev, st.st_ino).second;
}

void listFiles(const std::string& folder, const std::string& suffix, Visited& visited,
               std::vector<std::string>& out) {
    forEachEntry(folder, [&](const std::string& path, const struct stat& st, bool) {
        if (S_ISDIR(st.st_mode)) {
            if (enter(visited, st)) listFiles(path, suffix, visited, out);
        } else if (util_has_suffix_ignore_case(util_file_name(path), suffix)) {
            out.push_back(path);
        }
        return true;
    });
}

std::string findFile(const std::string& folder, const std::string& name, Visited& visited) {
    std::string found;
    forEachEntry(folder, [&](const std::string& path, const struct stat& st, bool) {
        if (S_ISDIR(st.st_mode)) {
            if (enter(visited, st)) found = findFile(path, name, visited);
        } else if (util_equals_ignore_case(util_file_name(path), name)) {
            found = path;
        }
        return found.empty();
    });
    return found;
}

}  // namespace

std::string util_file_name(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string util_base_name_without_ext(const std::string& path) {
    std::string name = util_file_name(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string util_export_base_name(const std::string& fileName) {
    std::string base = util_file_name(fileName);
    for (const char* ext : {".xlsx", ".xls", ".zip", ".vcf"}) {
        if (util_has_suffix_ignore_case(base, ext)) {
            base.erase(base.size() - std::string(ext).size());
            break;
        }
    }
    for (const char* bad : {"?", "'", "\"", "/", "*", "<", ">", "|"})
        util_replace_all(base, bad, "");
    if (base.empty()) base = "Contacts";
    return base;
}

bool util_file_exists(const std::string& path) {
    // Asked of the file's status, never by opening it: an open of a FIFO
    // waits for a writer, and an open of a device may act on it. Callers go
    // on to read or copy what is there, so only a regular file or a folder
    // the process may read counts, as an open for reading answered.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool util_dir_exists(const std::string& path) {
    DirHandle dir(opendir(path.c_str()));
    return dir != nullptr;
}

std::vector<std::string> util_list_files_recursive(const std::string& folder,
                                                   const std::string& suffix) {
    std::vector<std::string> out;
    Visited visited;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) enter(visited, st);
    listFiles(folder, suffix, visited, out);
    return out;
}

std::string util_find_file_recursive(const std::string& folder, const std::string& fileName) {
    Visited visited;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) enter(visited, st);
    return findFile(folder, fileName, visited);
}

int32_t util_remove_dir_contents(const std::string& folder) {
    int32_t result = 0;
    forEachEntry(folder, [&](const std::string& path, const struct stat& st, bool isLink) {
        // A link is removed itself, never the tree it points into.
        if (S_ISDIR(st.st_mode) && !isLink)
            result = util_remove_dir(path);
        else
            result = std::remove(path.c_str()) == 0 ? 0 : -1;
        return result == 0;
    });
    return result;
}

int32_t util_remove_dir(const std::string& folder) {
    int32_t r = util_remove_dir_contents(folder);
    if (r != 0) return r;
    return rmdir(folder.c_str()) == 0 ? 0 : -1;
}

void util_remove_file(const std::string& path) {
    if (util_file_exists(path)) std::remove(path.c_str());
}

bool util_write_all(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Writes a file through `fill` (given the open descriptor; false when it
// fails) in a file of its own beside the destination, which takes the
// destination's place only once whole: a write that fails (a full disk)
// leaves the destination as it was and no cut-off copy.
bool writeReplacing(const std::string& destination, const std::function<bool(int)>& fill) {
    static std::atomic<uint64_t> copies{0};
    std::string temp;
    int out = -1;
    for (int attempt = 0; out < 0 && attempt < 8; ++attempt) {
        temp = destination + ".copy" + std::to_string(::getpid()) + "-" + std::to_string(copies.fetch_add(1));
        out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) return false;
    // A file written over keeps its access rights (a private file stays private).
    struct stat kept {};
    if (::stat(destination.c_str(), &kept) == 0) (void)::fchmod(out, kept.st_mode & 07777);
    bool ok = fill(out);
    ok = ::close(out) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), destination.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

void util_copy_file(const std::string& source, const std::string& destination) {
    if (source == destination || !util_file_exists(source)) return;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    writeReplacing(destination, [in](int out) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n == 0;
            if (!util_write_all(out, buffer.data(), static_cast<size_t>(n))) return false;
        }
    });
    ::close(in);
}

bool util_write_file(const std::string& destination, const std::string& bytes) {
    return writeReplacing(destination, [&bytes](int out) { return util_write_all(out, bytes); });
}

bool util_is_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    off_t za = stat(a.c_str(), &sa) == 0 ? sa.st_size : 0;
    off_t zb = stat(b.c_str(), &sb) == 0 ? sb.st_size : 0;
    if (za != zb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa.is_open() || !fb.is_open()) return false;
    char ba[256], bb[256];
    while (fa && fb) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::char_traits<char>::compare(ba, bb, static_cast<size_t>(na)) != 0)
            return false;
        if (na == 0) break;
    }
    return true;
}

UtilFileListing::UtilFileListing(std::string folder) : root(std::move(folder)) {}

void UtilFileListing::walk() const {
    std::call_once(walked, [this] {
        paths = util_list_files_recursive(root, "");
        names.reserve(paths.size());
        std::string key;
        for (size_t i = 0; i < paths.size(); ++i) {
            names.push_back(util_file_name(paths[i]));
            if (util_ignore_case_key_native(names.back(), key)) byName.emplace(key, i);
        }
    });
}

std::string UtilFileListing::find(const std::string& name) const {
    walk();
    std::string key;
    if (!util_ignore_case_key_native(name, key)) return std::string();
    const auto it = byName.find(key);
    return it == byName.end() ? std::string() : paths[it->second];
}

std::string UtilFileListing::firstWithSuffix(const std::string& suffix) const {
    walk();
    const int32_t units = util_utf16_length_native(suffix);
    if (units == 0) return paths.empty() ? std::string() : paths.front();
    std::string key;
    if (!util_ignore_case_key_native(suffix, key)) return std::string();
    std::lock_guard<std::mutex> lock(tailsLock);
    // The file tails of one length are keyed once, on the first suffix of
    // that length.
    auto [tails, fresh] = byTail.try_emplace(units);
    if (fresh) {
        std::string tail;
        for (size_t i = 0; i < names.size(); ++i)
            if (util_tail_ignore_case_key_native(names[i], units, tail))
                tails->second.emplace(tail, i);
    }
    const auto it = tails->second.find(key);
    return it == tails->second.end() ? std::string() : paths[it->second];
}
