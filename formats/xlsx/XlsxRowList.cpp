/*
 * Packs worksheet rows into 64-bit words, grouped in fixed-size blocks, and unpacks them on
 * reading. The end of a packed row is not stored as such: it is worked out from the next row's
 * begin, so adding a row also settles the one before it. Until then the last row's end lives in
 * mLastEnd alone. Rows that cannot be packed go to a side list in their block, searched by place.
 */
#include "formats/xlsx/XlsxRowList.h"

#include <algorithm>

namespace {
// A packed row: its begin less its block's base (32 bits), its r (24 bits),
// the bytes from its end to the next row's begin (5 bits), then hasR, hidden
// and "kept whole" in the three top bits.
constexpr int kRShift = 32;
constexpr uint64_t kRMax = (uint64_t(1) << 24) - 1;
constexpr int kGapShift = 56;
constexpr uint64_t kGapMax = 31;
constexpr uint64_t kHasR = uint64_t(1) << 61;
constexpr uint64_t kHidden = uint64_t(1) << 62;
// When set, the word's other bits say nothing and the row is read from the block's whole list.
constexpr uint64_t kWhole = uint64_t(1) << 63;
// The same two flags on a whole row's begin.
constexpr uint64_t kWholeHasR = uint64_t(1) << 62;
constexpr uint64_t kWholeHidden = uint64_t(1) << 63;
}  // namespace

XlsxRowList& XlsxRowList::operator=(const XlsxRowList& other) {
    // Without this test, self-assignment would clear the rows before copying them.
    if (this == &other) return *this;
    mBlocks.clear();
    mSize = 0;
    mLastEnd = 0;
    append(other);
    return *this;
}

const XlsxRowList::Whole& XlsxRowList::wholeAt(const Block& block, uint32_t at) const {
    // Binary search works because entries are only added for the list's last row, so their places
    // rise. The caller must have seen kWhole at this place, or there may be no entry to return.
    return *std::lower_bound(block.whole.begin(), block.whole.end(), at,
                             [](const Whole& w, uint32_t a) { return w.at < a; });
}

uint64_t XlsxRowList::beginOf(size_t i) const {
    const Block& block = mBlocks[i / kBlockRows];
    const uint32_t at = static_cast<uint32_t>(i % kBlockRows);
    const uint64_t packed = block.rows[at];
    if (packed & kWhole) return wholeAt(block, at).begin & kMaxOffset;
    return block.base + (packed & UINT32_MAX);
}

XlsxRowSpan XlsxRowList::operator[](size_t i) const {
    const Block& block = mBlocks[i / kBlockRows];
    const uint32_t at = static_cast<uint32_t>(i % kBlockRows);
    const uint64_t packed = block.rows[at];
    XlsxRowSpan row;
    if (packed & kWhole) {
        const Whole& w = wholeAt(block, at);
        row.r = w.r;
        row.hasR = (w.begin & kWholeHasR) != 0;
        row.hidden = (w.begin & kWholeHidden) != 0;
        row.begin = static_cast<size_t>(w.begin & kMaxOffset);
        // The end in w may be stale for the last row, since setLastEnd changes mLastEnd alone.
        row.end = static_cast<size_t>(i + 1 == mSize ? mLastEnd : w.end);
        return row;
    }
    row.r = static_cast<int32_t>((packed >> kRShift) & kRMax);
    row.hasR = (packed & kHasR) != 0;
    row.hidden = (packed & kHidden) != 0;
    row.begin = static_cast<size_t>(block.base + (packed & UINT32_MAX));
    // The next row may lie in another block; beginOf finds its base. With a next begin of 503 and
    // a gap of 3, the end is 500.
    row.end = static_cast<size_t>(i + 1 == mSize ? mLastEnd
                                                 : beginOf(i + 1) - ((packed >> kGapShift) & kGapMax));
    return row;
}

void XlsxRowList::keepLastWhole() {
    const size_t i = mSize - 1;
    Block& block = mBlocks[i / kBlockRows];
    const uint32_t at = static_cast<uint32_t>(i % kBlockRows);
    uint64_t& packed = block.rows[at];
    if (packed & kWhole) return;
    Whole w;
    w.at = at;
    w.r = static_cast<int32_t>((packed >> kRShift) & kRMax);
    w.begin = (block.base + (packed & UINT32_MAX)) | ((packed & kHasR) ? kWholeHasR : 0) |
              ((packed & kHidden) ? kWholeHidden : 0);
    w.end = mLastEnd;
    block.whole.push_back(w);
    packed = kWhole;
}

void XlsxRowList::push_back(const XlsxRowSpan& row) {
    const uint64_t begin = std::min<uint64_t>(row.begin, kMaxOffset);
    // An end before the begin gives an empty row.
    const uint64_t end =
        begin + std::min<uint64_t>(row.end > row.begin ? row.end - row.begin : 0, kMaxLength);
    // The last row's end now follows from this row's begin, when near enough.
    if (mSize > 0) {
        Block& last = mBlocks[(mSize - 1) / kBlockRows];
        uint64_t& packed = last.rows[(mSize - 1) % kBlockRows];
        if (packed & kWhole) {
            last.whole.back().end = mLastEnd;
        } else {
            // A gap of 31 still fits; 32, or a begin before the last end, does not. The gap bits
            // are still zero here, so OR is enough.
            if (begin >= mLastEnd && begin - mLastEnd <= kGapMax)
                packed |= (begin - mLastEnd) << kGapShift;
            else
                keepLastWhole();
        }
    }
    if (mSize == mBlocks.size() * kBlockRows) {
        Block block;
        block.base = begin;
        block.rows.resize(kBlockRows);
        mBlocks.push_back(std::move(block));
    }
    Block& block = mBlocks[mSize / kBlockRows];
    const uint32_t at = static_cast<uint32_t>(mSize % kBlockRows);
    ++mSize;
    mLastEnd = end;
    // The base can exceed begin when text is out of order, and the subtraction would then wrap.
    if (begin >= block.base && begin - block.base <= UINT32_MAX && row.r >= 0 &&
        static_cast<uint64_t>(row.r) <= kRMax) {
        block.rows[at] = (begin - block.base) | (static_cast<uint64_t>(row.r) << kRShift) |
                         (row.hasR ? kHasR : 0) | (row.hidden ? kHidden : 0);
        return;
    }
    block.rows[at] = kWhole;
    block.whole.push_back(Whole{at, row.r,
                                begin | (row.hasR ? kWholeHasR : 0) | (row.hidden ? kWholeHidden : 0),
                                end});
}

void XlsxRowList::setLastEnd(size_t end) {
    // Needs a non-empty list, as mSize - 1 would wrap.
    const uint64_t begin = beginOf(mSize - 1);
    mLastEnd = begin + std::min<uint64_t>(end > begin ? end - begin : 0, kMaxLength);
}

void XlsxRowList::append(const XlsxRowList& other) {
    // Rows are packed afresh because their places and block bases can differ here.
    for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
}
