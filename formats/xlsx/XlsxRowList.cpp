#include "formats/xlsx/XlsxRowList.h"

#include <algorithm>

namespace {
constexpr uint64_t kHasR = uint64_t(1) << 62;
constexpr uint64_t kHidden = uint64_t(1) << 63;
}  // namespace

XlsxRowList& XlsxRowList::operator=(const XlsxRowList& other) {
    if (this == &other) return *this;
    mBlocks.clear();
    mSize = 0;
    append(other);
    return *this;
}

XlsxRowSpan XlsxRowList::operator[](size_t i) const {
    const Packed& p = at(i);
    XlsxRowSpan row;
    row.r = p.r;
    row.hasR = (p.begin & kHasR) != 0;
    row.hidden = (p.begin & kHidden) != 0;
    row.begin = static_cast<size_t>(p.begin & kMaxOffset);
    row.end = row.begin + p.length;
    return row;
}

void XlsxRowList::push_back(const XlsxRowSpan& row) {
    if (mSize == mBlocks.size() * kBlockRows)
        mBlocks.push_back(std::make_unique_for_overwrite<Packed[]>(kBlockRows));
    Packed& p = at(mSize++);
    p.begin = std::min<uint64_t>(row.begin, kMaxOffset) | (row.hasR ? kHasR : 0) |
              (row.hidden ? kHidden : 0);
    p.length = static_cast<uint32_t>(
        std::min<uint64_t>(row.end > row.begin ? row.end - row.begin : 0, kMaxLength));
    p.r = row.r;
}

void XlsxRowList::setLastEnd(size_t end) {
    Packed& p = at(mSize - 1);
    const uint64_t begin = p.begin & kMaxOffset;
    p.length = static_cast<uint32_t>(std::min<uint64_t>(end > begin ? end - begin : 0, kMaxLength));
}

void XlsxRowList::append(const XlsxRowList& other) {
    for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
}
