// .xls workbook writer: one worksheet "Sheet1" of typed cells and pictures.
//
// The globals and the sheet header are fixed templates written at open; rows are
// streamed to a temporary file as they complete (one row in memory); the shared
// strings, the drawing group and the sheet's drawing objects each go to their own
// temporary file; close joins them and wraps the Workbook stream in the compound
// file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/XlsMd4.h"
#include "formats/xls/XlsState.h"

namespace {

// Exact byte count of what globalsTemplate produces. Rows and columns only fill fixed-width
// fields, so the size never varies. The sheet, EXTSST and BOUNDSHEET offsets are computed from it,
// so adding, dropping or resizing a template record means changing this number too.
constexpr uint32_t kGlobalsSize = 925;
// Where the sheet would start if there were no drawing group and no shared strings: 925 + 4 = 929.
// The real start is known only at close, when the size of those tables is added.
constexpr uint32_t kSheetStreamStart = kGlobalsSize + 4;  // globals + their EOF
// File position of the sheet offset inside BOUNDSHEET: 512 bytes of container header, 839 bytes of
// records before it and its own 4-byte record header. Any change to the records ahead of
// BOUNDSHEET in globalsTemplate moves it.
constexpr uint32_t kBoundsheetOffsetPos = 512 + 843;
// Largest body a BIFF8 record may have, not counting its 4-byte header. Longer data has to go on
// in CONTINUE records.
constexpr uint32_t kMaxRecord = 8224;
constexpr uint32_t kMaxPictures = XLS_MAX_PICTURES;

// A temporary file written through a buffer, with patches by absolute position.
class BufFile {
  public:
    // Owned, but there is no destructor: close() must run before the object is overwritten or
    // dropped, or the handle leaks.
    FILE* f = nullptr;
    bool open(const std::string& path) {
        // The + mode matters: copyTo and appendFrom read the same handle back after writing.
        f = std::fopen(path.c_str(), "wb+");
        buf_.clear();
        flushed_ = 0;
        return f != nullptr;
    }
    // Logical end of the file, counting bytes still in memory. Callers save it as a patch
    // position, so it must not depend on when a flush happens.
    uint64_t pos() const { return flushed_ + buf_.size(); }
    void write(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
        if (buf_.size() >= (1u << 18)) flush();
    }
    // Write errors are not looked at here. They stay in the stream's error indicator, which
    // failed() tests at the end.
    void flush() {
        if (!f || buf_.empty()) return;
        std::fwrite(buf_.data(), 1, buf_.size(), f);
        flushed_ += buf_.size();
        buf_.clear();
    }
    // Overwrites n bytes that were already written and never extends the file. Bytes still in the
    // buffer are changed in memory. For older ones the buffer is flushed first, so a range that
    // begins on disk and ends in the buffer is wholly on disk when it is overwritten.
    void patch(uint64_t at, const void* p, size_t n) {
        if (at >= flushed_) {
            std::memcpy(buf_.data() + (at - flushed_), p, n);
            return;
        }
        flush();
        fseeko(f, static_cast<off_t>(at), SEEK_SET);
        std::fwrite(p, 1, n, f);
        // Back to the end, because flush() writes at the current position and assumes that it is
        // the end.
        fseeko(f, 0, SEEK_END);
    }
    void patch16(uint64_t at, uint32_t v) {
        uint8_t b[2];
        xls_put16(b, v);
        patch(at, b, 2);
    }
    void patch32(uint64_t at, uint32_t v) {
        uint8_t b[4];
        xls_put32(b, v);
        patch(at, b, 4);
    }
    // True when a write to the file failed (a full disk); the error sticks.
    bool failed() {
        flush();
        return f != nullptr && (std::fflush(f) != 0 || std::ferror(f) != 0);
    }
    void close() {
        flush();
        if (f) std::fclose(f);
        f = nullptr;
    }
    // Appends the whole of another buffered file.
    void appendFrom(BufFile& src) {
        flush();
        src.flush();
        // Stdio requires a flush or a seek between writing and reading on one handle.
        std::fflush(src.f);
        fseeko(src.f, 0, SEEK_SET);
        std::vector<uint8_t> piece(1 << 16);
        size_t n;
        while ((n = std::fread(piece.data(), 1, piece.size(), src.f)) > 0) {
            std::fwrite(piece.data(), 1, n, f);
            flushed_ += n;
        }
        fseeko(src.f, 0, SEEK_END);
    }
    // Appends the whole file to out.
    void copyTo(FILE* out) {
        flush();
        std::fflush(f);
        fseeko(f, 0, SEEK_SET);
        std::vector<uint8_t> piece(1 << 16);
        size_t n;
        while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0)
            std::fwrite(piece.data(), 1, n, out);
        fseeko(f, 0, SEEK_END);
    }

  private:
    std::vector<uint8_t> buf_;
    uint64_t flushed_ = 0;
};

