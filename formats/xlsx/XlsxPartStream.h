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

// Where a deflated entry lies in its archive, from the archive's directory.
struct XlsxPartEntry {
    std::string archive;      // path of the zip archive
    uint64_t dataOffset = 0;  // of the entry's deflated data in the archive
    uint64_t packedSize = 0;
    uint64_t size = 0;  // declared inflated size
    uint32_t crc = 0;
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
    [[nodiscard]] bool openFile(const std::string& path);

    // Up to capacity bytes of the part into out: their count, 0 at the end of
    // a part read whole and intact, or kDamaged / kUnreadable (and so on at
    // every later call until rewind).
    int64_t read(char* out, size_t capacity);
    // Starts again from the part's first byte. false when it cannot.
    [[nodiscard]] bool rewind();

  private:
    struct Inflater;
    int64_t fail(int64_t code);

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
};
