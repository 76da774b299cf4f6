// Damaged workbooks give negative codes: never a crash, an overrun or a hang.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/XlsState.h"
#include "formats/xls/tests/XlsShowcase.h"
#include "formats/xls/tests/XlsTestUtil.h"
#include "tests/support/IndependentPrograms.h"

namespace {

const std::string kFixtures = std::string(TABULON_FIXTURES) + "/xls/";

// Every test ends within its own time or the program is stopped (a hang is a failure).
struct Watchdog {
    explicit Watchdog(unsigned seconds) { alarm(seconds); }
    ~Watchdog() { alarm(0); }
};

uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Opens and reads everything, cells with their formula tokens, and the pictures.
// 0 when all of it succeeded, else the first negative code.
int fullRead(const std::string& path, const std::string& imageDir) {
    int first = 0, end = 0;
    int rc = xls_read_open(path.c_str(), &first, &end);
    if (rc) {
        xls_read_close();
        return rc;
    }
    std::vector<char> value(140000);
    std::vector<uint8_t> tokens(512);
    char type[16];
    int worst = 0;
    for (int r = first; r < end; ++r) {
        int c1, c2;
        int s = xls_read_seek_row(r, &c1, &c2);
        if (s < 0 && worst == 0) worst = s;
        for (int c = 0; c < 12; ++c) {
            int v = xls_read_cell(r, c, type, value.data(), static_cast<int>(value.size()),
                                  tokens.data(), static_cast<int>(tokens.size()));
            if (v < -2 && worst == 0) worst = v;
        }
    }
    int p = xls_read_cell_images(imageDir.c_str(), "x");
    if (p < 0 && worst == 0) worst = p;
    xls_read_close();
    return worst;
}

struct Book {
    XlsTempDir dir;
    std::string path = dir.file("good.xls");
    std::string bad = dir.file("bad.xls");
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> stream;  // the Workbook stream (contiguous in files written here)
    size_t streamAt = 512;
    Book() {
        XlsExpect e;
        writeShowcase(path, kFixtures + "photo.jpg", kFixtures + "photo.png", &e);
        bytes = xlsReadFile(path);
        uint32_t dir = 512 + 512 * le32(bytes, 48);
        stream.assign(bytes.begin() + 512, bytes.begin() + 512 + le32(bytes, dir + 128 + 120));
    }
    // Offsets (in the file) of the headers of every record with this id.
    std::vector<size_t> records(uint32_t id) const {
        std::vector<size_t> out;
        for (size_t at = 0; at + 4 <= stream.size();) {
            uint32_t rid = le16(stream, at), len = le16(stream, at + 2);
            if (rid == 0 && len == 0) break;
            if (rid == id) out.push_back(streamAt + at);
            at += 4 + len;
        }
        return out;
    }
    int readDamaged(const std::vector<uint8_t>& data) {
        xlsWriteFile(bad, data);
        return fullRead(bad, dir.path());
    }
};

TEST(XlsBadInput, EveryTruncationFails) {
    Watchdog w(300);
    Book b;
    ASSERT_EQ(fullRead(b.path, b.dir.path()), 0);
    std::vector<size_t> cuts;
    for (size_t n = 0; n < b.bytes.size(); n += 512) cuts.push_back(n);
    for (size_t n : {1, 7, 511, 513, 1000, 4099}) cuts.push_back(n);
    for (size_t n = 8; n < b.bytes.size(); n += 4099) cuts.push_back(n);
    for (size_t n : cuts) {
        std::vector<uint8_t> part(b.bytes.begin(),
                                  b.bytes.begin() + std::min(n, b.bytes.size() - 1));
        EXPECT_LT(b.readDamaged(part), 0) << "cut at " << n;
    }
}

TEST(XlsBadInput, HeaderAndDirectory) {
    Watchdog w(60);
    Book b;
    std::vector<uint8_t> d = b.bytes;
    d[3] ^= 0xFF;
    EXPECT_EQ(b.readDamaged(d), -1);  // signature
    d = b.bytes;
    put16(d, 26, 4);
    put16(d, 30, 12);
    EXPECT_EQ(b.readDamaged(d), -2);  // 4096-byte sectors
    d = b.bytes;
    uint32_t dir = 512 + 512 * le32(d, 48);
    put16(d, dir + 128, 'B');  // "Borkbook": no Workbook stream
    EXPECT_EQ(b.readDamaged(d), -3);
    d = b.bytes;
    put32(d, 48, 0xFFFFFF00);  // directory beyond the file
    EXPECT_EQ(b.readDamaged(d), -3);
    // The Workbook stream as the fifth directory entry (in a second directory sector).
    d = b.bytes;
    std::vector<uint8_t> entry(d.begin() + dir + 128, d.begin() + dir + 256);
    std::fill(d.begin() + dir + 128, d.begin() + dir + 256, 0);
    uint32_t newDir = static_cast<uint32_t>((d.size() - 512) / 512);
    std::vector<uint8_t> sector(512, 0);
    std::copy(entry.begin(), entry.end(), sector.begin());
    d.insert(d.end(), sector.begin(), sector.end());
    // Chain the old directory sector to the new one in the FAT (one FAT sector here).
    uint32_t fat = 512 + 512 * le32(d, 76);
    put32(d, fat + 4 * le32(d, 48), newDir);
    put32(d, fat + 4 * newDir, 0xFFFFFFFE);
    EXPECT_EQ(b.readDamaged(d), 0);
}

// A workbook of rows x cols text cells ("cell <row>/<col> with some more text").
void writeTextWorkbook(const std::string& path, int rows, int cols) {
    ASSERT_EQ(xls_write_open(path.c_str(), rows, cols), 0);
    char buf[64];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::snprintf(buf, sizeof buf, "cell %05d/%02d with some more text", r, c);
            ASSERT_EQ(xls_write_cell_simple(cols, c, "text", 0, buf), 0);
        }
    ASSERT_EQ(xls_write_close(), 0);
}

