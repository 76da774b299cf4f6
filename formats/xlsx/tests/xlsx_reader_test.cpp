// The .xlsx reader against workbooks written by openpyxl and LibreOffice and
// against small hand-made packages (tests/fixtures/xlsx/make_fixtures.py).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The folder comes from TABULON_FIXTURES, which has to be set at build time. The file is not
// checked here, so a name that does not exist still gives a path, as the missing_file.xlsx case
// needs.
std::string fixture(const std::string& name) {
    return std::string(TABULON_FIXTURES) + "/xlsx/" + name;
}

// Reads in binary mode so that pictures and archives compare byte for byte. A path that cannot be
// opened gives an empty string rather than an error.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone. With stat, a link left behind could pass for a removed one.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// One expected cell, row and column counted from 0. value is the text as displayed and raw the
// stored number behind it; raw is empty for cells that come out as text. For example 44197 in a
// date format has value 2021-01-01 and raw 44197.
struct Expect {
    int32_t row, col;
    const char* type;
    const char* value;
    const char* raw;
};

// Gives each test a folder of its own. work is only named, not created: open makes it, and a test
// that wants something in it beforehand has to create it first.
class XlsxReader : public ::testing::Test {
  protected:
    // The check stops the test before work is built, because an empty root would turn it into
    // "/work/" at the top of the file system.
    void SetUp() override {
        root = scratch::makeFolder("xlsx_reader_");
        ASSERT_FALSE(root.empty());
        work = root + "/work/";
    }
    void TearDown() override { scratch::removeFolder(root); }

    // Reads every row of the sheet: (row, col) -> cell, with the picture path.
    void expectCells(XLSXFunc& x, const std::vector<Expect>& cells) {
        for (const Expect& e : cells) {
            SCOPED_TRACE("row " + std::to_string(e.row) + " col " + std::to_string(e.col));
            int32_t first = -1, last = -1;
            // Asking again for the row that is already current still gives 1, so several cells may
            // share a row. A lower row would give 0, so the list has to be in row order. A failed
            // ASSERT leaves only this helper, and the calling test goes on.
            ASSERT_EQ(x.readRow(e.row, first, last), 1);
            std::string type, value, raw, path;
            ASSERT_TRUE(x.getImageCell(e.row, e.col, type, value, raw, path));
            EXPECT_EQ(type, e.type);
            EXPECT_EQ(value, e.value);
            EXPECT_EQ(raw, e.raw);
        }
    }

    // Sees only the row read last, apart from pictures, which are found in whatever row they lie.
    // Read the row first, otherwise false says nothing about the sheet.
    bool hasCell(XLSXFunc& x, int32_t row, int32_t col) {
        std::string type, value, raw, path;
        return x.getImageCell(row, col, type, value, raw, path);
    }

    // work ends in "/" because the tests append part names to it directly, as in work + "xl".
    std::string root, work;
};

