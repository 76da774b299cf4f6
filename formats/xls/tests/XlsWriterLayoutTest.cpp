// The bytes the writer lays out: globals, shared strings, row blocks, typed cells,
// pictures and the compound file around them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/tests/XlsShowcase.h"
#include "formats/xls/tests/XlsTestUtil.h"

namespace {

const std::string kLayoutFixtures = std::string(TABULON_FIXTURES) + "/xls/";

// Reads little-endian without a bounds check: at + 1 (at + 3 for the 32-bit form below) must lie
// inside b.
uint32_t layoutLe16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t layoutLe32(const std::vector<uint8_t>& b, size_t at) {
    return layoutLe16(b, at) | (layoutLe16(b, at + 2) << 16);
}

struct Record {
    uint32_t id;
    size_t offset;  // of the header in the stream
    // Without the 4-byte header, so body offset k is stream offset + 4 + k.
    std::vector<uint8_t> body;
};

// The Workbook stream of a file written here (contiguous from sector 0) and its records.
struct Written {
    std::vector<uint8_t> file;
    std::vector<uint8_t> stream;
    std::vector<Record> records;
    explicit Written(const std::string& path) : file(xlsReadFile(path)) {
        // Header offset 48 holds the number of the first directory sector. Sector n starts at 512
        // + 512 * n, because the header itself fills the first 512 bytes.
        uint32_t firstDir = layoutLe32(file, 48);
        size_t dir = 512 + 512ull * firstDir;
        // Directory entries are 128 bytes long: the root comes first, the second is the stream,
        // and an entry keeps its size at offset 120.
        uint32_t size = layoutLe32(file, dir + 128 + 120);
        stream.assign(file.begin() + 512, file.begin() + 512 + size);
        for (size_t at = 0; at + 4 <= stream.size();) {
            uint32_t id = layoutLe16(stream, at), len = layoutLe16(stream, at + 2);
            // A stream shorter than 4096 bytes would belong in the compound file's mini stream, so
            // a small workbook is filled up with zeros; they would otherwise read as endless empty
            // records.
            if (id == 0 && len == 0) break;  // padding
            records.push_back(
                {id, at,
                 std::vector<uint8_t>(stream.begin() + at + 4, stream.begin() + at + 4 + len)});
            at += 4 + len;
        }
    }
    // Gives the records of one id in stream order. The pointers lead into records, so they hold
    // only while this object lives.
    std::vector<const Record*> all(uint32_t id) const {
        std::vector<const Record*> out;
        for (const Record& r : records)
            if (r.id == id) out.push_back(&r);
        return out;
    }
};

TEST(XlsWriterLayout, SmallUnicodeSheet) {
    XlsTempDir dir;
    std::string path = dir.file("a.xls");
    ASSERT_EQ(xls_write_open(path.c_str(), 3, 3), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            std::u16string u = xlsU16("ab");
            // The 2 counts UTF-16 units, not the 4 bytes they take; the "text" calls of the other
            // tests pass 0 with a terminated string.
            ASSERT_EQ(xls_write_cell_simple(3, c, "unicode", 2, u.data()), 0);
        }
    ASSERT_EQ(xls_write_close(), 0);
    Written w(path);
    EXPECT_EQ(w.file.size(), 512u + 4096 + 512 + 512);  // stream, one FAT sector, directory
    EXPECT_EQ(w.stream.size(), 4096u);
    // Globals of 925 bytes, then the SST and the globals' EOF; the sheet follows.
    auto sst = w.all(0x00FC);
    ASSERT_EQ(sst.size(), 1u);
    EXPECT_EQ(sst[0]->offset, 925u);
    // Total and unique counts are both 9 although all nine cells hold "ab": the writer does not
    // merge equal strings.
    EXPECT_EQ(layoutLe32(sst[0]->body, 0), 9u);
    EXPECT_EQ(layoutLe32(sst[0]->body, 4), 9u);
    auto bound = w.all(0x0085);
    ASSERT_EQ(bound.size(), 1u);
    // The sheet's entry in the globals starts with the stream offset of the sheet's first record,
    // checked below to be a BOF (0x0809).
    uint32_t sheetAt = layoutLe32(bound[0]->body, 0);
    auto ext = w.all(0x00FF);  // EXTSST after the SST: 8 strings per bucket
    ASSERT_EQ(ext.size(), 1u);
    // Nine strings in buckets of 8 need two buckets: a 2-byte bucket size, then 8 bytes for each
    // bucket.
    ASSERT_EQ(ext[0]->body.size(), 2u + 8 * 2);
    EXPECT_EQ(layoutLe16(ext[0]->body, 0), 8u);
    // The first string lies after the SST's 4-byte header and its two 4-byte counts. The bucket
    // gives this as a stream offset (937) and as an offset within the record (12).
    EXPECT_EQ(layoutLe32(ext[0]->body, 2), 925u + 4 + 8);
    EXPECT_EQ(layoutLe16(ext[0]->body, 6), 12u);
    EXPECT_EQ(sheetAt, 925u + 4 + sst[0]->body.size() + 4 + ext[0]->body.size() + 4);
    EXPECT_EQ(layoutLe16(w.stream, sheetAt), 0x0809u);
    EXPECT_EQ(w.all(0x0208).size(), 3u);
    EXPECT_EQ(w.all(0x00FD).size(), 9u);
    auto db = w.all(0x00D7);
    ASSERT_EQ(db.size(), 1u);
    // Distance back to the block's first ROW record: 3 ROW records of 20 bytes and 9 LABELSST
    // records of 14 make 60 + 126 = 186.
    EXPECT_EQ(layoutLe32(db[0]->body, 0), 186u);
    // The first row's offset counts from the second ROW record to the first cell, 60 - 20 = 40;
    // each later one counts from the previous row's first cell, 3 * 14 = 42.
    EXPECT_EQ(layoutLe16(db[0]->body, 4), 40u);
    EXPECT_EQ(layoutLe16(db[0]->body, 6), 42u);
    EXPECT_EQ(layoutLe16(db[0]->body, 8), 42u);
    // INDEX points at the DBCELL and at DEFCOLWIDTH.
    auto index = w.all(0x020B);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(layoutLe32(index[0]->body, 16), db[0]->offset);
    EXPECT_EQ(layoutLe16(w.stream, layoutLe32(index[0]->body, 12)), 0x0055u);
    // Ending on the sheet's EOF also shows that the record lengths chain without a gap up to the
    // padding.
    EXPECT_EQ(w.records.back().id, 0x000Au);
}

TEST(XlsWriterLayout, TypedCells) {
    XlsTempDir dir;
    std::string path = dir.file("t.xls");
    // One row with a column for each entry. The ids are RK (0x027E), NUMBER (0x0203), BOOLERR
    // (0x0205) and LABELSST (0x00FD).
    struct Cell {
        const char* type;
        const char* text;
        uint32_t id;  // record, 0 for none
        uint32_t xf;
        // An RK integer is the value times 4 plus 2: 12345 gives 49382 (0xC0E6), -7 gives -26
        // (0xFFFFFFE6). It has 30 bits, so 9876543210 becomes a NUMBER. Dates are day serials, in
        // which 1900-02-29 counts as day 60; times are fractions of a day, so 1:30 is 1.5 / 24 =
        // 0.0625.
        double value;  // RK as integer, or the double
    } cells[] = {
        {"integer", "12345", 0x027E, 15, 0xC0E6},
        {"integer", "-7", 0x027E, 15, 0xFFFFFFE6},
        {"integer", "123456789", 0x027E, 15, 123456789.0 * 4 + 2},
        {"integer", "9876543210", 0x0203, 15, 9876543210.0},
        {"date", "2020-01-31", 0x0203, 24, 43861},
        {"date", "1/31/2020", 0x0203, 24, 43861},
        {"date", "20200131", 0x0203, 24, 43861},
        {"date", "1900-02-29", 0x0203, 24, 60},
        {"date", "no date", 0, 0, 0},
        {"time", "12:30:15", 0x0203, 23, (12 * 3600 + 30 * 60 + 15) / 86400.0},
        {"duration", "1:30", 0x0203, 22, 0.0625},
        {"duration", "0:00", 0, 0, 0},
        {"boolean", "True", 0x0205, 15, 1},
        {"boolean", "yes", 0x0205, 15, 0},
        {"text", "two\nlines", 0x00FD, 25, 0},
    };
    const int n = sizeof cells / sizeof cells[0];
    ASSERT_EQ(xls_write_open(path.c_str(), 1, n), 0);
    // The entries that leave no record, "no date" and the zero duration, must return 0 as well.
    for (int c = 0; c < n; ++c)
        ASSERT_EQ(xls_write_cell_simple(n, c, cells[c].type, 0, cells[c].text), 0);
    ASSERT_EQ(xls_write_close(), 0);
    Written w(path);
    // With a single row the column alone identifies a cell; a column without a record stays null.
    std::vector<const Record*> byCol(n, nullptr);
    for (const Record& r : w.records)
        if ((r.id == 0x027E || r.id == 0x0203 || r.id == 0x0205 || r.id == 0x00FD) &&
            r.body.size() >= 6)
            byCol[layoutLe16(r.body, 2)] = &r;
    for (int c = 0; c < n; ++c) {
        const Cell& e = cells[c];
        SCOPED_TRACE(std::string(e.type) + " " + e.text);
        if (e.id == 0) {
            EXPECT_EQ(byCol[c], nullptr);
            continue;
        }
        ASSERT_NE(byCol[c], nullptr);
        EXPECT_EQ(byCol[c]->id, e.id);
        EXPECT_EQ(layoutLe16(byCol[c]->body, 4), e.xf);
        if (e.id == 0x027E) {
            // A double holds every 32-bit integer exactly, so the cast restores the RK bits.
            EXPECT_EQ(layoutLe32(byCol[c]->body, 6), static_cast<uint32_t>(e.value));
        }
        if (e.id == 0x0203) {
            double d;
            // The number starts after row, column and format index, 2 bytes each; memcpy because
            // that address need not be aligned for a double.
            std::memcpy(&d, byCol[c]->body.data() + 6, 8);
            EXPECT_NEAR(d, e.value, 1e-12);
        }
        if (e.id == 0x0205) {
            EXPECT_EQ(byCol[c]->body[6], e.value);
        }
    }
}

TEST(XlsWriterLayout, RowBlocksAndLongStrings) {
    XlsTempDir dir;
    std::string path = dir.file("b.xls");
    ASSERT_EQ(xls_write_open(path.c_str(), 70, 2), 0);
    std::string longText(20000, 'x');
    for (int r = 0; r < 70; ++r) {
        // The long string falls in the second row block and has short strings on both sides of it.
        std::string s = r == 33 ? longText : "r" + std::to_string(r);
        ASSERT_EQ(xls_write_cell_simple(2, 0, "text", 0, s.c_str()), 0);
        ASSERT_EQ(xls_write_cell_simple(2, 1, "boolean", 0, "1"), 0);
    }
    ASSERT_EQ(xls_write_close(), 0);
    Written w(path);
    auto db = w.all(0x00D7);
    // A block holds 32 rows, so 70 rows make blocks of 32, 32 and 6; a DBCELL has 4 bytes and 2
    // more for each row.
    ASSERT_EQ(db.size(), 3u);
    EXPECT_EQ(db[0]->body.size(), 4u + 2 * 32);
    EXPECT_EQ(db[2]->body.size(), 4u + 2 * 6);
    // Offsets count the LABELSST (14) and BOOLERR (12) records of each row.
    EXPECT_EQ(layoutLe16(db[0]->body, 4), 20u * 31);
    EXPECT_EQ(layoutLe16(db[0]->body, 6), 26u);
    auto index = w.all(0x020B);
    ASSERT_EQ(index[0]->body.size(), 16u + 4 * 3);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(layoutLe32(index[0]->body, 16 + 4 * b), db[b]->offset);
    // The 20,000-character string starts a CONTINUE record (it does not fit after the
    // short strings) and goes on in CONTINUE records of at most 8224 bytes, each
    // continuation starting with its flags byte.
    auto cont = w.all(0x003C);
    // With one byte per character, the first record takes 3 bytes of string header and up to 8221
    // characters, the second a flags byte and up to 8223. The remaining 3556 and the later short
    // strings fit in the third.
    ASSERT_EQ(cont.size(), 3u);
    EXPECT_EQ(layoutLe16(cont[0]->body, 0), 20000u);
    for (const Record* r : cont) EXPECT_LE(r->body.size(), 8224u);
    // Flags of 0 mean that the characters go on as single bytes.
    EXPECT_EQ(cont[1]->body[0], 0);
    EXPECT_EQ(cont[2]->body[0], 0);
    EXPECT_LE(w.all(0x00FC)[0]->body.size(), 8224u);
}

TEST(XlsWriterLayout, PicturesAnchorsAndIdentifiers) {
    XlsTempDir dir;
    std::string path = dir.file("p.xls");
    ASSERT_EQ(xls_write_open(path.c_str(), 3, 3), 0);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(xls_write_cell_simple(3, c, "text", 0, "h"), 0);
    ASSERT_EQ(xls_write_cell_simple(3, 0, "text", 0, "a"), 0);
    ASSERT_EQ(xls_write_cell_simple(3, 1, "text", 0, "b"), 0);
    // A picture takes the place of a cell: this one completes row 1, so the next call starts row 2
    // at column 0.
    ASSERT_EQ(xls_write_picture(3, 2, (kLayoutFixtures + "photo.jpg").c_str(), 640, 480, 128, 128), 0);
    ASSERT_EQ(xls_write_picture(3, 0, (kLayoutFixtures + "photo.jpg").c_str(), 80, 60, 128, 128), 0);
    // A missing file gives -1 and the column is still to be given.
    EXPECT_EQ(xls_write_picture(3, 1, (dir.file("none.png")).c_str(), 10, 10, 128, 128), -1);
    ASSERT_EQ(xls_write_picture(3, 1, (kLayoutFixtures + "photo.png").c_str(), 40, 30, 128, 128), 0);
    ASSERT_EQ(xls_write_cell_simple(3, 2, "text", 0, "c"), 0);
    ASSERT_EQ(xls_write_close(), 0);
    Written w(path);

    // The drawing group: three picture entries, JPEG twice with one identifier, PNG once.
    std::vector<uint8_t> dgg;
    // A drawing group too long for one record goes on in CONTINUE records, the same id long shared
    // strings use. The offset limit grows with the bytes gathered, so only those close behind the
    // group are joined.
    for (const Record& r : w.records)
        if (r.id == 0x00EB ||
            (r.id == 0x003C && !dgg.empty() && r.offset < 925 + 4 + dgg.size() + 100))
            dgg.insert(dgg.end(), r.body.begin(), r.body.end());
    std::vector<size_t> fbse;
    // Tries every byte offset instead of walking the nested containers; the version 2 in the low
    // four bits helps to reject chance matches of the type.
    for (size_t at = 0; at + 8 <= dgg.size(); ++at)
        if (layoutLe16(dgg, at + 2) == 0xF007 && (layoutLe16(dgg, at) & 0xF) == 2) fbse.push_back(at);
    ASSERT_EQ(fbse.size(), 3u);
    EXPECT_EQ(dgg[fbse[0] + 8], 5);  // JPEG
    EXPECT_EQ(dgg[fbse[2] + 8], 6);  // PNG
    EXPECT_EQ(layoutLe16(dgg, fbse[2]) >> 4, 6u);
    // The 16-byte identifier follows the 8-byte header and two type bytes. Entries 0 and 1 come
    // from the same file.
    EXPECT_EQ(std::vector<uint8_t>(dgg.begin() + fbse[0] + 10, dgg.begin() + fbse[0] + 26),
              std::vector<uint8_t>(dgg.begin() + fbse[1] + 10, dgg.begin() + fbse[1] + 26));
    // The picture itself is embedded after the entry's header and 36 fixed bytes; 0xF01E is the
    // type of a PNG record.
    EXPECT_EQ(layoutLe16(dgg, fbse[2] + 8 + 36 + 2), 0xF01Eu);

    // The first picture: column 2 of row 1, dx 51 to 972, dy 41 to 214.
    std::vector<uint8_t> art;
    for (const Record* r : w.all(0x00EC)) art.insert(art.end(), r->body.begin(), r->body.end());
    std::vector<size_t> anchors;
    // Only an anchor with an 18-byte body counts, and 8 + 18 = 26 keeps all of it within art. The
    // offset stored is that of the body.
    for (size_t at = 0; at + 26 <= art.size(); ++at)
        if (layoutLe16(art, at + 2) == 0xF010 && layoutLe32(art, at + 4) == 18) anchors.push_back(at + 8);
    ASSERT_EQ(anchors.size(), 3u);
    // After 2 bytes of flags come column, dx, row and dy of the top left corner, then the same
    // four for the bottom right.
    size_t a = anchors[0];
    EXPECT_EQ(layoutLe16(art, a + 2), 2u);
    EXPECT_EQ(layoutLe16(art, a + 4), 51u);
    EXPECT_EQ(layoutLe16(art, a + 6), 1u);
    EXPECT_EQ(layoutLe16(art, a + 8), 41u);
    // dx counts 1/1024 of the column width, dy 1/256 of the row height. 640 x 480 fits 90% of the
    // box as 115.2 x 86.4 pixels, centred: 0.05 and 0.95 of 1024 cut to 51 and 972, 0.1625 and
    // 0.8375 of 256 to 41 and 214.
    EXPECT_EQ(layoutLe16(art, a + 12), 972u);
    EXPECT_EQ(layoutLe16(art, a + 16), 214u);
    // Column width and row height from the 128 x 128 box.
    for (const Record* r : w.all(0x007D)) {
        if (layoutLe16(r->body, 0) == 2) {
            // Widths are in 1/256 of a character: 128 pixels at 7 pixels each is 128 * 256 / 7 =
            // 4681.
            EXPECT_EQ(layoutLe16(r->body, 4), 4681u);
        }
    }
    for (const Record* r : w.all(0x0208)) {
        if (layoutLe16(r->body, 0) == 1) {
            // Heights are in twips, 15 to a pixel: 128 * 15 = 1920.
            EXPECT_EQ(layoutLe16(r->body, 6), 1920u);
        }
    }
}

TEST(XlsWriterLayout, LargeContainerUsesDifatAndReadsBack) {
    XlsTempDir dir;
    std::string path = dir.file("big.xls");
    // Each of the 256,000 cells takes 31 bytes in the string table and a 14-byte record, about
    // 11.5 MB. The 109 FAT sectors listed in the header cover 109 * 128 * 512 bytes, about 7.1 MB,
    // so a DIFAT sector is needed; its 127 further entries are enough.
    const int rows = 16000, cols = 16;
    ASSERT_EQ(xls_write_open(path.c_str(), rows, cols), 0);
    char buf[64];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::snprintf(buf, sizeof buf, "cell %05d/%02d with some text", r, c);
            ASSERT_EQ(xls_write_cell_simple(cols, c, "text", 0, buf), 0);
        }
    ASSERT_EQ(xls_write_close(), 0);
    Written w(path);
    uint32_t fatSectors = layoutLe32(w.file, 44), difatSectors = layoutLe32(w.file, 72);
    EXPECT_GT(fatSectors, 109u);
    EXPECT_EQ(difatSectors, 1u);
    uint32_t n = static_cast<uint32_t>(w.stream.size() / 512);
    // The stream fills sectors 0 to n - 1, so the DIFAT sector follows it directly.
    EXPECT_EQ(layoutLe32(w.file, 68), n);
    EXPECT_EQ(fatSectors, xls_count_fat_sectors(n));

