// A regular file mapped read-only into memory (never through a symbolic
// link), or a buffer of the same kind filled by the caller (a part inflated
// from the package). The worksheet is scanned and its rows parsed straight
// from the mapping, so its text is neither copied nor held twice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class XlsxFileMap {
  public:
    XlsxFileMap() = default;
    ~XlsxFileMap();
    XlsxFileMap(const XlsxFileMap&) = delete;
    XlsxFileMap& operator=(const XlsxFileMap&) = delete;

    // Maps the file; false when it is missing, not a regular file or a link.
    bool open(const std::string& path);
    // Replaces the text with a writable buffer of size bytes (size > 0),
    // backed by huge pages where the system allows: a buffer of small pages
    // costs a fault for each, which for a large part costs more than filling
    // it. null when it cannot be had.
    char* allocate(size_t size);
    void close();
    std::string_view text() const { return {mData, mSize}; }
    // Gives the memory of the text before offset `end` back to the system,
    // in whole 2 MiB blocks (a huge page each), for a reader that is done
    // with it: those bytes must not be read again (they read as zeros, or
    // the file's bytes when mapped from a file). Offsets only grow.
    void dropBefore(size_t end);

  private:
    const char* mData = nullptr;
    size_t mSize = 0;
    size_t mDropped = 0;  // bytes from the start already given back
    bool mMapped = false;
};
