// A regular file mapped read-only into memory (never through a symbolic
// link), or a buffer of the same kind filled by the caller (an entry of the
// package inflated in one pass before it is written out).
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

  private:
    const char* mData = nullptr;
    size_t mSize = 0;
    bool mMapped = false;
};
