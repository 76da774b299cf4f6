#include "formats/xlsx/XlsxPartStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

struct XlsxPartStream::Inflater {
    z_stream z{};
    bool live = false;
    std::vector<unsigned char> input = std::vector<unsigned char>(size_t(64) << 10);

    ~Inflater() {
        if (live) inflateEnd(&z);
    }
    bool start() {
        if (live) return inflateReset(&z) == Z_OK;
        z = z_stream{};
        live = inflateInit2(&z, -MAX_WBITS) == Z_OK;  // raw deflate, as zip entries hold it
        return live;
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
    mCrc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    mFailed = 0;
    mEnded = false;
    mInflated = false;
    if (mFd < 0) return false;
    if (mDeflated) return mInflater->start();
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
    z_stream& z = mInflater->z;
    z.next_out = reinterpret_cast<unsigned char*>(out);
    const uint64_t room = capacity < left ? capacity : left;
    z.avail_out = static_cast<uInt>(room < (uint64_t(1) << 30) ? room : (uint64_t(1) << 30));
    unsigned char extra = 0;
    if (z.avail_out == 0) {
        // Every declared byte is out: the deflated data must end here.
        z.next_out = &extra;
        z.avail_out = 1;
    }
    const bool checkingEnd = left == 0;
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
            z.avail_in = static_cast<uInt>(n);
        }
        unsigned char* const before = z.next_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = static_cast<size_t>(z.next_out - before);
        if (checkingEnd) {
            if (produced != 0 || (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR))
                return fail(kDamaged);
            if (rc == Z_STREAM_END) break;
            if (z.avail_in == 0 && mPackedRead >= mEntry.packedSize) return fail(kDamaged);
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail(kDamaged);
        if (produced > 0) {
            if (!mChecked)
                mCrc = static_cast<uint32_t>(crc32(mCrc, before, static_cast<uInt>(produced)));
            mProduced += produced;
            if (rc == Z_STREAM_END && mProduced != mEntry.size) mInflated = true;
            return static_cast<int64_t>(produced);
        }
        if (rc == Z_STREAM_END) {
            mEnded = true;
            return 0;
        }
        if (z.avail_in == 0 && mPackedRead >= mEntry.packedSize) return fail(kDamaged);
    }
    if (!mChecked && mCrc != mEntry.crc) return fail(kDamaged);
    // Read again, the same data gives the same text: its CRC is not worked out again.
    mChecked = true;
    mEnded = true;
    return 0;
}