TEST_F(XlsxReader, ReadsWorkbookWrittenByOpenpyxl) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("openpyxl_types.xlsx"), work), 0);
    // The end row is one past the last row: rows 0 to 3 hold cells, and reading row 4 further down
    // gives 0. The last column follows the same rule, so 7 means columns 0 to 6.
    EXPECT_EQ(x.getStartRow(), 0);
    EXPECT_EQ(x.getEndRow(), 4);
    ASSERT_EQ(x.getSheets().size(), 1u);
    EXPECT_EQ(x.getSheets()[0].name, "Contacts");
    // Rows are read forward one at a time; each entry re-reads its row only
    // when the row changes, so keep them in row order.
    XLSXFunc y;
    // The second reader needs its own folder because x is still open on work. Opening clears the
    // work folder and closing removes it, so two readers sharing one would delete each other's
    // parts.
    ASSERT_EQ(y.open(fixture("openpyxl_types.xlsx"), root + "/work2"), 0);
    int32_t first = -1, last = -1;
    ASSERT_EQ(y.readRow(0, first, last), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 7);
    struct RowCase {
        int32_t row;
        std::vector<Expect> cells;
    };
    const std::vector<RowCase> rows = {
        {1,
         {{1, 0, "text", "Alice", ""},
          {1, 1, "integer", "42", "42"},
          {1, 2, "decimal", "3.25", "3.25"},
          {1, 3, "date", "January 5, 1980", "29225"},
          {1, 4, "boolean", "TRUE", "1"},
          {1, 5, "text", "line1\nline2", ""},
          {1, 6, "time", "6:00 PM", "0.75"}}},
        {2,
         {{2, 1, "text", "-7", ""},
          {2, 2, "decimal", "1,234.50", "1234.5"},
          {2, 3, "date", "2021-01-01", "44197"},
          {2, 4, "boolean", "FALSE", "0"},
          {2, 5, "text", "  spaced  ", ""}}},
        {3,
         {{3, 0, "text", "\xC3\x85sa \xE6\x9D\x8E", ""},
          {3, 1, "text", "13912345678", ""},
          {3, 3, "date", "1/1/21 18:00", "44197.75"},
          {3, 4, "boolean", "TRUE", "1"}}},
    };
    for (const RowCase& rc : rows) {
        ASSERT_EQ(y.readRow(rc.row, first, last), 1);
        for (const Expect& e : rc.cells) {
            SCOPED_TRACE("row " + std::to_string(e.row) + " col " + std::to_string(e.col));
            std::string type, value, raw, path;
            ASSERT_TRUE(y.getImageCell(e.row, e.col, type, value, raw, path));
            EXPECT_EQ(type, e.type);
            EXPECT_EQ(value, e.value);
            EXPECT_EQ(raw, e.raw);
        }
    }
    // The empty string of F4 is no cell. The picture at C4 carries the
    // cell's value and its file is the image that was placed.
    EXPECT_FALSE(hasCell(y, 3, 5));
    std::string type, value, raw, path;
    // A picture replaces the cell's type but not its content: 0.256 still shows as 26% and keeps
    // its raw number, while type becomes "image".
    ASSERT_TRUE(y.getImageCell(3, 2, type, value, raw, path));
    EXPECT_EQ(type, "image");
    EXPECT_EQ(value, "26%");
    EXPECT_EQ(raw, "0.256");
    // rfind with start position 0 matches only at the front, so this checks that the path begins
    // with the work folder. The "/" after work2 is added by the reader, as open was given none.
    EXPECT_EQ(path.rfind(root + "/work2/", 0), 0u) << path;
    EXPECT_EQ(readBytes(path), readBytes(fixture("picture.png")));
    // A picture is found whatever row was read last; no other cell has one.
    ASSERT_EQ(y.readRow(4, first, last), 0);
    ASSERT_TRUE(y.getImageCell(3, 2, type, value, raw, path));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(hasCell(y, 3, 3));
    EXPECT_EQ(y.getImageCells().size(), 1u);
    y.close();
    EXPECT_FALSE(exists(root + "/work2"));
}

TEST_F(XlsxReader, ReadsWorkbookWrittenByLibreOffice) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("libreoffice_rich.xlsx"), work), 0);
    ASSERT_EQ(x.getSheets().size(), 1u);  // the hidden first sheet is not listed
    EXPECT_EQ(x.getSheets()[0].name, "Contacts");
    // The hidden row 2 counts towards the end row although reading it gives 0. A 0 from readRow
    // therefore does not mean the end of the sheet; callers go on up to the end row.
    EXPECT_EQ(x.getEndRow(), 4);
    expectCells(x, {{0, 0, "text", "Name", ""},
                    {0, 2, "text", "Count", ""},
                    {1, 0, "text", "Alice", ""},
                    {1, 1, "text", "Plain bold end", ""},
                    {1, 2, "text", "42", ""}});
    int32_t first = 0, last = 0;
    EXPECT_EQ(x.readRow(2, first, last), 0);  // hidden row
    expectCells(x, {{3, 0, "text", "Carol", ""},
                    {3, 1, "text", "first\nsecond", ""},
                    {3, 2, "text", "2.5", ""}});
}