// Record builder.
struct Rec {
    std::vector<uint8_t> b;
    Rec& u8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Only the low 16 bits are kept, so a larger value wraps. Callers limit theirs beforehand
    // where that can happen, as with row heights and the row count of the defined name.
    Rec& u16(uint32_t v) {
        u8(v);
        return u8(v >> 8);
    }
    Rec& u32(uint32_t v) {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    // Copies the double's bytes as they lie in memory, without the shifting that the integer
    // fields go through.
    Rec& f64(double d) {
        uint8_t t[8];
        std::memcpy(t, &d, 8);
        b.insert(b.end(), t, t + 8);
        return *this;
    }
    Rec& bytes(const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
        return *this;
    }
    Rec& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// Appends record id with body to out.
void putRecord(std::vector<uint8_t>& out, uint16_t id, const std::vector<uint8_t>& body) {
    uint8_t h[4];
    xls_put16(h, id);
    xls_put16(h + 2, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), h, h + 4);
    out.insert(out.end(), body.begin(), body.end());
}

// Office Art record header.
void artHeader(std::vector<uint8_t>& out, uint32_t ver, uint32_t inst, uint32_t type,
               uint32_t len) {
    Rec r;
    r.u16((inst << 4) | (ver & 0xF)).u16(type).u32(len);
    out.insert(out.end(), r.b.begin(), r.b.end());
}

// A cell's type, named once when the cell is given.
enum class CellKind : uint8_t { Text, Unicode, Integer, Decimal, Date, Time, Duration, Boolean };

// A null type and any name missing from the table, "text" among them, give Text, so an unknown
// type is written as a string rather than refused.
CellKind cellKind(const char* type) {
    if (!type) return CellKind::Text;
    static const struct {
        const char* name;
        CellKind kind;
    } kKinds[] = {{"unicode", CellKind::Unicode},   {"integer", CellKind::Integer},
                  {"decimal", CellKind::Decimal},   {"date", CellKind::Date},
                  {"time", CellKind::Time},         {"duration", CellKind::Duration},
                  {"boolean", CellKind::Boolean}};
    for (const auto& k : kKinds)
        if (std::strcmp(type, k.name) == 0) return k.kind;
    return CellKind::Text;
}

// One column's cell of the row being collected. The same objects serve every row, so their buffers
// keep their capacity, and each new cell has to set all four fields.
struct CellBuf {
    CellKind kind = CellKind::Text;
    std::string value;  // 8-bit text, or UTF-16LE units for "unicode"
    std::vector<uint8_t> formula;
    bool hasFormula = false;
};

// Everything about the workbook being written. Stream positions in it are counted as if the
// drawing group and shared strings were empty, because those tables precede the sheet but grow
// until close; close adds their size. File positions are relative to the temporary file they
// belong to, need no such shift, and are what patches use.
struct WriterState {
    bool open = false;
    std::string path;
    std::string tmpPaths[4];
    FILE* main = nullptr;
    BufFile sheet, sst, dg, dobj;
    // blocks is the number of 32-row groups, and so of DBCELL records and INDEX slots.
    int rows = 0, cols = 0, blocks = 0;
    int row = 0;      // row being collected
    int nextCol = 0;  // next column expected
    bool sheetDone = false;
    // Stream position of the next sheet byte, tables left out. Each write to the sheet file must
    // advance it by the same amount, or the DBCELL and INDEX offsets go wrong.
    uint64_t streamOffset = kSheetStreamStart;
    // Current block.
    uint64_t blockFirstRowStream = 0;
    // Position in the sheet file of the block's first ROW record, used to patch a row's height
    // once its cells are known.
    uint64_t blockRowsFilePos = 0;
    int blockStartRow = 0;
    int blockRowCount = 0;
    // DBCELL entries of the current block. Each row stores its size in the slot after its own, so
    // the 33rd slot takes the size of a full block's last row, which is not written out.
    uint16_t rowOffsets[33] = {};
    // Sheet header positions.
    uint64_t colinfoFilePos = 0;
    uint64_t defColWidthStream = 0;
    std::vector<uint64_t> dbcellStream;
    std::vector<uint32_t> colWidth;
    // Height in twentieths of a point for the row being collected, 0 for the default. A second
    // picture in the same row replaces the first one's value.
    uint32_t pendingHeight = 0;
    // Shared strings.
    uint32_t sstCount = 0;
    uint32_t sstRecLen = 0;
    // True once the current record holds any string data. It keeps sstAdd from closing a record
    // that is still empty.
    bool sstRecHasString = false;
    uint64_t sstLenPos = 0;
    uint64_t sstCountPos = 0;
    // Every extStep-th string's position for EXTSST: (position in the SST file,
    // offset in its record).  Halved whenever it grows past 1024 entries.
    uint32_t extStep = 8;
    std::vector<std::pair<uint64_t, uint32_t>> extEntries;
    // Drawing group.
    uint32_t pictures = 0;
    // Separates the first MSODRAWINGGROUP record, which has yet to be opened, from the CONTINUE
    // records after it.
    bool dgStarted = false;
    uint32_t dgRecLen = 0;
    uint64_t dgLenPos = 0;
    // Bytes inside the outer drawing-group container and inside its picture store. They count
    // Office Art bytes only, not the headers of the records that carry them.
    uint64_t dggContentLen = 0;
    uint64_t bstoreContentLen = 0;
    uint64_t dggLenPos = 0, fdggPos = 0, bstorePos = 0;
    // Row buffers.
    std::vector<CellBuf> cells;
    std::vector<uint8_t> rowBytes;
};

void closeFiles(WriterState& w, bool removeTemps);

// Each thread writes its own workbook.  The plain pointer keeps look-ups to one
// thread-local load; the owner closes the files (and removes the temporary ones)
// and frees the state when the thread ends.
struct WriterOwner {
    std::unique_ptr<WriterState> state;
    ~WriterOwner() {
        if (state) closeFiles(*state, true);
    }
};
thread_local WriterState* g_w = nullptr;
thread_local WriterOwner t_writerOwner;

// Creates the state on the thread's first use. Resets assign a fresh WriterState into the same
// object, so g_w and references obtained here stay valid across them.
WriterState& W() {
    if (!g_w) {
        t_writerOwner.state = std::make_unique<WriterState>();
        g_w = t_writerOwner.state.get();
    }
    return *g_w;
}

// ---------------------------------------------------------------------------
// Templates.

std::vector<uint8_t> bofBody(uint16_t type) {
    Rec r;
    r.u16(0x0600).u16(type).u16(5612).u16(0x07CD).u32(0xC0C9).u32(0x306);
    return r.b;
}

// Builds the records that open the stream, up to but without the EOF, since the drawing group and
// shared strings go in between. The sheet offset is left zero for close to fill in.
std::vector<uint8_t> globalsTemplate(int rows, int cols) {
    std::vector<uint8_t> g;
    putRecord(g, 0x0809, bofBody(0x0005));
    putRecord(g, 0x00E1, Rec().u16(0x04B0).b);
    putRecord(g, 0x00C1, Rec().u16(0).b);
    putRecord(g, 0x00E2, {});
    putRecord(g, 0x0042, Rec().u16(0x04B0).b);
    putRecord(g, 0x013D, Rec().u16(1).b);
    putRecord(g, 0x003D,
              Rec()
                  .u16(0x05AF)
                  .u16(0x0744)
                  .u16(0x3B5B)
                  .u16(0x25F8)
                  .u16(0x0038)
                  .u16(0)
                  .u16(0)
                  .u16(1)
                  .u16(0x0258)
                  .b);
    putRecord(g, 0x0022, Rec().u16(0).b);
    putRecord(g, 0x000E, Rec().u16(1).b);
    putRecord(g, 0x00DA, Rec().u16(0).b);
    {
        Rec f;
        f.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0x6E).u8(5).u8(1);
        for (char c : std::string("Arial")) f.u16(static_cast<uint8_t>(c));
        putRecord(g, 0x0031, f.b);
    }
    auto format = [&](uint16_t index, const std::string& text) {
        Rec f;
        f.u16(index).u16(static_cast<uint32_t>(text.size())).u8(0).bytes(text.data(), text.size());
        putRecord(g, 0x041E, f.b);
    };
    format(5, "\"$\"#,##0_);\\(\"$\"#,##0\\)");
    format(7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)");
    format(164, "m/d/yyyy;@");
    struct XfRow {
        uint16_t font, fmt, type;
        uint8_t align, used;
    };
    std::vector<XfRow> xfs;
    // The order fixes the XF index that cells refer to: 0 to 14 are style entries, 15 is the plain
    // cell, 16 to 20 are further styles, 21 to 24 use number formats 4, 20, 21 and 164, and 25 is
    // plain with line wrap. cellRecords uses 15 and 22 to 25 as literals, so a new entry belongs
    // at the end.
    xfs.push_back({0, 0, 0xFFF5, 0x20, 0x00});
    for (int i = 1; i <= 14; ++i) xfs.push_back({0, 0, 0xFFF5, 0x20, 0xF4});
    xfs.push_back({0, 0, 0x0001, 0x20, 0x00});
    for (uint16_t fm : {9, 44, 42, 43, 41}) xfs.push_back({0, fm, 0xFFF5, 0x20, 0xF8});
    for (uint16_t fm : {4, 20, 21, 164}) xfs.push_back({0, fm, 0x0001, 0x20, 0x04});
    xfs.push_back({0, 0, 0x0001, 0x28, 0x10});
    for (const XfRow& x : xfs) {
        Rec r;
        r.u16(x.font).u16(x.fmt).u16(x.type).u8(x.align).u8(0).u8(0).u8(x.used).zeros(8).u16(
            0x20C0);
        putRecord(g, 0x00E0, r.b);
    }
    putRecord(g, 0x0293, Rec().u16(0x8000).u8(0).u8(0xFF).b);
    {
        Rec b;
        // The leading zero is the sheet's stream offset, the 4 bytes at kBoundsheetOffsetPos.
        b.u32(0).u8(0).u8(0).u8(6).u8(0).bytes("Sheet1", 6);
        putRecord(g, 0x0085, b.b);
    }
    putRecord(g, 0x008C, Rec().u16(1).u16(1).b);
    putRecord(g, 0x01AE, Rec().u16(1).u16(0x0401).b);
    putRecord(g, 0x0017, Rec().u16(1).u16(0).u16(0).u16(0).b);
    {
        Rec n;
        // The 11 is the size of the area reference that follows the name: one token byte and five
        // 16-bit fields.
        n.u16(0).u8(0).u8(10).u16(11).u16(0).u16(0).u8(0).u8(0).u8(0).u8(0).u8(0);
        n.bytes("Categories", 10);
        // The area's last row is the row count; a full sheet of 65,536 rows would wrap
        // the 16-bit field to row 0, so it ends at the sheet's last row index instead.
        n.u8(0x3B)
            .u16(0)
            .u16(0)
            .u16(std::min<uint32_t>(static_cast<uint32_t>(rows), 0xFFFF))
            .u16(0)
            .u16(static_cast<uint32_t>(cols));
        putRecord(g, 0x0018, n.b);
    }
    return g;
}

