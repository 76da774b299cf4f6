// The row elements a worksheet's scan found, in text order. A usual row is
// kept in 8 bytes, in blocks of a fixed number of rows, so that the list of
// a sheet of a million rows takes 8 MB and grows without ever copying what
// it holds (a vector would hold its old and new storage at once as it grows).
// A row's begin is kept relative to its block's first row, its end as the few
// bytes between it and the next row's begin; a row that does not fit that
// form (a long gap, a number past 2^24, text out of order) is kept whole
// beside its block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/xlsx/XlsxSmallPages.h"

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
    // A row kept whole, for one that does not fit the packed form.
    struct Whole {
        uint32_t at;  // its place in the block
        int32_t r;
        uint64_t begin;  // with hasR and hidden in the two top bits
        uint64_t end;
    };
    struct Block {
        uint64_t base = 0;  // the begin of the block's first row
        std::vector<uint64_t, XlsxSmallPages<uint64_t>> rows;
        std::vector<Whole> whole;  // in the order of their places
    };
    // 64 KB a block: mapped on its own, outside huge pages (XlsxSmallPages).
    static constexpr size_t kBlockRows = 8192;

    const Whole& wholeAt(const Block& block, uint32_t at) const;
    uint64_t beginOf(size_t i) const;
    // Keeps the last row whole (its end does not fit the packed form).
    void keepLastWhole();

    std::vector<Block> mBlocks;
    size_t mSize = 0;
    uint64_t mLastEnd = 0;  // where the last row ends
};