TEST_F(XlsxReader, SharedStringsInlineTextAndIndexes) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("pkg_base.xlsx"), work), 0);
    // An empty t is the empty text; preserved white space stays.
    const std::vector<std::string> sst = {"Name", "", "  ", "Abc"};
    EXPECT_EQ(x.getSharedStrings(), sst);
    ASSERT_EQ(x.getCellXfs().size(), 2u);
    EXPECT_EQ(x.getCellXfs()[1].formatCode, "yyyy-mm-dd");
    expectCells(x, {{0, 0, "text", "Name", ""}, {0, 2, "text", "  ", ""}});
    EXPECT_FALSE(hasCell(x, 0, 1));  // the empty string is no cell
    // A2 stores 3, the index of "Abc" in the list above. C2 stores 99, which is beyond the four
    // strings.
    expectCells(x, {{1, 0, "text", "Abc", ""},
                    {1, 1, "date", "2021-01-01", "44197"},
                    {1, 2, "text", "99", ""}});  // index out of range keeps its text
    expectCells(x, {{2, 1, "text", "=x", ""}, {2, 2, "text", " in ", ""}});
    EXPECT_FALSE(hasCell(x, 2, 0));
}

TEST_F(XlsxReader, IsoDateCellsRenderThroughTheirSerial) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("openpyxl_iso_dates.xlsx"), work), 0);
    // The raw value is the serial worked out from the ISO text, not the text itself. 6:30 is 23400
    // of 86400 seconds, written 0.2708333333; times 86400 that falls just short of 23400, and
    // rounding to the nearest second brings back 6:30:00.
    expectCells(x, {{0, 0, "date", "1980-01-05", "29225"},
                    {0, 1, "date", "1/1/21 18:00", "44197.75"},
                    {0, 2, "time", "6:30:00", "0.2708333333"},
                    {0, 3, "text", "1900-02-28", ""}});  // General: the text stays
}

TEST_F(XlsxReader, DatesOfThe1904SystemAndBuiltInFormats) {
    struct Case {
        const char* file;
        const char* date;
    } cases[] = {
        {"pkg_date1904.xlsx", "2025-01-02"},       // serial days counted from 1904
        {"pkg_builtin_formats.xlsx", "01-01-21"},  // styles without numFmts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XLSXFunc x;
        ASSERT_EQ(x.open(fixture(c.file), work), 0);
        expectCells(x, {{1, 1, "date", c.date, "44197"}});
    }
}

TEST_F(XlsxReader, OpenFailuresGiveTheirCodes) {
    // A code does not name a single cause: -103 and -104 each occur for two different packages,
    // depending on how far the open got.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"not_a_zip.xlsx", -101},
        {"truncated.xlsx", -101},
        {"missing_file.xlsx", -101},
        {"pkg_zipslip_dotdot.xlsx", -101},
        {"pkg_zipslip_inner.xlsx", -101},
        {"pkg_zipslip_absolute.xlsx", -101},
        {"pkg_no_content_types.xlsx", -102},
        {"pkg_bad_content_types.xlsx", -103},
        {"pkg_no_package_rels.xlsx", -103},
        {"pkg_content_types_root.xlsx", -104},
        {"pkg_bad_package_rels.xlsx", -104},
        {"pkg_package_rels_root.xlsx", -105},
        {"pkg_no_office_rel.xlsx", -106},
        {"pkg_no_workbook.xlsx", -107},
        {"pkg_workbook_dotdot.xlsx", -107},
        {"pkg_workbook_external.xlsx", -107},
        {"pkg_no_workbook_rels.xlsx", -111},
        {"pkg_bad_workbook_rels.xlsx", -112},
        {"pkg_workbook_rels_root.xlsx", -113},
        {"pkg_bad_workbook.xlsx", -121},
        {"pkg_workbook_root.xlsx", -122},
        {"pkg_no_sheets.xlsx", -123},
        {"pkg_workbook_absolute.xlsx", 0},  // "/xl/workbook.xml" is from the package root
    };
    // One reader goes through all the cases, so a failed open must leave it fit for the next. The
    // last case has to succeed after the whole run of failures.
    XLSXFunc x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(x.open(fixture(c.first), work), c.second);
        x.close();
    }
    // Refusing the archive is not enough; nothing may have been written outside the work folder on
    // the way. root is one level above work, where an entry starting with "../" would land.
    EXPECT_FALSE(exists(root + "/evil.txt"));
    EXPECT_FALSE(exists("/tmp/xlsx_evil.txt"));
    // An empty work path is refused even for a package that opens elsewhere in these tests.
    EXPECT_EQ(x.open(fixture("pkg_base.xlsx"), ""), -101);
}