// ---------------------------------------------------------------------------
// Shared strings.

void sstPatchLen() {
    W().sst.patch16(W().sstLenPos, W().sstRecLen);
}

// Closes the current record by patching its true length and opens a CONTINUE with length 0. The
// new record's length becomes known only when it is closed in turn, here or in xls_write_close.
void sstStartContinue() {
    WriterState& w = W();
    sstPatchLen();
    uint8_t h[4];
    xls_put16(h, 0x003C);
    xls_put16(h + 2, 0);
    w.sst.write(h, 4);
    w.sstLenPos = w.sst.pos() - 2;
    w.sstRecLen = 0;
    w.sstRecHasString = false;
}

// Adds a string (8-bit characters, or UTF-16LE units when wide) and returns its index.
uint32_t sstAdd(bool wide, uint32_t chars, const uint8_t* data) {
    WriterState& w = W();
    if (w.sstCount == 0) {
        // 4 bytes of record header and two 32-bit counts, both filled in at close. Positions 2 and
        // 4 are literal because the first string meets an empty file; the body already holds the 8
        // count bytes.
        uint8_t h[12] = {0xFC, 0x00, 0, 0};
        w.sst.write(h, 12);
        w.sstLenPos = 2;
        w.sstCountPos = 4;
        w.sstRecLen = 8;
        w.sstRecHasString = false;
    }
    const uint32_t unit = wide ? 2 : 1;
    uint64_t bytes = static_cast<uint64_t>(chars) * unit;
    if (w.sstRecHasString && w.sstRecLen + 3 + bytes >= kMaxRecord) sstStartContinue();
    // Taken after the possible CONTINUE above, so that the entry points into the record that
    // really holds the string. The offset includes the 4-byte record header: the very first string
    // is at 8 + 4 = 12.
    if (w.sstCount % w.extStep == 0) {
        w.extEntries.emplace_back(w.sst.pos(), w.sstRecLen + 4);
        if (w.extEntries.size() > 1024) {
            // Keep every other entry: the step doubles and the table stays small.
            size_t k = 0;
            // Entry i stands for string i * extStep, so dropping the odd entries matches a doubled
            // step. At step 8 the 1025th entry is string 8192; 513 entries remain at step 16 and
            // the last is still a multiple of the step.
            for (size_t i = 0; i < w.extEntries.size(); i += 2) w.extEntries[k++] = w.extEntries[i];
            w.extEntries.resize(k);
            w.extStep *= 2;
        }
    }
    uint8_t sh[3];
    xls_put16(sh, chars);
    sh[2] = wide ? 1 : 0;
    w.sst.write(sh, 3);
    w.sstRecLen += 3;
    w.sstRecHasString = true;
    uint64_t done = 0;
    while (done < bytes) {
        // A 9000-character 8-bit string in a fresh CONTINUE: 3 header bytes leave room for 8221,
        // then the record is full, and a second CONTINUE takes its flag byte and the other 779.
        uint64_t room = kMaxRecord - w.sstRecLen;
        // Whole UTF-16 units only: with an odd number of bytes left, the last one stays unused and
        // the record closes one byte short.
        if (wide) room &= ~1ull;
        uint64_t k = std::min(room, bytes - done);
        // A cut between the two halves of a surrogate pair leaves each record
        // with half a character, which readers that decode every record's
        // piece on its own (xlrd) refuse: the pair goes whole into the next.
        if (wide && k >= 2 && k < bytes - done) {
            const uint32_t last = data[done + k - 2] | (data[done + k - 1] << 8);
            if (last >= 0xD800 && last <= 0xDBFF) k -= 2;
        }
        // Reached when the record is full or has room only for the first half of a pair. A new
        // CONTINUE always has room for more than a pair, so the loop moves on.
        if (k == 0) {
            sstStartContinue();
            // A string resumed in a CONTINUE must repeat its width flag as the first byte, and
            // that byte counts towards the record's length.
            uint8_t flag = wide ? 1 : 0;
            w.sst.write(&flag, 1);
            w.sstRecLen = 1;
            w.sstRecHasString = true;
            continue;
        }
        w.sst.write(data + done, static_cast<size_t>(k));
        w.sstRecLen += static_cast<uint32_t>(k);
        done += k;
    }
    return w.sstCount++;
}

// ---------------------------------------------------------------------------
// Drawing group, split into MSODRAWINGGROUP and CONTINUE records.

void dgPatchLen() {
    W().dg.patch16(W().dgLenPos, W().dgRecLen);
}

// Treats the drawing group as one run of bytes and cuts it wherever a record reaches 8224, even
// inside a picture or an Office Art header. Empty input opens no record.
void xls_write_continued(const uint8_t* data, size_t n) {
    WriterState& w = W();
    while (n > 0) {
        if (!w.dgStarted || w.dgRecLen == kMaxRecord) {
            // The full record's length is patched here; that of the last one is left to
            // xls_write_close.
            if (w.dgStarted) dgPatchLen();
            uint8_t h[4];
            xls_put16(h, w.dgStarted ? 0x003C : 0x00EB);
            xls_put16(h + 2, 0);
            w.dg.write(h, 4);
            w.dgLenPos = w.dg.pos() - 2;
            w.dgRecLen = 0;
            w.dgStarted = true;
        }
        size_t k = std::min<size_t>(n, kMaxRecord - w.dgRecLen);
        w.dg.write(data, k);
        w.dgRecLen += static_cast<uint32_t>(k);
        data += k;
        n -= k;
    }
}

