#include "formats/xlsx/XlsxPartStream.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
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
    mSize = entry.size;
    mDeflated = true;
    if (!mInflater) mInflater = std::make_unique<Inflater>();
    return mFd >= 0 && rewind();
}

bool XlsxPartStream::openEntry(const XlsxPartEntry& entry, int archiveFd) {
    if (mFd >= 0) ::close(mFd);
    mFd = archiveFd >= 0 ? ::fcntl(archiveFd, F_DUPFD_CLOEXEC, 0) : -1;
    mEntry = entry;
    mSize = entry.size;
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
    mSize = static_cast<uint64_t>(st.st_size);
    return rewind();
}

bool XlsxPartStream::rewind() {
    mPackedRead = 0;
    mProduced = 0;
    mCrc = 0;
    mFailed = 0;
    mEnded = false;
    mInflated = false;
    if (mPointEvery) {
        mPoints.clear();
        mNextPoint = 0;
    }
    if (mFd < 0) return false;
    if (mDeflated) {
        mInflater->start();
        return true;
    }
    return ::lseek(mFd, 0, SEEK_SET) == 0;
}

void XlsxPartStream::keepResumePoints(uint64_t every) {
    mPointEvery = every;
    mNextPoint = mProduced;
}

std::vector<XlsxResumePoint> XlsxPartStream::takeResumePoints() {
    return std::move(mPoints);
}

// The inflater's state is kept up to the end of the text it holds back (the
// rest of its output buffer is only ever written before it is read).
void XlsxPartStream::notePoint() {
    XlsxResumePoint point;
    point.offset = mProduced;
    if (mDeflated) {
        const inflate_state& z = mInflater->state;
        point.packedOffset = mPackedRead - z.avail_in;
        const size_t held = offsetof(inflate_state, tmp_out_buffer) +
                            static_cast<size_t>(std::max<int32_t>(z.tmp_out_valid, 0));
        const auto* bytes = reinterpret_cast<const uint8_t*>(&z);
        point.state.assign(bytes, bytes + std::min(held, sizeof(inflate_state)));
    }
    mPoints.push_back(std::move(point));
    mNextPoint = mProduced + mPointEvery;
}

bool XlsxPartStream::resume(const XlsxResumePoint& point) {
    if (point.offset == 0 || mFd < 0) return rewind();
    mFailed = 0;
    mEnded = false;
    mInflated = false;
    mChecked = true;
    mProduced = point.offset;
    if (!mDeflated)
        return ::lseek(mFd, static_cast<off_t>(point.offset), SEEK_SET) ==
               static_cast<off_t>(point.offset);
    inflate_state& z = mInflater->state;
    if (point.state.size() < offsetof(inflate_state, tmp_out_buffer) ||
        point.state.size() > sizeof(inflate_state) || point.packedOffset > mEntry.packedSize)
        return false;
    std::memcpy(&z, point.state.data(), point.state.size());
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = nullptr;
    z.avail_out = 0;
    mPackedRead = point.packedOffset;
    return true;
}

int64_t XlsxPartStream::fail(int64_t code) {
    mFailed = code;
    return code;
}

int64_t XlsxPartStream::read(char* out, size_t capacity) {
    if (mFailed) return mFailed;
    if (mFd < 0) return fail(kUnreadable);
    if (mEnded || capacity == 0) return 0;
    if (mPointEvery) {
        // A piece ends where the next point is due, so that points lie where asked.
        if (mProduced >= mNextPoint) notePoint();
        capacity = std::min<uint64_t>(capacity, mNextPoint - mProduced);
    }
    if (!mDeflated) {
        for (;;) {
            const ssize_t n = ::read(mFd, out, capacity);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(kUnreadable);
            if (n == 0) mEnded = true;
            mProduced += static_cast<uint64_t>(n);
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