TEST_F(XlsxReader, NoSymbolicLinkIsCreatedOrFollowed) {
    // A link left in the work folder is removed, not what it points to.
    std::string outside = root + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::ofstream(outside + "/keep.txt") << "keep";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    // The link takes the name xl, the folder the package's parts are unpacked into. If it were
    // followed, they would be written into outside.
    ASSERT_EQ(symlink(outside.c_str(), (work + "xl").c_str()), 0);
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("pkg_symlink_entry.xlsx"), work), 0);
    EXPECT_TRUE(exists(outside + "/keep.txt"));
    // A link stored in the archive is written as a plain file.
    struct stat st;
    // lstat is needed here, since stat would follow a link and report the type of its target.
    ASSERT_EQ(lstat((work + "xl/media/link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    x.close();
    // A work folder below a linked folder of the caller's is fine.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/linkparent").c_str()), 0);
    ASSERT_EQ(x.open(fixture("pkg_base.xlsx"), root + "/linkparent/w"), 0);
    // Looking through outside shows that the parts went where the linked parent leads. Closing
    // then takes away w alone.
    EXPECT_TRUE(exists(outside + "/w/xl/workbook.xml"));
    x.close();
    EXPECT_FALSE(exists(outside + "/w"));
    // The work folder itself being a link: only the link goes.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/linkwork").c_str()), 0);
    ASSERT_EQ(x.open(fixture("pkg_base.xlsx"), root + "/linkwork"), 0);
    // keep.txt is checked after open and again after close, because both clear the work folder and
    // either could reach through the link.
    EXPECT_TRUE(exists(outside + "/keep.txt"));
    x.close();
    EXPECT_TRUE(exists(outside + "/keep.txt"));
}

// Broken or escaping shared strings, styles and drawings leave the workbook
// readable without them; a first visible sheet that is broken or escapes the
// package fails the open with the sheet's code (it used to open as a sheet
// without rows).
TEST_F(XlsxReader, BrokenOrEscapingPartsOpenWithoutThem) {
    struct Case {
        const char* file;
        int32_t open;
        int32_t endRow;  // -1: not checked
        const char* a2;  // value of A2 read as row 1, nullptr when the row is absent
        const char* b2;
    };
    // The values show what each loss does to row 1. Without shared strings A2 shows its index 3
    // instead of "Abc"; without styles B2 shows its serial 44197 instead of the date. A workbook
    // whose sheets are all hidden opens with code 0 and has no rows.
    const std::vector<Case> cases = {
        {"pkg_bad_sheet1.xlsx", -131, 0, nullptr, nullptr},
        {"pkg_sheet_dotdot.xlsx", -131, 0, nullptr, nullptr},
        {"pkg_sheet_external.xlsx", -131, 0, nullptr, nullptr},
        {"pkg_bad_sharedStrings.xlsx", 0, 3, "3", "2021-01-01"},
        {"pkg_sst_dotdot.xlsx", 0, 3, "3", "2021-01-01"},
        {"pkg_bad_styles.xlsx", 0, 3, "Abc", "44197"},
        {"pkg_bad_drawing.xlsx", 0, 3, "Abc", "2021-01-01"},
        {"pkg_all_hidden.xlsx", 0, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XLSXFunc x;
        ASSERT_EQ(x.open(fixture(c.file), work), c.open);
        EXPECT_EQ(x.getEndRow(), c.endRow);
        int32_t first = 0, last = 0;
        // a2 also decides whether row 0 is expected. After a failed open the reader can still be
        // asked for rows and answers 0.
        ASSERT_EQ(x.readRow(0, first, last), c.a2 ? 1 : 0);
        ASSERT_EQ(x.readRow(1, first, last), c.a2 ? 1 : 0);
        if (c.a2) {
            std::string type, value, raw, path;
            ASSERT_TRUE(x.getImageCell(1, 0, type, value, raw, path));
            EXPECT_EQ(value, c.a2);
            ASSERT_TRUE(x.getImageCell(1, 1, type, value, raw, path));
            EXPECT_EQ(value, c.b2);
        }
        EXPECT_TRUE(x.getImageCells().empty());
        x.close();
    }
}

TEST_F(XlsxReader, BoundsComeFromTheCellsWhenTheSheetGivesNone) {
    for (const char* file : {"pkg_no_dimension.xlsx", "pkg_one_cell_dimension.xlsx"}) {
        SCOPED_TRACE(file);
        XLSXFunc x;
        ASSERT_EQ(x.open(fixture(file), work), 0);
        // Both bounds are one past the last cell: the cell at row 2, column 3 needs an end row of
        // 3 and a last column of 4.
        EXPECT_EQ(x.getEndRow(), 3);
        int32_t first = 0, last = 0;
        ASSERT_EQ(x.readRow(0, first, last), 1);
        EXPECT_EQ(last, 4);
        EXPECT_EQ(x.readRow(1, first, last), 0);
        expectCells(x, {{2, 3, "text", "4", ""}});
    }
}

TEST_F(XlsxReader, AbsurdReferencesStayBounded) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("pkg_huge_refs.xlsx"), work), 0);
    EXPECT_EQ(x.getEndRow(), 1);
    int32_t first = 0, last = 0;
    ASSERT_EQ(x.readRow(0, first, last), 1);
    // XFD is column 16383 counted from 0 and the widest column of the format, so the bound one
    // past it is 16384.
    EXPECT_EQ(last, 16384);
    EXPECT_EQ(x.getCurrentRowCells().size(), 2u);  // A1 and column XFD; 30 letters dropped
    expectCells(x, {{0, 0, "text", "1", ""}, {0, 16383, "text", "2", ""}});
    for (int32_t r = 1; r < 5; ++r) EXPECT_EQ(x.readRow(r, first, last), 0);
    // Adding 1 to this row number would overflow, so it checks that the largest value simply reads
    // as an absent row.
    EXPECT_EQ(x.readRow(INT32_MAX, first, last), 0);
}