void xls_write_continued(const std::vector<uint8_t>& v) {
    xls_write_continued(v.data(), v.size());
}

// ---------------------------------------------------------------------------
// Rows.

uint32_t longestLine(const CellBuf& c, bool wide, bool* hasBreak) {
    uint32_t longest = 0, cur = 0;
    *hasBreak = false;
    size_t n = wide ? c.value.size() / 2 : c.value.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t ch = wide ? xls_get16(reinterpret_cast<const uint8_t*>(c.value.data()) + 2 * i)
                           : static_cast<uint8_t>(c.value[i]);
        if (ch == 0x0A) {
            *hasBreak = true;
            longest = std::max(longest, cur);
            cur = 0;
        } else {
            ++cur;
        }
    }
    return std::max(longest, cur);
}

void cellHeader(Rec& r, int row, int col, uint32_t xf) {
    r.u16(row).u16(col).u16(xf);
}

// Appends a cell record of id whose body is row, column, xf and then the n
// bytes of tail (at most 8), with no buffer of its own.
void putCell(std::vector<uint8_t>& out, uint16_t id, int row, int col, uint32_t xf,
             const uint8_t* tail, size_t n) {
    uint8_t rec[18];
    xls_put16(rec, id);
    xls_put16(rec + 2, static_cast<uint32_t>(6 + n));
    xls_put16(rec + 4, static_cast<uint32_t>(row));
    xls_put16(rec + 6, static_cast<uint32_t>(col));
    xls_put16(rec + 8, xf);
    std::memcpy(rec + 10, tail, n);
    out.insert(out.end(), rec, rec + 10 + n);
}

void putNumberCell(std::vector<uint8_t>& out, int row, int col, uint32_t xf, double d) {
    uint8_t t[8];
    std::memcpy(t, &d, 8);
    putCell(out, 0x0203, row, col, xf, t, 8);
}

// Appends the record(s) of one cell to out.
void cellRecords(std::vector<uint8_t>& out, int row, int col, CellBuf& c) {
    WriterState& w = W();
    const CellKind t = c.kind;
    const bool isUnicode = t == CellKind::Unicode;
    const bool isText = isUnicode || t == CellKind::Text;
    uint32_t textXf = 15;
    if (isText) {
        bool br = false;
        uint32_t longest = longestLine(c, isUnicode, &br);
        // Widths are in 1/256 of a character: a longest line of 20 gives (20 + 2) * 256 = 5632.
        // Even an empty text cell raises its column to 14 characters.
        uint32_t width = (std::max<uint32_t>(longest, 12) + 2) * 256;
        if (width > w.colWidth[col]) w.colWidth[col] = width;
        if (br) textXf = 25;
    }
    if (c.hasFormula) {
        // Only the display format depends on the type here; the compiled formula is the same for
        // all of them.
        uint32_t xf = t == CellKind::Date       ? 24
                      : t == CellKind::Time     ? 23
                      : t == CellKind::Duration ? 22
                                                : 15;
        // A FORMULA body has 20 bytes before the compiled bytes: 6 of position, 8 of result and 6
        // of flags. The buffer is smaller by that much, so the body cannot exceed kMaxRecord. It
        // is reused by later cells of the thread.
        static thread_local std::vector<uint8_t> compiled(kMaxRecord - 20);
        int n = xls_compile_formula(c.formula.data(), c.formula.size(), compiled.data(),
                                    compiled.size());
        if (n < 2) return;
        Rec r;
        cellHeader(r, row, col, xf);
        if (isText) {
            // A last word of 0xFFFF says that the result is not a number; the zero type byte says
            // it is a string, held by the STRING record that must follow directly.
            r.zeros(6).u16(0xFFFF);
        } else {
            double d;
            xls_parse_decimal(c.value.c_str(), &d);
            r.f64(d);
        }
        r.u16(0).u32(0).bytes(compiled.data(), static_cast<size_t>(n));
        putRecord(out, 0x0006, r.b);
        if (isText) {
            Rec s;
            size_t unit = isUnicode ? 2 : 1;
            // STRING is not continued, so the text is cut to what one record holds after its 3
            // header bytes: 8221 8-bit characters or 4110 wide ones.
            size_t chars = std::min<size_t>(c.value.size() / unit, (kMaxRecord - 3) / unit);
            s.u16(static_cast<uint32_t>(chars))
                .u8(isUnicode ? 1 : 0)
                .bytes(c.value.data(), chars * unit);
            putRecord(out, 0x0207, s.b);
        }
        return;
    }
    uint8_t t4[4];
    if (isText) {
        if (c.value.empty()) return;
        uint32_t chars = static_cast<uint32_t>(isUnicode ? c.value.size() / 2 : c.value.size());
        uint32_t idx = sstAdd(isUnicode, chars, reinterpret_cast<const uint8_t*>(c.value.data()));
        xls_put32(t4, idx);
        putCell(out, 0x00FD, row, col, textXf, t4, 4);
    } else if (t == CellKind::Integer) {
        int64_t v;
        xls_parse_integer(c.value.c_str(), &v);
        if (v >= -(int64_t(1) << 29) && v < (int64_t(1) << 29)) {
            // RK form: the integer sits above two flag bits, of which 2 means integer. So 5 is
            // stored as 22 and -1 as 0xFFFFFFFE. Only signed values of 30 bits survive the shift,
            // which is what the range test checks.
            xls_put32(t4, static_cast<uint32_t>(v) * 4u + 2u);
            putCell(out, 0x027E, row, col, 15, t4, 4);
        } else {
            // Beyond the 30 bits of an RK value: a plain number.
            putNumberCell(out, row, col, 15, static_cast<double>(v));
        }
    } else if (t == CellKind::Decimal) {
        double d;
        xls_parse_decimal(c.value.c_str(), &d);
        putNumberCell(out, row, col, 15, d);
    } else if (t == CellKind::Date) {
        int y, m, d;
        // Stays 0 when the text is not a date, so the test below also turns unreadable dates into
        // blanks.
        int64_t serial = 0;
        if (xls_parse_date_text(c.value.c_str(), &y, &m, &d) == 0)
            xls_date_to_serial(y, m, d, &serial);
        if (serial < 1) return;
        putNumberCell(out, row, col, 24, static_cast<double>(serial));
    } else if (t == CellKind::Time) {
        int h, m, s;
        xls_parse_time_text(c.value.c_str(), &h, &m, &s);
        // Times are fractions of a day: 12:30:00 is 45000 / 86400, about 0.5208.
        putNumberCell(out, row, col, 23, (h * 3600.0 + m * 60.0 + s) / 86400.0);
    } else if (t == CellKind::Duration) {
        int h, m;
        xls_parse_duration_text(c.value.c_str(), &h, &m);
        if (h == 0 && m == 0) return;
        // Not limited to one day: 36 hours are stored as 1.5.
        putNumberCell(out, row, col, 22, (h * 3600.0 + m * 60.0) / 86400.0);
    } else {  // boolean
        const std::string& v = c.value;
        bool b = v == "TRUE" || v == "True" || v == "true" || v == "1";
        // BOOLERR holds the value and then a byte that tells an error code from a boolean; 0 means
        // boolean. Text other than the four spellings above is stored as false.
        const uint8_t t2[2] = {static_cast<uint8_t>(b ? 1 : 0), 0};
        putCell(out, 0x0205, row, col, 15, t2, 2);
    }
}

