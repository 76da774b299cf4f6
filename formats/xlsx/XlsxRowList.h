// The row elements a worksheet's scan found, in text order. Each row is
// kept in 16 bytes, in blocks of a fixed number of rows, so that the list of
// a sheet of a million rows takes 16 MB and grows without ever copying what
// it holds (a vector would hold its old and new storage at once as it grows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One row element of a worksheet's sheetData, as byte offsets into its text.
struct XlsxRowSpan {
    int32_t r = 0;  // the r attribute's number, 0 when missing
    bool hasR = false;
    bool hidden = false;  // hidden="1" or hidden="true"
    size_t begin = 0;
    size_t end = 0;
};

class XlsxRowList {
  public:
    // Offsets and lengths are kept below these bounds; the parts of a
    // package are far smaller (XlsxExtractBudget).
    static constexpr uint64_t kMaxOffset = (uint64_t(1) << 62) - 1;
    static constexpr uint64_t kMaxLength = UINT32_MAX;

    XlsxRowList() = default;
    XlsxRowList(XlsxRowList&&) noexcept = default;
    XlsxRowList& operator=(XlsxRowList&&) noexcept = default;
    XlsxRowList(const XlsxRowList& other) { append(other); }
    XlsxRowList& operator=(const XlsxRowList& other);

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    XlsxRowSpan operator[](size_t i) const;
    XlsxRowSpan back() const { return (*this)[mSize - 1]; }
    void push_back(const XlsxRowSpan& row);
    // Sets where the last row ends.
    void setLastEnd(size_t end);
    // Adds the rows of other after these.
    void append(const XlsxRowList& other);

    class const_iterator {
      public:
        const_iterator(const XlsxRowList* list, size_t at) : mList(list), mAt(at) {}
        XlsxRowSpan operator*() const { return (*mList)[mAt]; }
        const_iterator& operator++() {
            ++mAt;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return mAt != other.mAt; }

      private:
        const XlsxRowList* mList;
        size_t mAt;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, mSize}; }

  private:
    struct Packed {
        uint64_t begin;  // the offset, with hasR and hidden in the two top bits
        uint32_t length;
        int32_t r;
    };
    static constexpr size_t kBlockRows = 4096;
    Packed& at(size_t i) { return mBlocks[i / kBlockRows][i % kBlockRows]; }
    const Packed& at(size_t i) const { return mBlocks[i / kBlockRows][i % kBlockRows]; }

    std::vector<std::unique_ptr<Packed[]>> mBlocks;
    size_t mSize = 0;
};
