// Small hostile packages: each is a few kilobytes to a few hundred, yet
// would once take minutes, gigabytes of memory or of disk, or open as an
// empty success. The packages are made by a script with Python's zipfile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/xlsx/XLSXFunc.h"
#include "formats/xlsx/xlsx_package.h"
#include "tests/support/TempFolder.h"

namespace {

// Writes <dir>/<name>.xlsx for each package below.
const char* const kScript = R"PY(
import sys, zipfile
out = sys.argv[1]
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
RELS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
T = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def rel(i, kind, target):
    return '<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, T, kind, target)
SHEET = ('<worksheet %s><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
         '<c r="B1" s="1"><v>2.5</v></c></row></sheetData></worksheet>' % NS)
def book(name, sheets='<sheet name="S" sheetId="1" r:id="rId1"/>', rels=None, parts=None,
         sheet=SHEET, compress=zipfile.ZIP_DEFLATED):
    if rels is None:
        rels = rel('rId1', 'worksheet', 'worksheets/sheet1.xml')
    with zipfile.ZipFile(out + '/' + name + '.xlsx', 'w', compress) as z:
        z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr('_rels/.rels', '<Relationships %s>%s</Relationships>' % (RELS, rel('rId1', 'officeDocument', 'xl/workbook.xml')))
        z.writestr('xl/workbook.xml', '<workbook %s><sheets>%s</sheets></workbook>' % (NS, sheets))
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships %s>%s</Relationships>' % (RELS, rels))
        z.writestr('xl/worksheets/sheet1.xml', sheet)
        for n, text in (parts or {}).items():
            z.writestr(n, text)
base = rel('rId1', 'worksheet', 'worksheets/sheet1.xml')
n = 100000
# Many number formats and as many cell formats that use them.
fmts = ''.join('<numFmt numFmtId="%d" formatCode="0.%s"/>' % (164 + i, '0' * (i % 5 + 1)) for i in range(n))
xfs = '<xf numFmtId="0"/>' + ''.join('<xf numFmtId="%d"/>' % (164 + i) for i in range(n))
book('many_formats', rels=base + rel('rId2', 'styles', 'styles.xml'),
     parts={'xl/styles.xml': '<styleSheet %s><numFmts>%s</numFmts><cellXfs>%s</cellXfs></styleSheet>' % (NS, fmts, xfs)})
# Many sheets against as many relationships.
book('many_sheets', sheets=''.join('<sheet name="S%d" sheetId="%d" r:id="rId%d"/>' % (i, i + 1, i + 1) for i in range(n)),
     rels=''.join(rel('rId%d' % (i + 1), 'worksheet', 'worksheets/sheet1.xml') for i in range(n)))
# Sheets and relationships that all share one id.
m = 5000
book('shared_id', sheets=''.join('<sheet name="S%d" sheetId="%d" r:id="rId1"/>' % (i, i + 1) for i in range(m)),
     rels=''.join(rel('rId1', 'worksheet', 'worksheets/sheet%d.xml' % (i or 1)) for i in range(m)))
# Empty shared strings, one more than the reader keeps.
limit = int(sys.argv[2])
# (Stored, not deflated: a small archive may not write 20 MB.)
book('too_many_strings', rels=base + rel('rId2', 'sharedStrings', 'sharedStrings.xml'),
     parts={'xl/sharedStrings.xml': '<sst %s>%s</sst>' % (NS, '<si/>' * (limit + 1))},
     compress=zipfile.ZIP_STORED)
book('strings_at_limit', rels=base + rel('rId2', 'sharedStrings', 'sharedStrings.xml'),
     parts={'xl/sharedStrings.xml': '<sst %s><si><t>first</t></si>%s</sst>' % (NS, '<si/>' * (limit - 1))},
     compress=zipfile.ZIP_STORED)
# A format code longer than any Excel writes, used by many cell formats.
book('long_format', rels=base + rel('rId2', 'styles', 'styles.xml'),
     parts={'xl/styles.xml': '<styleSheet %s><numFmts><numFmt numFmtId="164" formatCode="%s"/></numFmts><cellXfs>%s</cellXfs></styleSheet>'
            % (NS, '0' * 2000, '<xf numFmtId="164"/>' * 1000)})
# A package whose one entry inflates past the extraction budget.
book('bomb', parts={'xl/media/zeros.bin': '\0' * (int(sys.argv[3]) + 1)})
# Twelve one-byte entries, each 500 folders deep: 6,000 folders from 25 KB.
book('deep', parts={'d%d/%sx.bin' % (i, 'a/' * 500): 'x' for i in range(12)})
# Three thousand empty folders beside the workbook's parts.
book('wide', parts={'xl/d%d/' % i: '' for i in range(3000)})
# Visible sheets that cannot be loaded; hidden ones only.
book('bad_sheet_xml', sheet='<worksheet %s><sheetData><row r="1">' % NS)
book('bad_sheet_root', sheet='<sheet %s/>' % NS)
book('sheet_part_missing', rels=rel('rId1', 'worksheet', 'worksheets/nothing.xml'))
book('hidden_only', sheets='<sheet name="H" sheetId="1" state="hidden" r:id="rId1"/>')
)PY";