TEST(XlsBadInput, CyclicFatAndDifat) {
    Watchdog w(120);
    Book b;
    // The Workbook chain turns back on itself: sector 20 leads to sector 3.
    std::vector<uint8_t> d = b.bytes;
    uint32_t fat = 512 + 512 * le32(d, 76);
    put32(d, fat + 4 * 20, 3);
    EXPECT_LT(b.readDamaged(d), 0);
    // The directory chain loops on itself; the Workbook entry is still found.
    d = b.bytes;
    uint32_t dirSector = le32(d, 48);
    put32(d, fat + 4 * dirSector, dirSector);
    EXPECT_EQ(b.readDamaged(d), 0);

    // A workbook large enough for two DIFAT sectors; the first one then points at itself.
    XlsTempDir dir;
    std::string big = dir.file("big.xls");
    const int rows = 20000, cols = 20;
    ASSERT_NO_FATAL_FAILURE(writeTextWorkbook(big, rows, cols));
    std::vector<uint8_t> bb = xlsReadFile(big);
    ASSERT_EQ(le32(bb, 72), 2u);
    uint32_t firstDifat = le32(bb, 68);
    int first, end;
    ASSERT_EQ(xls_read_open(big.c_str(), &first, &end), 0);
    xls_read_close();
    d = bb;
    put32(d, 512 + 512ull * firstDifat + 508, firstDifat);
    xlsWriteFile(dir.file("cyc.xls"), d);
    EXPECT_LT(fullRead(dir.file("cyc.xls"), dir.path()), 0);
    d = bb;
    put32(d, 72, 0x7FFFFFFF);  // more DIFAT sectors declared than exist
    put32(d, 512 + 512ull * (firstDifat + 1) + 508, firstDifat);
    xlsWriteFile(dir.file("cyc2.xls"), d);
    EXPECT_EQ(xls_read_open(dir.file("cyc2.xls").c_str(), &first, &end), 0);
    char type[16], value[128];
    EXPECT_EQ(xls_read_cell_text(rows - 1, cols - 1, type, value, sizeof value), 1);
    xls_read_close();
}

// A workbook read straight from its mapping that another program cuts short
// meanwhile: the reads end in XLS_R_ERR_CHANGED, not in SIGBUS.
// Opens the workbook, reads its first cell, cuts the file to 64 KiB and expects
// the read of its last cell to report the change; the workbook stays open.
void expectCutShortWhileRead(const std::string& path, int rows, int cols) {
    int first = 0, end = 0;
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    char type[16], value[128];
    ASSERT_EQ(xls_read_cell_text(0, 0, type, value, sizeof value), 1);
    ASSERT_EQ(0, truncate(path.c_str(), 64 * 1024));
    EXPECT_EQ(XLS_R_ERR_CHANGED, xls_read_cell_text(rows - 1, cols - 1, type, value, sizeof value));
}

TEST(XlsBadInput, FileCutShortWhileReadEndsInAnError) {
    XlsTempDir dir;
    const std::string path = dir.file("shrinks.xls");
    const int rows = 20000, cols = 20;
    ASSERT_NO_FATAL_FAILURE(writeTextWorkbook(path, rows, cols));
    ASSERT_NO_FATAL_FAILURE(expectCutShortWhileRead(path, rows, cols));
    int first = 0, end = 0;
    EXPECT_EQ(XLS_R_ERR_CHANGED, xls_read_seek_row(rows - 2, &first, &end));
    xls_read_close();
    // Opened again, the short file is damaged input like any other.
    EXPECT_LT(xls_read_open(path.c_str(), &first, &end), 0);
    xls_read_close();
}

TEST(XlsBadInput, RecordLengthsPastTheEnd) {
    Watchdog w(120);
    Book b;
    // Any single record whose length runs past the stream: nothing crashes.
    std::vector<size_t> all;
    for (size_t at = 0; at + 4 <= b.stream.size();) {
        uint32_t rid = le16(b.stream, at), len = le16(b.stream, at + 2);
        if (rid == 0 && len == 0) break;
        all.push_back(b.streamAt + at);
        at += 4 + len;
    }
    for (size_t at : all) {
        std::vector<uint8_t> d = b.bytes;
        put16(d, at + 2, 0xFFFF);
        b.readDamaged(d);
    }
    // The sheet's last cell records, the BOUNDSHEET, the INDEX and the sheet EOF.
    for (uint32_t id : {0x027Eu, 0x00FDu, 0x0085u, 0x020Bu}) {
        std::vector<size_t> at = b.records(id);
        ASSERT_FALSE(at.empty());
        std::vector<uint8_t> d = b.bytes;
        put16(d, at.back() + 2, 0xFFFF);
        EXPECT_LT(b.readDamaged(d), 0) << std::hex << id;
    }
    // A DBCELL that is no DBCELL, and INDEX entries that point outside the stream.
    std::vector<size_t> index = b.records(0x020B);
    std::vector<uint8_t> d = b.bytes;
    put32(d, index[0] + 4 + 16, 0xFFFFFFF0);
    EXPECT_LT(b.readDamaged(d), 0);
    d = b.bytes;
    put32(d, index[0] + 4 + 16, le32(d, index[0] + 4 + 16) - 4);
    EXPECT_LT(b.readDamaged(d), 0);
    // INDEX and DIMENSIONS claiming billions of rows are held to the format's 65,536.
    d = b.bytes;
    put32(d, index[0] + 4 + 8, 0xFFFFFFFF);
    xlsWriteFile(b.bad, d);
    int first, end;
    ASSERT_EQ(xls_read_open(b.bad.c_str(), &first, &end), 0);
    EXPECT_EQ(end, XLS_MAX_ROWS);
    xls_read_close();
}

