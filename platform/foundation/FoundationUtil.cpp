/*
 * Reads, replaces and copies whole files so that a crash or a failed write does not leave a
 * half-written file under the real name. Writing and copying check their arguments, then hand a
 * fill callback to one shared routine that does the temporary file, sync and rename. The
 * temporary's name carries the process id, which the stale-file sweep later reads back to tell
 * leftovers of dead processes from writes still under way. Results are platform codes, except that
 * the sweep reports nothing and setting a file aside gives its new path.
 */
#include "platform/foundation/FoundationUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/foundation/PlatformResult.h"
#include "platform/native/util.h"

namespace {

// Purely textual: "a.json" gives ".", "/a.json" gives "/", and "/data/a.json" gives "/data".
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes a file under a temporary name beside `path` through `fill`, syncs
// it, then renames it over `path` and syncs the folder, so that a reader
// sees either the old file or the whole new one. Whatever fails, the old
// file stays as it was and the temporary one goes.
template <typename Fill>
int32_t commitThroughTemporary(const std::string& path, unsigned mode, Fill fill) {
    static std::atomic<uint64_t> counter{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // O_EXCL makes a name that is already taken fail here, before the unlink below could delete a
    // file this call did not create. The mode, less the umask, becomes that of the final file,
    // since the rename replaces the old file's permissions too.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return kPlatformErrIo;
    // The data must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at incomplete contents.
    bool written = fill(fd) && fsync(fd) == 0;
    // Runs even after a failed fill, so the descriptor is released, and an error reported only at
    // close still stops the rename.
    if (close(fd) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return kPlatformErrIo;
    }
    // The rename itself must reach the disk too.
    int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or synced
    // does not turn the result into a failure.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return kPlatformOk;
}

}  // namespace

int32_t foundation_write_file_atomically(const std::string& path, const std::string& bytes,
                                         unsigned mode) {
    if (path.empty() || path.back() == '/') return kPlatformErrInvalidArgument;
    return commitThroughTemporary(path, mode, [&](int fd) { return util_write_all(fd, bytes); });
}

int32_t foundation_copy_file_atomically(const std::string& source, const std::string& destination,
                                        unsigned mode) {
    if (source.empty() || destination.empty() || destination.back() == '/') return kPlatformErrInvalidArgument;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT ? kPlatformErrNotFound : kPlatformErrIo;
    struct stat sourceInfo {};
    struct stat destinationInfo {};
    if (fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        close(in);
        return kPlatformErrIo;
    }
    // Device and inode identify the file itself, so a link or another spelling such as "./a" for
    // "a" is recognised too.
    if (stat(destination.c_str(), &destinationInfo) == 0 && destinationInfo.st_dev == sourceInfo.st_dev &&
        destinationInfo.st_ino == sourceInfo.st_ino) {
        close(in);
        return kPlatformOk;  // copying a file onto itself would empty it
    }
    const int32_t result = commitThroughTemporary(destination, mode, [in](int out) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t count = read(in, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return false;
            if (count == 0) return true;
            if (!util_write_all(out, buffer.data(), static_cast<size_t>(count))) return false;
        }
    });
    close(in);
    return result;
}

int32_t foundation_read_file(const std::string& path, std::string& bytes) {
    return foundation_read_file(path, bytes, UINT64_MAX);
}

int32_t foundation_read_file(const std::string& path, std::string& bytes, uint64_t maxBytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kPlatformErrNotFound : kPlatformErrIo;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return kPlatformErrIo;
    }
    // Refuses early by the reported size; the loop below still counts, because the file may grow
    // meanwhile.
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        close(fd);
        return kPlatformErrTooLarge;
    }
    std::vector<char> buffer(65536);
    for (;;) {
        ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            close(fd);
            bytes.clear();
            return kPlatformErrIo;
        }
        if (count == 0) break;
        // bytes never exceeds maxBytes, so the subtraction cannot wrap, while a sum could overflow
        // with UINT64_MAX. With a limit of 100 and 90 held, 10 more are accepted and 11 are
        // refused.
        if (static_cast<uint64_t>(count) > maxBytes - bytes.size()) {
            close(fd);
            bytes.clear();
            return kPlatformErrTooLarge;
        }
        bytes.append(buffer.data(), static_cast<size_t>(count));
    }
    close(fd);
    return kPlatformOk;
}

void foundation_remove_stale_temporaries(const std::string& path) {
    std::string folder = folderOf(path);
    size_t slash = path.find_last_of('/');
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    // Names are gathered first and unlinked after closedir, so the folder is not changed while it
    // is being listed.
    std::vector<std::string> stale;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        // "a.json.tmp-4321-7" yields 4321 and stops at the dash; "a.json.tmp-x" yields 0 and is
        // skipped. Zero and negative values must not reach kill, where they address process
        // groups.
        if (pid <= 0 || end == nullptr || *end != '-') continue;
        // Signal 0 only tests for existence. A failure other than ESRCH, such as EPERM for another
        // user's process, means it may be running, so its file stays.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    for (const std::string& file : stale) unlink(file.c_str());
}

std::string foundation_keep_aside(const std::string& path) {
    std::time_t now = std::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + ".corrupt-" + stamp;
    std::string candidate = base;
    struct stat info {};
    // rename would silently replace an existing file, hence the search for a free name: base, then
    // base-2, base-3. lstat also counts a dangling symlink as taken.
    for (int n = 2; lstat(candidate.c_str(), &info) == 0; ++n) candidate = base + "-" + std::to_string(n);
    return std::rename(path.c_str(), candidate.c_str()) == 0 ? candidate : std::string();
}