TEST_F(XlsxReader, RowsAreReadForwardSkippingHiddenOnes) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("pkg_rows.xlsx"), work), 0);
    EXPECT_EQ(x.getEndRow(), 5);
    int32_t first = 0, last = 0;
    const int32_t present[] = {1, 0, 0, 0, 1};
    for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(x.readRow(r, first, last), present[r]) << r;
    EXPECT_EQ(x.getCurrentRowCells().size(), 2u);  // the cell without r is skipped
    std::string type, value, raw, path;
    ASSERT_TRUE(x.getImageCell(4, 1, type, value, raw, path));
    EXPECT_EQ(type, "boolean");
    EXPECT_EQ(value, "FALSE");
    ASSERT_TRUE(x.getImageCell(4, 2, type, value, raw, path));
    EXPECT_EQ(value, "#N/A");
    EXPECT_FALSE(x.getImageCell(3, 1, type, value, raw, path));  // not the row read last
    EXPECT_EQ(x.readRow(0, first, last), 0);                     // forward only

    // Found without parsing, the same rows; parsed with buffers of one's own,
    // the same cells; and after a rewind, found again.
    x.rewindRows();
    std::vector<int32_t> elements;
    for (int32_t r = 0; r < 5; ++r) {
        // seekRow moves forward as readRow does, but returns the index of the row's element
        // instead of parsing it, or -1 for a hidden or absent row. Only an index of 0 or more may
        // go to parseRow.
        elements.push_back(x.seekRow(r));
        EXPECT_EQ(elements.back() >= 0 ? 1 : 0, present[r]) << r;
    }
    EXPECT_EQ(x.seekRow(0), -1);
    auto buffers = x.newRowBuffers();
    std::map<int32_t, XLSXCell> cells;
    // Parsing depends on the element index and not on the forward position, so row 4 can be parsed
    // before row 0.
    x.parseRow(elements[4], 4, *buffers, cells);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1].value, "FALSE");
    EXPECT_EQ(cells[1].type, "boolean");
    EXPECT_EQ(cells[2].value, "#N/A");
    // The same buffers and map are used again. A cell left over from row 4 would show up here with
    // row 4 instead of 0.
    x.parseRow(elements[0], 0, *buffers, cells);
    for (const auto& [col, cell] : cells) EXPECT_EQ(cell.row, 0) << col;
    x.rewindRows();
    EXPECT_EQ(x.readRow(0, first, last), 1);
}

