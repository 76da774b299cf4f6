// A window on the text of a part read as a stream (XlsxPartStream): the
// bytes from some offset on, in one reused buffer. A reader asks for the
// text from where it stands to where it needs it; what lies before goes,
// and the buffer only grows when one piece the reader needs whole (a tag, a
// row) is longer than it. Asking for text before the window starts the
// stream again from the part's first byte. A window of large pieces reads
// the next piece on a thread of its own while the reader parses the last
// one (inflating costs about as much as the parse).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/xlsx/XlsxPartStream.h"
#include "formats/xlsx/XlsxSmallPages.h"

class XlsxTextWindow {
  public:
    // The buffer's size, and how much is read at a time.
    static constexpr size_t kDefaultChunk = size_t(1) << 20;

    // Reads from stream in pieces of at most chunk bytes (chunk > 0); large
    // pieces are read ahead on a thread of their own unless aheadThread is false.
    XlsxTextWindow(std::unique_ptr<XlsxPartStream> stream, size_t chunk = kDefaultChunk,
                   bool aheadThread = true);
    ~XlsxTextWindow();
    XlsxTextWindow(const XlsxTextWindow&) = delete;
    XlsxTextWindow& operator=(const XlsxTextWindow&) = delete;

    // Makes the text from offset begin to offset end available (begin <=
    // end), or as much of it as the part holds: 0 when it is all there or the
    // part ends before end, XlsxPartStream::kDamaged / kUnreadable when the
    // stream fails. Text before begin may be dropped.
    [[nodiscard]] int32_t fill(size_t begin, size_t end);
    // Makes more text than the window holds available from begin: at least
    // one more byte, and twice the text held from begin when asked again from
    // the same begin (the reader found nothing whole there: a long tag,
    // comment or name), so that a construct of any length is read a few
    // times, not once per piece.
    [[nodiscard]] int32_t more(size_t begin);

    // Notes resume points of the part as it is read from its start (see
    // XlsxPartStream::keepResumePoints), and hands them over.
    void keepResumePoints(uint64_t every);
    std::vector<XlsxResumePoint> takeResumePoints();
    // Goes on from a resume point of the part: the window then starts there,
    // empty. false when the stream cannot.
    [[nodiscard]] bool resume(const XlsxResumePoint& point);

    // The text held: from start() to end().
    std::string_view text() const { return {mBuffer.data() + mOffset, mLength}; }
    size_t start() const { return mStart; }
    size_t end() const { return mStart + mLength; }
    // The part's size (XlsxPartStream::size).
    uint64_t partSize() const { return mStream->size(); }
    // True when the window reaches the end of the part.
    bool atEnd() const { return mAtEnd; }
    // The text from begin to end, which must lie in the window.
    std::string_view slice(size_t begin, size_t end) const {
        return {mBuffer.data() + mOffset + (begin - mStart), end - begin};
    }

  private:
    // The next piece of the stream into out (room for mChunk bytes), as
    // XlsxPartStream::read gives it: read ahead when a thread reads for us.
    int64_t readPiece(char* out);
    // With a thread reading ahead: the piece it read becomes the window,
    // after the text held from `from` on (at most kAheadRoom bytes), which
    // is copied in front of it; the window's old buffer takes the next piece.
    int64_t takePiece(size_t from);
    // Asks the thread for a piece when none is asked for, and waits for it
    // (lock holds mMutex): its result, as readPiece gives it.
    int64_t awaitPiece(std::unique_lock<std::mutex>& lock);
    // The piece of result n is taken: the next one is read while it is
    // parsed (none after the end or a failure). Called holding mMutex.
    void pieceTaken(int64_t n);
    // Starts the stream again, with no piece read ahead.
    bool restart();
    // Waits until no piece is being read ahead; a piece read ahead is
    // dropped when drop is set (the stream is then moved).
    void waitForReadAhead(bool drop);
    void readAhead();

    std::unique_ptr<XlsxPartStream> mStream;
    // The reading thread and the piece it reads.
    std::thread mReader;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<char, XlsxSmallPages<char>> mAhead;
    int64_t mAheadResult = 0;
    bool mAheadWanted = false;  // a piece is asked for or being read
    bool mAheadReady = false;   // a piece is read and not yet taken
    bool mStopping = false;
    size_t mChunk;
    std::vector<char, XlsxSmallPages<char>> mBuffer;
    size_t mOffset = 0;  // where in mBuffer the text held begins
    size_t mStart = 0;   // offset in the part of mBuffer[mOffset]
    size_t mLength = 0;  // bytes held
    size_t mMoreFrom = SIZE_MAX;  // the begin more() was last asked from
    bool mAtEnd = false;
};