    int first, end;
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    EXPECT_EQ(end, rows);
    char type[16], value[256];
    // The rows are asked for out of order, so the reader must be able to go back as well as
    // forward.
    for (int r : {rows - 1, 0, 7777, rows - 2}) {
        ASSERT_EQ(xls_read_cell_text(r, 15, type, value, sizeof value), 1);
        std::snprintf(buf, sizeof buf, "cell %05d/%02d with some text", r, 15);
        EXPECT_EQ(xlsUnicodeValue(value), buf);
    }
    xls_read_close();
}

TEST(XlsWriterLayout, RefusesOverlongPathsAndBadCalls) {
    XlsTempDir dir;
    std::string longPath = dir.path() + "/" + std::string(600, 'a') + ".xls";
    EXPECT_EQ(xls_write_open(longPath.c_str(), 1, 1), -1);
    EXPECT_EQ(xls_write_open(dir.file("x.xls").c_str(), 0, 1), -5);
    // A sheet of this format has at most 256 columns.
    EXPECT_EQ(xls_write_open(dir.file("x.xls").c_str(), 1, 257), -5);
    EXPECT_EQ(xls_write_open((dir.path() + "/no/such/folder/x.xls").c_str(), 1, 1), -1);
    ASSERT_EQ(xls_write_open(dir.file("x.xls").c_str(), 2, 2), 0);
    // Every call repeats the column count given at open; 3 instead of 2 is refused.
    EXPECT_EQ(xls_write_cell_simple(3, 0, "text", 0, "a"), -302);
    // Cells must come in column order, so column 1 cannot precede column 0. None of the refused
    // calls uses up a cell: column 0 is still accepted below.
    EXPECT_EQ(xls_write_cell_simple(2, 1, "text", 0, "a"), -302);
    EXPECT_EQ(xls_write_picture(2, 0, dir.file("x.xls").c_str(), 10, 10, 0, 128), -1);
    ASSERT_EQ(xls_write_cell_simple(2, 0, "text", 0, "a"), 0);
    // Close completes the missing cells and rows; the workbook reads back.
    ASSERT_EQ(xls_write_close(), 0);
    int first, end;
    ASSERT_EQ(xls_read_open(dir.file("x.xls").c_str(), &first, &end), 0);
    EXPECT_EQ(end, 2);
    char type[16], value[64];
    EXPECT_EQ(xls_read_cell_text(0, 0, type, value, sizeof value), 1);
    // Row 1 was never written: it counts towards the end of 2, but its cell gives -1 where a cell
    // with text gives 1.
    EXPECT_EQ(xls_read_cell_text(1, 0, type, value, sizeof value), -1);
    xls_read_close();
    // The temporary files are gone.
    EXPECT_FALSE(util_file_exists(dir.file("x.xls$tmp$")));
    EXPECT_FALSE(util_file_exists(dir.file("x.xls$ssttmp$")));
    std::string readLong = dir.path() + "/" + std::string(520, 'b');
    EXPECT_EQ(xls_read_open(readLong.c_str(), &first, &end), -1);
    xls_read_close();
}

}  // namespace