TEST(XlsBadInput, SharedStringCountAboveItsStrings) {
    Watchdog w(60);
    Book b;
    std::vector<uint8_t> d = b.bytes;
    size_t sst = b.records(0x00FC)[0];
    put32(d, sst + 4, 1000000);
    // The last LABELSST now names a string past the table.
    size_t label = b.records(0x00FD).back();
    put32(d, label + 4 + 6, 999999);
    EXPECT_LT(b.readDamaged(d), 0);
    // A string header claiming more characters than the records hold.
    d = b.bytes;
    put16(d, sst + 4 + 8, 0xFFFF);
    EXPECT_LT(b.readDamaged(d), 0);
}

TEST(XlsBadInput, AbsurdPictureSizes) {
    Watchdog w(60);
    Book b;
    size_t dg = b.records(0x00EB)[0];
    // Find the first FBSE and its picture record in the drawing group's first record.
    size_t fbse = 0;
    for (size_t at = dg + 4; at + 8 < dg + 4 + le16(b.bytes, dg + 2); ++at)
        if (le16(b.bytes, at + 2) == 0xF007 && (le16(b.bytes, at) & 0xF) == 2) {
            fbse = at;
            break;
        }
    ASSERT_NE(fbse, 0u);
    std::vector<uint8_t> d = b.bytes;
    put32(d, fbse + 8 + 36 + 4, 0x7FFFFFF0);  // picture record length
    EXPECT_LT(b.readDamaged(d), 0);
    d = b.bytes;
    put32(d, fbse + 4, 0xFFFFFF00);  // entry length
    EXPECT_LT(b.readDamaged(d), 0);
    d = b.bytes;
    put32(d, dg + 4 + 4, 0xFFFFFFFF);  // container length
    put32(d, fbse + 4, 0x7FFFFFFF);
    put32(d, fbse + 8 + 36 + 4, 0x7FFFFFF0);
    EXPECT_LT(b.readDamaged(d), 0);
}

// An empty MSODRAWING record in the sheet, the rest of the record turned into
// a CONTINUE so that the stream keeps its size: the drawing is read like any
// other damage, with nothing read into the empty buffer of its bytes.
TEST(XlsBadInput, AnEmptyDrawingRecordIsReadAsDamage) {
    Watchdog w(60);
    Book b;
    const std::vector<size_t> drawings = b.records(0x00EC);
    ASSERT_FALSE(drawings.empty());
    for (size_t at : {drawings.front(), drawings.back()}) {
        std::vector<uint8_t> d = b.bytes;
        const uint32_t len = le16(d, at + 2);
        ASSERT_GE(len, 4u);
        put16(d, at + 2, 0);
        put16(d, at + 4, 0x003C);
        put16(d, at + 6, len - 4);
        EXPECT_LE(b.readDamaged(d), 0);
    }
}

TEST(XlsBadInput, RandomDamage) {
    Watchdog w(300);
    Book b;
    std::mt19937 rng(12345);
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> d = b.bytes;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) {
            // Mostly the record structure at the front of the stream, sometimes anywhere.
            size_t at = (k % 2 == 0) ? 512 + rng() % 4096 : rng() % d.size();
            d[at] = static_cast<uint8_t>(rng());
        }
        b.readDamaged(d);
    }
    // Foreign workbooks damaged the same way.
    for (const char* name : {"lo_small.xls", "xlwt_1900.xls", "lo_rows.xls"}) {
        std::vector<uint8_t> good = xlsReadFile(kFixtures + name);
        for (int i = 0; i < 150; ++i) {
            std::vector<uint8_t> d = good;
            for (int k = 0; k < 4; ++k) d[rng() % d.size()] = static_cast<uint8_t>(rng());
            b.readDamaged(d);
        }
    }
}

}  // namespace

