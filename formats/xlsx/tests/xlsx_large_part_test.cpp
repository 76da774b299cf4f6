// Large parts of a package, which are left in the archive and inflated as
// they are read: their text and rows come out as written, and a zip
// directory that lies about their sizes or checksum, or damaged data, gives
// the same result as extracting them through the zip library would (an
// error or the true text), never an overrun.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/xlsx/XLSXFunc.h"
#include "formats/xlsx/xlsx_package.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int kRows = 4000;

std::string readLargePartBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes <dir>/<variant>.xlsx for each variant: a one-sheet workbook whose
// sheet (several hundred KB) has kRows rows of inline strings, and copies in
// which the sheet's entry is changed in both its local header and the
// central directory, or in its data. Also writes <dir>/sheet1.xml.
const char* const kLargePartScript = R"PY(
import struct, sys, zipfile
out, rows = sys.argv[1], int(sys.argv[2])
parts = {
 '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>',
 '_rels/.rels': '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
 'xl/workbook.xml': '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
 'xl/_rels/workbook.xml.rels': '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
}
cells = []
for r in range(1, rows + 1):
    cells.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>name %d</t></is></c>'
                 '<c r="B%d"><v>%d</v></c></row>' % (r, r, r, r, r * 7))
sheet = ('<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         '<sheetData>' + ''.join(cells) + '</sheetData></worksheet>')
open(out + '/sheet1.xml', 'w').write(sheet)
good = out + '/good.xlsx'
with zipfile.ZipFile(good, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
    z.writestr('xl/worksheets/sheet1.xml', sheet)
data = bytearray(open(good, 'rb').read())
info = zipfile.ZipFile(good).getinfo('xl/worksheets/sheet1.xml')
local = info.header_offset
central = data.rfind(b'PK\x01\x02' + data[local + 4:local + 6])
while data[central + 46:central + 46 + len(info.filename)] != info.filename.encode():
    central = data.rfind(b'PK\x01\x02', 0, central)
def patch(fields):
    d = bytearray(data)
    for name, value in fields.items():
        lo, co = {'crc': (14, 16), 'packed': (18, 20), 'size': (22, 24)}[name]
        struct.pack_into('<I', d, local + lo, value)
        struct.pack_into('<I', d, central + co, value)
    return d
variants = {
    'size_bigger': patch({'size': info.file_size + 4096}),
    'size_smaller': patch({'size': info.file_size - 4096}),
    'size_huge': patch({'size': 0xFFFFFFF0}),
    'bad_crc': patch({'crc': info.CRC ^ 1}),
    'packed_beyond': patch({'packed': len(data) * 4}),
    'packed_short': patch({'packed': info.compress_size // 2}),
}
start = local + 30 + len(info.filename) + len(info.extra)
flipped = bytearray(data)
flipped[start + info.compress_size // 2] ^= 0x55
variants['data_flipped'] = flipped
for name, d in variants.items():
    open(out + '/' + name + '.xlsx', 'wb').write(d)
# Every XML part large enough to be inflated whole (padded with a comment),
# with a styles part of two formats: each is read from memory.
pad = '<!--' + 'x' * 70000 + '-->'
big = {k: v.replace('?>', '?>' + pad, 1) for k, v in parts.items()}
big['xl/_rels/workbook.xml.rels'] = big['xl/_rels/workbook.xml.rels'].replace(
    '</Relationships>', '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/'
    'officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>')
big['xl/styles.xml'] = ('<?xml version="1.0"?>' + pad + '<styleSheet xmlns="http://schemas.'
    'openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="2"><xf numFmtId="0"/>'
    '<xf numFmtId="14"/></cellXfs></styleSheet>')
with zipfile.ZipFile(out + '/big_parts.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in big.items():
        z.writestr(name, text)
    z.writestr('xl/worksheets/sheet1.xml', sheet)
# The same package stored without compression: the sheet is written out.
with zipfile.ZipFile(out + '/stored.xlsx', 'w', zipfile.ZIP_STORED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
    z.writestr('xl/worksheets/sheet1.xml', sheet)
# A later, small entry for the same file under another spelling replaces it.
import shutil, warnings
shutil.copy(good, out + '/replaced.xlsx')
with warnings.catch_warnings():
    warnings.simplefilter('ignore')
    with zipfile.ZipFile(out + '/replaced.xlsx', 'a', zipfile.ZIP_DEFLATED) as z:
        z.writestr('xl/worksheets/./sheet1.xml',
                   '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                   '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>other</t></is></c></row>'
                   '</sheetData></worksheet>')
)PY";

class XlsxLargePart : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PYTHON_MODULES("zipfile");
        root = scratch::makeFolder("xlsx_large_");
        ASSERT_FALSE(root.empty());
        std::ofstream(root + "/make.py") << kLargePartScript;
        ASSERT_EQ(0, std::system(("/usr/bin/python3 " + root + "/make.py " + root + " " +
                                  std::to_string(kRows))
                                     .c_str()));
    }
    void TearDown() override {
        scratch::removeFolder(root);
    }

    // Every row of the open workbook holds what the script wrote.
    void expectRows(XLSXFunc& x) {
        ASSERT_EQ(kRows, x.getEndRow());
        for (int32_t row = 0; row < kRows; ++row) {
            int32_t first = 0, last = 0;
            ASSERT_EQ(1, x.readRow(row, first, last)) << row;
            std::string type, value, raw, path;
            ASSERT_TRUE(x.getImageCell(row, 0, type, value, raw, path));
            ASSERT_EQ("name " + std::to_string(row + 1), value);
            ASSERT_TRUE(x.getImageCell(row, 1, type, value, raw, path));
            ASSERT_EQ(std::to_string((row + 1) * 7), value);
        }
    }

    std::string root;
};

TEST_F(XlsxLargePart, TextAndRowsAsWritten) {
    XLSXFunc x;
    const std::string work = root + "/work/";
    ASSERT_EQ(0, x.open(root + "/good.xlsx", work));
    // The large sheet is read from memory: no file is written for it.
    struct stat st;
    EXPECT_NE(0, lstat((work + "xl/worksheets/sheet1.xml").c_str(), &st));
    expectRows(x);
    x.close();

    // The kept text is offered for ".xml" parts only, and equals the file.
    XlsxPartTexts kept;
    ASSERT_EQ(0, xlsx_make_dirs(work) ? 0 : -1);
    ASSERT_EQ(kXlsxExtractOk, xlsx_extract_package(root + "/good.xlsx", work, &kept));
    ASSERT_EQ(1u, kept.size());
    ASSERT_TRUE(kept.count("xl/worksheets/sheet1.xml"));
    XlsxPartStream stream;
    ASSERT_TRUE(stream.openEntry(kept["xl/worksheets/sheet1.xml"]));
    std::string text(size_t(1) << 16, '\0');
    size_t filled = 0;
    for (int64_t n; (n = stream.read(text.data() + filled, text.size() - filled)) != 0;) {
        ASSERT_GT(n, 0);
        filled += static_cast<size_t>(n);
        if (filled == text.size()) text.resize(text.size() * 2);
    }
    text.resize(filled);
    EXPECT_EQ(readLargePartBytes(root + "/sheet1.xml"), text);
}

TEST_F(XlsxLargePart, EveryLargeXmlPartIsReadFromMemory) {
    XLSXFunc x;
    const std::string work = root + "/work/";
    ASSERT_EQ(0, x.open(root + "/big_parts.xlsx", work));
    ASSERT_EQ(2u, x.getCellXfs().size());
    EXPECT_EQ("mm-dd-yy", x.getCellXfs()[1].formatCode);
    expectRows(x);
    struct stat st;
    for (const char* part : {"[Content_Types].xml", "xl/workbook.xml", "xl/styles.xml"})
        EXPECT_NE(0, lstat((work + part).c_str(), &st)) << part;
}

TEST_F(XlsxLargePart, RowsAfterTheGivenBackTextReadAsWritten) {
    XLSXFunc x;
    ASSERT_EQ(0, x.open(root + "/good.xlsx", root + "/work/"));
    std::vector<int32_t> elements;
    for (int32_t row = 0; row < kRows; ++row) elements.push_back(x.seekRow(row));
    auto buffers = x.newRowBuffers();
    std::map<int32_t, XLSXCell> cells;
    const int32_t half = kRows / 2;
    x.releaseRowsBefore(elements[half]);
    x.parseRow(elements[half - 1], half - 1, *buffers, cells);
    EXPECT_TRUE(cells.empty());
    for (int32_t row = half; row < kRows; ++row) {
        x.parseRow(elements[static_cast<size_t>(row)], row, *buffers, cells);
        ASSERT_EQ(2u, cells.size()) << row;
        ASSERT_EQ("name " + std::to_string(row + 1), cells.begin()->second.value) << row;
    }
}

// Rows parsed from the resume points the open noted, the points taken
// backwards (each group of rows read from its point through one stream that
// goes back for every group), hold what the script wrote: from the sheet
// left in the archive (the inflater's state resumed) and from the sheet
// written out as a file.
TEST_F(XlsxLargePart, RowsReadFromResumePointsInAnyOrderHoldTheirText) {
    for (const char* file : {"good", "stored"}) {
        SCOPED_TRACE(file);
        XLSXFunc x;
        x.keepResumePoints(true);
        ASSERT_EQ(0, x.open(root + "/" + file + ".xlsx", root + "/work_" + file + "/"));
        std::map<size_t, std::vector<int32_t>> rowsOfPoint;
        for (int32_t row = 0; row < kRows; ++row) {
            const int32_t element = x.seekRow(row);
            ASSERT_GE(element, 0);
            rowsOfPoint[x.resumePointOfRow(element)].push_back(row);
        }
        ASSERT_GE(rowsOfPoint.size(), 2u);
        auto buffers = x.newRowBuffers();
        std::map<int32_t, XLSXCell> cells;
        x.rewindRows();
        std::vector<int32_t> elements;
        for (int32_t row = 0; row < kRows; ++row) elements.push_back(x.seekRow(row));
        for (auto group = rowsOfPoint.rbegin(); group != rowsOfPoint.rend(); ++group) {
            for (int32_t row : group->second) {
                ASSERT_TRUE(x.parseRowFrom(group->first, elements[static_cast<size_t>(row)], row,
                                           *buffers, cells));
                ASSERT_EQ(2u, cells.size()) << row;
                ASSERT_EQ("name " + std::to_string(row + 1), cells.begin()->second.value) << row;
                ASSERT_EQ(std::to_string((row + 1) * 7), cells.rbegin()->second.value) << row;
            }
        }
        // The rows still read in order as before.
        x.rewindRows();
        expectRows(x);
    }
}

TEST_F(XlsxLargePart, ALaterEntryForTheSameFileReplacesTheText) {
    XLSXFunc x;
    ASSERT_EQ(0, x.open(root + "/replaced.xlsx", root + "/work/"));
    ASSERT_EQ(1, x.getEndRow());
    int32_t first = 0, last = 0;
    ASSERT_EQ(1, x.readRow(0, first, last));
    std::string type, value, raw, path;
    ASSERT_TRUE(x.getImageCell(0, 0, type, value, raw, path));
    EXPECT_EQ("other", value);
}

// Writes a one-sheet package (argv[1]) whose sheet is, with argv[2] "bomb",
// a member that inflates to 64 MB from a few hundred KB (a small bomb,
// within the package's budget thanks to an incompressible picture), or with
// "noise", 200,000 rows of text that hardly compresses (an archive of about
// 30 MB). Prints the number of rows.
const char* const kSheetScript = R"PY(
import os, sys, zipfile
out, kind = sys.argv[1], sys.argv[2]
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
R = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
T = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
rows = []
if kind == 'bomb':
    text = 'x' * 120
    size = 0
    while size < 64 << 20:
        r = len(rows) + 1
        row = '<row r="%d">%s</row>' % (r, ''.join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>'
                                                  % (c, r, text) for c in 'ABCDEFGH'))
        rows.append(row)
        size += len(row)
else:
    for r in range(1, 200001):
        rows.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c></row>'
                    % (r, r, os.urandom(128).hex()))
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships %s><Relationship Id="r1" Type="%sofficeDocument" Target="xl/workbook.xml"/></Relationships>' % (R, T))
    z.writestr('xl/workbook.xml', '<workbook %s xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="r1"/></sheets></workbook>' % (NS, T[:-1]))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships %s><Relationship Id="r1" Type="%sworksheet" Target="worksheets/sheet1.xml"/></Relationships>' % (R, T))
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, ''.join(rows)))
    if kind == 'bomb':
        z.writestr('xl/media/noise.bin', os.urandom(1 << 20), zipfile.ZIP_STORED)