// Runs once, when the last row is complete, because widths and the number of pictures are final
// only then. Setting sheetDone makes later cells and pictures fail with the order error.
void writeSheetTail() {
    WriterState& w = W();
    // Column widths.
    for (int i = 0; i < w.cols; ++i) {
        uint32_t cw = w.colWidth[i];
        // 3072 is the width the COLINFO template already carries. The records are 16 bytes each,
        // with the width 8 bytes in, and the cap of 20480 is 80 characters.
        if (cw != 0 && cw != 3072)
            w.sheet.patch16(w.colinfoFilePos + 16ull * i + 8, std::min<uint32_t>(cw, 20480));
    }
    if (w.pictures > 0) {
        uint32_t p = w.pictures;
        // Lengths of the containers that span all the sheet's pictures: 84 bytes per picture plus
        // the shared start, 156 for one picture. The bytes of the OBJ records in between are not
        // counted. The positions are fixed because the first picture's data begins the file.
        w.dobj.patch32(8, 72 + 84 * p);
        w.dobj.patch32(20, p + 1);
        // Highest shape id in use: the group shape has 1024 and picture k has 1024 + k.
        w.dobj.patch32(24, 1024 + p);
        w.dobj.patch32(32, 48 + 84 * p);
        uint64_t size = w.dobj.pos();
        w.sheet.appendFrom(w.dobj);
        w.streamOffset += size;
    }
    std::vector<uint8_t> out;
    putRecord(out, 0x023E, Rec().u16(0x06B6).u16(0).u16(0).u16(64).zeros(10).b);
    putRecord(out, 0x001D, Rec().u8(3).u16(0).u16(0).u16(0).u16(1).u16(0).u16(0).u8(0).u8(0).b);
    putRecord(out, 0x000A, {});
    w.sheet.write(out.data(), out.size());
    w.streamOffset += out.size();
    w.sheetDone = true;
}

// Turns the collected row into records. Every 32 rows form a block: all its ROW records, then the
// cells row by row, then a DBCELL pointing back at both. The ROW records go out before their cells
// are known, so heights are patched in later.
void xls_write_row() {
    WriterState& w = W();
    const int r = w.row;
    if (r % 32 == 0) {
        w.blockStartRow = r;
        w.blockRowCount = std::min(32, w.rows - r);
        w.blockFirstRowStream = w.streamOffset;
        w.blockRowsFilePos = w.sheet.pos();
        std::vector<uint8_t> rowsRec;
        for (int i = 0; i < w.blockRowCount; ++i)
            putRecord(
                rowsRec, 0x0208,
                Rec().u16(r + i).u16(0).u16(w.cols).u16(255).u16(0).u16(0).u16(0x0100).u16(15).b);
        w.sheet.write(rowsRec.data(), rowsRec.size());
        w.streamOffset += rowsRec.size();
        std::memset(w.rowOffsets, 0, sizeof w.rowOffsets);
        // The first entry runs from the second ROW record to the first cell: 20 * 31 = 620 for a
        // full block. Later entries are the size of the preceding row's cells.
        w.rowOffsets[0] = static_cast<uint16_t>(20 * (w.blockRowCount - 1));
    }
    w.rowBytes.clear();
    for (int c = 0; c < w.cols; ++c) cellRecords(w.rowBytes, r, c, w.cells[c]);
    w.sheet.write(w.rowBytes.data(), w.rowBytes.size());
    w.streamOffset += w.rowBytes.size();
    const int inBlock = r - w.blockStartRow;
    if (inBlock + 1 < 33)
        w.rowOffsets[inBlock + 1] =
            static_cast<uint16_t>(std::min<size_t>(w.rowBytes.size(), 0xFFFF));
    if (w.pendingHeight) {
        // Position of the ROW body: 20 bytes per ROW record, plus its 4-byte header. The height is
        // 6 bytes into the body and the options 12.
        uint64_t at = w.blockRowsFilePos + 20ull * inBlock + 4;
        w.sheet.patch16(at + 6, std::min<uint32_t>(w.pendingHeight, 8190));
        // Adds the bit for a height set by hand (0x40) to the usual 0x0100, so that the height is
        // kept rather than fitted to the font.
        w.sheet.patch16(at + 12, 0x0140);
        w.pendingHeight = 0;
    }
    if (inBlock == w.blockRowCount - 1) {
        // Taken before the DBCELL is written, so it is the record's own position. INDEX receives
        // it at close with the size of the tables added.
        w.dbcellStream.push_back(w.streamOffset);
        Rec d;
        d.u32(static_cast<uint32_t>(w.streamOffset - w.blockFirstRowStream));
        for (int i = 0; i < w.blockRowCount; ++i) d.u16(w.rowOffsets[i]);
        std::vector<uint8_t> out;
        putRecord(out, 0x00D7, d.b);
        w.sheet.write(out.data(), out.size());
        w.streamOffset += out.size();
    }
    if (r == w.rows - 1) writeSheetTail();
}

// May be called with some or none of the files open. The paths are not cleared, so callers
// overwrite the state or set the paths again afterwards.
void closeFiles(WriterState& w, bool removeTemps) {
    w.sheet.close();
    w.sst.close();
    w.dg.close();
    w.dobj.close();
    if (w.main) std::fclose(w.main);
    w.main = nullptr;
    if (removeTemps)
        for (auto& p : w.tmpPaths)
            if (!p.empty()) std::remove(p.c_str());
}

}  // namespace

// Abandons a workbook in progress: the temporary files are removed, while the workbook file is
// only closed. The files are closed before the state is replaced, since overwriting it would lose
// the handles.
void xls_writer_reset() {
    if (!g_w) return;
    closeFiles(W(), true);
    *g_w = WriterState();
}

