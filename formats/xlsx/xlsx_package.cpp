#include "formats/xlsx/xlsx_package.h"
#include "platform/native/util.h"
#include "platform/native/util_utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct UnzCloser {
    void operator()(void* z) const {
        if (z) unzClose(z);
    }
};

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const {
        if (d) libdeflate_free_decompressor(d);
    }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

void splitComponents(const std::string& path, std::vector<std::string>& out) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// Entries from this size on are inflated in one pass into a buffer of the size
// the zip directory declares; smaller ones are streamed.
constexpr uint64_t kWholeMinSize = 64 * 1024;
// Declared sizes are believed up to the most any archive may write, and only
// while the archive's budget has that much left (the caller checks): the
// buffer is address space until it is written, so a false claim takes
// nothing resident, and a part of a large sheet (about 750 MB of XML for a
// million rows) is inflated in memory rather than written out and read back.
// A larger claim, or one of more than deflate can expand its data, is streamed.
constexpr uint64_t kWholeMaxSize = XlsxExtractBudget::kMax;
constexpr uint64_t kDeflateMaxRatio = 1032;

// The current entry's place in the archive, when it is a deflated entry of
// plausible declared sizes (as inflateWhole takes them) whose data lies
// inside the archive. The entry is left closed.
bool deflatedEntry(void* zip, const unz_file_info64& info, uint64_t archiveSize,
                   const std::string& zipPath, XlsxPartEntry& entry) {
    if (info.compression_method != Z_DEFLATED || (info.flag & 1) != 0) return false;
    const uint64_t size = info.uncompressed_size;
    const uint64_t packed = info.compressed_size;
    if (size < kWholeMinSize || size > kWholeMaxSize || packed == 0 || packed > kWholeMaxSize ||
        size > packed * kDeflateMaxRatio)
        return false;
    // Opened raw only to learn where the entry's data starts in the archive.
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) return false;
    const uint64_t at = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    if (method != Z_DEFLATED || at > archiveSize || packed > archiveSize - at) return false;
    entry.archive = zipPath;
    entry.dataOffset = at;
    entry.packedSize = packed;
    entry.size = size;
    entry.crc = static_cast<uint32_t>(info.crc);
    return true;
}

// The archive's bytes, mapped only when an entry is first inflated from
// them: the mapping reads every page of the archive, which a package whose
// large parts are all read as streams never needs. size is that of the
// archive when it is a regular file (0 otherwise: every entry is then
// streamed).
struct ArchiveBytes {
    explicit ArchiveBytes(const std::string& archivePath) : path(archivePath) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (fd.fd >= 0 && fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode))
            size = static_cast<uint64_t>(st.st_size);
    }
    std::string_view text() {
        if (!mapped) {
            mapped = true;
            map.open(path);
        }
        return map.text();
    }

    const std::string& path;
    uint64_t size = 0;
    XlsxFileMap map;
    bool mapped = false;
};

// Inflates the current entry (a deflated one of plausible declared sizes)
// in one pass with libdeflate, straight from the archive's mapped bytes, and
// checks its size and CRC against the directory. true with data filled when
// every check passes; false when the entry is to be streamed instead (on any
// doubt: the streaming path then reports exactly what it finds). The entry
// is left closed either way.
bool inflateWhole(void* zip, const unz_file_info64& info, ArchiveBytes& bytes,
                  libdeflate_decompressor* inflater, XlsxFileMap& data) {
    XlsxPartEntry entry;
    if (!inflater || !deflatedEntry(zip, info, bytes.size, std::string(), entry)) return false;
    const std::string_view archive = bytes.text();
    if (archive.size() != bytes.size) return false;
    const uint64_t size = entry.size;
    const uint64_t packed = entry.packedSize;
    const uint64_t at = entry.dataOffset;
    char* out = data.allocate(size);
    if (!out) return false;
    size_t produced = 0;
    if (libdeflate_deflate_decompress(inflater, archive.data() + at, packed, out, size,
                                      &produced) != LIBDEFLATE_SUCCESS ||
        produced != size || libdeflate_crc32(0, out, size) != info.crc) {
        data.close();
        return false;
    }
    return true;
}

}  // namespace