namespace {

// A compound file built by hand: the Workbook stream of a small workbook in the mini
// stream, starting at mini sector 3, its mini sectors out of order; its directory entry
// the seventh, in a second directory sector.
std::vector<uint8_t> miniStreamBook(const std::vector<uint8_t>& workbook) {
    const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
    const uint32_t m = static_cast<uint32_t>((workbook.size() + 63) / 64);
    std::vector<uint32_t> order(m);
    uint32_t p = 5;
    while (m % p == 0) p += 2;
    for (uint32_t i = 0; i < m; ++i) order[i] = 3 + (i * p) % m;
    const uint32_t miniCount = 3 + m;
    const uint32_t containerBytes = miniCount * 64;
    const uint32_t containerSectors = (containerBytes + 511) / 512;
    const uint32_t miniFatSectors = (miniCount + 127) / 128;
    // Sectors: 0 FAT, 1 directory A, 2.. container (in reverse order), mini FAT, directory B.
    const uint32_t firstContainer = 2, firstMiniFat = 2 + containerSectors,
                   dirB = firstMiniFat + miniFatSectors;
    const uint32_t sectors = dirB + 1;
    std::vector<uint8_t> f(512 + 512ull * sectors, 0);
    auto sector = [&](uint32_t s) { return 512 + 512ull * s; };
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, f.begin());
    put16(f, 24, 0x3E);
    put16(f, 26, 3);
    put16(f, 28, 0xFFFE);
    put16(f, 30, 9);
    put16(f, 32, 6);
    put32(f, 44, 1);
    put32(f, 48, 1);
    put32(f, 56, 4096);
    put32(f, 60, firstMiniFat);
    put32(f, 64, miniFatSectors);
    put32(f, 68, kEnd);
    put32(f, 72, 0);
    for (int i = 0; i < 109; ++i) put32(f, 76 + 4 * i, i == 0 ? 0 : kFree);
    // FAT.
    std::vector<uint32_t> fat(128, kFree);
    fat[0] = 0xFFFFFFFD;
    fat[1] = dirB;
    fat[dirB] = kEnd;
    std::vector<uint32_t> container;
    for (uint32_t i = 0; i < containerSectors; ++i)
        container.push_back(firstContainer + containerSectors - 1 - i);
    for (uint32_t i = 0; i < containerSectors; ++i)
        fat[container[i]] = i + 1 < containerSectors ? container[i + 1] : kEnd;
    for (uint32_t i = 0; i < miniFatSectors; ++i)
        fat[firstMiniFat + i] = i + 1 < miniFatSectors ? firstMiniFat + i + 1 : kEnd;
    for (int i = 0; i < 128; ++i) put32(f, sector(0) + 4 * i, fat[i]);
    // Mini FAT: the junk stream 0-1-2, the Workbook along `order`.
    std::vector<uint32_t> miniFat(128ull * miniFatSectors, kFree);
    miniFat[0] = 1, miniFat[1] = 2, miniFat[2] = kEnd;
    for (uint32_t i = 0; i < m; ++i) miniFat[order[i]] = i + 1 < m ? order[i + 1] : kEnd;
    for (size_t i = 0; i < miniFat.size(); ++i) put32(f, sector(firstMiniFat) + 4 * i, miniFat[i]);
    // Container contents.
    auto containerAt = [&](uint64_t off) { return sector(container[off / 512]) + off % 512; };
    for (uint32_t k = 0; k < 3 * 64; ++k) f[containerAt(k)] = 0x5A;
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t b = 0; b < 64 && 64ull * i + b < workbook.size(); ++b)
            f[containerAt(64ull * order[i] + b)] = workbook[64ull * i + b];
    // Directory entries.
    auto entry = [&](size_t at, const char* name, uint8_t type, uint32_t right, uint32_t child,
                     uint32_t start, uint32_t size) {
        size_t n = std::strlen(name);
        for (size_t i = 0; i < n; ++i) put16(f, at + 2 * i, static_cast<uint8_t>(name[i]));
        put16(f, at + 64, static_cast<uint32_t>(2 * (n + 1)));
        f[at + 66] = type;
        f[at + 67] = 1;
        put32(f, at + 68, kFree);
        put32(f, at + 72, right);
        put32(f, at + 76, child);
        put32(f, at + 116, start);
        put32(f, at + 120, size);
    };
    entry(sector(1), "Root Entry", 5, kFree, 1, container[0], containerBytes);
    entry(sector(1) + 128, "Junk", 2, 6, kFree, 0, 3 * 64);
    for (int e = 2; e < 4; ++e)
        put32(f, sector(1) + 128 * e + 68, kFree), put32(f, sector(1) + 128 * e + 72, kFree),
            put32(f, sector(1) + 128 * e + 76, kFree);
    entry(sector(dirB) + 2 * 128, "Workbook", 2, kFree, kFree, order[0],
          static_cast<uint32_t>(workbook.size()));
    for (int e : {0, 1, 3})
        put32(f, sector(dirB) + 128 * e + 68, kFree), put32(f, sector(dirB) + 128 * e + 72, kFree),
            put32(f, sector(dirB) + 128 * e + 76, kFree);
    return f;
}

TEST(XlsContainer, MiniStreamFollowsTheMiniFat) {
    Watchdog w(60);
    XlsTempDir dir;
    std::string path = dir.file("small.xls");
    ASSERT_EQ(xls_write_open(path.c_str(), 2, 2), 0);
    std::u16string u = xlsU16("mini é");
    ASSERT_EQ(xls_write_cell_simple(2, 0, "unicode", static_cast<int>(u.size()), u.data()), 0);
    ASSERT_EQ(xls_write_cell_simple(2, 1, "integer", 0, "42"), 0);
    ASSERT_EQ(xls_write_cell_simple(2, 0, "date", 0, "2020-01-31"), 0);
    ASSERT_EQ(xls_write_cell_simple(2, 1, "boolean", 0, "true"), 0);
    ASSERT_EQ(xls_write_close(), 0);
    // The BIFF records without the padding: up to the sheet's EOF.
    std::vector<uint8_t> file = xlsReadFile(path);
    std::vector<uint8_t> stream(file.begin() + 512, file.begin() + 512 + 4096);
    size_t at = 0, eofs = 0;
    while (at + 4 <= stream.size() && eofs < 2) {
        if (le16(stream, at) == 0x000A) ++eofs;
        at += 4 + le16(stream, at + 2);
    }
    stream.resize(at);
    ASSERT_LT(stream.size(), 4096u);
    std::string small = dir.file("mini.xls");
    xlsWriteFile(small, miniStreamBook(stream));

    int first, end;
    ASSERT_EQ(xls_read_open(small.c_str(), &first, &end), 0);
    EXPECT_EQ(end, 2);
    char type[16], value[64];
    ASSERT_EQ(xls_read_cell_text(0, 0, type, value, sizeof value), 1);
    EXPECT_EQ(xlsUnicodeValue(value), "mini é");
    ASSERT_EQ(xls_read_cell_text(0, 1, type, value, sizeof value), 1);
    EXPECT_STREQ(value, "42");
    ASSERT_EQ(xls_read_cell_text(1, 0, type, value, sizeof value), 1);
    EXPECT_STREQ(value, "43861.000000000000000");
    xls_read_close();
    // An independent reader agrees that the hand-built file is sound.
    REQUIRE_PYTHON_MODULES("xlrd");
    {
        int st = 0;
        std::string out = xlsRun(
            "/usr/bin/python3 -c \"import xlrd,sys; "
            "s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
            "print(s.cell_value(0,0), int(s.cell_value(0,1)), int(s.cell_value(1,0)))\" " +
                small + " 2>&1",
            &st);
        EXPECT_EQ(out, "mini é 42 43861\n");
    }
    // A mini FAT chain that loops back after two mini sectors stops at the loop.
    std::vector<uint8_t> looped = xlsReadFile(small);
    const size_t miniFat = 512 + 512ull * le32(looped, 60);
    const uint32_t s0 = 3, s1 = le32(looped, miniFat + 4 * s0);
    put32(looped, miniFat + 4 * s1, s0);
    xlsWriteFile(dir.file("loop.xls"), looped);
    EXPECT_LT(fullRead(dir.file("loop.xls"), dir.path()), 0);
}

}  // namespace

