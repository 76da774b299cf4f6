// Workbooks written here read back here, in python3-xlrd and in LibreOffice; workbooks
// written by xlwt and LibreOffice read here as xlrd reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/tests/XlsShowcase.h"
#include "formats/xls/tests/XlsTestUtil.h"
#include "tests/support/IndependentPrograms.h"

namespace {

const std::string kRoundTripFixtures = std::string(TABULON_FIXTURES) + "/xls/";

struct Showcase {
    XlsTempDir dir;
    std::string path = dir.file("show.xls");
    XlsExpect expect;
    int rc = writeShowcase(path, kRoundTripFixtures + "photo.jpg", kRoundTripFixtures + "photo.png", &expect);
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(XlsRoundTrip, ReadsBackEverythingWritten) {
    Showcase s;
    ASSERT_EQ(s.rc, 0);
    int rc, first, end;
    XlsExpect got = readWithCodec(s.path, &rc, &first, &end);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, kShowRows);
    EXPECT_EQ(compareListings(s.expect, got), "");

    // Types as delivered, and cells without a value.
    ASSERT_EQ(xls_read_open(s.path.c_str(), &first, &end), 0);
    char type[16], value[64];
    EXPECT_EQ(xls_read_cell_text(10, 2, type, value, sizeof value), 1);
    EXPECT_STREQ(type, "integer");
    EXPECT_STREQ(value, "-7");
    EXPECT_EQ(xls_read_cell_text(11, 2, type, value, sizeof value), 1);
    EXPECT_STREQ(value, "12345");
    EXPECT_EQ(xls_read_cell_text(13, 2, type, value, sizeof value), 1);
    EXPECT_STREQ(type, "decimal");
    EXPECT_STREQ(value, "9876543210.000000000000000");
    EXPECT_EQ(xls_read_cell_text(3, 1, type, value, sizeof value), 0);  // empty text: no record
    EXPECT_STREQ(type, "");
    EXPECT_EQ(xls_read_cell_text(21, 4, type, value, sizeof value), 0);  // invalid date
    EXPECT_EQ(xls_read_cell_text(kShowRows, 0, type, value, sizeof value), -2);
    EXPECT_EQ(xls_read_cell_text(50, 0, type, value, sizeof value), -117);  // does not fit
    int y, m, d;
    EXPECT_EQ(xls_read_cell_text(20, 4, type, value, sizeof value), 1);
    xls_text_serial_to_date(value, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19000229);
    // Random access: last row first, then backwards, then a formula's tokens.
    EXPECT_EQ(xls_read_cell_text(99, 8, type, value, sizeof value), 1);
    EXPECT_EQ(xlsUnicodeValue(value), "p99");
    EXPECT_EQ(xls_read_cell_text(5, 8, type, value, sizeof value), 1);
    EXPECT_EQ(xlsUnicodeValue(value), "p5");
    int c1, c2;
    EXPECT_EQ(xls_read_seek_row(64, &c1, &c2), 1);
    EXPECT_EQ(c2, kShowCols);
    uint8_t tokens[256];
    EXPECT_EQ(xls_read_cell(7, 9, type, value, sizeof value, tokens, sizeof tokens), 1);
    EXPECT_EQ(tokens[0] * 256 + tokens[1], 3);
    EXPECT_EQ(tokens[2], 5);  // relative reference to row 7, column 2
    EXPECT_EQ(tokens[5] * 256 + tokens[6], 7);
    EXPECT_EQ(tokens[8], 2);

