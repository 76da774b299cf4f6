#include "formats/xlsx/XlsxTextWindow.h"

#include <cstring>

XlsxTextWindow::XlsxTextWindow(std::unique_ptr<XlsxPartStream> stream, size_t chunk)
    : mStream(std::move(stream)), mChunk(chunk ? chunk : 1) {}

int32_t XlsxTextWindow::fill(size_t begin, size_t end) {
    if (begin < mStart) {
        // Behind the window: the part is read again from its start.
        if (!mStream->rewind()) return static_cast<int32_t>(XlsxPartStream::kUnreadable);
        mStart = 0;
        mLength = 0;
        mAtEnd = false;
    }
    while (this->end() < end && !mAtEnd) {
        // Text before begin is no longer needed: it goes when room is wanted.
        if (mBuffer.size() - mLength < mChunk) {
            const size_t drop = begin < this->end() ? begin - mStart : mLength;
            if (drop > 0) {
                std::memmove(mBuffer.data(), mBuffer.data() + drop, mLength - drop);
                mLength -= drop;
                mStart += drop;
            }
            if (mBuffer.size() - mLength < mChunk) {
                size_t size = mBuffer.empty() ? mChunk : mBuffer.size();
                while (size - mLength < mChunk) size *= 2;
                mBuffer.resize(size);
            }
        }
        const int64_t n = mStream->read(mBuffer.data() + mLength, mChunk);
        if (n < 0) return static_cast<int32_t>(n);
        if (n == 0) {
            mAtEnd = true;
            break;
        }
        mLength += static_cast<size_t>(n);
        // Skipping to a begin beyond the text read so far: nothing is kept.
        if (begin >= this->end()) {
            mStart += mLength;
            mLength = 0;
        }
    }
    return 0;
}