namespace {

struct Biff {
    std::vector<uint8_t> b;
    Biff& rec(uint32_t id, const std::vector<uint8_t>& body) {
        b.push_back(static_cast<uint8_t>(id));
        b.push_back(static_cast<uint8_t>(id >> 8));
        b.push_back(static_cast<uint8_t>(body.size()));
        b.push_back(static_cast<uint8_t>(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
};

std::vector<uint8_t> le(std::initializer_list<uint32_t> v16) {
    std::vector<uint8_t> out;
    for (uint32_t v : v16)
        out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> raw(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

// A workbook stream written record by record: strings with rich-text runs and
// extended data across CONTINUE records, characters switching from 8-bit to
// UTF-16 at a record boundary, MULRK, error, formula and LABEL cells, no ROW records.
std::vector<uint8_t> handMadeStream() {
    Biff sheet;
    sheet.rec(0x0809, le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
    sheet.rec(0x0200, cat({le({0, 0, 3, 0}), le({0, 4, 0})}));
    sheet.rec(0x00FD, le({0, 0, 0, 0, 0}));
    sheet.rec(0x00FD, le({0, 1, 0, 1, 0}));
    sheet.rec(0x00FD, le({0, 2, 0, 2, 0}));
    sheet.rec(0x0205, le({1, 0, 0, 0x0107}));  // error #DIV/0!
    sheet.rec(0x00BD,
              cat({le({1, 2, 0}), le({1234 * 4 + 3, 0}), le({0, 5 * 4 + 2, 0, 3})}));  // MULRK 2-3
    std::vector<uint8_t> strResult = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    sheet.rec(0x0006, cat({le({2, 0, 0}), strResult, le({0, 0, 0}), le({3}), {0x1E, 7, 0}}));
    sheet.rec(0x0207, cat({le({5}), {0}, raw("hello")}));
    std::vector<uint8_t> boolResult = {1, 0, 1, 0, 0, 0, 0xFF, 0xFF};
    sheet.rec(0x0006, cat({le({2, 1, 0}), boolResult, le({0, 0, 0}), le({2}), {0x1D, 1}}));
    sheet.rec(0x0204, cat({le({2, 2, 0, 3}), {0}, raw("lbl")}));
    sheet.rec(0x0201, le({2, 3, 0}));
    sheet.rec(0x000A, {});

    Biff g;
    g.rec(0x0809, le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
    g.rec(0x0022, le({0}));
    g.rec(0x00E0,
          cat({le({0, 0, 0x0001}), {0x20, 0, 0, 0}, std::vector<uint8_t>(8, 0), le({0x20C0})}));
    const size_t boundAt = g.b.size();
    g.rec(0x0085, cat({le({0, 0}), {0, 0, 6, 0}, raw("Sheet1")}));
    // SST: s0 "abc" with 2 runs; s1 "ABCD" 8-bit then "éè" as UTF-16 after the boundary;
    // s2 "zz" with 1 run and 4 extended bytes split over two CONTINUE records.
    std::vector<uint8_t> sst = cat({le({3, 0, 3, 0}),
                                    le({3}),
                                    {0x08},
                                    le({2}),
                                    raw("abc"),
                                    {0, 0, 1, 0, 2, 0, 3, 0},
                                    le({6}),
                                    {0x00},
                                    raw("ABCD")});
    g.rec(0x00FC, sst);
    g.rec(0x003C, cat({{0x01},
                       le({0x00E9, 0x00E8}),
                       le({2}),
                       {0x0C},
                       le({1}),
                       le({4, 0}),
                       raw("zz"),
                       {0xAA, 0xBB, 0xCC, 0xDD, 1, 2}}));
    g.rec(0x003C, {3, 4});
    g.rec(0x000A, {});
    std::vector<uint8_t> stream = g.b;
    uint32_t sheetAt = static_cast<uint32_t>(stream.size());
    put32(stream, boundAt + 4, sheetAt);
    stream.insert(stream.end(), sheet.b.begin(), sheet.b.end());
    return stream;
}

TEST(XlsReaderRecords, DecodesHandMadeRecords) {
    Watchdog w(60);
    XlsTempDir dir;
    std::string path = dir.file("hand.xls");
    xlsWriteFile(path, miniStreamBook(handMadeStream()));
    int first, end;
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 3);
    int c1, c2;
    EXPECT_EQ(xls_read_seek_row(2, &c1, &c2), 1);  // no ROW records: every row, DIMENSIONS' columns
    EXPECT_EQ(c2, 4);
    struct Case {
        int row, col, rc;
        const char* type;
        std::string value;
    } cases[] = {
        {0, 0, 1, "unicode", "abc"},
        {0, 1, 1, "unicode", "ABCDéè"},
        {0, 2, 1, "unicode", "zz"},
        {0, 3, 0, "", ""},
        {1, 0, 1, "boolean", "FALSE"},
        {1, 1, 0, "", ""},
        {1, 2, 1, "decimal", "12.340000000000000"},
        {1, 3, 1, "integer", "5"},
        {2, 0, 1, "text", "hello"},
        {2, 1, 1, "boolean", "TRUE"},
        {2, 2, 1, "text", "lbl"},
        {2, 3, 0, "", ""},
    };
    char type[16], value[128];
    // Backwards first, so the sequential scan restarts from its checkpoints.
    for (int i = static_cast<int>(std::size(cases)) - 1; i >= 0; --i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        ASSERT_EQ(xls_read_cell_text(c.row, c.col, type, value, sizeof value), c.rc);
        EXPECT_STREQ(type, c.type);
        if (c.rc == 1) {
            EXPECT_EQ(std::string(type) == "unicode" ? xlsUnicodeValue(value) : std::string(value),
                      c.value);
        }
    }
    uint8_t tokens[64];
    ASSERT_EQ(xls_read_cell(2, 0, type, value, sizeof value, tokens, sizeof tokens), 1);
    EXPECT_EQ(tokens[1], 1);  // one token: the integer 7
    EXPECT_EQ(tokens[2], 2);
    xls_read_close();
    REQUIRE_PYTHON_MODULES("xlrd");
    {
        int st = 0;
        std::string out = xlsRun(
            "/usr/bin/python3 -c \"import xlrd,sys; "
            "s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
            "print(s.cell_value(0,1), s.cell_value(0,2), s.cell_value(1,2), s.cell_value(2,0))\" " +
                path + " 2>&1",
            &st);
        EXPECT_EQ(out, "ABCDéè zz 12.34 hello\n");
    }
}

// The same stream in a regular compound file (sectors in order, no mini stream).
std::vector<uint8_t> regularBook(const std::string& path, const std::vector<uint8_t>& workbook) {
    FILE* f = std::fopen(path.c_str(), "wb+");
    uint8_t header[512];
    xls_cfb_placeholder_header(header);
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(workbook.data(), 1, workbook.size(), f);
    EXPECT_EQ(xls_cfb_assemble(f), 0);
    std::fclose(f);
    return xlsReadFile(path);
}

size_t heapInUse() {
    return mallinfo2().uordblks;  // 0 under a sanitizer's own allocator
}

// A damaged row repeating one cell record 2,000 times (16 MB of records): the row
// reads as its first record says and the reader holds one record per column, not
// the whole row.
TEST(XlsBadInput, RepeatedRecordsOfARowAreNotAllKept) {
    Watchdog w(60);
    XlsTempDir dir;
    Biff sheet;
    sheet.rec(0x0809, le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
    sheet.rec(0x0200, cat({le({0, 0, 2, 0}), le({0, 3, 0})}));
    const std::vector<uint8_t> filler(8000, 'x');
    sheet.rec(0x0204, cat({le({0, 0, 0, 5}), {0}, raw("first")}));
    for (int i = 0; i < 2000; ++i) sheet.rec(0x0204, cat({le({0, 0, 0, 8000}), {0}, filler}));
    sheet.rec(0x027E, le({0, 2, 0, 42 * 4 + 2, 0}));
    sheet.rec(0x0203, cat({le({1, 0, 0}), std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}));
    sheet.rec(0x000A, {});
    Biff g;
    g.rec(0x0809, le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
    const size_t boundAt = g.b.size();
    g.rec(0x0085, cat({le({0, 0}), {0, 0, 6, 0}, raw("Sheet1")}));
    g.rec(0x000A, {});
    std::vector<uint8_t> stream = g.b;
    put32(stream, boundAt + 4, static_cast<uint32_t>(stream.size()));
    stream.insert(stream.end(), sheet.b.begin(), sheet.b.end());
    const std::string path = dir.file("rows.xls");
    regularBook(path, stream);

    int first, end;
    const size_t before = heapInUse();
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    char type[16];
    std::vector<char> value(70000);
    ASSERT_EQ(xls_read_cell_text(0, 2, type, value.data(), static_cast<int>(value.size())), 1);
    EXPECT_STREQ(type, "integer");
    EXPECT_STREQ(value.data(), "42");
    ASSERT_EQ(xls_read_cell_text(0, 0, type, value.data(), static_cast<int>(value.size())), 1);
    EXPECT_STREQ(value.data(), "first");
    EXPECT_EQ(xls_read_cell_text(0, 1, type, value.data(), static_cast<int>(value.size())), 0);
    const size_t during = heapInUse();
    if (before > 0) {
        EXPECT_LT(during - before, 4u << 20);  // 16 MB of records were passed
    }
    ASSERT_EQ(xls_read_cell_text(1, 0, type, value.data(), static_cast<int>(value.size())), 1);
    EXPECT_STREQ(value.data(), "1.000000000000000");
    xls_read_close();
}

// A sheet laid out as LibreOffice writes it (ROW records of 32 rows, then their
// cells; no INDEX), its string cells naming the shared strings out of order and
// again, some rows left out.  Reading cells and rows in any order gives what
// reading them in order gives; a sheet whose ROW records do not ascend, a value
// buffer too small for a string, and a damaged string in the table read the same
// whatever the order.
struct OrderBook {
    static constexpr int kRows = 150, kColumns = 6, kStrings = 400;
    std::vector<uint8_t> stream;
    std::vector<std::string> text;             // string i
    std::vector<std::vector<int>> cellString;  // row -> string of each column, empty: no row
    // damagedAt >= 0: that string's characters end half way through a UTF-16 unit.
    OrderBook(bool rowsAscend, int damagedAt) {
        std::mt19937 rng(7);
        Biff g;
        g.rec(0x0809, le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
        const size_t boundAt = g.b.size();
        g.rec(0x0085, cat({le({0, 0}), {0, 0, 6, 0}, raw("Sheet1")}));
        // Ten strings a record; every fifth in UTF-16, every seventh with a run.
        std::vector<uint8_t> body = cat({le({kStrings, 0, kStrings, 0})});
        bool first = true;
        for (int i = 0; i < kStrings; ++i) {
            text.push_back("s" + std::to_string(i) + std::string(static_cast<size_t>(i % 13), 'x'));
            const std::string& t = text.back();
            const bool wide = i % 5 == 0, runs = i % 7 == 0;
            std::vector<uint8_t> s = le({static_cast<uint32_t>(t.size())});
            s.push_back(static_cast<uint8_t>((wide ? 1 : 0) | (runs ? 8 : 0)));
            if (runs) s = cat({s, le({1})});
            for (char ch : t) {
                s.push_back(static_cast<uint8_t>(ch));
                if (wide) s.push_back(0);
            }
            if (i == damagedAt) s.resize(s.size() - 1);  // the record ends inside a unit
            if (runs) s = cat({s, le({0, 0})});
            body.insert(body.end(), s.begin(), s.end());
            if (i % 10 == 9 || i == kStrings - 1 || i == damagedAt) {
                g.rec(first ? 0x00FC : 0x003C, body);
                first = false;
                body.clear();
            }
        }
        g.rec(0x000A, {});
        Biff sheet;
        sheet.rec(0x0809, le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
        sheet.rec(0x0200, cat({le({0, 0, kRows, 0}), le({0, kColumns, 0})}));
        cellString.resize(kRows);
        int next = 0;
        for (int block = 0; block * 32 < kRows; ++block) {
            std::vector<int> rows;
            for (int r = block * 32; r < std::min(kRows, block * 32 + 32); ++r)
                if (r % 9 != 4) rows.push_back(r);
            std::vector<int> order = rows;
            if (!rowsAscend && order.size() > 3) std::swap(order[1], order[2]);
            for (int r : order)
                sheet.rec(0x0208,
                          le({static_cast<uint32_t>(r), 0, kColumns, 0x0F, 0, 0, 0x100, 0x0F}));
            for (int r : rows) {
                for (int c = 0; c < kColumns; ++c) {
                    // Mostly the next strings in turn, some earlier ones again.
                    int s = rng() % 4 == 0 ? static_cast<int>(rng() % kStrings) : next++ % kStrings;
                    cellString[r].push_back(s);
                    sheet.rec(0x00FD,
                              cat({le({static_cast<uint32_t>(r), static_cast<uint32_t>(c), 0x0F}),
                                   le({static_cast<uint32_t>(s), 0})}));
                }
            }
        }
        sheet.rec(0x000A, {});
        stream = g.b;
        put32(stream, boundAt + 4, static_cast<uint32_t>(stream.size()));
        stream.insert(stream.end(), sheet.b.begin(), sheet.b.end());
    }
};

// Every row's seek result and every cell's code, type and value, read in the order given.
std::map<std::pair<int, int>, std::string> readInOrder(const std::string& path,
                                                       const std::vector<int>& rows,
                                                       int valueSize) {
    std::map<std::pair<int, int>, std::string> out;
    int first = 0, end = 0;
    EXPECT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    EXPECT_EQ(end, OrderBook::kRows);
    std::vector<char> value(static_cast<size_t>(valueSize));
    char type[16];
    for (int r : rows) {
        int c1 = -1, c2 = -1;
        const int s = xls_read_seek_row(r, &c1, &c2);
        out[{r, -1}] = std::to_string(s) + " " + std::to_string(c1) + "-" + std::to_string(c2);
        for (int c = OrderBook::kColumns - 1; c >= 0; --c) {
            const int rc = xls_read_cell_text(r, c, type, value.data(), valueSize);
            out[{r, c}] = std::to_string(rc) + " " + type + " " +
                          (rc == 1 ? xlsUnicodeValue(value.data()) : std::string());
        }
    }
    xls_read_close();
    return out;
}

TEST(XlsReaderRecords, CellsAndRowsReadTheSameInAnyOrder) {
    Watchdog w(60);
    XlsTempDir dir;
    std::vector<int> inOrder(OrderBook::kRows);
    for (int r = 0; r < OrderBook::kRows; ++r) inOrder[r] = r;
    std::vector<int> backwards(inOrder.rbegin(), inOrder.rend());
    std::vector<int> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    // Forward with jumps back: every row after the one three rows back.
    std::vector<int> jumping;
    for (int r = 0; r < OrderBook::kRows; ++r)
        jumping.insert(jumping.end(), {r, std::max(0, r - 3)});
    struct Case {
        const char* name;
        bool rowsAscend;
        int damagedAt;
        int valueSize;
    } cases[] = {{"laid out as LibreOffice does", true, -1, 4096},
                 {"ROW records out of order", false, -1, 4096},
                 {"value buffer too small for the longer strings", true, -1, 24},
                 {"a damaged string", true, 203, 4096}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OrderBook book(k.rowsAscend, k.damagedAt);
        const std::string path = dir.file("order.xls");
        regularBook(path, book.stream);
        const auto expected = readInOrder(path, inOrder, k.valueSize);
        if (k.rowsAscend && k.damagedAt < 0 && k.valueSize > 100) {
            for (int r = 0; r < OrderBook::kRows; ++r) {
                SCOPED_TRACE(r);
                if (book.cellString[r].empty()) {
                    EXPECT_EQ(expected.at({r, -1}).substr(0, 2), "0 ");
                    continue;
                }
                EXPECT_EQ(expected.at({r, -1}), "1 0-6");
                for (int c = 0; c < OrderBook::kColumns; ++c)
                    EXPECT_EQ(expected.at({r, c}), "1 unicode " + book.text[book.cellString[r][c]]);
            }
        }
        for (const auto* order : {&backwards, &shuffled, &jumping}) {
            const auto got = readInOrder(path, *order, k.valueSize);
            for (const auto& [at, v] : got)
                EXPECT_EQ(v, expected.at(at)) << at.first << "," << at.second;
        }
    }
}

// A picture stored once and shown by many shapes (as in a small file whose one
// picture is placed in every row): it is written once, every cell showing it gets
// the same file, and a cell shown by another picture gets that one.
TEST(XlsBadInput, PictureShownByManyShapesIsWrittenOnce) {
    Watchdog w(60);
    XlsTempDir dir;
    const std::string path = dir.file("shared.xls");
    const std::string jpg = kFixtures + "photo.jpg";
    const int kRows = 300;
    ASSERT_EQ(xls_write_open(path.c_str(), kRows, 2), 0);
    for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(xls_write_cell_simple(2, 0, "text", 0, "name"), 0);
        ASSERT_EQ(xls_write_picture(2, 1, (r + 1 < kRows ? jpg : kFixtures + "photo.png").c_str(),
                                    80, 60, 128, 128),
                  0);
    }
    ASSERT_EQ(xls_write_close(), 0);
    // Every shape but the last shows picture 1 (its FOPT's picture property).
    std::vector<uint8_t> bytes = xlsReadFile(path);
    const uint8_t fopt[8] = {0x7F, 0x00, 0x80, 0x00, 0x80, 0x00, 0x04, 0x41};
    int shapes = 0;
    for (size_t at = 0; at + 12 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, fopt, 8) != 0) continue;
        if (le32(bytes, at + 8) != static_cast<uint32_t>(kRows)) put32(bytes, at + 8, 1);
        ++shapes;
    }
    ASSERT_EQ(shapes, kRows);
    xlsWriteFile(path, bytes);

    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    int first, end;
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    EXPECT_EQ(xls_read_cell_images(out.c_str(), "p"), kRows);
    xls_read_close();
    const std::vector<uint8_t> photo = xlsReadFile(jpg);
    std::set<ino_t> inodes;
    for (int r = 0; r < kRows - 1; ++r) {
        const std::string file = out + "/p" + std::to_string(r) + "-1.jpg";
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        inodes.insert(st.st_ino);
        if (r % 50 == 0) {
            EXPECT_EQ(xlsReadFile(file), photo) << file;
        }
    }
    EXPECT_EQ(inodes.size(), 1u);  // one file written, the other cells link to it
    EXPECT_EQ(xlsReadFile(out + "/p" + std::to_string(kRows - 1) + "-1.png"),
              xlsReadFile(kFixtures + "photo.png"));
}

}  // namespace

namespace {

// Every cell's type and value, row by row; the first negative code ends it.
std::string everyCell(const std::string& path, int* code) {
    *code = 0;
    int first = 0, end = 0;
    std::string out;
    if ((*code = xls_read_open(path.c_str(), &first, &end)) != 0) {
        xls_read_close();
        return out;
    }
    char type[16], value[256];
    for (int r = first; r < end && *code >= 0; ++r) {
        int c1, c2;
        if ((*code = xls_read_seek_row(r, &c1, &c2)) != 1) continue;
        for (int c = c1; c < c2 && *code >= 0; ++c) {
            *code = xls_read_cell_text(r, c, type, value, sizeof value);
            out += type;
            out += '=';
            if (*code == 1)
                out.append(
                    value,
                    std::strcmp(type, "unicode") == 0
                        ? 2 + 2 * le16(std::vector<uint8_t>({uint8_t(value[1]), uint8_t(value[0])}),
                                       0)
                        : std::strlen(value));
            out += ';';
        }
    }
    xls_read_close();
    if (*code > 0) *code = 0;
    return out;
}

// The workbook written here with its stream's sectors swapped in pairs (stream
// sector i at file sector i ^ 1), so that no two of them follow one another, and
// the FAT chained to match.
std::vector<uint8_t> scatterStream(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out = in;
    const uint32_t dir = 512 + 512 * le32(in, 48);
    const uint32_t n = le32(in, dir + 128 + 120) / 512;
    auto phys = [n](uint32_t i) { return (i ^ 1u) < n ? i ^ 1u : i; };
    auto fatAt = [&in](uint32_t s) {
        return 512 + 512ull * le32(in, 76 + 4 * (s / 128)) + 4 * (s % 128);
    };
    for (uint32_t i = 0; i < n; ++i) {
        std::copy(in.begin() + 512 + 512ull * i, in.begin() + 1024 + 512ull * i,
                  out.begin() + 512 + 512ull * phys(i));
        put32(out, fatAt(phys(i)), i + 1 < n ? phys(i + 1) : 0xFFFFFFFEu);
    }
    put32(out, dir + 128 + 116, phys(0));
    return out;
}

}  // namespace

// A stream whose sectors are scattered through the file reads exactly as the same
// stream in one run; a hostile chain through scattered sectors (a loop, a sector
// past the end, a file cut short before or while it is read) ends in an error.
TEST(XlsContainer, ScatteredStreamReadsAsOneRun) {
    Watchdog w(300);
    XlsTempDir dir;
    const std::string path = dir.file("run.xls"), scattered = dir.file("scattered.xls");
    const int rows = 3000, cols = 10;
    ASSERT_NO_FATAL_FAILURE(writeTextWorkbook(path, rows, cols));
    const std::vector<uint8_t> bytes = xlsReadFile(path);
    ASSERT_LE(le32(bytes, 44), 109u);  // every FAT sector listed in the header
    int code = 0;
    const std::string expected = everyCell(path, &code);
    ASSERT_EQ(code, 0);
    ASSERT_GT(expected.size(), 100000u);

    const std::vector<uint8_t> s = scatterStream(bytes);
    xlsWriteFile(scattered, s);
    EXPECT_EQ(everyCell(scattered, &code), expected);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fullRead(scattered, dir.path()), 0);

    const uint32_t n = le32(bytes, 512 + 512 * le32(bytes, 48) + 128 + 120) / 512;
    auto fatAt = [&bytes](uint32_t sector) {
        return 512 + 512ull * le32(bytes, 76 + 4 * (sector / 128)) + 4 * (sector % 128);
    };
    struct Damage {
        const char* what;
        uint32_t sector, next;
    };
    const Damage damages[] = {{"loop back", n / 2 ^ 1u, 3},
                              {"loop on itself", 101, 101},
                              {"past the end", 41, 0x00FFFFFFu},
                              {"free entry", 1001, 0xFFFFFFFFu},
                              {"FAT sector mark", 601, 0xFFFFFFFDu}};
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = s;
        put32(bad, fatAt(d.sector), d.next);
        xlsWriteFile(dir.file("bad.xls"), bad);
        EXPECT_LT(fullRead(dir.file("bad.xls"), dir.path()), 0) << d.what;
    }
    for (size_t cut : {size_t{4096}, size_t{512} * (n / 2) + 17, size_t{512} * n, s.size() - 600}) {
        std::vector<uint8_t> part(s.begin(), s.begin() + cut);
        xlsWriteFile(dir.file("cut.xls"), part);
        EXPECT_LT(fullRead(dir.file("cut.xls"), dir.path()), 0) << "cut at " << cut;
    }
    // Read from its mapping, the scattered stream reports a file cut short meanwhile.
    EXPECT_NO_FATAL_FAILURE(expectCutShortWhileRead(scattered, rows, cols));
    xls_read_close();
}