class XlsxHostile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        struct stat st;
        if (stat("/usr/bin/python3", &st) != 0) return;
        root = scratch::makeFolder("xlsx_hostile_");
        if (root.empty()) return;
        std::ofstream(root + "/make.py") << kScript;
        const std::string command = "/usr/bin/python3 " + root + "/make.py " + root + " " +
                                    std::to_string(XLSXFunc::kMaxSharedStrings) + " " +
                                    std::to_string(XlsxExtractBudget::kFloor);
        if (std::system(command.c_str()) != 0) {
            scratch::removeFolder(root);
            root.clear();
        }
    }
    static void TearDownTestSuite() {
        scratch::removeFolder(root);
        root.clear();
    }
    void SetUp() override {
        if (root.empty()) {
            if (std::getenv("CI")) FAIL() << "needs /usr/bin/python3";
            GTEST_SKIP() << "needs /usr/bin/python3";
        }
    }
    std::string path(const std::string& name) const { return root + "/" + name + ".xlsx"; }
    std::string work() const { return root + "/work/"; }

    static std::string root;
};

std::string XlsxHostile::root;

// Formats and sheets are found by key: 100,000 of each open at once (each
// look-up used to walk the whole list), with the same results.
TEST_F(XlsxHostile, ManyFormatsAndSheetsOpenWithEveryEntry) {
    XLSXFunc x;
    ASSERT_EQ(0, x.open(path("many_formats"), work()));
    ASSERT_EQ(100001u, x.getCellXfs().size());
    EXPECT_EQ("General", x.getCellXfs()[0].formatCode);
    EXPECT_EQ("0.0", x.getCellXfs()[1].formatCode);
    EXPECT_EQ("0.00000", x.getCellXfs()[100000].formatCode);
    std::string type, value, raw, picture;
    int32_t first = 0, last = 0;
    ASSERT_EQ(1, x.readRow(0, first, last));
    ASSERT_TRUE(x.getImageCell(0, 1, type, value, raw, picture));
    EXPECT_EQ("2.5", value);  // xf 1: "0.0"
    x.close();

    ASSERT_EQ(0, x.open(path("many_sheets"), work()));
    ASSERT_EQ(100000u, x.getSheets().size());
    EXPECT_EQ("S99999", x.getSheets().back().name);
    EXPECT_EQ("rId100000", x.getSheets().back().id);
    x.close();
}

// Sheets that share one relationship id with many relationships give one
// entry each (not one per pair: 25 million here), with the first
// relationship's target.
TEST_F(XlsxHostile, ASharedIdGivesOneSheetEach) {
    XLSXFunc x;
    ASSERT_EQ(0, x.open(path("shared_id"), work()));
    ASSERT_EQ(5000u, x.getSheets().size());
    for (const XLSXSheet& sheet : x.getSheets()) {
        ASSERT_EQ("rId1", sheet.id);
        ASSERT_EQ("worksheets/sheet1.xml", sheet.target);
    }
    EXPECT_EQ(1, x.getEndRow());
    x.close();
}