int xls_write_open(const char* path, int rows, int columns) {
    // An open on this thread gives up any workbook being written or read there, even if the
    // arguments then turn out to be invalid.
    xls_writer_reset();
    xls_reader_reset();
    xls_state().is1904 = false;
    WriterState& w = W();
    if (!path || std::strlen(path) > XLS_WRITE_PATH_MAX) return XLS_W_ERR_CREATE;
    if (rows < 1 || rows > XLS_MAX_ROWS || columns < 1 || columns > XLS_MAX_COLUMNS)
        return XLS_W_ERR_HEADER;
    w.path = path;
    w.main = std::fopen(path, "wb+");
    if (!w.main) return XLS_W_ERR_CREATE;
    static const char* kSuffix[4] = {"$tmp$", "$ssttmp$", "$dgtmp$", "$dotmp$"};
    BufFile* files[4] = {&w.sheet, &w.sst, &w.dg, &w.dobj};
    for (int i = 0; i < 4; ++i) {
        w.tmpPaths[i] = w.path + kSuffix[i];
        if (!files[i]->open(w.tmpPaths[i])) {
            // A temporary file that could not be created is left out of the clean-up; the ones
            // before it are closed and removed.
            w.tmpPaths[i].clear();
            closeFiles(W(), true);
            std::remove(path);
            return XLS_W_ERR_TEMP;
        }
    }
    w.open = true;
    w.rows = rows;
    w.cols = columns;
    // Rounds up: 33 rows need 2 blocks.
    w.blocks = (rows + 31) / 32;
    try {
        w.colWidth.assign(columns, 0);
        w.cells.resize(columns);
    } catch (const std::bad_alloc&) {
        return XLS_W_ERR_HEADER;
    }
    uint8_t header[512];
    // Reserves the first 512 bytes so that stream position 0 is file position 512, which
    // kBoundsheetOffsetPos relies on.
    xls_cfb_placeholder_header(header);
    std::fwrite(header, 1, 512, w.main);
    std::vector<uint8_t> globals = globalsTemplate(rows, columns);
    std::fwrite(globals.data(), 1, globals.size(), w.main);

    std::vector<uint8_t> s;
    putRecord(s, 0x0809, bofBody(0x0010));
    {
        Rec idx;
        // INDEX must stay right behind the 20-byte BOF: its fourth field is then at 36 and the
        // DBCELL slots start at 40, the literal positions patched at close.
        idx.u32(0).u32(0).u32(static_cast<uint32_t>(rows)).u32(0).zeros(4ull * w.blocks);
        putRecord(s, 0x020B, idx.b);
    }
    putRecord(s, 0x000D, Rec().u16(1).b);
    putRecord(s, 0x000C, Rec().u16(100).b);
    putRecord(s, 0x000F, Rec().u16(1).b);
    putRecord(s, 0x0011, Rec().u16(0).b);
    putRecord(s, 0x0010, Rec().f64(0.001).b);
    putRecord(s, 0x005F, Rec().u16(1).b);
    putRecord(s, 0x002A, Rec().u16(0).b);
    putRecord(s, 0x002B, Rec().u16(0).b);
    putRecord(s, 0x0082, Rec().u16(1).b);
    putRecord(s, 0x0080, Rec().zeros(8).b);
    putRecord(s, 0x0225, Rec().u16(0).u16(255).b);
    putRecord(s, 0x0081, Rec().u16(0x04C1).b);
    putRecord(s, 0x0014, {});
    putRecord(s, 0x0015, {});
    putRecord(s, 0x0083, Rec().u16(0).b);
    putRecord(s, 0x0084, Rec().u16(0).b);
    putRecord(s, 0x00A1,
              Rec()
                  .u16(0)
                  .u16(255)
                  .u16(1)
                  .u16(1)
                  .u16(1)
                  .u16(0x0004)
                  .u16(0)
                  .u16(0)
                  .f64(0.5)
                  .f64(0.5)
                  .u16(0)
                  .b);
    w.defColWidthStream = kSheetStreamStart + s.size();
    putRecord(s, 0x0055, Rec().u16(8).b);
    w.colinfoFilePos = s.size();
    // One record per column, each with its own width to patch, and a last one for all the columns
    // to the right of the data.
    for (int i = 0; i <= columns; ++i)
        putRecord(
            s, 0x007D,
            Rec().u16(i).u16(i == columns ? 256 : i).u16(0x0C00).u16(15).u16(0x0002).u16(0x0004).b);
    putRecord(s, 0x0200,
              Rec().u32(0).u32(static_cast<uint32_t>(rows)).u16(0).u16(columns).u16(0).b);
    w.sheet.write(s.data(), s.size());
    w.streamOffset = kSheetStreamStart + s.size();
    return 0;
}

// Cells come strictly left to right and top to bottom; any other index, or a different column
// count, is refused without changing anything. The cell is copied, so the caller's buffers are
// free afterwards, and the last column writes out the whole row.
int xls_write_cell(int columns, int index, const char* type, int length, const void* value,
                   const uint8_t* formula, int formulaLength) {
    WriterState& w = W();
    if (!w.open || w.sheetDone || columns != w.cols || index != w.nextCol) return XLS_W_ERR_ORDER;
    try {
        CellBuf& c = w.cells[index];
        c.kind = cellKind(type);
        if (c.kind == CellKind::Unicode) {
            size_t n = (value && length > 0) ? static_cast<size_t>(length) : 0;
            // Longer text is cut without an error. For "unicode" length counts 16-bit units; the
            // other types ignore it and read up to the terminating null.
            n = std::min<size_t>(n, XLS_MAX_TEXT_UNITS);
            c.value.resize(2 * n);
            const uint8_t* u = static_cast<const uint8_t*>(value);
            for (size_t i = 0; i < n; ++i) {
                uint16_t unit;
                // Copied bytewise because the caller's buffer need not be aligned, then stored low
                // byte first whatever the machine's order.
                std::memcpy(&unit, u + 2 * i, 2);
                xls_put16(reinterpret_cast<uint8_t*>(&c.value[2 * i]), unit);
            }
        } else {
            const char* v = value ? static_cast<const char*>(value) : "";
            size_t n = strnlen(v, XLS_MAX_TEXT_UNITS);
            c.value.assign(v, n);
        }
        c.hasFormula = formula != nullptr && formulaLength > 0;
        if (c.hasFormula)
            c.formula.assign(formula, formula + formulaLength);
        else
            c.formula.clear();
    } catch (const std::bad_alloc&) {
        return XLS_W_ERR_MEMORY;
    }
    ++w.nextCol;
    if (w.nextCol == w.cols) {
        try {
            xls_write_row();
        } catch (const std::bad_alloc&) {
            return XLS_W_ERR_MEMORY;
        }
        w.nextCol = 0;
        ++w.row;
    }
    return 0;
}

int xls_write_cell_simple(int columns, int index, const char* type, int length, const void* value) {
    return xls_write_cell(columns, index, type, length, value, nullptr, 0);
}

