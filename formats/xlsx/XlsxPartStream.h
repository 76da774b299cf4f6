// The bytes of one part of a package, read front to back a piece at a time:
// either a deflated entry of the zip archive, inflated straight from the
// archive file as it is read, or a file of the work folder. Nothing is held
// but the inflater and a small input buffer, so a part of any size costs the
// same memory. The inflated entry is checked against the archive's
// directory as the zip library checks it: it never gives more than its
// declared size, and when it gives all of it the CRC must match; so a
// damaged or lying entry fails instead of yielding more than it declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where a deflated entry lies in its archive, from the archive's directory.
struct XlsxPartEntry {
    std::string archive;      // path of the zip archive
    uint64_t dataOffset = 0;  // of the entry's deflated data in the archive
    uint64_t packedSize = 0;
    uint64_t size = 0;  // declared inflated size
    uint32_t crc = 0;
};

// A place in a part from which it can be read on without reading what lies
// before: the offset of the next byte of text and, for a deflated entry,
// where its next deflated byte lies and the inflater's state there (its
// window of recent text included).
struct XlsxResumePoint {
    uint64_t offset = 0;
    uint64_t packedOffset = 0;
    std::vector<uint8_t> state;
};

class XlsxPartStream {
  public:
    // Results of read besides a byte count.
    static constexpr int64_t kDamaged = -1;  // the entry is corrupt, truncated or not as declared
    static constexpr int64_t kUnreadable = -2;  // the archive or file cannot be read

    XlsxPartStream();
    ~XlsxPartStream();
    XlsxPartStream(const XlsxPartStream&) = delete;
    XlsxPartStream& operator=(const XlsxPartStream&) = delete;

    // Reads the entry (inflating it) / the regular file at path (never
    // through a symbolic link). false when the archive or file cannot be opened.
    [[nodiscard]] bool openEntry(const XlsxPartEntry& entry);
    // Reads the entry from archiveFd (an open descriptor of its archive, which
    // stays the caller's): the stream reads the same file, whatever becomes of
    // the archive's path.
    [[nodiscard]] bool openEntry(const XlsxPartEntry& entry, int archiveFd);
    [[nodiscard]] bool openFile(const std::string& path);

    // Up to capacity bytes of the part into out: their count, 0 at the end of
    // a part read whole and intact, or kDamaged / kUnreadable (and so on at
    // every later call until rewind).
    int64_t read(char* out, size_t capacity);
    // Starts again from the part's first byte. false when it cannot.
    [[nodiscard]] bool rewind();

    // While the part is read from its start, notes a resume point about
    // every `every` bytes (the first at offset 0); 0 stops noting them.
    void keepResumePoints(uint64_t every);
    // The points noted so far (handed over).
    std::vector<XlsxResumePoint> takeResumePoints();
    // Goes on from point, one this part's stream noted: read then gives the
    // text from point.offset on. The part must have been read whole and
    // intact before (its CRC is not worked out again). false when it cannot.
    [[nodiscard]] bool resume(const XlsxResumePoint& point);
    // The part's size: declared for an entry, the file's own for a file.
    uint64_t size() const { return mSize; }

  private:
    struct Inflater;
    int64_t fail(int64_t code);
    void notePoint();

    int mFd = -1;
    bool mDeflated = false;
    XlsxPartEntry mEntry;
    std::unique_ptr<Inflater> mInflater;
    uint64_t mPackedRead = 0;  // deflated bytes taken from the archive
    uint64_t mProduced = 0;    // bytes handed out
    uint32_t mCrc = 0;
    int64_t mFailed = 0;  // the error every later read gives, or 0
    bool mEnded = false;
    bool mInflated = false;  // the deflated data ended before the declared size
    bool mChecked = false;   // read whole once with the right CRC
    uint64_t mSize = 0;
    uint64_t mPointEvery = 0;  // resume points wanted this far apart, 0 none
    uint64_t mNextPoint = 0;   // the offset from which the next one is noted
    std::vector<XlsxResumePoint> mPoints;
};