// The cells of one row never carry over into the next: each row is read
// afresh whatever kinds of cells the rows before it held in the same columns.
TEST_F(XlsxReader, CellsOfEarlierRowsDoNotLeakIntoLaterOnes) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    const std::string book = root + "/kinds.xlsx";
    const std::string script =
        "import sys, datetime\n"
        "try:\n    import openpyxl\nexcept ImportError:\n    sys.exit(3)\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "kinds = [datetime.date(2020, 1, 2), True, 'text', None, 42]\n"
        "for i in range(40):\n"
        "    ws.append([kinds[i % 5], kinds[(i + 1) % 5], 'r%d' % i])\n"
        "wb.save(sys.argv[1])\n";
    const std::string scriptPath = root + "/kinds.py";
    std::ofstream(scriptPath) << script;
    const int rc = std::system(("/usr/bin/python3 " + scriptPath + " " + book).c_str());
    ASSERT_EQ(rc, 0);
    // In the same order as kinds in the script, which the modulo below relies on; row and col stay
    // 0 because the loop supplies them. None writes no cell, shown here by a null type. 42 has no
    // number format of its own, so it comes out as text with an empty raw.
    const Expect kinds[] = {{0, 0, "date", "2020-01-02", "43832"},
                            {0, 0, "boolean", "TRUE", "1"},
                            {0, 0, "text", "text", ""},
                            {0, 0, nullptr, nullptr, nullptr},
                            {0, 0, "text", "42", ""}};
    XLSXFunc x;
    ASSERT_EQ(x.open(book, work), 0);
    ASSERT_EQ(x.getEndRow(), 40);
    for (int32_t r = 0; r < 40; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        int32_t first = 0, last = 0;
        ASSERT_EQ(x.readRow(r, first, last), 1);
        for (int32_t c = 0; c < 2; ++c) {
            // Columns A and B shift by one kind per row, so a column never holds the same kind
            // twice running. In row 2, A is the text and B is the missing cell; in row 3, A is
            // missing and B is 42.
            const Expect& e = kinds[(r + c) % 5];
            // The "-" marks show which outputs were written: none when there is no cell, and all
            // but path when the cell has no picture.
            std::string type = "-", value = "-", raw = "-", path = "-";
            if (!e.type) {
                EXPECT_FALSE(x.getImageCell(r, c, type, value, raw, path));
                EXPECT_EQ(type + value + raw + path, "----");
                continue;
            }
            ASSERT_TRUE(x.getImageCell(r, c, type, value, raw, path));
            EXPECT_EQ(type, e.type);
            EXPECT_EQ(value, e.value);
            EXPECT_EQ(raw, e.raw);
            EXPECT_EQ(path, "-");
        }
        std::string type, value, raw, path;
        ASSERT_TRUE(x.getImageCell(r, 2, type, value, raw, path));
        EXPECT_EQ(value, "r" + std::to_string(r));
        // Column C is filled in every row. Rows such as 2 and 3, where A or B falls on the missing
        // kind, have two cells and the others three.
        EXPECT_EQ(x.getCurrentRowCells().size(),
                  kinds[r % 5].type && kinds[(r + 1) % 5].type ? 3u : 2u);
    }
}

TEST_F(XlsxReader, PicturesOutsideThePackageAreAbsent) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("pkg_pictures.xlsx"), work), 0);
    EXPECT_EQ(x.getImageCells().size(), 1u);
    int32_t first = 0, last = 0;
    ASSERT_EQ(x.readRow(1, first, last), 1);
    std::string type, value, raw, path;
    ASSERT_TRUE(x.getImageCell(1, 1, type, value, raw, path));
    EXPECT_EQ(type, "image");
    EXPECT_EQ(value, "x");
    EXPECT_EQ(path, work + "xl/media/image1.png");
    EXPECT_EQ(readBytes(path), readBytes(fixture("picture.png")));
    // Row 1 is still the current row, so a cell in rows 2 to 4 could be found only through a
    // picture. False shows that none was kept for them.
    for (int32_t i = 2; i <= 4; ++i) EXPECT_FALSE(x.getImageCell(i, i, type, value, raw, path));
}