// Shared strings are kept up to the documented limit; one more and the part
// is refused like one that does not parse (the workbook opens without them,
// a shared-string cell keeping its index).
TEST_F(XlsxHostile, SharedStringsBeyondTheLimitAreRefused) {
    XLSXFunc x;
    ASSERT_EQ(0, x.open(path("strings_at_limit"), work()));
    ASSERT_EQ(XLSXFunc::kMaxSharedStrings, x.getSharedStrings().size());
    EXPECT_EQ("first", x.getSharedStrings()[0]);
    x.close();

    ASSERT_EQ(0, x.open(path("too_many_strings"), work()));
    EXPECT_TRUE(x.getSharedStrings().empty());
    int32_t first = 0, last = 0;
    ASSERT_EQ(1, x.readRow(0, first, last));
    std::string type, value, raw, picture;
    ASSERT_TRUE(x.getImageCell(0, 0, type, value, raw, picture));
    EXPECT_EQ("0", value);
    x.close();
}

// A format code longer than the limit refuses the styles part: 1,000 cell
// formats do not each get a copy of it.
TEST_F(XlsxHostile, AnOverlongFormatCodeRefusesTheStyles) {
    XLSXFunc x;
    ASSERT_EQ(0, x.open(path("long_format"), work()));
    EXPECT_TRUE(x.getCellXfs().empty());
    x.close();
}

// Extraction stops at the budget: a 16 KB entry of zeros that inflates past
// it fails the open with its own code and leaves no more than the budget on disk.
TEST_F(XlsxHostile, ExtractionStopsAtTheBudget) {
    XLSXFunc x;
    EXPECT_EQ(XLSXFunc::kPackageTooLarge, x.open(path("bomb"), work()));
    struct stat st;
    if (stat((work() + "xl/media/zeros.bin").c_str(), &st) == 0) {
        EXPECT_LE(static_cast<uint64_t>(st.st_size), XlsxExtractBudget::kFloor);
    }
    x.close();

    XlsxPartTexts kept;
    ASSERT_TRUE(xlsx_make_dirs(work()));
    EXPECT_EQ(kXlsxExtractTooLarge, xlsx_extract_package(path("bomb"), work(), &kept));
    xlsx_remove_tree(work());
}

// Twelve one-byte entries named 500 folders deep are refused for their depth
// (said as such, not as too large), and the work folder goes with the reader.
TEST_F(XlsxHostile, NestedEntriesAreChargedTheirFolders) {
    XLSXFunc x;
    EXPECT_EQ(XLSXFunc::kPackageTooDeep, x.open(path("deep"), work()));
    x.close();
    struct stat st;
    EXPECT_NE(0, lstat(work().c_str(), &st));
    EXPECT_NE(0, lstat((root + "/d0").c_str(), &st));
}

// A Stop reaches the package's extraction: it is asked before each entry,
// and the open ends as stopped as soon as it says so.
TEST_F(XlsxHostile, AStopReachesThePackageExtraction) {
    XLSXFunc x;
    int asked = 0;
    x.setStopCheck([&asked] { return ++asked >= 1000; });
    EXPECT_EQ(XLSXFunc::kStopped, x.open(path("wide"), work()));
    EXPECT_EQ(1000, asked);
    x.close();
    x.setStopCheck({});
    EXPECT_EQ(0, x.open(path("wide"), work()));
    x.close();
}

