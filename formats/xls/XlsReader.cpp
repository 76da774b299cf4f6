// .xls workbook reader: the first visible worksheet, read record by record on demand.
//
// Nothing is loaded whole.  A row's cells are found from its 32-row block (INDEX
// and DBCELL) when the block covers the row, else by a sequential scan that starts
// from the nearest row already passed; the cells of the row last read are kept so
// that reading a row cell by cell walks its records once (one record per column:
// repeats are passed over).  A sheet without INDEX has its ROW records listed by
// the open's search for one, so rows are looked up there.  A shared string is read
// on from the string read last or, after a jump, from where it starts, kept for
// every string located so far (the strings are located as far as they are read);
// past a damaged string, through the last string located, 257 checkpoints and the
// EXTSST buckets.  Records and characters the window holds are read where they lie.
// Every walk is bounded by the stream's size, and searches stop at the end of their
// substream.  Each thread has its own reader state.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/XlsState.h"

namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kDbcell = 0x00D7;
constexpr uint16_t kIndex = 0x020B;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kMsoDrawing = 0x00EC;
constexpr uint16_t kMsoDrawingGroup = 0x00EB;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kBoundsheet = 0x0085;
constexpr uint16_t kDatemode = 0x0022;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kFormulaOld = 0x0406;
constexpr uint16_t kMulrk = 0x00BD;
constexpr uint16_t kMulblank = 0x00BE;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolerr = 0x0205;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kShrfmla = 0x04BC;

bool isBof(uint16_t id) {
    return id == 0x0809 || id == 0x0409 || id == 0x0209 || id == 0x0009;
}

bool isCell(uint16_t id) {
    switch (id) {
        case kFormula:
        case kFormulaOld:
        case kMulrk:
        case kMulblank:
        case kLabelSst:
        case kBlank:
        case kNumber:
        case kLabel:
        case kBoolerr:
        case kRk:
            return true;
        default:
            return false;
    }
}

struct RecHdr {
    uint16_t id = 0;
    uint16_t len = 0;
    uint64_t start = 0;
    uint64_t body = 0;
};

// Reads the record header at the current position; -1 when the stream cannot hold
// the header or the body it declares.
[[gnu::always_inline]] inline int readHeader(RecHdr* h) {
    h->start = xls_tell();
    uint8_t b[4];
    if (xls_read_bytes(b, 4) != 0) return -1;
    h->id = xls_get16(b);
    h->len = xls_get16(b + 2);
    h->body = xls_tell();
    if (h->len > xls_stream_size() - h->body) return -1;
    return 0;
}

void skipBody(const RecHdr& h) {
    xls_seek_raw(h.body + h.len);
}

// Passes over records from the current position up to the next BOF, whose
// header is left in *h (position at its body); false when the stream ends or
// a header cannot be read first.
bool nextBof(RecHdr* h) {
    while (xls_stream_size() - xls_tell() >= 4) {
        if (readHeader(h) != 0) return false;
        if (h->id == kBof) return true;
        skipBody(*h);
    }
    return false;
}

// Finds the next record id inside the current substream (the one whose BOF was
// already passed), ignoring embedded substreams; stops at the substream's EOF.
// Each other record of the substream's own level is shown to visit(h) (its
// body's bytes at hand) before it is passed over.
// 1 found (position at the body), 0 not found, -1 read failure.
template <typename Visit>
int findInSubstreamVisiting(uint16_t id, RecHdr* out, bool stopAtCells, Visit&& visit) {
    int depth = 1;
    for (;;) {
        if (xls_stream_size() - xls_tell() < 4) return 0;
        RecHdr h;
        if (readHeader(&h) != 0) return -1;
        if (depth == 1 && h.id == id) {
            *out = h;
            return 1;
        }
        if (isBof(h.id))
            ++depth;
        else if (h.id == kEof && --depth == 0)
            return 0;
        else if (stopAtCells && depth == 1 && (isCell(h.id) || h.id == kRow))
            return 0;
        else if (depth == 1)
            visit(h);
        skipBody(h);
    }
}

int findInSubstream(uint16_t id, RecHdr* out, bool stopAtCells = false) {
    return findInSubstreamVisiting(id, out, stopAtCells, [](const RecHdr&) {});
}

struct ListedRow {
    uint16_t row, col1, col2;
};

// findInSubstream(kIndex, out) that also lists the ROW records it passes into rows
// while they can serve the sequential row search (each 16 bytes, rows ascending);
// *listed tells whether they can.
int findIndexListingRows(RecHdr* out, std::vector<ListedRow>* rows, bool* listed) {
    *listed = true;
    rows->clear();
    return findInSubstreamVisiting(kIndex, out, false, [&](const RecHdr& h) {
        // The sheet is read here for the first time: its bytes are asked for ahead.
        if (const uint8_t* ahead = xls_in_window(xls_tell(), 1024))
            __builtin_prefetch(ahead + 1023);
        if (h.id != kRow || !*listed) return;
        uint8_t b[6];
        if (h.len != 16 || xls_read_bytes(b, 6) != 0 ||
            (!rows->empty() && xls_get16(b) <= rows->back().row)) {
            *listed = false;
            std::vector<ListedRow>().swap(*rows);
            return;
        }
        // Rows ascend: at most one record for each of the 65,536 rows.
        if (rows->empty())
            rows->reserve(static_cast<size_t>(
                std::min<uint64_t>(XLS_MAX_ROWS, (xls_stream_size() - h.start) / 20)));
        rows->push_back({xls_get16(b), xls_get16(b + 2), xls_get16(b + 4)});
    });
}

struct CellRef {
    uint16_t id;
    uint16_t col1, col2;
    const uint8_t* body;  // the body where it lies in lasting memory, else null
    uint32_t off;         // else the body in the row's byte buffer
    uint16_t len;
    uint64_t next;  // stream position of the record after it
};

struct BlockRow {
    int row;
    int col1, col2;
};


struct SstPos {
    bool valid = false;
    uint32_t index = 0;
    uint64_t pos = 0;
    uint32_t remain = 0;
};

struct SstEntry {
    uint32_t pos;     // the string's header (streams hold at most 4 GiB)
    uint16_t remain;  // bytes of its record from there
};

struct PicEntry {
    uint64_t pos = 0;  // FBSE body, 0 when the entry is no JPEG or PNG
    uint32_t remain = 0;
    uint32_t len = 0;
};

