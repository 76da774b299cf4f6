/*
 * Takes in an upload through a working file and puts it in place as the last step. create() opens
 * the file, write() appends to it as data arrives, and finish() finds the trailer by searching
 * backwards, truncates, closes and renames. The descriptor, the working path and the committed
 * flag together tell the destructor what is left to clean up, so each step that closes, removes or
 * renames the file must update them.
 */
#include "transfer/wifi/UploadFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/native/util_native.h"
#include "transfer/wifi/WiFiPages.h"

namespace {

// The last offset p <= maxStart at which the marker lies in the file; -1 when none.
int64_t findLastBefore(int fd, uint64_t length, const std::string& marker, int64_t maxStart,
                       std::vector<char>& block) {
    const int64_t r = static_cast<int64_t>(marker.size());
    if (r == 0 || maxStart < 0) return -1;
    // The end is exclusive and leaves room for a whole marker at maxStart, but never reaches past
    // the file.
    int64_t end = std::min<int64_t>(maxStart + r, static_cast<int64_t>(length));
    const int64_t blockSize = static_cast<int64_t>(block.size());
    while (end >= r) {
        int64_t begin = std::max<int64_t>(0, end - blockSize);
        size_t want = static_cast<size_t>(end - begin);
        size_t got = 0;
        while (got < want) {
            ssize_t n = pread(fd, block.data() + got, want - got, begin + static_cast<int64_t>(got));
            if (n < 0 && errno == EINTR) continue;
            // A read of zero bytes means the file is shorter than the given length; giving up here
            // keeps the loop from spinning.
            if (n <= 0) return -1;
            got += static_cast<size_t>(n);
        }
        for (int64_t p = end - r; p >= begin; --p) {
            const char* at = block.data() + (p - begin);
            if (*at == marker[0] && std::memcmp(at, marker.data(), marker.size()) == 0) return p;
        }
        if (begin == 0) break;
        // With a 4-byte marker and a block beginning at 1000, the next end is 1003: its last
        // candidate start is 999, as 1000 was already tested. A marker lying across the block edge
        // is therefore still found.
        end = begin + r - 1;  // the next block overlaps by one marker less one byte
    }
    return -1;
}

UploadFileHandle::FreeSpaceProbe& freeSpaceProbe() {
    static UploadFileHandle::FreeSpaceProbe probe;
    return probe;
}

}  // namespace

std::optional<uint64_t> UploadFileHandle::freeBytes(const std::string& folder) {
    // An empty std::function tests false, which selects statvfs.
    if (freeSpaceProbe()) return freeSpaceProbe()(folder);
    struct statvfs info{};
    if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4,096,000.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

void UploadFileHandle::setFreeSpaceProbe(FreeSpaceProbe probe) {
    freeSpaceProbe() = std::move(probe);
}

std::unique_ptr<UploadFileHandle> UploadFileHandle::create(const std::string& folder) {
    // The working file lies in the destination folder itself so that the later rename stays within
    // one directory. mkostemp writes the chosen name over the X characters, hence the writable,
    // zero-terminated buffer.
    std::string path = folder + "/.wifi-upload-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        util_log_native("Wi-Fi upload: cannot create a file in " + folder + ": " +
                        std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<UploadFileHandle>(
        new UploadFileHandle(folder, std::string(name.data()), fd));
}

UploadFileHandle::UploadFileHandle(std::string folder, std::string workingPath, int fd)
    : folder_(std::move(folder)), workingPath_(std::move(workingPath)), fd_(fd) {}

UploadFileHandle::~UploadFileHandle() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !workingPath_.empty()) ::unlink(workingPath_.c_str());
}

void UploadFileHandle::write(const char* data, size_t size) {
    if (failed_) return;
    // A write may take fewer bytes than asked, so the loop goes on with the rest; size_ counts
    // just what was accepted.
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because the logging call may change errno before it is examined below.
            const int error = errno;
            util_log_native("Wi-Fi upload: write failed: " + std::string(std::strerror(error)));
            failed_ = true;
            outOfSpace_ = error == ENOSPC || error == EDQUOT || error == EFBIG;
            // What was written goes now: the room it takes is given back
            // while the rest of the body still arrives.
            ::close(fd_);
            fd_ = -1;
            ::unlink(workingPath_.c_str());
            // The empty path tells the destructor that there is nothing left to unlink.
            workingPath_.clear();
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
}

int64_t UploadFileHandle::lengthWithoutTrailer(int fd, uint64_t length, const std::string& marker) {
    const int64_t r = static_cast<int64_t>(marker.size());
    int64_t keep = static_cast<int64_t>(length);
    if (r == 0 || keep < r) return keep;
    // Holding at least two markers, the block lets every backward step make progress despite the
    // overlap.
    std::vector<char> block(std::max<size_t>(64 * 1024, 2 * marker.size()));
    int64_t first = findLastBefore(fd, length, marker, keep - r, block);
    if (first < 0) return keep;
    keep = first;
    // With a 10-byte marker found at 500, this search allows starts up to 489; such a match ends
    // at 498, leaving at least one byte between the two.
    int64_t second = findLastBefore(fd, length, marker, first - r - 1, block);
    if (second >= 0) keep = second;
    return keep;
}

int32_t UploadFileHandle::finish(const std::string& marker, const std::string& name) {
    if (failed_ || committed_ || !wifi_is_acceptable_file_name(name)) return -1;
    int64_t keep = lengthWithoutTrailer(fd_, size_, marker);
    if (ftruncate(fd_, keep) != 0) {
        util_log_native("Wi-Fi upload: cannot cut the trailer: " +
                        std::string(std::strerror(errno)));
        return -1;
    }
    size_ = static_cast<uint64_t>(keep);
    // The working file was made owner-only; the stored file gets the usual mode.
    fchmod(fd_, 0644);
    // Closing can report a delayed write error, so it comes before the rename, while an earlier
    // file of that name is still untouched.
    if (::close(fd_) != 0) {
        fd_ = -1;
        return -1;
    }
    fd_ = -1;
    // The name holds no "/" and is neither "." nor "..", so the target is an
    // entry of the folder itself; rename replaces a link of that name rather
    // than following it.
    std::string target = folder_ + "/" + name;
    if (::rename(workingPath_.c_str(), target.c_str()) != 0) {
        util_log_native("Wi-Fi upload: cannot store " + name + ": " + std::strerror(errno));
        return -1;
    }
    // From here on the destructor leaves the file alone.
    committed_ = true;
    return 0;
}
