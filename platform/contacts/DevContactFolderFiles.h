// The card files and folders of the device store's address-books folder, as
// its read (DevContactFolderRead.cpp), its card writes
// (DevContactFolderWrite.cpp) and its watch (DevContactFolderWatch.cpp) see
// them: limits, stats and snapshot times, whole-file reads that never follow
// a symbolic link, listings and content hashes. Private to the store; every
// call here may be made on any thread (the only state kept is readFile's
// choice of open flags, safe to share).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native/content_lines.h"

namespace devfolder {

// The largest card file read (as large as the longest line a vCard import
// takes): a larger one is refused before a byte of it is read.
constexpr int64_t kCardMaxBytes = int64_t(CONTENT_MAX_VALUE_BYTES);
// The longest note a card's contact takes: a longer one (no note a person
// reads, and what a folder of large cards would fill the store with) stays
// in the file, unloaded, and a rewrite of the card keeps it as it is.
constexpr size_t kNoteMaxBytes = size_t(1) << 20;

inline constexpr const char* kLinkReason = "cannot read: a symbolic link (links are not followed)";

void logSkip(const std::string& path, const std::string& reason);
std::string errnoText(int err);

// FNV-1a, 64 bits: tells a rewritten file from one whose times alone moved.
inline uint64_t contentHashOf(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char ch : bytes) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    return h;
}

// A content hash as stored: 16 lower-case hexadecimal digits.
inline std::string hashText(uint64_t h) {
    std::string text(16, '0');
    for (size_t i = 16; i-- > 0; h >>= 4) text[i] = "0123456789abcdef"[h & 15];
    return text;
}

inline std::string contentHash(std::string_view bytes) { return hashText(contentHashOf(bytes)); }

struct FileStat {
    int64_t size = 0;
    int64_t mtime = 0;  // nanoseconds
    int64_t ctime = 0;  // nanoseconds
    // The file itself and its number of names (not kept in a snapshot).
    uint64_t device = 0, inode = 0, links = 0;
};

// The file itself, never what a symbolic link names; `path` relative to the
// folder `dirFd` (AT_FDCWD: to the working folder, or absolute).
bool statFile(const std::string& path, FileStat& st, bool& regular, bool& link,
              int dirFd = AT_FDCWD);

// Reads a whole regular file of at most `maxBytes`; never follows a symbolic
// link, never blocks on a pipe or device put in its place, and refuses a
// larger file before reading it. `path` is relative to the folder `dirFd`
// (as for statFile); `opened` tells whether the file could be opened, and
// `st` gets its size and times as it was opened. With `oneName`, a file of
// more than one name (hard links) is not read. On failure errno tells why
// (EINVAL: not a regular file; EFBIG: too large; EMLINK: more than one name).
bool readFile(const std::string& path, std::string& bytes, std::string& reason,
              int64_t maxBytes = kCardMaxBytes, int dirFd = AT_FDCWD, FileStat* st = nullptr,
              bool* opened = nullptr, bool oneName = false);

// The address books in the folder open as `dirFd` (with `dirs`: its
// folders, never a symbolic link) or its card files, by name; hidden names
// are left out. `ok`: the folder could be listed (else errno tells why).
std::vector<std::string> listDir(int dirFd, bool dirs, bool& ok);

// A snapshot whose times are those of the file when it was taken is trusted
// only once the file's clock has moved on: a file rewritten in place, or
// replaced by another renamed over it, within the same tick of the kernel's
// coarse clock keeps its size and times, so a snapshot taken then may
// describe bytes the file no longer holds. Such a snapshot is stored
// unsettled (a ctime no file has), and the next sync reads the file again.
constexpr int64_t kUnsettled = -1;

// Whether a snapshot taken at `snapshotTime` (the kernel's coarse clock, the
// clock files are stamped by: see Impl::snapshotClock) may be trusted. The
// fine clock is no measure: the coarse one may lag it by more than its own
// step, and a file changed after a read at fine time T can still carry a
// stamp from before T. Once the coarse clock has passed the file's times, any
// later change is stamped later. A file system that keeps whole seconds (or
// FAT's two) rounds its times down: the clock must be two seconds past them.
inline bool settledAt(const FileStat& st, int64_t snapshotTime) {
    const int64_t changed = std::max(st.mtime, st.ctime);
    return changed % 1000000000 == 0 ? snapshotTime >= changed + 2000000000 : snapshotTime > changed;
}

// An address book's folder held open (never through a symbolic link), or
// the root, which may be a link the user made (`root`).
struct FolderFd {
    int fd;
    explicit FolderFd(const std::string& path, bool root = false)
        : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW))) {}
    // The folder `name` of the folder open as `atFd`.
    FolderFd(int atFd, const std::string& name)
        : fd(atFd < 0 ? -1
                      : ::openat(atFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~FolderFd() {
        if (fd >= 0) ::close(fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
};

}  // namespace devfolder