TEST_F(XlsxReader, ReopenStartsAfreshAndCloseRemovesTheWorkFolder) {
    XLSXFunc x;
    ASSERT_EQ(x.open(fixture("pkg_pictures.xlsx"), root + "/w"), 0);  // no trailing "/"
    EXPECT_EQ(x.getWorkPath(), root + "/w/");
    // Opened again without a close in between: the pictures, the strings and the unpacked files of
    // the first package must all be gone.
    ASSERT_EQ(x.open(fixture("pkg_base.xlsx"), root + "/w"), 0);
    EXPECT_TRUE(x.getImageCells().empty());
    EXPECT_FALSE(exists(root + "/w/xl/media/image1.png"));
    EXPECT_EQ(x.getSharedStrings().size(), 4u);
    // close(false) forgets the workbook but leaves its files on disk. The work path is still
    // remembered, so the later plain close can remove the folder.
    x.close(false);
    EXPECT_TRUE(exists(root + "/w/xl/workbook.xml"));
    int32_t first = 0, last = 0;
    EXPECT_EQ(x.readRow(0, first, last), 0);  // nothing current after close
    x.close();
    EXPECT_FALSE(exists(root + "/w"));
}

TEST_F(XlsxReader, DamagedArchivesNeverCrash) {
    // Every prefix length and a flipped byte at every position of a small
    // package: the reader answers with a code and never crashes or hangs.
    const std::string good = readBytes(fixture("pkg_pictures.xlsx"));
    const std::string path = root + "/damaged.xlsx";
    XLSXFunc x;
    // Positions go up in steps of 7 from 0, where the cut file is empty.
    for (size_t i = 0; i < good.size(); i += 7) {
        std::string cut = good.substr(0, i);
        std::string flipped = good;
        // XOR with a value other than 0 changes the byte whatever it was, so the flipped copy
        // always differs from the good one.
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
        for (const std::string* data : {&cut, &flipped}) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before open reads it.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << *data;
            int32_t r = x.open(path, work);
            // Some damage may leave the package readable, so 0 is accepted as well as the negative
            // codes.
            EXPECT_LE(r, 0);
            int32_t first = 0, last = 0;
            // Damaged bounds may claim huge numbers of rows or columns, so both loops stop at 100.
            // The cells' content does not matter here, only that the calls return.
            for (int32_t row = 0; row < x.getEndRow() && row < 100; ++row) {
                if (x.readRow(row, first, last) != 1) continue;
                for (int32_t col = 0; col < last && col < 100; ++col) {
                    std::string type, value, raw, p;
                    x.getImageCell(row, col, type, value, raw, p);
                }
            }
            x.close();
        }
    }
}

TEST(XlsxPackage, EntryNamesAndTargets) {
    EXPECT_TRUE(xlsx_is_safe_entry_name("xl/workbook.xml"));
    // Only a whole step of ".." counts; "..b" is an ordinary name. "a/.." is refused below even
    // though it would not leave the folder.
    EXPECT_TRUE(xlsx_is_safe_entry_name("a/..b/c"));
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", ".."})
        EXPECT_FALSE(xlsx_is_safe_entry_name(bad)) << bad;
    struct Case {
        const char* base;
        const char* target;
        const char* part;  // nullptr: refused
    } cases[] = {
        {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/", "../drawings/d.xml", "xl/drawings/d.xml"},
        {"xl/", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/", "./a//b.xml", "xl/a/b.xml"},
        {"xl/", "../../etc/passwd", nullptr},
        {"", "..", nullptr},
        {"xl/", "/../x", nullptr},
        {"xl/", "", nullptr},
    };
    for (const Case& c : cases) {
        std::string part;
        // Steps are resolved against the base: from "xl/worksheets/", ".." drops worksheets and
        // gives "xl/drawings/d.xml". A leading "/" starts from the package root instead, and "."
        // and empty steps vanish. From "xl/", the second ".." would climb above the root, so the
        // target is refused.
        bool ok = xlsx_resolve_target(c.base, c.target, part);
        EXPECT_EQ(ok, c.part != nullptr) << c.target;
        // c.part is tested too, because comparing a string with a null pointer is undefined if a
        // refused target were wrongly accepted.
        if (ok && c.part) {
            EXPECT_EQ(part, c.part);
        }
    }
}

}  // namespace