    // Pictures come out under their anchor cells, byte for byte.
    XlsTempDir out;
    EXPECT_EQ(xls_read_cell_images(out.path().c_str(), "___"), 2);
    EXPECT_EQ(xlsReadFile(out.file("___1-8.jpg")), xlsReadFile(kRoundTripFixtures + "photo.jpg"));
    EXPECT_EQ(xlsReadFile(out.file("___2-8.png")), xlsReadFile(kRoundTripFixtures + "photo.png"));
    EXPECT_EQ(xls_read_cell_images(out.path().c_str(), "toolongprefix"), 0);
    xls_read_close();
}

TEST(XlsRoundTrip, XlrdReadsTheSameValues) {
    REQUIRE_PYTHON_MODULES("xlrd");
    Showcase s;
    ASSERT_EQ(s.rc, 0);
    std::string script = s.dir.file("list.py");
    std::ofstream(script) << xlrdListingScript();
    int st = 0;
    std::string listing = xlsRun("/usr/bin/python3 " + script + " " + s.path + " 2>&1", &st);
    ASSERT_EQ(st, 0) << listing;
    int datemode, nrows, ncols;
    XlsExpect got = parseListing(listing, &datemode, &nrows, &ncols);
    EXPECT_EQ(datemode, 0);
    EXPECT_EQ(nrows, kShowRows);
    EXPECT_EQ(ncols, kShowCols);
    EXPECT_EQ(compareListings(s.expect, got), "");
    // Dates, times and durations are date cells for xlrd, with the 1900 serials.
    auto at = [&](int r, int c) { return got[std::make_pair(r, c)]; };
    EXPECT_EQ(at(20, 4).ctype, 3);
    EXPECT_EQ(at(20, 4).number, 60.0);
    EXPECT_EQ(at(5, 5).ctype, 3);
    EXPECT_EQ(at(5, 6).ctype, 3);
}

TEST(XlsRoundTrip, LibreOfficeOpensItWithTheSameValuesAndPictures) {
    REQUIRE_SOFFICE();
    REQUIRE_PYTHON_MODULES("openpyxl");
    Showcase s;
    ASSERT_EQ(s.rc, 0);
    XlsTempDir work;
    std::string profile = "-env:UserInstallation=file://" + work.file("profile");
    int st = 0;
    std::string log =
        xlsRun(independent::sofficeRuntimeIn(work.path()) + "timeout 300 soffice " + profile +
                   " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " +
                   work.path() + " " + s.path + " 2>&1",
               &st);
    ASSERT_EQ(st, 0) << log;
    log = xlsRun(independent::sofficeRuntimeIn(work.path()) + "timeout 300 soffice " + profile + " --headless --convert-to xlsx --outdir " +
                     work.path() + " " + s.path + " 2>&1",
                 &st);
    ASSERT_EQ(st, 0) << log;

    // CSV: texts (also the 20,000-character one), integers and booleans as shown.
    std::string csv = readText(work.file("show.csv"));
    EXPECT_NE(csv.find("Zoë Ørsted 0,txt0,-40,"), std::string::npos) << csv.substr(0, 300);
    EXPECT_NE(csv.find(showLongText('k', 20000) + "é,txt50,110,"), std::string::npos);
    EXPECT_NE(csv.find(",123456789,"), std::string::npos);
    EXPECT_NE(csv.find(",9876543210,"), std::string::npos);

    // XLSX through openpyxl: every value, dates back to their serials.
    std::string script = work.file("xlsx.py");
    std::ofstream(script)
        << "import sys, openpyxl\n"
           "from openpyxl.utils.datetime import to_excel\n"
           "import datetime\n"
           "ws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]\n"
           "print(0, ws.max_row, ws.max_column)\n"
           "for row in ws.iter_rows():\n"
           "  for x in row:\n"
           "    v = x.value\n"
           "    if v is None: continue\n"
           "    r, c = x.row - 1, x.column - 1\n"
           "    if isinstance(v, bool): print(r, c, 4, repr(float(v)))\n"
           "    elif isinstance(v, str): print(r, c, 1, v.encode('utf-8').hex() or '-')\n"
           "    elif isinstance(v, (datetime.datetime, datetime.date, datetime.time, "
           "datetime.timedelta)): print(r, c, 3, repr(float(to_excel(v))))\n"
           "    else: print(r, c, 2, repr(float(v)))\n";
    std::string listing =
        xlsRun("/usr/bin/python3 " + script + " " + work.file("show.xlsx") + " 2>&1", &st);
    ASSERT_EQ(st, 0) << listing;
    int datemode, nrows, ncols;
    XlsExpect got = parseListing(listing, &datemode, &nrows, &ncols);
    XlsExpect want = s.expect;
    want.erase({20, 4});  // 29 February 1900 has no calendar date outside the 1900 system
    got.erase({20, 4});
    EXPECT_EQ(compareListings(want, got), "");

    // The pictures inside the .xlsx are the files given, byte for byte.  LibreOffice
    // reads a JPEG picture together with the 17 bytes that follow it in the drawing
    // group (its own .xls files grow by 17 bytes on every round trip), so a JPEG is
    // compared up to its end marker: the 17 bytes after it are not image data.
    std::string unz = work.file("unz");
    xlsRun("mkdir -p " + unz + " && cd " + unz +
           " && /usr/bin/python3 -c \"import zipfile,sys; "
           "zipfile.ZipFile(sys.argv[1]).extractall('.')\" " +
           work.file("show.xlsx"));
    std::vector<std::string> media = util_list_files_recursive(unz + "/xl/media", "");
    ASSERT_EQ(media.size(), 2u);
    std::vector<std::vector<uint8_t>> pics;
    for (const auto& m : media) {
        std::vector<uint8_t> p = xlsReadFile(m);
        if (util_has_suffix_ignore_case(m, ".jpeg") && p.size() > 17) {
            size_t jpegEnd = p.size() - 17;
            if (p[jpegEnd - 2] == 0xFF && p[jpegEnd - 1] == 0xD9) p.resize(jpegEnd);
        }
        pics.push_back(p);
    }
    auto has = [&](const std::vector<uint8_t>& p) {
        return std::find(pics.begin(), pics.end(), p) != pics.end();
    };
    EXPECT_TRUE(has(xlsReadFile(kRoundTripFixtures + "photo.jpg")));
    EXPECT_TRUE(has(xlsReadFile(kRoundTripFixtures + "photo.png")));
    bool png = false;
    for (const auto& m : media) png = png || util_has_suffix_ignore_case(m, ".png");
    EXPECT_TRUE(png) << "the PNG photo is declared as a PNG picture";
}

// Shared strings that cross the 8,224-byte record edge into CONTINUE records:
// UTF-16 strings cut between the two halves of a surrogate pair or not, 8-bit
// strings, and texts past 32,767 characters. Each reader sees every text whole.
struct EdgeStrings {
    XlsTempDir dir;
    std::string path = dir.file("edges.xls");
    std::vector<std::string> texts;
    int rc = 0;
    EdgeStrings() {
        const std::string smile = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
        // The first string's units 0..4105 fill the SST record (8 bytes of
        // counts and a 3-byte header before it): units 4105 and 4106 are a pair.
        texts.push_back(std::string(4105, 'a') + smile + std::string(20, 'b'));
        // A run of pairs after one unit and after none: cuts fall on both halves.
        std::string pairs;
        for (int i = 0; i < 6000; ++i) pairs += smile;
        texts.push_back("x" + pairs);
        texts.push_back(pairs + "y");
        texts.push_back(std::string(9000, 'q'));  // 8-bit, started mid-record
        texts.push_back("é" + std::string(40000, 'L'));  // past 32,767 characters
        texts.push_back(std::string(70, 'z') + smile);
        rc = xls_write_open(path.c_str(), static_cast<int>(texts.size()), 1);
        for (size_t r = 0; rc == 0 && r < texts.size(); ++r) {
            const std::string& t = texts[r];
            if (t.find_first_not_of("q") == std::string::npos) {
                rc = xls_write_cell_simple(1, 0, "text", 0, t.c_str());
            } else {
                std::u16string u = xlsU16(t);
                rc = xls_write_cell_simple(1, 0, "unicode", static_cast<int>(u.size()), u.data());
            }
        }
        if (rc == 0) rc = xls_write_close();
    }
    XlsExpect expect() const {
        XlsExpect e;
        for (size_t r = 0; r < texts.size(); ++r) e[{static_cast<int>(r), 0}] = {1, texts[r], 0};
        return e;
    }
};

TEST(XlsRoundTrip, StringsAcrossRecordEdgesReadWholeHereAndInXlrd) {
    EdgeStrings s;
    ASSERT_EQ(s.rc, 0);
    int rc, first, end;
    XlsExpect got = readWithCodec(s.path, &rc, &first, &end);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(compareListings(s.expect(), got), "");

    REQUIRE_PYTHON_MODULES("xlrd");
    std::string script = s.dir.file("list.py");
    std::ofstream(script) << xlrdListingScript();
    int st = 0;
    std::string listing = xlsRun("/usr/bin/python3 " + script + " " + s.path + " 2>&1", &st);
    ASSERT_EQ(st, 0) << listing.substr(0, 2000);
    int datemode, nrows, ncols;
    EXPECT_EQ(compareListings(s.expect(), parseListing(listing, &datemode, &nrows, &ncols)), "");

    // LibreOffice: one text a line (no separators or quotes in them).
    REQUIRE_SOFFICE();
    std::string profile = "-env:UserInstallation=file://" + s.dir.file("profile");
    std::string log = xlsRun(independent::sofficeRuntimeIn(s.dir.path()) + "timeout 300 soffice " + profile +
                                 " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,,76' "
                                 "--outdir " + s.dir.path() + " " + s.path + " 2>&1",
                             &st);
    ASSERT_EQ(st, 0) << log;
    std::string csv = readText(s.dir.file("edges.csv"));
    std::string want;
    for (const std::string& t : s.texts) want += t + "\n";
    EXPECT_EQ(csv.size(), want.size());
    EXPECT_TRUE(csv == want) << "LibreOffice's texts differ";
}

// The "Categories" name spans the written rows as xlrd reads it, up to the full
// 65,536-row sheet, whose last row index still fits the name's 16-bit row field.
TEST(XlsRoundTrip, CategoriesNameCoversTheWrittenRowsInXlrd) {
    REQUIRE_PYTHON_MODULES("xlrd");
    struct Case {
        int rows, lastRow;
    };
    for (const Case& c : {Case{3, 3}, Case{32, 32}, Case{XLS_MAX_ROWS, XLS_MAX_ROWS - 1}}) {
        SCOPED_TRACE(c.rows);
        XlsTempDir dir;
        const std::string path = dir.file("rows.xls");
        const int cols = 2;
        ASSERT_EQ(xls_write_open(path.c_str(), c.rows, cols), 0);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < cols; ++col)
                ASSERT_EQ(xls_write_cell_simple(cols, col, "integer", 0, "1"), 0);
        ASSERT_EQ(xls_write_close(), 0);
        int st = 0;
        const std::string out = xlsRun(
            "/usr/bin/python3 -c \"import xlrd,sys; b=xlrd.open_workbook(sys.argv[1]); "
            "n=b.name_map['categories'][0]; s,r0,r1,c0,c1=n.area2d(clipped=False); "
            "print(n.name, b.sheet_by_index(0).nrows, r0, r1-1, c0, c1-1)\" " +
                path + " 2>&1",
            &st);
        EXPECT_EQ(st, 0) << out;
        // Name, rows xlrd sees, then the name's first and last row and column (inclusive).
        EXPECT_EQ(out, "Categories " + std::to_string(c.rows) + " 0 " + std::to_string(c.lastRow) +
                           " 0 " + std::to_string(cols) + "\n");
    }
}

class XlsForeignFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsForeignFixture, ReadsAsXlrdDoes) {
    std::string name = GetParam();
    std::string listing = readText(kRoundTripFixtures + name + ".expected");
    ASSERT_FALSE(listing.empty());
    int datemode, nrows, ncols;
    XlsExpect want = parseListing(listing, &datemode, &nrows, &ncols);
    int rc, first, end;
    XlsExpect got = readWithCodec(kRoundTripFixtures + name + ".xls", &rc, &first, &end);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(end, nrows);
    EXPECT_EQ(compareListings(want, got), "");
    // The date system comes from the workbook.
    ASSERT_EQ(xls_read_open((kRoundTripFixtures + name + ".xls").c_str(), &first, &end), 0);
    int y, m, d;
    xls_serial_to_date(1, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, datemode ? 19040102 : 19000101);
    xls_read_close();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XlsForeignFixture,
                         ::testing::Values("xlwt_1900", "xlwt_1904", "lo_small", "lo_rows"));

}  // namespace