print(len(rows))
)PY";

// Writes <root>/<kind>.xlsx with kSheetScript: its row count, or -1 when
// the script failed.
int writeBook(const std::string& root, const std::string& kind) {
    std::ofstream(root + "/sheet.py") << kSheetScript;
    const std::string command =
        "/usr/bin/python3 " + root + "/sheet.py " + root + "/" + kind + ".xlsx " + kind;
    FILE* made = popen(command.c_str(), "r");
    if (!made) return -1;
    int rows = -1;
    if (fscanf(made, "%d", &rows) != 1) rows = -1;
    return pclose(made) == 0 ? rows : -1;
}

long peakResidentKB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(XlsxLargePart, ALargeSheetTakesMemoryOfItsBufferNotOfItsSize) {
    const int rows = writeBook(root, "bomb");
    ASSERT_GT(rows, 0);
    const std::string book = root + "/bomb.xlsx";
    const long before = peakResidentKB();
    XLSXFunc x;
    ASSERT_EQ(0, x.open(book, root + "/work/"));
    ASSERT_EQ(rows, x.getEndRow());
    int32_t read = 0;
    for (int32_t row = 0; row < x.getEndRow(); ++row) {
        int32_t first = 0, last = 0;
        if (x.readRow(row, first, last) != 1) continue;
        std::string type, value, raw, path;
        ASSERT_TRUE(x.getImageCell(row, 7, type, value, raw, path)) << row;
        ASSERT_EQ(120u, value.size());
        ++read;
    }
    EXPECT_EQ(rows, read);
    x.close();
    // 64 MB of sheet text; the reader's buffer is 1 MiB.
    EXPECT_LT(peakResidentKB() - before, 24L << 10);
}