struct ReaderState {
    bool open = false;
    FILE* f = nullptr;
    uint64_t sheetBody = 0;  // first record after the sheet's BOF
    bool hasSst = false;
    uint64_t sstBody = 0;
    uint32_t sstLen = 0;
    bool sstTotalKnown = false;
    uint32_t sstTotal = 0;
    uint32_t sstUnique = 0;  // the strings the table declares (sstTotal: the cells naming them)
    SstPos sstCache;
    SstPos sstNext;  // where the string after the one read last starts
    // The strings located one after another from the table's start: the first
    // chainCount strings read whole, string chainCount starting at chainEnd, and
    // where each of them starts (sstMarks).  A damaged string ends the chain.
    // Cells name the same strings again and again (repeated values): each is
    // then read where it lies, without passing over the strings before it.
    uint32_t chainCount = 0;
    uint64_t chainEndPos = 0;
    uint32_t chainEndRemain = 0;
    bool chainEnded = false;
    std::vector<SstEntry> sstMarks;
    std::vector<SstPos> sstSlots = std::vector<SstPos>(257);
    // The globals are walked at open up to the SST; the rest on demand.
    // The sheet read: the first visible worksheet the BOUNDSHEET records
    // name, else the first sheet of all (firstSheetOffset, where the globals
    // end in the stream).
    bool haveSheet = false;
    uint64_t sheetOffset = 0;
    bool haveFirstSheet = false;
    uint64_t firstSheetOffset = 0;
    bool globalsDone = false;
    uint64_t globalsPos = 0;
    int globalsDepth = 1;
    bool extSearched = false;
    bool hasExtSst = false;
    uint64_t extSstBody = 0;
    uint32_t extSstLen = 0;
    bool hasDg = false;
    uint64_t dgBody = 0;
    uint32_t dgLen = 0;
    int firstRow = 0, rowEnd = 0, colStart = 0, colEnd = 0;
    bool hasIndex = false;
    uint64_t dbArrayPos = 0;
    uint32_t blocks = 0;
    // Block last loaded through INDEX.
    int64_t blockKey = -1;
    bool blockUsable = false;
    uint64_t blockCells = 0;
    std::vector<BlockRow> blockRows;
    // Sequential row search.
    int seqRow = -1;
    uint64_t seqPos = 0;
    bool seqExhausted = false;
    // The sheet's ROW records in the order they lie, found by the open's walk when
    // the sheet has no INDEX, every one is 16 bytes and their rows ascend: the
    // sequential search then looks its rows up here (seqNext: the record after the
    // one of the last row found; seqPos is not used then).
    bool rowsListed = false;
    std::vector<ListedRow> rows;
    size_t seqNext = 0;
    // Cells of the row last scanned.
    int cachedRow = -1;
    std::vector<CellRef> cells;  // at most one per column
    bool rowHasCells = false;
    std::vector<uint8_t> bodies;
    std::vector<int16_t> colMap = std::vector<int16_t>(XLS_MAX_COLUMNS, -1);
    bool cursorValid = false;
    uint64_t cursorPos = 0;
    int cursorRow = -1;
    std::vector<std::pair<int, uint64_t>> checkpoints;
};

// Each thread reads its own workbook.  The plain pointer keeps look-ups to one
// thread-local load; the owner closes the file and frees the state when the thread ends.
struct ReaderOwner {
    std::unique_ptr<ReaderState> state;
    ~ReaderOwner() {
        if (state && state->f) std::fclose(state->f);
    }
};
thread_local ReaderState* g_r = nullptr;
thread_local ReaderOwner t_readerOwner;

[[gnu::noinline]] ReaderState* makeReader() {
    t_readerOwner.state = std::make_unique<ReaderState>();
    g_r = t_readerOwner.state.get();
    return g_r;
}

inline ReaderState& R() {
    ReaderState* r = g_r;
    return r ? *r : *makeReader();
}

// ---------------------------------------------------------------------------
// Records continued by CONTINUE records (shared strings, drawing group).

struct Cont {
    uint64_t pos;
    uint32_t remain;
};

// Moves to the next CONTINUE record; -1 read failure, -2 not a CONTINUE.
int contNext(Cont& c) {
    xls_seek_raw(c.pos);
    RecHdr h;
    if (xls_stream_size() - c.pos < 4 || readHeader(&h) != 0) return -1;
    if (h.id != kContinue) return -2;
    c.pos = h.body;
    c.remain = h.len;
    return 0;
}