TEST(XlsxExtractBudget, EachEntryTakesABlockPerNameComponent) {
    const struct {
        const char* name;
        uint64_t blocks;
    } cases[] = {
        {"x", 1},
        {"", 1},
        {"xl/worksheets/sheet1.xml", 3},
        {"folder/", 1},
        {"a//b/./c", 4},
        {"photos\\1.jpg", 2},
        // The deepest name taken: kMaxDepth components.
        {"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/A/B/C/D/E/F", 32},
    };
    for (const auto& c : cases) {
        XlsxExtractBudget budget = XlsxExtractBudget::forArchive(uint64_t(0));
        EXPECT_TRUE(budget.takeEntry(c.name)) << c.name;
        EXPECT_EQ(c.blocks * XlsxExtractBudget::kBlock, budget.used) << c.name;
    }
    // One component more, however written, is refused without a charge.
    static_assert(XlsxExtractBudget::kMaxDepth == 32);
    for (const char* deeper : {"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/A/B/C/D/E/F/G",
                               "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/A/B/C/D/E/F/G/",
                               "a\\b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/A/B/C/D/E/F/G"}) {
        XlsxExtractBudget budget = XlsxExtractBudget::forArchive(uint64_t(0));
        EXPECT_FALSE(budget.takeEntry(deeper)) << deeper;
        EXPECT_EQ(0u, budget.used) << deeper;
    }
    // One-byte entries fill the budget a block at a time, not a byte.
    XlsxExtractBudget budget = XlsxExtractBudget::forArchive(uint64_t(0));
    const uint64_t fit = XlsxExtractBudget::kFloor / XlsxExtractBudget::kBlock;
    for (uint64_t i = 0; i < fit; ++i) ASSERT_TRUE(budget.takeEntry("x")) << i;
    EXPECT_FALSE(budget.takeEntry("x"));
    EXPECT_EQ(XlsxExtractBudget::kFloor, budget.used);
}

// A photo export: 20,000 photos of 50,000 bytes in one folder, about 1 GB,
// within the 1 GiB an archive of that size may write. The folder shared by
// them is charged once, and a photo's first block is the one its entry paid.
TEST(XlsxExtractBudget, PhotosInOneFolderStayWithinTheirBudget) {
    constexpr uint64_t kPhotos = 20000, kPhotoBytes = 50000;
    XlsxExtractBudget budget = XlsxExtractBudget::forArchive(kPhotos * (kPhotoBytes + 120));
    ASSERT_EQ(XlsxExtractBudget::kMax, budget.limit);
    for (uint64_t i = 0; i < kPhotos; ++i) {
        ASSERT_TRUE(budget.takeEntry("photos/" + std::to_string(i) + ".jpg")) << i;
        ASSERT_TRUE(budget.take(kPhotoBytes)) << i;
    }
    EXPECT_EQ(kPhotos * kPhotoBytes + XlsxExtractBudget::kBlock, budget.used);
    // One-byte files still cost a block each, and each new folder its block.
    budget = XlsxExtractBudget::forArchive(uint64_t(0));
    for (const char* name : {"a/x", "a/y", "a/b/z"}) {
        ASSERT_TRUE(budget.takeEntry(name)) << name;
        ASSERT_TRUE(budget.take(1)) << name;
    }
    EXPECT_EQ(5 * XlsxExtractBudget::kBlock, budget.used);
}

TEST(XlsxExtractBudget, LimitFollowsTheArchiveSize) {
    struct Case {
        uint64_t archive;
        uint64_t limit;
    } cases[] = {
        {0, XlsxExtractBudget::kFloor},
        {1000, XlsxExtractBudget::kFloor},
        {1 << 20, 100u << 20},
        {uint64_t(100) << 20, XlsxExtractBudget::kMax},
        {UINT64_MAX, XlsxExtractBudget::kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.limit, XlsxExtractBudget::forArchive(c.archive).limit) << c.archive;
    }
    XlsxExtractBudget budget = XlsxExtractBudget::forArchive(uint64_t(0));
    EXPECT_TRUE(budget.take(XlsxExtractBudget::kFloor - 1));
    EXPECT_FALSE(budget.take(2));
    EXPECT_TRUE(budget.take(1));
    EXPECT_FALSE(budget.take(1));
    EXPECT_FALSE(budget.take(UINT64_MAX));
}