// A sheet of text that hardly compresses (an archive of about 30 MB): the
// open reads it as a stream and never holds the archive itself in memory.
TEST_F(XlsxLargePart, ALargeArchiveIsNotHeldInMemory) {
    const int rows = writeBook(root, "noise");
    ASSERT_GT(rows, 0);
    const std::string book = root + "/noise.xlsx";
    struct stat st;
    ASSERT_EQ(0, stat(book.c_str(), &st));
    ASSERT_GT(st.st_size, 28L << 20);
    const long before = peakResidentKB();
    XLSXFunc x;
    ASSERT_EQ(0, x.open(book, root + "/work/"));
    ASSERT_EQ(rows, x.getEndRow());
    int32_t first = 0, last = 0;
    ASSERT_EQ(1, x.readRow(rows - 1, first, last));
    x.close();
    // The rows' list takes 3 MB, the reader's buffers about 3 MB.
    EXPECT_LT(peakResidentKB() - before, 16L << 10);
}

TEST_F(XlsxLargePart, LyingDirectoryOrDamagedDataNeverOverruns) {
    struct Case {
        const char* file;
        int32_t code;  // what open gives; rows are checked when 0
    } cases[] = {
        // The stream ends before the declared size: the true text is kept.
        {"size_bigger", 0},
        // Data beyond the declared size fails the checksum.
        {"size_smaller", -101},
        {"size_huge", 0},
        {"bad_crc", -101},
        {"packed_beyond", -101},
        {"packed_short", -101},
        {"data_flipped", -101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XLSXFunc x;
        const std::string work = root + "/work_" + c.file + "/";
        ASSERT_EQ(c.code, x.open(root + "/" + c.file + ".xlsx", work));
        // The sheet's text, as read from the package (inflated as it is
        // parsed, or written out), gives the rows as written.
        if (c.code == 0) expectRows(x);
        x.close();
    }
}

}  // namespace