// Places a picture in the next cell, so it takes the place of an xls_write_cell call. The
// picture's bytes go to the drawing group, its position to the sheet's drawing objects, and an
// empty text fills the cell and moves on.
int xls_write_picture(int columns, int index, const char* path, int pixelWidth, int pixelHeight,
                      int boxWidth, int boxHeight) {
    WriterState& w = W();
    if (!w.open || w.sheetDone || columns != w.cols || index != w.nextCol) return XLS_W_ERR_ORDER;
    if (!path || boxWidth <= 0 || boxHeight <= 0 || boxWidth > 65535 || boxHeight > 65535)
        return XLS_W_ERR_CREATE;
    if (w.pictures >= kMaxPictures) return XLS_W_ERR_PICTURES_FULL;
    FILE* in = std::fopen(path, "rb");
    if (!in) return XLS_W_ERR_CREATE;
    // Identifier and size in one pass.
    XlsMd4Context md;
    md4_init(&md);
    std::vector<uint8_t> piece(1 << 16);
    uint64_t size = 0;
    uint8_t head[8] = {};
    size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
        // Gathers the first 8 bytes even if the first reads return fewer.
        if (size < 8) std::memcpy(head + size, piece.data(), std::min<size_t>(8 - size, n));
        md4_update(&md, piece.data(), n);
        size += n;
        if (size > XLS_MAX_PICTURE_BYTES) break;
    }
    // The margin of 200 leaves room for the headers around the picture and the closing properties,
    // so the container length still fits its 32-bit field.
    if (size == 0 || size > XLS_MAX_PICTURE_BYTES || w.dggContentLen + size + 200 > 0xF0000000ull) {
        std::fclose(in);
        return XLS_W_ERR_CREATE;
    }
    uint8_t uid[16];
    md4_final(&md, uid);
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Whatever does not begin with the PNG signature is declared as JPEG.
    const bool png = size >= 8 && std::memcmp(head, kPng, 8) == 0;
    const uint32_t S = static_cast<uint32_t>(size);

    // Drawing group.
    std::vector<uint8_t> d;
    if (w.pictures == 0) {
        artHeader(d, 0xF, 0, 0xF000, 0);
        artHeader(d, 0, 0, 0xF006, 24);
        d.insert(d.end(), 24, 0);
        artHeader(d, 0xF, 0, 0xF001, 0);
        // Fixed positions from the start of the drawing-group file: 4 bytes of record header, the
        // outer header 8, the group block 8 + 24, then the picture store's header. All lie in the
        // first record, so no CONTINUE header falls between them.
        w.dggLenPos = 4 + 4;
        w.fdggPos = 4 + 16;
        w.bstorePos = 4 + 40;
        w.dggContentLen = 32 + 8;
    }
    // Nested lengths for S = 1000: the picture with its 17-byte prefix is 1017, with its own
    // 8-byte header 1025, and with the 36-byte entry in front 1061. The two totals below grow by 8
    // more for the outer header.
    artHeader(d, 2, png ? 6 : 5, 0xF007, S + 61);
    Rec fbse;
    fbse.u8(png ? 6 : 5)
        .u8(png ? 6 : 5)
        .bytes(uid, 16)
        .u16(0x00FF)
        .u32(S + 25)
        .u32(1)
        .u32(0)
        .u8(0)
        .u8(0)
        .u8(0)
        .u8(0);
    d.insert(d.end(), fbse.b.begin(), fbse.b.end());
    artHeader(d, 0, png ? 0x6E0 : 0x46A, png ? 0xF01E : 0xF01D, S + 17);
    d.insert(d.end(), uid, uid + 16);
    d.push_back(0xFF);
    xls_write_continued(d);
    // Second pass for the bytes themselves. The identifier and all the lengths had to be written
    // before them, so exactly size bytes must follow.
    std::rewind(in);
    uint64_t copied = 0;
    while (copied < size &&
           (n = std::fread(piece.data(), 1, std::min<uint64_t>(piece.size(), size - copied), in)) >
               0) {
        xls_write_continued(piece.data(), n);
        copied += n;
    }
    std::fclose(in);
    if (copied < size) {
        // The file shrank while it was read: keep the declared size.
        std::vector<uint8_t> zero(static_cast<size_t>(size - copied), 0);
        xls_write_continued(zero);
    }
    w.dggContentLen += 8ull + S + 61;
    w.bstoreContentLen += 8ull + S + 61;
    ++w.pictures;
    const uint32_t k = w.pictures;

    // Drawing objects of the sheet.
    std::vector<uint8_t> o;
    Rec hdr;
    // Body length of this MSODRAWING record: 84 bytes for a picture, and 80 more with the first
    // one for the containers and the group shape that all pictures share.
    hdr.u16(0x00EC).u16(k == 1 ? 164 : 84);
    o.insert(o.end(), hdr.b.begin(), hdr.b.end());
    if (k == 1) {
        artHeader(o, 0xF, 0, 0xF002, 0);
        artHeader(o, 0, 1, 0xF008, 8);
        o.insert(o.end(), 8, 0);
        artHeader(o, 0xF, 0, 0xF003, 0);
        artHeader(o, 0xF, 0, 0xF004, 40);
        artHeader(o, 1, 0, 0xF009, 16);
        o.insert(o.end(), 16, 0);
        artHeader(o, 2, 0, 0xF00A, 8);
        Rec sp;
        sp.u32(0x400).u32(5);
        o.insert(o.end(), sp.b.begin(), sp.b.end());
    }
    // Size and place, centred in the box.
    const int pw = std::max(0, pixelWidth), ph = std::max(0, pixelHeight);
    const float W_ = static_cast<float>(boxWidth), H_ = static_cast<float>(boxHeight);
    // The picture is shown at half its pixel size if that fits in 90% of the box, else shrunk in
    // proportion. For 800x400 pixels in a 200x100 box the scale is 0.45, giving 180x90 with
    // margins of 10 and 5.
    const int x = pw / 2, y = ph / 2;
    float u;
    if (0.9f * W_ > x && 0.9f * H_ > y)
        u = 1.0f;
    else if (pw >= 2 && ph >= 2)
        u = std::min(0.9f * W_ / x, 0.9f * H_ / y);
    else
        u = 0.0f;
    const float a = (W_ - x * u) / 2, b = (H_ - y * u) / 2;
    // The anchor counts in 1/1024 of the column width and 1/256 of the row height, so the clamp
    // keeps both corners inside the cell. In the same example the corners are 51 and 972 across,
    // 12 and 243 down.
    auto clampI = [](float v, int hi) {
        return v < 0 ? 0 : v > hi ? hi : static_cast<int>(std::floor(v));
    };
    const int dx1 = clampI(a / W_ * 1024, 1023), dx2 = clampI((x * u + a) / W_ * 1024, 1023);
    const int dy1 = clampI(b / H_ * 256, 255), dy2 = clampI((y * u + b) / H_ * 256, 255);
    artHeader(o, 0xF, 0, 0xF004, 76);
    artHeader(o, 2, 75, 0xF00A, 8);
    Rec sp;
    sp.u32(0x400 + k).u32(0xA00);
    sp.u16(0x0033).u16(0xF00B).u32(18);
    // Property 0x4104 names the picture by its 1-based place in the picture store, so the store
    // and the shapes must be filled in the same order.
    sp.u16(0x007F).u32(0x00800080).u16(0x4104).u32(k).u16(0x033F).u32(0x00100010);
    sp.u16(0).u16(0xF010).u32(18);
    sp.u16(0).u16(index).u16(dx1).u16(w.row).u16(dy1).u16(index).u16(dx2).u16(w.row).u16(dy2);
    sp.u16(0).u16(0xF011).u32(0);
    o.insert(o.end(), sp.b.begin(), sp.b.end());
    Rec obj;
    obj.u16(0x0015).u16(18).u16(8).u16(k).u16(0x6011).zeros(12);
    obj.u16(0x0007).u16(2).u16(0xFFFF);
    obj.u16(0x0008).u16(2).u16(0x0001);
    obj.u16(0x0000).u16(0);
    // Each MSODRAWING record is followed by the OBJ record of its shape, with the same number k.
    putRecord(o, 0x005D, obj.b);
    w.dobj.write(o.data(), o.size());

    // The column is fitted to the box, replacing an earlier width: 100 pixels give 3657. A wider
    // text cell can still raise it, and the cap in writeSheetTail applies.
    w.colWidth[index] =
        std::min<uint32_t>(static_cast<uint32_t>(std::floor(boxWidth * 36.571428 + 0.5)), 65535);
    // 15 twentieths of a point per pixel, so 100 pixels give 1500. Set before the cell is written,
    // because in the last column that call writes the row at once.
    w.pendingHeight = static_cast<uint32_t>(boxHeight) * 15;
    return xls_write_cell(columns, index, "text", 0, "", nullptr, 0);
}