// Reads n bytes across records (buf may be null to skip); -1 / -2 as contNext.
int contRead(Cont& c, void* buf, uint64_t n) {
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (n > 0) {
        if (c.remain == 0) {
            int rc = contNext(c);
            if (rc) return rc;
            continue;
        }
        uint64_t k = std::min<uint64_t>(n, c.remain);
        if (out) {
            xls_seek_raw(c.pos);
            if (xls_read_bytes(out, static_cast<size_t>(k)) != 0) return -1;
            out += k;
        } else if (c.pos + k > xls_stream_size()) {
            return -1;
        }
        c.pos += k;
        c.remain -= static_cast<uint32_t>(k);
        n -= k;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Shared strings.

int sstTotal(uint32_t* total) {
    ReaderState& r = R();
    if (!r.sstTotalKnown) {
        uint8_t b[8];
        if (r.sstLen < 8) return -201;
        xls_seek_raw(r.sstBody);
        if (xls_read_bytes(b, 8) != 0) return -201;
        r.sstTotal = xls_get32(b);
        r.sstUnique = xls_get32(b + 4);
        r.sstTotalKnown = true;
    }
    *total = r.sstTotal;
    return 0;
}

// Once every sheet record has been walked: a workbook with no visible
// worksheet is read from its first sheet of all.
void takeFirstSheetWhenNoneVisible() {
    ReaderState& r = R();
    if (r.haveSheet || !r.haveFirstSheet) return;
    r.sheetOffset = r.firstSheetOffset;
    r.haveSheet = true;
}

// Walks the globals from where the last walk stopped: up to the globals' EOF, or
// (stopAtSst) up to the end of the SST record once the sheet to read is known, so
// that opening does not pass the SST's CONTINUE records.  0 or -15.
int walkGlobals(bool stopAtSst) {
    ReaderState& r = R();
    if (r.globalsDone) return 0;
    xls_seek_raw(r.globalsPos);
    int depth = r.globalsDepth;
    uint8_t b[4];
    RecHdr h;
    while (xls_stream_size() - xls_tell() >= 4) {
        if (readHeader(&h) != 0) break;
        if (isBof(h.id)) {
            ++depth;
        } else if (h.id == kEof) {
            if (--depth == 0) break;
        } else if (depth == 1) {
            if (h.id == kDatemode && h.len >= 2) {
                if (xls_read_bytes(b, 2) == 0) xls_state().is1904 = xls_get16(b) != 0;
            } else if (h.id == kBoundsheet && !r.haveSheet) {
                // Offset (4 bytes), visibility (0 visible, 1 hidden, 2 very
                // hidden), sheet type (0 worksheet).
                uint8_t bs[6] = {0, 0, 0, 0, 0, 0};
                if (h.len < 4 || xls_read_bytes(bs, h.len >= 6 ? 6 : 4) != 0) return -15;
                if (!r.haveFirstSheet) {
                    r.firstSheetOffset = xls_get32(bs);
                    r.haveFirstSheet = true;
                }
                if (bs[4] == 0 && bs[5] == 0) {
                    r.sheetOffset = xls_get32(bs);
                    r.haveSheet = true;
                }
            } else if (h.id == kSst && !r.hasSst) {
                r.hasSst = true;
                r.sstBody = h.body;
                r.sstLen = h.len;
                // The sheet records come before the shared strings.
                takeFirstSheetWhenNoneVisible();
                if (stopAtSst && r.haveSheet) {
                    skipBody(h);
                    r.globalsPos = xls_tell();
                    r.globalsDepth = depth;
                    return 0;
                }
            } else if (h.id == 0x00FF && !r.hasExtSst && h.len >= 10) {
                r.hasExtSst = true;
                r.extSstBody = h.body;
                r.extSstLen = h.len;
            } else if (h.id == kMsoDrawingGroup && !r.hasDg) {
                r.hasDg = true;
                r.dgBody = h.body;
                r.dgLen = h.len;
            }
        }
        skipBody(h);
    }
    takeFirstSheetWhenNoneVisible();
    r.globalsDone = true;
    return 0;
}

// Finds the EXTSST record once: first as the last record before the globals' EOF
// (where writers put it; one read near the first sheet's start), else by walking
// the rest of the globals.
void findExtSst() {
    ReaderState& r = R();
    if (r.extSearched || r.hasExtSst) return;
    r.extSearched = true;
    const uint64_t eof = r.firstSheetOffset >= 4 ? r.firstSheetOffset - 4 : 0;
    const uint64_t span = 4 + 2 + 8 * 1027;
    if (eof > r.sstBody && eof + 4 <= xls_stream_size()) {
        uint64_t from = eof > span ? std::max<uint64_t>(eof - span, r.sstBody) : r.sstBody;
        std::vector<uint8_t> tail(static_cast<size_t>(eof + 4 - from));
        xls_seek_raw(from);
        if (xls_read_bytes(tail.data(), tail.size()) == 0 &&
            xls_get16(tail.data() + tail.size() - 4) == kEof &&
            xls_get16(tail.data() + tail.size() - 2) == 0) {
            const uint64_t end = eof - from;  // EXTSST would end here
            for (uint64_t n = 1; 4 + 2 + 8 * n <= end && n <= 1027; ++n) {
                uint64_t at = end - (4 + 2 + 8 * n);
                if (xls_get16(tail.data() + at) == 0x00FF &&
                    xls_get16(tail.data() + at + 2) == 2 + 8 * n) {
                    r.hasExtSst = true;
                    r.extSstBody = from + at + 4;
                    r.extSstLen = static_cast<uint32_t>(2 + 8 * n);
                    return;
                }
            }
        }
    }
    walkGlobals(false);
}

// The start of the EXTSST bucket holding string index, when the table has one that
// names a place inside the shared strings: the bucket's first string index and the
// walk state there.
bool extSstBucket(uint32_t index, uint32_t* bucketIndex, Cont* at) {
    ReaderState& r = R();
    if (!r.hasExtSst) return false;
    uint8_t b[8];
    xls_seek_raw(r.extSstBody);
    if (xls_read_bytes(b, 2) != 0) return false;
    uint32_t step = xls_get16(b);
    if (step == 0) return false;
    uint32_t bucket = index / step;
    if (10ull + 8ull * bucket > r.extSstLen) return false;
    xls_seek_raw(r.extSstBody + 2 + 8ull * bucket);
    if (xls_read_bytes(b, 8) != 0) return false;
    uint64_t ib = xls_get32(b);
    uint32_t inRecord = xls_get16(b + 4);
    if (inRecord < 4 || ib < inRecord || ib < r.sstBody) return false;
    // The record holding the string must be the SST or one of its CONTINUE records.
    uint64_t recStart = ib - inRecord;
    if (recStart + 4 > xls_stream_size()) return false;
    xls_seek_raw(recStart);
    RecHdr h;
    if (readHeader(&h) != 0) return false;
    if (h.id == kSst) {
        if (h.body != r.sstBody || inRecord < 12) return false;
    } else if (h.id != kContinue) {
        return false;
    }
    if (inRecord - 4u > h.len) return false;
    *bucketIndex = bucket * step;
    *at = {ib, h.len - (inRecord - 4u)};
    return true;
}

// 8-bit characters (the low bytes of UTF-16 units) into UTF-16LE units.
void widen(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        dst[2 * j] = src[j];
        dst[2 * j + 1] = 0;
    }
}

// One string of the table at c (c.remain 0 means it starts in the next record):
// its header, its characters (into value as a 2-byte big-endian count and UTF-16LE
// units when value is given, else passed over) and its runs and extended data.
// c is left after the string and *at at its header.  0 or a negative code.
int sstString(Cont& c, Cont* at, char* value, int size) {
    int rc;
    if (c.remain == 0) {
        rc = contNext(c);
        if (rc) return rc == -1 ? -202 : -203;
    }
    *at = c;
    uint8_t sh[3];
    if (const uint8_t* in = c.remain >= 3 ? xls_in_window(c.pos, 3) : nullptr) {
        // The strings are mostly read in turn: the bytes of those after it are
        // asked for ahead.
        if (const uint8_t* ahead = xls_in_window(c.pos, 1024)) __builtin_prefetch(ahead + 1023);
        std::memcpy(sh, in, 3);
        c.pos += 3;
        c.remain -= 3;
    } else if (contRead(c, sh, 3) != 0) {
        return -204;
    }
    uint32_t count = xls_get16(sh);
    uint8_t flags = sh[2];
    uint32_t runs = 0, ext = 0;
    if (flags & 0x08) {
        uint8_t b[2];
        if (contRead(c, b, 2) != 0) return -204;
        runs = xls_get16(b);
    }
    if (flags & 0x04) {
        uint8_t b[4];
        if (contRead(c, b, 4) != 0) return -204;
        ext = xls_get32(b);
    }
    if (value) {
        if (size < 0 || static_cast<uint64_t>(size) < 2ull * count + 2) return -117;
        value[0] = static_cast<char>(count >> 8);
        value[1] = static_cast<char>(count);
    }
    bool wide = flags & 0x01;
    uint32_t done = 0;
    while (done < count) {
        if (c.remain == 0) {
            rc = contNext(c);
            if (rc) return wide ? (rc == -1 ? -210 : -211) : (rc == -1 ? -205 : -206);
            uint8_t fl;
            if (contRead(c, &fl, 1) != 0) return wide ? -212 : -207;
            wide = fl & 0x01;
            continue;
        }
        const uint32_t unit = wide ? 2 : 1;
        uint32_t k = std::min<uint32_t>(count - done, c.remain / unit);
        if (k == 0) return wide ? -213 : -208;  // half a character left in the record
        if (value) {
            uint8_t* dst = reinterpret_cast<uint8_t*>(value) + 2 + 2 * done;
            if (const uint8_t* in = xls_in_window(c.pos, static_cast<uint64_t>(k) * unit)) {
                // Straight from the window.
                if (wide) {
                    std::memcpy(dst, in, 2ull * k);
                } else {
                    widen(dst, in, k);
                }
            } else if (wide) {
                xls_seek_raw(c.pos);
                if (xls_read_bytes(dst, 2ull * k) != 0) return -213;
            } else {
                xls_seek_raw(c.pos);
                if (xls_read_bytes(dst + k, k) != 0) return -208;  // then widen in place
                for (uint32_t j = 0; j < k; ++j) {
                    dst[2 * j] = dst[k + j];
                    dst[2 * j + 1] = 0;
                }
            }
        } else if (c.pos + static_cast<uint64_t>(k) * unit > xls_stream_size()) {
            return wide ? -213 : -208;
        }
        c.pos += static_cast<uint64_t>(k) * unit;
        c.remain -= k * unit;
        done += k;
    }
    rc = contRead(c, nullptr, 4ull * runs + ext);
    if (rc) return rc == -1 ? -230 : -231;
    return 0;
}

// The strings are located as they are read: each string of the chain has its
// start kept, so a jump back reads the string at once, and a jump ahead walks on
// from the chain's end, only as far as the string wanted.  The marks take one
// entry for each string present (each takes at least 3 bytes of the file), so
// their size follows the file and not the declared count.
// Adds the string the chain's end points at, read whole from at (its header) to
// after: the chain then ends after it.
void extendChain(ReaderState& r, const Cont& at, const Cont& after) {
    r.sstMarks.push_back({static_cast<uint32_t>(at.pos), static_cast<uint16_t>(at.remain)});
    ++r.chainCount;
    r.chainEndPos = after.pos;
    r.chainEndRemain = after.remain;
}

// Walks the chain on, passing strings over, until it holds `count` strings, holds
// `total`, or meets a damaged string (which ends it).
void walkChainTo(ReaderState& r, uint32_t count, uint32_t total) {
    while (!r.chainEnded && r.chainCount < count && r.chainCount < total) {
        Cont c{r.chainEndPos, r.chainEndRemain};
        Cont at{};
        if (sstString(c, &at, nullptr, 0) != 0) {
            r.chainEnded = true;
            return;
        }
        extendChain(r, at, c);
    }
}

// String index into value as "unicode"; 1, 0 (no SST or index not below the total),
// or a negative code.
int xls_read_sst_string(uint32_t index, char* type, char* value, int size) {
    ReaderState& r = R();
    if (!r.hasSst) return 0;
    const uint64_t saved = xls_tell();
    uint32_t total;
    int rc = sstTotal(&total);
    if (rc) return rc;
    if (index >= total) return 0;
    std::memcpy(type, "unicode", 8);
    Cont at{};
    if (!r.sstNext.valid) {
        r.sstNext = {true, 0, r.sstBody + 8, r.sstLen - 8};
        r.chainEndPos = r.sstNext.pos;
        r.chainEndRemain = r.sstNext.remain;
        r.sstMarks.reserve(static_cast<size_t>(
            std::min<uint64_t>(r.sstUnique != 0 ? r.sstUnique : total, xls_stream_size() / 3) + 1));
    }
    // The string right after the one read last (cells asking for the strings in the
    // order of the table, as in workbooks written here) is read from there; any
    // other through the chain of strings located.
    const bool next = r.sstNext.index == index;
    if (!next) walkChainTo(r, index, total);
    const bool atChainEnd = !r.chainEnded && index == r.chainCount;
    if (next || index < r.chainCount || atChainEnd) {
        Cont c;
        if (next) {
            c = {r.sstNext.pos, r.sstNext.remain};
        } else if (atChainEnd) {
            c = {r.chainEndPos, r.chainEndRemain};
        } else {
            const SstEntry& m = r.sstMarks[index];
            c = {m.pos, m.remain};
        }
        const bool fromChainEnd =
            atChainEnd && c.pos == r.chainEndPos && c.remain == r.chainEndRemain;
        rc = sstString(c, &at, value, size);
        if (rc == 0) {
            if (fromChainEnd) extendChain(r, at, c);
            r.sstNext = {true, index + 1, c.pos, c.remain};
            xls_seek_raw(saved);
            return 1;
        }
        // A string at the chain's end that does not fit value may still be whole
        // (its damage shows only when it is passed over); a damaged one is reached
        // as any string past the chain.
        if (!next && atChainEnd) {
            if (rc == -117) walkChainTo(r, index + 1, total);
            else r.chainEnded = true;
        }
        if (next || !r.chainEnded || index < r.chainCount) return rc;
    }
    // Past a damaged string: walk from the last string located, a checkpoint or an
    // EXTSST bucket.
    const uint32_t t = total >= 257 ? total / 256 : 0;
    Cont c{r.sstBody + 8, r.sstLen - 8};
    uint32_t i = 0;
    if (t > 0 && r.sstCache.valid && index >= r.sstCache.index && index - r.sstCache.index < t) {
        c = {r.sstCache.pos, r.sstCache.remain};
        i = r.sstCache.index;
    } else if (t > 0) {
        uint32_t slot = std::min<uint32_t>(index / t, 256);
        // The nearest known checkpoint at or below the wanted slot.
        for (int64_t s = slot; s >= 1; --s) {
            if (r.sstSlots[s].valid) {
                c = {r.sstSlots[s].pos, r.sstSlots[s].remain};
                i = r.sstSlots[s].index;
                break;
            }
        }
        if (r.sstCache.valid && r.sstCache.index <= index && r.sstCache.index > i) {
            c = {r.sstCache.pos, r.sstCache.remain};
            i = r.sstCache.index;
        }
    }
    if (index - i > 512) findExtSst();
    if (!(t > 0 && r.sstCache.valid && index >= r.sstCache.index && index - r.sstCache.index < t)) {
        uint32_t bi;
        Cont bc;
        if (extSstBucket(index, &bi, &bc) && bi > i) {
            c = bc;
            i = bi;
        }
    }
    for (;; ++i) {
        if (t > 0 && i % t == 0) {
            uint32_t slot = i / t;
            if (slot <= 256 && !r.sstSlots[slot].valid)
                r.sstSlots[slot] = {true, i, c.pos, c.remain};
        }
        const bool wanted = i == index;
        rc = sstString(c, &at, wanted ? value : nullptr, size);
        if (wanted && rc != -202 && rc != -203 && rc != -204)
            r.sstCache = {true, i, at.pos, at.remain};
        if (rc) return rc;
        if (wanted) {
            r.sstNext = {true, index + 1, c.pos, c.remain};
            xls_seek_raw(saved);
            return 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Rows.

struct BlockErr {
    int seek, cell;
};

// Loads the ROW records of block b through INDEX.  0 (r.blockUsable tells whether
// the block could be used), or a failure with its seek and cell codes.
int loadBlock(uint32_t b, BlockErr* err) {
    ReaderState& r = R();
    if (r.blockKey == static_cast<int64_t>(b)) return 0;
    r.blockKey = b;
    r.blockUsable = false;
    r.blockRows.clear();
    uint8_t buf[16];
    xls_seek_raw(r.dbArrayPos + 4ull * b);
    if (xls_read_bytes(buf, 4) != 0) return r.blockKey = -1, *err = {-42, -72}, -1;
    uint64_t off = xls_get32(buf);
    if (off + 4 > xls_stream_size() || off < r.sheetBody)
        return r.blockKey = -1, *err = {-43, -73}, -1;
    xls_seek_raw(off);
    RecHdr h;
    if (readHeader(&h) != 0) return r.blockKey = -1, *err = {-44, -74}, -1;
    if (h.id != kDbcell) return r.blockKey = -1, *err = {-45, -75}, -1;
    if (h.len < 4) return r.blockKey = -1, *err = {-46, -76}, -1;
    if ((h.len & ~1u) - 4 > 64) return r.blockKey = -1, *err = {-101, -102}, -1;
    if (xls_read_bytes(buf, 4) != 0) return r.blockKey = -1, *err = {-47, -77}, -1;
    uint64_t back = xls_get32(buf);
    // A block without a usable start is passed to the sequential scan.
    if (back == 0 || back > off || off - back < r.sheetBody) return 0;
    xls_seek_raw(off - back);
    for (int k = 0; k < 64; ++k) {
        if (xls_stream_size() - xls_tell() < 4) break;
        RecHdr rh;
        if (readHeader(&rh) != 0) return r.blockKey = -1, *err = {-48, -78}, -1;
        if (rh.id != kRow || rh.len < 6) {
            xls_seek_raw(rh.start);
            break;
        }
        if (xls_read_bytes(buf, 6) != 0) return r.blockKey = -1, *err = {-48, -78}, -1;
        r.blockRows.push_back({xls_get16(buf), xls_get16(buf + 2), xls_get16(buf + 4)});
        skipBody(rh);
    }
    if (r.blockRows.empty()) return 0;
    r.blockCells = xls_tell();
    r.blockUsable = true;
    return 0;
}

// The block of row through INDEX: 1 when a block covers the row (its ROW records in
// r.blockRows, its first cell record at r.blockCells), 0 when none does, <0 failure.
int blockForRow(int row, BlockErr* err) {
    ReaderState& r = R();
    if (!r.hasIndex || row < r.firstRow) return 0;
    // Blocks of 32 rows counted from the first row; blocks counted from row 0 as
    // a second choice.
    uint32_t cand[2] = {static_cast<uint32_t>((row - r.firstRow) / 32),
                        static_cast<uint32_t>(row / 32)};
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && cand[1] == cand[0]) break;
        if (cand[k] >= r.blocks) continue;
        int rc = loadBlock(cand[k], err);
        if (rc < 0) return rc;
        if (r.blockUsable && row >= r.blockRows.front().row && row <= r.blockRows.back().row)
            return 1;
    }
    return 0;
}

void addCheckpoint(int row, uint64_t pos) {
    ReaderState& r = R();
    if (r.checkpoints.empty() ||
        (row > r.checkpoints.back().first && pos > r.checkpoints.back().second))
        r.checkpoints.emplace_back(row, pos);
}

// Collects the cell records of row into the row cache.
int scanRow(int row) {
    ReaderState& r = R();
    if (r.cachedRow == row) return 0;
    for (const CellRef& c : r.cells)
        for (int k = c.col1; k <= c.col2 && k < XLS_MAX_COLUMNS; ++k) r.colMap[k] = -1;
    r.cells.clear();
    r.bodies.clear();
    r.rowHasCells = false;
    r.cachedRow = -1;

    uint64_t start = r.sheetBody;
    BlockErr err{0, 0};
    int b = blockForRow(row, &err);
    if (b < 0) return err.cell;
    if (b == 1) {
        start = r.blockCells;
    } else {
        auto it = std::upper_bound(r.checkpoints.begin(), r.checkpoints.end(),
                                   std::make_pair(row, UINT64_MAX));
        if (it != r.checkpoints.begin()) start = std::prev(it)->second;
    }
    if (r.cursorValid && r.cursorRow < row && r.cursorPos > start) start = r.cursorPos;

    xls_seek_raw(start);
    int depth = 1;
    int lastCellRow = -1;
    uint64_t stop = xls_stream_size();
    for (;;) {
        if (xls_stream_size() - xls_tell() < 4) {
            stop = xls_tell();
            break;
        }
        RecHdr h;
        if (readHeader(&h) != 0) return xls_stream_size() - h.start < 4 ? -83 : -85;
        if (isBof(h.id)) {
            ++depth;
        } else if (h.id == kEof) {
            if (--depth == 0) {
                stop = h.start;
                break;
            }
        } else if (depth == 1 && isCell(h.id) && h.len >= 6) {
            // A body the window holds is read in place.
            const uint8_t* in = xls_in_window(h.body, h.len);
            uint8_t rb[2];
            if (in)
                std::memcpy(rb, in, 2);
            else if (xls_read_bytes(rb, 2) != 0)
                return -85;
            int rowNo = xls_get16(rb);
            if (rowNo > lastCellRow) {
                lastCellRow = rowNo;
                addCheckpoint(rowNo, h.start);
            }
            if (rowNo > row) {
                stop = h.start;
                break;
            }
            if (rowNo == row) {
                // Only a record that gives a column its first value is kept, so the
                // row cache holds at most one record per column however many
                // records a damaged row repeats.
                uint8_t cb[2];
                if (in)
                    std::memcpy(cb, in + 2, 2);
                else if (xls_read_bytes(cb, 2) != 0)
                    return -85;
                const uint32_t col1 = xls_get16(cb);
                uint32_t col2 = col1;
                if (h.id == kMulrk || h.id == kMulblank) {
                    const uint32_t n = h.id == kMulrk ? (h.len - 4u) / 6u : (h.len - 4u) / 2u;
                    if (n == 0) {
                        skipBody(h);
                        continue;
                    }
                    col2 = std::min<uint32_t>(col1 + n - 1, 0xFFFF);
                }
                r.rowHasCells = true;
                bool fresh = false;
                for (uint32_t k = col1; k <= col2 && k < XLS_MAX_COLUMNS && !fresh; ++k)
                    fresh = r.colMap[k] < 0;
                if (!fresh) {
                    skipBody(h);
                    continue;
                }
                size_t off = 0;
                if (!(in && xls_cursor.lasting)) {
                    off = r.bodies.size();
                    r.bodies.resize(off + h.len);
                    std::memcpy(r.bodies.data() + off, rb, 2);
                    std::memcpy(r.bodies.data() + off + 2, cb, 2);
                    if (in)
                        std::memcpy(r.bodies.data() + off + 4, in + 4, h.len - 4u);
                    else if (xls_read_bytes(r.bodies.data() + off + 4, h.len - 4u) != 0)
                        return -85;
                    in = nullptr;
                }
                CellRef c{h.id,
                          static_cast<uint16_t>(col1),
                          static_cast<uint16_t>(col2),
                          in,
                          static_cast<uint32_t>(off),
                          h.len,
                          h.body + h.len};
                r.cells.push_back(c);
                int idx = static_cast<int>(r.cells.size()) - 1;
                for (uint32_t k = col1; k <= col2 && k < XLS_MAX_COLUMNS; ++k)
                    if (r.colMap[k] < 0) r.colMap[k] = static_cast<int16_t>(idx);
            }
        }
        skipBody(h);
    }
    r.cursorValid = true;
    r.cursorPos = stop;
    r.cursorRow = row;
    r.cachedRow = row;
    return 0;
}

int putType(char* type, const char* name) {
    if (type) std::memcpy(type, name, std::strlen(name) + 1);
    return 0;
}

// Formats into value; -89 when it does not fit.
template <typename... A>
int putValue(char* value, int size, const char* fmt, A... args) {
    if (!value || size <= 0) return -89;
    int n = std::snprintf(value, static_cast<size_t>(size), fmt, args...);
    if (n < 0 || n >= size) {
        value[0] = 0;
        return -89;
    }
    return 1;
}

// The number as "%.15lf" (to_chars gives the same text, faster).
int putDecimal(char* type, char* value, int size, double d) {
    putType(type, "decimal");
    if (!value || size <= 0) return -89;
    auto res = std::to_chars(value, value + size - 1, d, std::chars_format::fixed, 15);
    if (res.ec != std::errc()) {
        value[0] = 0;
        return -89;
    }
    *res.ptr = 0;
    return 1;
}

int decodeRk(uint32_t rk, char* type, char* value, int size) {
    if (rk & 2) {
        int32_t v = static_cast<int32_t>(rk) >> 2;
        if (rk & 1) return putDecimal(type, value, size, v / 100.0);
        putType(type, "integer");
        if (size <= 0) return -89;
        auto res = std::to_chars(value, value + size - 1, static_cast<long>(v));
        if (res.ec != std::errc()) {
            value[0] = 0;
            return -89;
        }
        *res.ptr = 0;
        return 1;
    }
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    if (rk & 1) d /= 100;
    return putDecimal(type, value, size, d);
}

// 8-bit or UTF-16 characters of a LABEL or STRING body into value.
int putChars(const uint8_t* p, uint32_t avail, char* type, char* value, int size, int code8,
             int code16) {
    if (avail < 3) return -85;
    uint32_t count = xls_get16(p);
    bool wide = p[2] & 1;
    p += 3;
    avail -= 3;
    if (wide) {
        if (2ull * count > avail) return -85;
        if (!(2ll * count + 2 < size)) return code16;
        putType(type, "unicode");
        value[0] = static_cast<char>(count >> 8);
        value[1] = static_cast<char>(count);
        std::memcpy(value + 2, p, 2ull * count);
    } else {
        if (count > avail) return -85;
        if (!(static_cast<int64_t>(count) < size)) return code8;
        putType(type, "text");
        std::memcpy(value, p, count);
        value[count] = 0;
    }
    return 1;
}

int decodeCell(const CellRef& c, int column, char* type, char* value, int size, uint8_t* formula,
               int formulaSize) {
    ReaderState& r = R();
    const uint8_t* p = c.body ? c.body : r.bodies.data() + c.off;
    switch (c.id) {
        case kLabelSst: {
            if (c.len < 10) return -85;
            int rc = xls_read_sst_string(xls_get32(p + 6), type, value, size);
            if (rc == 0) {
                if (type) type[0] = 0;
                return -86;
            }
            return rc;
        }
        case kBlank:
        case kMulblank:
            return 0;
        case kNumber: {
            if (c.len < 14) return -85;
            double d;
            std::memcpy(&d, p + 6, 8);
            return putDecimal(type, value, size, d);
        }
        case kRk:
            if (c.len < 10) return -85;
            return decodeRk(xls_get32(p + 6), type, value, size);
        case kMulrk: {
            uint32_t at = 4 + 6u * static_cast<uint32_t>(column - c.col1);
            if (at + 6 > c.len) return -85;
            return decodeRk(xls_get32(p + at + 2), type, value, size);
        }
        case kBoolerr:
            if (c.len < 8) return -85;
            putType(type, "boolean");
            return putValue(value, size, "%s", p[6] == 1 && p[7] == 0 ? "TRUE" : "FALSE");
        case kLabel:
            return putChars(p + 6, c.len - 6u, type, value, size, -91, -92);
        case kFormula:
        case kFormulaOld: {
            if (c.len < 20) return -85;
            putType(type, "text");
            value[0] = 0;
            const bool notNumber = p[12] == 0xFF && p[13] == 0xFF;
            if (formula && formulaSize > 0) {
                int rc = xls_decode_formula(p + 20, c.len - 20u, formula,
                                            static_cast<size_t>(formulaSize));
                if (rc) return rc;
            }
            if (!notNumber) {
                double d;
                std::memcpy(&d, p + 6, 8);
                return putDecimal(type, value, size, d);
            }
            if (p[6] == 1) {  // boolean result (how LibreOffice stores TRUE and FALSE cells)
                putType(type, "boolean");
                return putValue(value, size, "%s", p[8] ? "TRUE" : "FALSE");
            }
            if (p[6] != 0 && p[6] != 3) return 1;  // error result
            xls_seek_raw(c.next);
            RecHdr h;
            if (xls_stream_size() - c.next < 4 || readHeader(&h) != 0) return 1;
            if (h.id == kShrfmla) {
                skipBody(h);
                if (xls_stream_size() - xls_tell() < 4 || readHeader(&h) != 0) return 1;
            }
            if (h.id != kString) return 1;
            std::vector<uint8_t> body(h.len);
            if (xls_read_bytes(body.data(), h.len) != 0) return -88;
            return putChars(body.data(), h.len, type, value, size, -89, -90);
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Pictures.

void artHdr(const uint8_t* p, uint32_t* ver, uint32_t* inst, uint32_t* type, uint32_t* len) {
    uint32_t vi = xls_get16(p);
    *ver = vi & 0xF;
    *inst = vi >> 4;
    *type = xls_get16(p + 2);
    *len = xls_get32(p + 4);
}

// Reads the picture store of the drawing group into pics.  0, or -501..-510.
int loadPictureStore(std::vector<PicEntry>& pics) {
    ReaderState& r = R();
    if (!r.hasDg) return 0;
    Cont c{r.dgBody, r.dgLen};
    uint8_t h[8];
    if (contRead(c, h, 8) != 0) return -501;
    uint32_t ver, inst, type, len;
    artHdr(h, &ver, &inst, &type, &len);
    if (ver != 0xF || inst != 0 || type != 0xF000) return -502;
    uint64_t used = 0;
    while (used + 8 <= len) {
        if (contRead(c, h, 8) != 0) return -501;
        uint32_t cv, ci, ct, cl;
        artHdr(h, &cv, &ci, &ct, &cl);
        used += 8;
        if (cl > len - used) return -510;
        if (ct != 0xF001) {
            if (contRead(c, nullptr, cl) != 0) return -501;
            used += cl;
            continue;
        }
        pics.assign(ci, PicEntry());
        uint64_t inStore = 0;
        for (uint32_t i = 0; i < ci && inStore + 8 <= cl; ++i) {
            if (contRead(c, h, 8) != 0) return -503;
            uint32_t fv, fi, ft, fl;
            artHdr(h, &fv, &fi, &ft, &fl);
            inStore += 8;
            if (fl > cl - inStore) return -510;
            if (ft == 0xF007 && fv == 2 && (fi == 5 || fi == 6)) pics[i] = {c.pos, c.remain, fl};
            if (contRead(c, nullptr, fl) != 0) return -501;
            inStore += fl;
        }
        return 0;
    }
    return 0;
}

// Writes picture index to folder/name.jpg or .png.  1, 0 (not written), or a code.
int extractImage(const std::vector<PicEntry>& pics, uint32_t index, const std::string& folder,
                 const std::string& name, std::string* written) {
    if (index >= pics.size() || pics[index].pos == 0) return 0;
    const PicEntry& e = pics[index];
    Cont c{e.pos, e.remain};
    uint8_t fbse[36];
    if (e.len < 36 || contRead(c, fbse, 36) != 0) return -506;
    uint32_t cbName = fbse[33];
    if (e.len <= 36 + cbName + 8) return 0;  // the picture is kept outside the entry
    if (contRead(c, nullptr, cbName) != 0) return -507;
    uint8_t h[8];
    if (contRead(c, h, 8) != 0) return -511;
    uint32_t ver, inst, type, len;
    artHdr(h, &ver, &inst, &type, &len);
    const char* ext;
    if (type == 0xF01D)
        ext = "jpg";
    else if (type == 0xF01E)
        ext = "png";
    else
        return 0;
    if (len > e.len - 36 - cbName - 8) return -512;
    uint32_t skip = (inst == 0x46A || inst == 0x6E0 || inst == 0x6E2) ? 17 : 33;
    if (len < skip) return -512;
    if (contRead(c, nullptr, skip) != 0) return -513;
    std::string path = folder + "/" + name + "." + ext;
    if (path.size() > XLS_READ_PATH_MAX) return 0;
    *written = path;
    FILE* out = std::fopen(path.c_str(), "wb+");
    if (!out) return 0;
    uint64_t left = len - skip;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(left, 1 << 16)) + 1);
    while (left > 0) {
        uint64_t k = std::min<uint64_t>(left, piece.size());
        if (contRead(c, piece.data(), k) != 0) {
            std::fclose(out);
            std::remove(path.c_str());
            return -513;
        }
        std::fwrite(piece.data(), 1, static_cast<size_t>(k), out);
        left -= k;
    }
    std::fclose(out);
    return 1;
}

struct Shape {
    int64_t pib = 0;
    bool anchored = false;
    int row = 0, col = 0;
};

// Walks an Office Art record list; collects picture shapes.
void walkArt(const uint8_t* p, size_t n, int depth, std::vector<Shape>& shapes, Shape* current) {
    size_t off = 0;
    while (off + 8 <= n) {
        uint32_t ver, inst, type, len;
        artHdr(p + off, &ver, &inst, &type, &len);
        off += 8;
        size_t body = std::min<size_t>(len, n - off);
        const uint8_t* b = p + off;
        if (ver == 0xF && depth < 16) {
            if (type == 0xF004) {
                Shape s;
                walkArt(b, body, depth + 1, shapes, &s);
                if (s.pib >= 1 && s.anchored) shapes.push_back(s);
            } else {
                walkArt(b, body, depth + 1, shapes, current);
            }
        } else if (current && type == 0xF00B) {
            for (uint32_t i = 0; i < inst && 6ull * (i + 1) <= body; ++i) {
                uint32_t id = xls_get16(b + 6 * i);
                if ((id & 0x3FFF) == 0x0104 && !(id & 0x8000))
                    current->pib = xls_get32(b + 6 * i + 2);
            }
        } else if (current && type == 0xF010 && body >= 8) {
            current->col = xls_get16(b + 2);
            current->row = xls_get16(b + 6);
            current->anchored = true;
        }
        off += body;
    }
}

void closeReader() {
    ReaderState& r = R();
    if (r.f) std::fclose(r.f);
    xls_cfb_close();
    *g_r = ReaderState();
}

}  // namespace

XlsCodecState& xls_state() {
    thread_local XlsCodecState state;
    return state;
}

void xls_reader_reset() {
    if (g_r) closeReader();
}

static int openWorkbook(const char* path, int* firstRow, int* rowEnd) {
    xls_writer_reset();
    xls_reader_reset();
    xls_state().is1904 = false;
    ReaderState& r = R();
    if (!path || std::strlen(path) > XLS_READ_PATH_MAX) return -1;
    r.f = std::fopen(path, "rb");
    if (!r.f) return -1;
    r.open = true;
    int rc = xls_read_header(r.f);
    if (rc) return rc;

    // Globals.
    xls_seek_stream_start();
    RecHdr h;
    if (!nextBof(&h)) return -11;
    uint8_t b[16];
    if (h.len < 4 || xls_read_bytes(b, 4) != 0) return -12;
    if (xls_get16(b) != 0x0600 || xls_get16(b + 2) != 0x0005) return -13;
    skipBody(h);
    r.globalsPos = xls_tell();
    r.globalsDepth = 1;
    rc = walkGlobals(true);
    if (rc) return rc;
    const bool haveSheet = r.haveSheet;
    const uint64_t sheetOffset = r.sheetOffset;
    if (!haveSheet) return -14;

    // The first sheet's header.
    if (sheetOffset + 4 > xls_stream_size()) return -22;
    xls_seek_raw(sheetOffset);
    if (!nextBof(&h)) return -22;
    if (h.len < 4 || xls_read_bytes(b, 4) != 0) return -23;
    if (xls_get16(b) != 0x0600 || xls_get16(b + 2) != 0x0010) return -24;
    skipBody(h);
    r.sheetBody = xls_tell();
    bool listed = false;
    int f = findIndexListingRows(&h, &r.rows, &listed);
    if (f < 0) return -28;
    r.rowsListed = f == 0 && listed;
    if (!r.rowsListed) std::vector<ListedRow>().swap(r.rows);
    int64_t first = 0, end = 0;
    if (f == 1) {
        if (h.len < 16 || xls_read_bytes(b, 16) != 0) return -28;
        first = xls_get32(b + 4);
        end = xls_get32(b + 8);
        r.hasIndex = true;
        r.dbArrayPos = h.body + 16;
        r.blocks = (h.len - 16u) / 4u;
    } else {
        xls_seek_raw(r.sheetBody);
        f = findInSubstream(kDimensions, &h);
        if (f != 1) return -26;
        if (h.len < 12 || xls_read_bytes(b, 12) != 0) return -27;
        first = xls_get32(b);
        end = xls_get32(b + 4);
        r.colStart = std::min<int>(xls_get16(b + 8), XLS_MAX_COLUMNS);
        r.colEnd = std::min<int>(xls_get16(b + 10), XLS_MAX_COLUMNS);
    }
    // Rows are 16-bit in this format: larger bounds are corrupt and would make the
    // callers' row loops run on for billions of rows.
    end = std::min<int64_t>(end, XLS_MAX_ROWS);
    first = std::min<int64_t>(first, end);
    r.firstRow = static_cast<int>(first);
    r.rowEnd = static_cast<int>(end);
    r.seqPos = r.sheetBody;
    if (firstRow) *firstRow = r.firstRow;
    if (rowEnd) *rowEnd = r.rowEnd;
    return 0;
}

static int seekRow(int row, int* firstColumn, int* columnEnd) {
    ReaderState& r = R();
    if (!r.open || row < 0 || row >= r.rowEnd || row < r.firstRow) return 0;
    auto deliver = [&](int c1, int c2) {
        if (c2 == 0) c2 = r.colEnd;
        if (firstColumn) *firstColumn = std::min(c1, XLS_MAX_COLUMNS);
        if (columnEnd) *columnEnd = std::min(c2, XLS_MAX_COLUMNS);
        return 1;
    };
    BlockErr err{0, 0};
    int b = blockForRow(row, &err);
    if (b < 0) return err.seek;
    if (b == 1) {
        for (const BlockRow& br : r.blockRows)
            if (br.row == row) return deliver(br.col1, br.col2);
        return 0;
    }
    // Sequential: ROW records from the last row found.
    if (r.seqExhausted && row > r.seqRow) return deliver(0, r.colEnd);
    if (r.rowsListed) {
        // The walk below over the listed records: from the one after the last row
        // found when the row lies beyond it, else from the first; records of lower
        // rows are passed (the last of them becomes the last row found), and the
        // first one at or beyond the row ends the search.
        const bool fromSeq = r.seqRow >= 0 && row > r.seqRow;
        const size_t from = fromSeq ? r.seqNext : 0;
        const auto it = std::lower_bound(
            r.rows.begin() + static_cast<std::ptrdiff_t>(from), r.rows.end(), row,
            [](const ListedRow& e, int v) { return e.row < v; });
        const size_t at = static_cast<size_t>(it - r.rows.begin());
        if (at > from && r.rows[at - 1].row > r.seqRow) {
            r.seqRow = r.rows[at - 1].row;
            r.seqNext = at;
            r.seqExhausted = false;
        }
        if (at == r.rows.size()) {
            if (fromSeq || r.seqRow < 0) r.seqExhausted = true;
            return deliver(0, r.colEnd);
        }
        const ListedRow& e = r.rows[at];
        if (e.row > row) return 0;
        if (e.row > r.seqRow) {
            r.seqRow = e.row;
            r.seqNext = at + 1;
            r.seqExhausted = false;
        }
        return deliver(e.col1, e.col2);
    }
    uint64_t start = (r.seqRow >= 0 && row > r.seqRow) ? r.seqPos : r.sheetBody;
    xls_seek_raw(start);
    RecHdr h;
    for (;;) {
        int f = findInSubstream(kRow, &h);
        if (f < 0) return -41;
        if (f == 0) {
            if (start == r.seqPos || r.seqRow < 0) r.seqExhausted = true;
            return deliver(0, r.colEnd);
        }
        if (h.len != 16) return -42;
        uint8_t b16[16];
        if (xls_read_bytes(b16, 16) != 0) return -43;
        int rowNo = xls_get16(b16);
        if (rowNo > row) return 0;
        if (rowNo > r.seqRow) {
            r.seqRow = rowNo;
            r.seqPos = xls_tell();
            r.seqExhausted = false;
        }
        if (rowNo == row) return deliver(xls_get16(b16 + 2), xls_get16(b16 + 4));
    }
}

static int readCell(int row, int column, char* type, char* value, int valueSize,
                    uint8_t* formula, int formulaSize) {
    ReaderState& r = R();
    if (type) type[0] = 0;
    if (value && valueSize > 0) value[0] = 0;
    if (!r.open) return -1;
    if (row >= r.rowEnd) return -2;
    if (row < r.firstRow || row < 0) return -1;
    if (!type || !value || valueSize <= 0) return -89;
    int rc = scanRow(row);
    if (rc) return rc;
    if (!r.rowHasCells) return -1;
    if (column < 0 || column >= XLS_MAX_COLUMNS || r.colMap[column] < 0) return 0;
    return decodeCell(r.cells[r.colMap[column]], column, type, value, valueSize, formula,
                      formulaSize);
}

int xls_read_cell_text(int row, int column, char* type, char* value, int valueSize) {
    return xls_read_cell(row, column, type, value, valueSize, nullptr, 0);
}

static int cellImages(const char* folder, const char* prefix) {
    ReaderState& r = R();
    if (!r.open || !folder || !prefix) return -1;
    const uint64_t saved = xls_tell();
    // The sheet's drawing: MSODRAWING records and their CONTINUE records, up to the
    // sheet's EOF.
    std::vector<uint8_t> art;
    xls_seek_raw(r.sheetBody);
    int depth = 1;
    bool inDrawing = false;
    while (xls_stream_size() - xls_tell() >= 4) {
        RecHdr h;
        if (readHeader(&h) != 0) return -1;
        if (isBof(h.id)) {
            ++depth;
        } else if (h.id == kEof) {
            if (--depth == 0) break;
        }
        if (depth == 1 && (h.id == kMsoDrawing || (inDrawing && h.id == kContinue))) {
            size_t off = art.size();
            art.resize(off + h.len);
            if (xls_read_bytes(art.data() + off, h.len) != 0) return -1;
            inDrawing = true;
        } else {
            inDrawing = false;
        }
        skipBody(h);
    }
    if (art.empty()) {
        xls_seek_raw(saved);
        return 0;
    }
    if (!r.hasDg) walkGlobals(false);
    std::vector<PicEntry> pics;
    int rc = loadPictureStore(pics);
    if (rc < 0) return rc;
    std::vector<Shape> shapes;
    walkArt(art.data(), art.size(), 0, shapes, nullptr);
    const size_t prefixLen = std::strlen(prefix);
    if (prefixLen > XLS_IMAGE_PREFIX_MAX) {
        xls_seek_raw(saved);
        return 0;
    }
    // Each stored picture is written once, however many shapes show it: the first
    // cell showing it gets the file, the others a hard link to it (a symbolic link
    // where the folder's file system has no hard links).  A cell shown by several
    // shapes gets the last one's picture.  So the bytes written never exceed the
    // pictures the workbook stores.
    std::unordered_set<std::string> done;              // cell names already served
    std::unordered_map<int64_t, std::string> files;  // picture index -> file written, or ""
    int written = 0;
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        const Shape& s = *it;
        char name[20];
        int n = std::snprintf(name, sizeof name, "%s%d-%d", prefix, s.row, s.col);
        // Names are at most 19 characters (a prefix of at most 8): longer ones are not written.
        if (n < 0 || n >= static_cast<int>(sizeof name)) continue;
        if (s.pib > static_cast<int64_t>(pics.size())) continue;
        if (done.count(name)) continue;
        auto file = files.find(s.pib);
        if (file != files.end()) {
            if (file->second.empty()) continue;  // that picture could not be written
            const std::string& first = file->second;
            std::string path = std::string(folder) + "/" + name + first.substr(first.rfind('.'));
            if (path.size() > XLS_READ_PATH_MAX) continue;
            std::remove(path.c_str());
            if (link(first.c_str(), path.c_str()) != 0 &&
                symlink(first.substr(first.rfind('/') + 1).c_str(), path.c_str()) != 0)
                continue;
            done.insert(name);
            ++written;
            continue;
        }
        std::string path;
        rc = extractImage(pics, static_cast<uint32_t>(s.pib - 1), folder, name, &path);
        if (rc < 0) return rc;
        files.emplace(s.pib, rc == 1 ? path : std::string());
        if (rc == 1) {
            done.insert(name);
            ++written;
        }
    }
    xls_seek_raw(saved);
    return written;
}

// The entry points give XLS_R_ERR_CHANGED for a read of a mapped file that
// shrank meanwhile (its missing bytes read as zeros).
int xls_read_open(const char* path, int* firstRow, int* rowEnd) {
    const int rc = openWorkbook(path, firstRow, rowEnd);
    return xls_stream_changed() ? XLS_R_ERR_CHANGED : rc;
}

int xls_read_seek_row(int row, int* firstColumn, int* columnEnd) {
    const int rc = seekRow(row, firstColumn, columnEnd);
    return xls_stream_changed() ? XLS_R_ERR_CHANGED : rc;
}

int xls_read_cell(int row, int column, char* type, char* value, int valueSize, uint8_t* formula,
                  int formulaSize) {
    const int rc = readCell(row, column, type, value, valueSize, formula, formulaSize);
    return xls_stream_changed() ? XLS_R_ERR_CHANGED : rc;
}

int xls_read_cell_images(const char* folder, const char* prefix) {
    const int rc = cellImages(folder, prefix);
    return xls_stream_changed() ? XLS_R_ERR_CHANGED : rc;
}

int xls_read_close() {
    xls_reader_reset();
    return 0;
}

void xls_read_free() {}
