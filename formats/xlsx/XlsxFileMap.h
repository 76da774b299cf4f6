// A regular file mapped read-only into memory (never through a symbolic
// link). The worksheet is scanned and its rows parsed straight from the
// mapping, so its text is neither copied nor held twice.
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
    void close();
    std::string_view text() const { return {mData, mSize}; }

  private:
    const char* mData = nullptr;
    size_t mSize = 0;
    bool mMapped = false;
};