bool xlsx_is_safe_entry_name(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    if (name.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    splitComponents(name, parts);
    for (const std::string& p : parts)
        if (p == "..") return false;
    return true;
}

int xlsx_open_dirs_at(int dirFd, const std::string& relative) {
    int current = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> parts;
    splitComponents(relative, parts);
    for (const std::string& p : parts) {
        if (current < 0) break;
        if (p.empty() || p == ".") continue;
        if (p == ".." || (::mkdirat(current, p.c_str(), 0777) != 0 && errno != EEXIST)) {
            ::close(current);
            return -1;
        }
        // O_NOFOLLOW: a component that is a link, not a folder, fails here.
        const int next = ::openat(current, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    return current;
}

int xlsx_create_file_at(int dirFd, const std::string& name) {
    Fd folder(xlsx_open_dirs_at(dirFd, xlsx_folder_of(name)));
    if (folder.fd < 0) return -1;
    const std::string leaf = name.substr(xlsx_folder_of(name).size());
    return ::openat(folder.fd, leaf.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool xlsx_make_dirs(const std::string& path) {
    // The caller's own folders may be reached through links; only what is
    // created below them is checked strictly.
    std::string prefix;
    std::vector<std::string> parts;
    splitComponents(path, parts);
    if (!path.empty() && path[0] == '/') prefix.assign(1, '/');
    for (const std::string& p : parts) {
        if (p.empty() || p == ".") continue;
        prefix += p;
        struct stat st;
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
        } else if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
        prefix += '/';
    }
    return true;
}

namespace {

// Inflates the current entry through the zip library into the file `leaf`
// of the folder open at folderFd, a buffer at a time, within the budget.
int32_t streamEntry(void* zip, int folderFd, const std::string& leaf, std::vector<char>& buffer,
                    XlsxExtractBudget& budget) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return kXlsxExtractReadError;
    int32_t result = kXlsxExtractOk;
    {
        Fd fd(::openat(folderFd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.fd < 0) result = kXlsxExtractWriteError;
        while (result == kXlsxExtractOk) {
            int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (n < 0) {
                result = kXlsxExtractReadError;
            } else if (n == 0) {
                break;
            } else if (!budget.take(static_cast<uint64_t>(n))) {
                result = kXlsxExtractTooLarge;
            } else if (!util_write_all(fd.fd, buffer.data(), static_cast<size_t>(n))) {
                result = kXlsxExtractWriteError;
            }
        }
        if (fd.fd >= 0 && ::close(fd.release()) != 0 && result == kXlsxExtractOk)
            result = kXlsxExtractWriteError;
    }
    // Closing the entry checks its CRC: a damaged entry fails here.
    if (unzCloseCurrentFile(zip) != UNZ_OK && result == kXlsxExtractOk)
        result = kXlsxExtractReadError;
    return result;
}

}  // namespace

XlsxExtractBudget XlsxExtractBudget::forArchive(uint64_t archiveSize) {
    XlsxExtractBudget budget;
    const uint64_t scaled =
        archiveSize > kMax / kRatio ? kMax : archiveSize * kRatio;  // no overflow
    budget.limit = std::min(kMax, std::max(kFloor, scaled));
    return budget;
}

XlsxExtractBudget XlsxExtractBudget::forArchive(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return forArchive(uint64_t(0));
    return forArchive(static_cast<uint64_t>(st.st_size));
}

namespace {
std::atomic<uint64_t> entryBoundForTesting{0};
}  // namespace

uint64_t XlsxExtractBudget::maxEntries() {
    const uint64_t bound = entryBoundForTesting.load(std::memory_order_relaxed);
    return bound != 0 ? bound : kMaxEntries;
}

void XlsxExtractBudget::setMaxEntriesForTesting(uint64_t bound) {
    entryBoundForTesting.store(bound, std::memory_order_relaxed);
}

bool XlsxExtractBudget::take(uint64_t bytes) {
    const uint64_t paid = std::min(bytes, prepaid_);
    if (bytes - paid > limit - used) {
        refusal = Refusal::kBytes;
        return false;
    }
    prepaid_ -= paid;
    used += bytes - paid;
    return true;
}

bool XlsxExtractBudget::withinDepth(const std::string& name) {
    size_t components = 0;
    bool inComponent = false;
    for (char c : name) {
        const bool separator = c == '/' || c == '\\';
        if (!separator && !inComponent && ++components > kMaxDepth) return false;
        inComponent = !separator;
    }
    return true;
}

bool XlsxExtractBudget::takeEntry(const std::string& name) {
    if (entries >= maxEntries()) {
        refusal = Refusal::kEntries;
        return false;
    }
    if (!withinDepth(name)) {
        refusal = Refusal::kDepth;
        return false;
    }
    ++entries;
    std::vector<std::string> parts;
    bool inComponent = false;
    for (char c : name) {
        const bool separator = c == '/' || c == '\\';
        if (!separator && !inComponent) parts.emplace_back();
        if (!separator) parts.back() += c;
        inComponent = !separator;
    }
    // A name ending in a separator is a folder; otherwise its last component
    // (or an empty name) is a file, which takes a block of its own.
    const bool file = name.empty() || (name.back() != '/' && name.back() != '\\');
    const size_t folderCount = file && !parts.empty() ? parts.size() - 1 : parts.size();
    // The folders already charged lead the name; each after them is new.
    uint64_t parent = 0;
    size_t known = 0;
    for (; known < folderCount; ++known) {
        const auto it = folders_.find({parent, parts[known]});
        if (it == folders_.end()) break;
        parent = it->second;
    }
    const uint64_t blocks = (folderCount - known) + (file ? 1 : 0);
    if (blocks > (limit - used) / kBlock) {
        refusal = Refusal::kBytes;
        return false;
    }
    used += blocks * kBlock;
    for (; known < folderCount; ++known) {
        const uint64_t number = folders_.size() + 1;
        folders_.emplace(std::make_pair(parent, std::move(parts[known])), number);
        parent = number;
    }
    prepaid_ = file ? kBlock : 0;
    return true;
}

int32_t xlsx_extract_package(const std::string& zipPath, const std::string& workPath,
                             XlsxPartTexts* kept, std::string* unsafeName,
                             const std::function<bool()>& stopped) {
    std::unique_ptr<void, UnzCloser> zip(unzOpen64(zipPath.c_str()));
    if (!zip) return kXlsxExtractNotZip;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return kXlsxExtractNotZip;
    if (global.number_entry == 0) return kXlsxExtractOk;
    if (unzGoToFirstFile(zip.get()) != UNZ_OK) return kXlsxExtractNotZip;
    std::vector<char> buffer(1 << 16);
    Decompressor inflater(libdeflate_alloc_decompressor());
    // The archive's bytes, for inflating large entries in one pass.
    ArchiveBytes archive(zipPath);
    XlsxExtractBudget budget = XlsxExtractBudget::forArchive(zipPath);
    // Folders and files are made relative to the work folder's descriptor,
    // one component at a time, so that the cost of an entry grows with its
    // depth and not with its square.
    Fd root(::open(workPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return kXlsxExtractWriteError;
    for (;;) {
        if (stopped && stopped()) return kXlsxExtractStopped;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return kXlsxExtractReadError;
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), name.size() + 1, nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return kXlsxExtractReadError;
        if (!xlsx_is_safe_entry_name(name)) {
            if (unsafeName) *unsafeName = name;
            return kXlsxExtractUnsafeName;
        }
        if (!budget.takeEntry(name)) {
            if (budget.refusal == XlsxExtractBudget::Refusal::kDepth) return kXlsxExtractTooDeep;
            if (budget.refusal == XlsxExtractBudget::Refusal::kEntries)
                return kXlsxExtractTooManyEntries;
            return kXlsxExtractTooLarge;
        }
        if (name.back() == '/') {
            if (Fd(xlsx_open_dirs_at(root.fd, name)).fd < 0) return kXlsxExtractWriteError;
        } else {
            Fd folder(xlsx_open_dirs_at(root.fd, xlsx_folder_of(name)));
            if (folder.fd < 0) return kXlsxExtractWriteError;
            const std::string leaf = name.substr(xlsx_folder_of(name).size());
            // Texts are kept under the entry's normalised name, the form part
            // names take: a later entry for the same file ("a/./b" after
            // "a/b") replaces the file, and so drops the text kept for it.
            std::string key;
            if (kept && xlsx_resolve_target("", name, key)) kept->erase(key);
            auto whole = std::make_unique<XlsxFileMap>();
            // An entry declaring more than the budget has left is streamed, so
            // that its true size is counted and no buffer is made for the claim.
            const bool fits = info.uncompressed_size <= budget.limit - budget.used;
            const bool xml = kept && key.size() > 4 && key.compare(key.size() - 4, 4, ".xml") == 0;
            XlsxPartEntry entry;
            if (fits && xml && deflatedEntry(zip.get(), info, archive.size, zipPath, entry)) {
                // A large XML part is inflated as it is parsed, straight from
                // the archive: writing it out, or holding it whole, would
                // cost more than parsing it. Its stream gives no more than the
                // size counted here. A file an earlier entry of the same name
                // left goes, so that no reader finds the older text.
                if (!budget.take(entry.size)) return kXlsxExtractTooLarge;
                if (::unlinkat(folder.fd, leaf.c_str(), 0) != 0 && errno != ENOENT)
                    return kXlsxExtractWriteError;
                (*kept)[key] = std::move(entry);
            } else if (fits && inflateWhole(zip.get(), info, archive, inflater.get(), *whole)) {
                const std::string_view text = whole->text();
                if (!budget.take(text.size())) return kXlsxExtractTooLarge;
                {
                    Fd fd(::openat(folder.fd, leaf.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
                    if (fd.fd < 0 || !util_write_all(fd.fd, text.data(), text.size()) ||
                        ::close(fd.release()) != 0)
                        return kXlsxExtractWriteError;
                }
            } else {
                const int32_t result = streamEntry(zip.get(), folder.fd, leaf, buffer, budget);
                if (result != kXlsxExtractOk) return result;
            }
        }
        int next = unzGoToNextFile(zip.get());
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        if (next != UNZ_OK) return kXlsxExtractReadError;
    }
    return kXlsxExtractOk;
}

namespace {

// Characters that are not drawn, or that reorder the text around them, so
// that a name holding them would not read as what it is.
bool hidesOrReorders(uint32_t point) {
    return (point >= 0x80 && point < 0xA0) || point == 0xAD || point == 0x61C ||
           (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
           (point >= 0x2060 && point <= 0x206F) || point == 0xFEFF ||
           (point >= 0xFFF9 && point <= 0xFFFB);
}

}  // namespace

std::string xlsx_entry_name_shown(const std::string& name) {
    constexpr size_t kMostBytes = 200;
    std::string shown;
    char escape[16];
    for (size_t at = 0; at < name.size();) {
        if (shown.size() >= kMostBytes) {
            shown += "\u2026";
            break;
        }
        size_t length = 0;
        const uint32_t point = util_utf8_code_point(
            reinterpret_cast<const unsigned char*>(name.data()) + at, name.size() - at, length);
        if (length == 0 || point < 0x20 || point == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[at]));
            shown += escape;
            at += 1;
            continue;
        }
        if (hidesOrReorders(point)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(point));
            shown += escape;
        } else {
            shown.append(name, at, length);
        }
        at += length;
    }
    return shown;
}

bool xlsx_resolve_target(const std::string& baseFolder, const std::string& target,
                         std::string& part) {
    if (target.empty()) return false;
    std::vector<std::string> stack;
    std::vector<std::string> parts;
    if (target[0] != '/') splitComponents(baseFolder, parts);
    splitComponents(target, parts);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "..") {
            if (stack.empty()) return false;
            stack.pop_back();
        } else if (!p.empty() && p != ".") {
            stack.push_back(p);
        }
    }
    if (stack.empty()) return false;
    part.clear();
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i) part += '/';
        part += stack[i];
    }
    if (target.back() == '/') part += '/';
    return true;
}

std::string xlsx_folder_of(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string xlsx_file_name_of(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool xlsx_read_file(const std::string& path, std::string& data) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) return false;
    struct stat st;
    if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    data.clear();
    data.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

bool xlsx_part_exists(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) return false;
    struct stat st;
    return fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Removes everything in the folder open at fd (left open), relative to
// descriptors: each file and folder is reached from its parent's descriptor,
// so the cost grows with the number of entries and not with the square of
// the depth. A link is removed itself, never followed.
int32_t removeEntriesAt(int fd) {
    std::vector<std::pair<std::string, bool>> entries;  // name, known to be a folder
    {
        const int readFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (readFd < 0) return -1;
        DIR* dir = ::fdopendir(readFd);
        if (!dir) {
            ::close(readFd);
            return -1;
        }
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") entries.emplace_back(n, e->d_type == DT_DIR);
        }
        ::closedir(dir);
    }
    for (const auto& [name, folder] : entries) {
        if (!folder) {
            if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
            // Linux says EISDIR for a folder, POSIX EPERM.
            if (errno != EISDIR && errno != EPERM) return -1;
        }
        {
            Fd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.fd < 0) {
                // Not a folder after all (a file system without d_type).
                if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
                return -1;
            }
            const int32_t r = removeEntriesAt(child.fd);
            if (r != 0) return r;
        }
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return -1;
    }
    return 0;
}

}  // namespace

int32_t xlsx_remove_tree(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return ::unlink(p.c_str()) == 0 ? 0 : -1;
    {
        Fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.fd < 0) return -1;
        const int32_t r = removeEntriesAt(fd.fd);
        if (r != 0) return r;
    }
    return ::rmdir(p.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}