// Finishes the rows, completes the tables, fills in the offsets that depended on their size, then
// joins the parts. Whatever the result, the temporary files are removed and the thread's state is
// cleared; on an error the workbook file is removed as well.
int xls_write_close() {
    WriterState& w = W();
    if (!w.open) return XLS_W_ERR_ORDER;
    // Rows the caller did not give are completed with empty cells so that the
    // sheet is whole.
    while (!w.sheetDone) {
        if (xls_write_cell(w.cols, w.nextCol, "text", 0, "", nullptr, 0) != 0) break;
    }
    const uint32_t p = w.pictures;
    if (p > 0) {
        std::vector<uint8_t> d;
        artHeader(d, 3, 3, 0xF00B, 18);
        Rec f;
        f.u16(0x00BF).u32(0x80008).u16(0x0181).u32(0x8000041).u16(0x01C0).u32(0x8000040);
        d.insert(d.end(), f.b.begin(), f.b.end());
        artHeader(d, 0, 4, 0xF11E, 16);
        Rec m;
        m.u32(0x800000D).u32(0x800000C).u32(0x8000017).u32(0x100000F7);
        d.insert(d.end(), m.b.begin(), m.b.end());
        xls_write_continued(d);
        w.dggContentLen += d.size();
        dgPatchLen();
        w.dg.patch32(w.dggLenPos, static_cast<uint32_t>(w.dggContentLen));
        Rec g;
        // Next free shape id, then the number of id clusters plus one, the shapes counting the
        // group shape, and one drawing, followed by the single cluster's own entry.
        g.u32(1025 + p).u32(2).u32(p + 1).u32(1).u32(1).u32(p + 1);
        w.dg.patch(w.fdggPos, g.b.data(), g.b.size());
        // The picture store's header carries the number of pictures in its 12-bit instance field.
        w.dg.patch16(w.bstorePos, (p << 4) | 0xF);
        w.dg.patch32(w.bstorePos + 4, static_cast<uint32_t>(w.bstoreContentLen));
    }
    if (w.sstCount > 0) {
        sstPatchLen();
        w.sst.patch32(w.sstCountPos, w.sstCount);
        // Total uses and distinct strings are the same number, because sstAdd stores a string anew
        // for each cell.
        w.sst.patch32(w.sstCountPos + 4, w.sstCount);
        // EXTSST: where every extStep-th string starts, so that readers reach a
        // string without walking the whole table.
        const uint64_t sstStream = kGlobalsSize + w.dg.pos();
        Rec e;
        e.u16(w.extStep);
        for (const auto& [pos, inRecord] : w.extEntries)
            e.u32(static_cast<uint32_t>(sstStream + pos)).u16(inRecord).u16(0);
        std::vector<uint8_t> rec;
        putRecord(rec, 0x00FF, e.b);
        w.sst.write(rec.data(), rec.size());
    }
    // Measured only after the closing properties and EXTSST have been written, since both push the
    // sheet further back.
    const uint64_t tables = w.dg.pos() + w.sst.pos();
    int rc = 0;
    // Offsets within the stream are 32-bit fields, so a larger workbook is refused before anything
    // is joined.
    if (kSheetStreamStart + tables + w.streamOffset > 0xFFFFF000ull) rc = XLS_W_ERR_TOO_LARGE;
    if (rc == 0) {
        // Sheet offsets in the globals and in INDEX.
        uint8_t b[4];
        // For tables of 5000 bytes the sheet starts at 929 + 5000 = 5929.
        xls_put32(b, static_cast<uint32_t>(kSheetStreamStart + tables));
        std::fflush(w.main);
        fseeko(w.main, kBoundsheetOffsetPos, SEEK_SET);
        std::fwrite(b, 1, 4, w.main);
        fseeko(w.main, 0, SEEK_END);
        // The sheet file is patched before it is copied below; later changes to it would not reach
        // the workbook.
        w.sheet.patch32(36, static_cast<uint32_t>(w.defColWidthStream + tables));
        // The DBCELL offsets of INDEX in one piece: one seek and one write, not
        // one of each per block of 32 rows.
        std::vector<uint8_t> dbcells(4 * w.dbcellStream.size());
        for (size_t i = 0; i < w.dbcellStream.size(); ++i)
            xls_put32(dbcells.data() + 4 * i, static_cast<uint32_t>(w.dbcellStream[i] + tables));
        if (!dbcells.empty()) w.sheet.patch(40, dbcells.data(), dbcells.size());
        // This order is what the computed offsets assume: globals, drawing group, shared strings,
        // EOF, sheet.
        w.dg.copyTo(w.main);
        w.sst.copyTo(w.main);
        static const uint8_t kEof[4] = {0x0A, 0, 0, 0};
        std::fwrite(kEof, 1, 4, w.main);
        w.sheet.copyTo(w.main);
        if (xls_cfb_assemble(w.main) != 0) rc = XLS_W_ERR_TOO_LARGE;
    }
    // A write that failed anywhere (a full disk) fails the workbook instead
    // of leaving a cut-off file that looks finished.
    if (rc == 0) {
        bool failed = std::fflush(w.main) != 0 || std::ferror(w.main) != 0;
        // failed() stands first in the expression so that each file is flushed and tested even
        // after an earlier one has failed. An error in a temporary file matters because its copy
        // may be short.
        for (BufFile* b : {&w.sheet, &w.sst, &w.dg, &w.dobj}) failed = b->failed() || failed;
        if (failed) rc = XLS_W_ERR_WRITE;
    }
    closeFiles(W(), true);
    // Removed only after closeFiles has closed the handle, and before the reset clears the path.
    if (rc != 0) std::remove(w.path.c_str());
    *g_w = WriterState();
    return rc;
}
