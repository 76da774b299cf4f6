#include "formats/xlsx/XlsxPartStream.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// The entry is inflated with ISA-L's streaming inflater, which takes about a
// third of zlib's time on the long matches of worksheet XML: the sheet is
// inflated once when the workbook opens and again as its rows are read.
struct XlsxPartStream::Inflater {
    inflate_state state{};
    std::vector<unsigned char> input = std::vector<unsigned char>(size_t(64) << 10);

    void start() {
        isal_inflate_init(&state);
        state.crc_flag = ISAL_DEFLATE;  // raw deflate, as zip entries hold it
    }
};

XlsxPartStream::XlsxPartStream() = default;

XlsxPartStream::~XlsxPartStream() {
    if (mFd >= 0) ::close(mFd);
}

bool XlsxPartStream::openEntry(const XlsxPartEntry& entry) {
    if (mFd >= 0) ::close(mFd);
    mFd = ::open(entry.archive.c_str(), O_RDONLY | O_CLOEXEC);
    mEntry = entry;
    mDeflated = true;
    if (!mInflater) mInflater = std::make_unique<Inflater>();
    return mFd >= 0 && rewind();
}

bool XlsxPartStream::openFile(const std::string& path) {
    if (mFd >= 0) ::close(mFd);
    mDeflated = false;
    mFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (mFd < 0 || fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (mFd >= 0) ::close(mFd);
        mFd = -1;
        return false;
    }
    return rewind();
}

bool XlsxPartStream::rewind() {
    mPackedRead = 0;
    mProduced = 0;
    mCrc = 0;
    mFailed = 0;
    mEnded = false;
    mInflated = false;
    if (mFd < 0) return false;
    if (mDeflated) {
        mInflater->start();
        return true;
    }
    return ::lseek(mFd, 0, SEEK_SET) == 0;
}

int64_t XlsxPartStream::fail(int64_t code) {
    mFailed = code;
    return code;
}

int64_t XlsxPartStream::read(char* out, size_t capacity) {
    if (mFailed) return mFailed;
    if (mFd < 0) return fail(kUnreadable);
    if (mEnded || capacity == 0) return 0;
    if (!mDeflated) {
        for (;;) {
            const ssize_t n = ::read(mFd, out, capacity);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(kUnreadable);
            if (n == 0) mEnded = true;
            return n;
        }
    }
    if (mInflated) {
        // The deflated data ended short of the declared size: the part ends
        // there, unchecked, as the zip library gives such an entry.
        mEnded = true;
        return 0;
    }
    // Never more than the entry declared: a longer one fails at its limit.
    const uint64_t left = mEntry.size - mProduced;
    inflate_state& z = mInflater->state;
    z.next_out = reinterpret_cast<uint8_t*>(out);
    const uint64_t room = capacity < left ? capacity : left;
    z.avail_out = static_cast<uint32_t>(room < (uint64_t(1) << 30) ? room : (uint64_t(1) << 30));
    uint8_t extra = 0;
    if (z.avail_out == 0) {
        // Every declared byte is out: the deflated data must end here.
        z.next_out = &extra;
        z.avail_out = 1;
    }
    const bool checkingEnd = left == 0;
    // Calls that neither take input nor give output in a row: a sound stream
    // never needs more than a couple, so many mean data the inflater is stuck on.
    int idle = 0;
    for (;;) {
        if (z.avail_in == 0 && mPackedRead < mEntry.packedSize) {
            const uint64_t want = mEntry.packedSize - mPackedRead;
            const size_t ask = want < mInflater->input.size() ? static_cast<size_t>(want)
                                                                : mInflater->input.size();
            const ssize_t n = ::pread(mFd, mInflater->input.data(), ask,
                                      static_cast<off_t>(mEntry.dataOffset + mPackedRead));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(kUnreadable);
            if (n == 0) return fail(kDamaged);  // the archive ends inside the entry
            mPackedRead += static_cast<uint64_t>(n);
            z.next_in = mInflater->input.data();
            z.avail_in = static_cast<uint32_t>(n);
        }
        uint8_t* const before = z.next_out;
        const uint32_t inBefore = z.avail_in;
        const int rc = isal_inflate(&z);
        const size_t produced = static_cast<size_t>(z.next_out - before);
        const bool streamEnd = z.block_state == ISAL_BLOCK_FINISH;
        if (rc < 0) return fail(kDamaged);
        if (checkingEnd) {
            if (produced != 0) return fail(kDamaged);
            if (streamEnd) break;
            if (z.avail_in == 0 && mPackedRead >= mEntry.packedSize) return fail(kDamaged);
            if (z.avail_in == inBefore && ++idle > 8) return fail(kDamaged);
            continue;
        }
        if (produced > 0) {
            if (!mChecked)
                mCrc = libdeflate_crc32(mCrc, before, produced);
            mProduced += produced;
            if (streamEnd && mProduced != mEntry.size) mInflated = true;
            return static_cast<int64_t>(produced);
        }
        if (streamEnd) {
            mEnded = true;
            return 0;
        }
        if (z.avail_in == 0 && mPackedRead >= mEntry.packedSize) return fail(kDamaged);
        if (z.avail_in == inBefore && ++idle > 8) return fail(kDamaged);
    }
    if (!mChecked && mCrc != mEntry.crc) return fail(kDamaged);
    // Read again, the same data gives the same text: its CRC is not worked out again.
    mChecked = true;
    mEnded = true;
    return 0;
}