// A visible sheet that cannot be loaded fails the open with the sheet's code
// instead of opening as a sheet without rows; a workbook whose sheets are all
// hidden still opens empty.
TEST_F(XlsxHostile, AFirstSheetThatCannotLoadFailsTheOpen) {
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {
        {"bad_sheet_xml", -131},
        {"bad_sheet_root", -132},
        {"sheet_part_missing", -131},
        {"hidden_only", 0},
    };
    for (const Case& c : cases) {
        XLSXFunc x;
        EXPECT_EQ(c.code, x.open(path(c.name), work())) << c.name;
        EXPECT_EQ(0, x.getEndRow()) << c.name;
        x.close();
    }
}

// Folders are made and removed relative to their parent's descriptor: a
// chain whose full path is longer than any path the system takes is made,
// filled and removed whole, and a link in the way is never followed.
TEST(XlsxPackageFolders, ChainsLongerThanAPathAreMadeAndRemoved) {
    scratch::Folder root("xlsx_chain_");
    ASSERT_FALSE(root.path().empty());
    std::string chain;
    for (int i = 0; i < 80; ++i) chain += std::string(60, char('a' + i % 26)) + "/";
    ASSERT_GT((root.path() + "/top/" + chain).size(), size_t(PATH_MAX));
    const int rootFd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);
    const int file = xlsx_create_file_at(rootFd, "top/" + chain + "x.txt");
    EXPECT_GE(file, 0);
    if (file >= 0) {
        EXPECT_EQ(1, ::write(file, "x", 1));
        ::close(file);
    }
    const int side = xlsx_open_dirs_at(rootFd, "top/side/");
    EXPECT_GE(side, 0);
    if (side >= 0) ::close(side);

    // A link where a folder is expected: refused, nothing made through it.
    ASSERT_EQ(0, ::symlinkat(root.path().c_str(), rootFd, "link"));
    EXPECT_EQ(-1, xlsx_open_dirs_at(rootFd, "link/made/"));
    EXPECT_EQ(-1, xlsx_create_file_at(rootFd, "link/made.txt"));
    EXPECT_EQ(-1, xlsx_open_dirs_at(rootFd, "top/../up/"));
    struct stat st;
    EXPECT_NE(0, ::fstatat(rootFd, "made", &st, AT_SYMLINK_NOFOLLOW));
    EXPECT_NE(0, ::fstatat(rootFd, "made.txt", &st, AT_SYMLINK_NOFOLLOW));
    EXPECT_NE(0, ::fstatat(rootFd, "up", &st, AT_SYMLINK_NOFOLLOW));
    ::close(rootFd);

    // A link inside the tree goes itself; what it points to stays.
    ASSERT_EQ(0, ::symlink(root.path().c_str(), (root.path() + "/top/side/back").c_str()));
    EXPECT_EQ(0, xlsx_remove_tree(root.path() + "/top/"));
    EXPECT_NE(0, ::lstat((root.path() + "/top").c_str(), &st));
    EXPECT_EQ(0, ::lstat((root.path() + "/link").c_str(), &st));
    EXPECT_EQ(0, xlsx_remove_tree(root.path() + "/top"));  // gone counts as removed
}

// An entry's name as a message shows it: what would hide or reorder text,
// start a new line or not read as UTF-8 is escaped, and a long name is cut.
TEST(XlsxEntryNames, AreShownWithWhatHidesThemEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"../Müller/évil.xlsx", "../Müller/évil.xlsx"},
        {"a\nb\r\x1b[2J\x7f", "a\\x0Ab\\x0D\\x1B[2J\\x7F"},
        {"\xff/\xc0\xaf/x\xe2\x82", "\\xFF/\\xC0\\xAF/x\\xE2\\x82"},  // not UTF-8
        {"\xe2\x80\xaeslx.exe\xe2\x80\x8b\xc2\x85", "\\u202Eslx.exe\\u200B\\u0085"},
        {std::string(300, 'n'), std::string(200, 'n') + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, xlsx_entry_name_shown(c.name)) << c.name;
}

}  // namespace
