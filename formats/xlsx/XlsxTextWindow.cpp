#include "formats/xlsx/XlsxTextWindow.h"

#include <cstring>
#include <system_error>

namespace {
// From this piece size on, the next piece is read on a thread of its own.
constexpr size_t kReadAheadMin = size_t(64) << 10;
// A piece read ahead lands this far into its buffer: the text the reader
// still needs from the last piece (the row or tag it stands in, far shorter
// than this nearly always) is put in front of it, and the buffer becomes the
// window without the piece being copied.
constexpr size_t kAheadRoom = size_t(64) << 10;
}  // namespace

XlsxTextWindow::XlsxTextWindow(std::unique_ptr<XlsxPartStream> stream, size_t chunk,
                               bool aheadThread)
    : mStream(std::move(stream)), mChunk(chunk ? chunk : 1) {
    if (!aheadThread || mChunk < kReadAheadMin) return;
    mAhead.resize(kAheadRoom + mChunk);
    try {
        mReader = std::thread([this] { readAhead(); });
    } catch (const std::system_error&) {
        mAhead.clear();  // read in place
    }
}

XlsxTextWindow::~XlsxTextWindow() {
    if (!mReader.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    mReader.join();
}

void XlsxTextWindow::readAhead() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStopping || (mAheadWanted && !mAheadReady); });
        if (mStopping) return;
        lock.unlock();
        const int64_t n = mStream->read(mAhead.data() + kAheadRoom, mChunk);
        lock.lock();
        mAheadResult = n;
        mAheadReady = true;
        mChanged.notify_all();
    }
}

int64_t XlsxTextWindow::awaitPiece(std::unique_lock<std::mutex>& lock) {
    if (!mAheadWanted) {
        mAheadWanted = true;
        mChanged.notify_all();
    }
    mChanged.wait(lock, [this] { return mAheadReady; });
    return mAheadResult;
}

void XlsxTextWindow::pieceTaken(int64_t n) {
    mAheadReady = false;
    // The next piece is read while this one is parsed (none after the end).
    mAheadWanted = n > 0;
    if (mAheadWanted) mChanged.notify_all();
}

int64_t XlsxTextWindow::readPiece(char* out) {
    if (!mReader.joinable()) return mStream->read(out, mChunk);
    std::unique_lock<std::mutex> lock(mMutex);
    const int64_t n = awaitPiece(lock);
    if (n > 0) std::memcpy(out, mAhead.data() + kAheadRoom, static_cast<size_t>(n));
    pieceTaken(n);
    return n;
}

int64_t XlsxTextWindow::takePiece(size_t from) {
    const size_t kept = end() - from;
    // The buffer that goes to the reading thread must hold a whole piece
    // behind the room; it is sized before the text kept is taken from it.
    if (mBuffer.size() < kAheadRoom + mChunk) mBuffer.resize(kAheadRoom + mChunk);
    std::unique_lock<std::mutex> lock(mMutex);
    const int64_t n = awaitPiece(lock);
    if (n > 0) {
        char* const front = mAhead.data() + (kAheadRoom - kept);
        if (kept > 0) std::memcpy(front, mBuffer.data() + mOffset + (from - mStart), kept);
        mAhead.swap(mBuffer);
        mOffset = kAheadRoom - kept;
        mStart = from;
        mLength = kept + static_cast<size_t>(n);
    }
    pieceTaken(n);
    return n;
}

void XlsxTextWindow::waitForReadAhead(bool drop) {
    if (!mReader.joinable()) return;
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return !mAheadWanted || mAheadReady; });
    if (!drop) return;
    mAheadWanted = false;
    mAheadReady = false;
}

bool XlsxTextWindow::restart() {
    waitForReadAhead(true);
    return mStream->rewind();
}

void XlsxTextWindow::keepResumePoints(uint64_t every) {
    waitForReadAhead(false);
    mStream->keepResumePoints(every);
}

std::vector<XlsxResumePoint> XlsxTextWindow::takeResumePoints() {
    // No piece is being read while the points are taken (one read ahead is kept).
    waitForReadAhead(false);
    return mStream->takeResumePoints();
}

bool XlsxTextWindow::resume(const XlsxResumePoint& point) {
    waitForReadAhead(true);
    mStart = static_cast<size_t>(point.offset);
    mOffset = 0;
    mLength = 0;
    mAtEnd = false;
    mMoreFrom = SIZE_MAX;
    return mStream->resume(point);
}

int32_t XlsxTextWindow::fill(size_t begin, size_t end) {
    if (begin < mStart) {
        // Behind the window: the part is read again from its start.
        if (!restart()) return static_cast<int32_t>(XlsxPartStream::kUnreadable);
        mStart = 0;
        mOffset = 0;
        mLength = 0;
        mAtEnd = false;
    }
    while (this->end() < end && !mAtEnd) {
        // Text before begin is no longer needed. A piece read ahead takes
        // the text still needed in front of it when that fits its room;
        // otherwise the piece is copied behind the text, whose start goes
        // when room is wanted.
        const size_t from = begin < this->end() ? begin : this->end();
        if (mReader.joinable() && this->end() - from <= kAheadRoom) {
            const int64_t n = takePiece(from);
            if (n < 0) return static_cast<int32_t>(n);
            if (n == 0) {
                mAtEnd = true;
                break;
            }
            if (begin >= this->end()) {
                mStart += mLength;
                mOffset += mLength;
                mLength = 0;
            }
            continue;
        }
        if (mBuffer.size() - mOffset - mLength < mChunk) {
            const size_t drop = from - mStart;
            if (drop > 0 || mOffset > 0) {
                std::memmove(mBuffer.data(), mBuffer.data() + mOffset + drop, mLength - drop);
                mLength -= drop;
                mStart += drop;
                mOffset = 0;
            }
            if (mBuffer.size() - mLength < mChunk) {
                size_t size = mBuffer.empty() ? mChunk : mBuffer.size();
                while (size - mLength < mChunk) size *= 2;
                mBuffer.resize(size);
            }
        }
        const int64_t n = readPiece(mBuffer.data() + mOffset + mLength);
        if (n < 0) return static_cast<int32_t>(n);
        if (n == 0) {
            mAtEnd = true;
            break;
        }
        mLength += static_cast<size_t>(n);
        // Skipping to a begin beyond the text read so far: nothing is kept.
        if (begin >= this->end()) {
            mStart += mLength;
            mOffset += mLength;
            mLength = 0;
        }
    }
    return 0;
}

int32_t XlsxTextWindow::more(size_t begin) {
    const size_t held = end() > begin ? end() - begin : 0;
    const size_t want = begin == mMoreFrom && held > 0 ? held : 1;
    mMoreFrom = begin;
    return fill(begin, end() + want);
}
