// Importing a workbook of thousands of rows, which the reader parses and turns
// into contacts on worker threads: every contact arrives once, in row order,
// with its own values and groups, whichever of the reader's calls is used and
// wherever reading stops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/sheet/QXCExcelReader.h"
#include "formats/sheet/QXCImportFromExcelFileTask.h"
#include "formats/sheet/tests/SheetTestUtil.h"
#include "tests/support/IndependentPrograms.h"
#include "vocabulary/QXCLanguageHelper.h"

using namespace sheet_test;

namespace {

// Enough rows for a sheet text of several 2 MiB blocks, which the import gives
// back block by block as it goes.
constexpr int kRows = 20000;

// Rows with a number divisible by 7 are left empty and those divisible by 11
// hidden; every other row becomes contact "F<row>".
bool rowHasContact(int row) {
    return row % 7 != 0 && row % 11 != 0;
}

// Its groups: none when the number is divisible by 5, else "Even", or "Odd"
// and "All".
std::vector<std::string> groupsOfRow(int row) {
    if (row % 5 == 0) return {};
    if (row % 2 == 0) return {"Even"};
    return {"Odd", "All"};
}

// What the contact of a row holds, as dump() writes it.
std::string expectedContact(int row) {
    std::ostringstream o;
    o << "type=0\nfirst=F" << row << "\nlast=L" << row % 13 << "\n";
    o << "phone[mobile]=555 " << row << "\n";
    if (row % 3 == 0) o << "phone[work]=556-" << row << "\n";
    o << "email[home]=p" << row << "@example.com\n";
    return o.str();
}

// Writes the workbook with openpyxl: English headers, then the rows above.
bool writeWorkbook(const std::string& dir, const std::string& path) {
    const char* keys[] = {"groupname", "firstname", "lastname", "phonenumbers", "emailaddresses"};
    std::string headers;
    for (const char* key : keys)
        headers += QXCLanguageHelper::shared().columnHeaderOfPropertyId(
                       QXCLanguageHelper::propertyIdOfKey(key), "en") +
                   "\n";
    writeFile(dir + "headers.txt", headers);
    const std::string script = dir + "many.py";
    writeFile(script,
              "import sys\n"
              "from openpyxl import Workbook\n"
              "headers = open(sys.argv[1], encoding='utf-8').read().split('\\n')[:5]\n"
              "wb = Workbook()\n"
              "ws = wb.active\n"
              "ws.append(headers)\n"
              "for r in range(1, " +
                  std::to_string(kRows + 1) +
                  "):\n"
                  "    excel = r + 1\n"
                  "    if r % 7 == 0:\n"
                  "        continue\n"
                  "    phones = 'mobile: 555 %d' % r\n"
                  "    if r % 3 == 0:\n"
                  "        phones += '\\nwork: 556-%d' % r\n"
                  "    groups = None if r % 5 == 0 else 'Even' if r % 2 == 0 else 'Odd\\nAll'\n"
                  "    values = [groups, 'F%d' % r, 'L%d' % (r % 13), phones,\n"
                  "              'home: p%d@example.com' % r]\n"
                  "    for c, v in enumerate(values):\n"
                  "        ws.cell(row=excel, column=c + 1, value=v)\n"
                  "    if r % 11 == 0:\n"
                  "        ws.row_dimensions[excel].hidden = True\n"
                  "wb.save(sys.argv[2])\n");
    return runCommand("/usr/bin/python3 " + script + " " + dir + "headers.txt " + path) == 0;
}

class ImportManyRows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!independent::pythonHas("openpyxl")) return;
        dir = new TempDir();
        book = dir->path() + "many.xlsx";
        if (!writeWorkbook(dir->path(), book)) book.clear();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        REQUIRE_PYTHON_MODULES("openpyxl");
        ASSERT_FALSE(book.empty()) << "openpyxl could not write the workbook";
    }
    static TempDir* dir;
    static std::string book;
};

TempDir* ImportManyRows::dir = nullptr;
std::string ImportManyRows::book;

TEST_F(ImportManyRows, EveryRowOnceInOrderWithItsGroups) {
    TempDir work;
    QXCSourceContainer box;
    QXCImportFromExcelFileTask task(book, work.path() + "unzip");
    ASSERT_EQ(0, task.importToContainer(&box));
    ASSERT_EQ(0, task.waitTillFinish());
    const std::vector<std::string> contacts = dumpContacts(box);
    size_t at = 0;
    std::map<std::string, std::vector<std::string>> expectedMembers;  // first names, in row order
    for (int row = 1; row <= kRows; ++row) {
        if (!rowHasContact(row)) continue;
        ASSERT_LT(at, contacts.size()) << "row " << row;
        ASSERT_EQ(expectedContact(row), contacts[at]) << "row " << row;
        for (const std::string& group : groupsOfRow(row))
            expectedMembers[group].push_back("F" + std::to_string(row));
        ++at;
    }
    EXPECT_EQ(at, contacts.size());
    // Groups are created once, in the order first named, with their members,
    // and the rows without groups are in none.
    QXCSourceContainer::GroupList groups;
    box.getAllGroups(groups, "");
    ASSERT_EQ(3u, groups.size());
    EXPECT_EQ("Odd", groups[0]->name);
    EXPECT_EQ("All", groups[1]->name);
    EXPECT_EQ("Even", groups[2]->name);
    for (const auto& group : groups) {
        QXCSourceContainer::ContactList members;
        box.getAllGroupContacts(group->index, members, "");
        std::vector<std::string> names;
        for (const auto& member : members) names.push_back(member->firstName);
        EXPECT_EQ(expectedMembers[group->name], names) << group->name;
    }
}

TEST_F(ImportManyRows, BothReadingCallsGiveTheSameContacts) {
    TempDir work;
    QXCExcelReader byCopy(book, work.path() + "a");
    QXCExcelReader byHandOver(book, work.path() + "b");
    ASSERT_EQ(0, byCopy.open());
    ASSERT_EQ(0, byHandOver.open());
    ASSERT_EQ(0, byCopy.readColumnHeaders());
    ASSERT_EQ(0, byHandOver.readColumnHeaders());
    int read = 0;
    for (;;) {
        QXCContact copied;
        std::vector<std::string> copiedGroups;
        std::shared_ptr<QXCContact> handed;
        std::vector<std::string> handedGroups;
        const int a = byCopy.readContact(copied, copiedGroups);
        const int b = byHandOver.readContact(handed, handedGroups);
        ASSERT_EQ(a, b);
        if (a != 1) {
            EXPECT_EQ(0, a);
            break;
        }
        ASSERT_TRUE(handed);
        ASSERT_EQ(dump(copied), dump(*handed));
        ASSERT_EQ(copiedGroups, handedGroups);
        EXPECT_EQ(byCopy.getCurrentRow(), byHandOver.getCurrentRow());
        ++read;
    }
    EXPECT_TRUE(byCopy.isEnd());
    int expected = 0;
    for (int row = 1; row <= kRows; ++row) expected += rowHasContact(row) ? 1 : 0;
    EXPECT_EQ(expected, read);
}

TEST_F(ImportManyRows, ClosingOrStoppingMidwayEndsCleanly) {
    // Reading stops after a few contacts, after a few batches, and before the
    // first: the workers still busy are stopped and joined.
    for (int stopAfter : {0, 3, 1000}) {
        SCOPED_TRACE(stopAfter);
        TempDir work;
        QXCExcelReader reader(book, work.path());
        ASSERT_EQ(0, reader.open());
        ASSERT_EQ(0, reader.readColumnHeaders());
        std::vector<std::string> groups;
        for (int i = 0; i < stopAfter; ++i) {
            std::shared_ptr<QXCContact> c;
            ASSERT_EQ(1, reader.readContact(c, groups));
        }
        EXPECT_EQ(0, reader.close());
        std::shared_ptr<QXCContact> c;
        EXPECT_EQ(-1, reader.readContact(c, groups));  // closed
    }
    // A task stopped while it reads ends with -1.
    TempDir work;
    QXCSourceContainer box;
    QXCImportFromExcelFileTask task(book, work.path() + "unzip");
    ASSERT_EQ(0, task.importToContainer(&box));
    task.stop();
    // A stop requested before the task has read every row always ends it
    // with -1, whatever row it was at (or before the first one).
    EXPECT_EQ(-1, task.waitTillFinish());
    EXPECT_TRUE(task.isStopped());
}

// The sheet's rows are read from the workbook as it was opened: a workbook
// replaced on disk after its open (a new file under its name) or cut short
// in place still gives every contact, never fewer (the open read them all).
TEST_F(ImportManyRows, AWorkbookChangedOnDiskAfterItsOpenGivesAllContactsOrAnError) {
    int expected = 0;
    for (int row = 1; row <= kRows; ++row) expected += rowHasContact(row) ? 1 : 0;
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "cut short");
        TempDir work;
        const std::string copy = work.path() + "copy.xlsx";
        {
            std::ifstream in(book, std::ios::binary);
            std::ofstream out(copy, std::ios::binary);
            out << in.rdbuf();
        }
        QXCExcelReader reader(copy, work.path() + "read");
        ASSERT_EQ(0, reader.open());
        ASSERT_EQ(0, reader.readColumnHeaders());
        if (replaced) {
            const std::string other = work.path() + "other.xlsx";
            std::ofstream(other) << "not a workbook";
            ASSERT_EQ(0, std::rename(other.c_str(), copy.c_str()));
        } else {
            struct stat st {};
            ASSERT_EQ(0, stat(copy.c_str(), &st));
            ASSERT_EQ(0, truncate(copy.c_str(), st.st_size / 2));
        }
        int read = 0, rc = 0;
        std::vector<std::string> groups;
        for (;;) {
            std::shared_ptr<QXCContact> c;
            rc = reader.readContact(c, groups);
            if (rc != 1) break;
            ++read;
        }
        EXPECT_EQ(0, rc);
        EXPECT_EQ(expected, read);
    }
}

}  // namespace

namespace {

// Every contact a reader gives, with its groups and the row it stood at;
// the last entry is the code that ended the reading.
std::vector<std::string> readAll(const std::string& book, const std::string& work, bool whileOpening) {
    std::vector<std::string> out;
    QXCExcelReader reader(book, work);
    reader.setConvertWhileOpening(whileOpening);
    out.push_back("open " + std::to_string(reader.open()));
    const int headers = reader.readColumnHeaders();
    out.push_back("headers " + std::to_string(headers) + " at " +
                  std::to_string(reader.getCurrentRow()) + " of " +
                  std::to_string(reader.getColumns().size()));
    for (;;) {
        std::shared_ptr<QXCContact> c;
        std::vector<std::string> groups;
        const int rc = reader.readContact(c, groups);
        if (rc != 1) {
            out.push_back("end " + std::to_string(rc) + " at " + std::to_string(reader.getCurrentRow()));
            break;
        }
        std::string line = dump(*c) + "@" + std::to_string(reader.getCurrentRow());
        for (const std::string& g : groups) line += " [" + g + "]";
        out.push_back(line);
    }
    return out;
}

// A workbook whose sheet takes its rows the odd ways a row-by-row read skips
// or keeps: rows hidden, without a number, out of order, repeated, past the
// dimension, empty, with cells wider than the headers (written by python's
// zipfile, the sheet as given).
bool writeOddRows(const std::string& dir, const std::string& path) {
    auto header = [](const char* key) {
        return QXCLanguageHelper::shared().columnHeaderOfPropertyId(
            QXCLanguageHelper::propertyIdOfKey(key), "en");
    };
    auto cell = [](const std::string& ref, const std::string& text) {
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    std::string rows;
    rows += "<row r=\"1\" hidden=\"1\">" + cell("A1", header("firstname")) + "</row>";
    rows += "<row>" + cell("A2", header("lastname")) + "</row>";
    rows += "<row r=\"3\">" + cell("A3", header("groupname")) + cell("C3", header("firstname")) +
            cell("D3", header("phonenumbers")) + "</row>";
    rows += "<row r=\"6\">" + cell("A6", "G6") + cell("C6", "Six") + "</row>";
    rows += "<row r=\"4\">" + cell("C4", "Four, out of order") + "</row>";
    rows += "<row r=\"6\">" + cell("C6", "Six again") + "</row>";
    rows += "<row r=\"7\" hidden=\"true\">" + cell("C7", "Seven, hidden") + "</row>";
    rows += "<row r=\"8\">" + cell("B8", "under no header") + cell("H8", "wide") + "</row>";
    rows += "<row r=\"9\">" + cell("C9", "Nine") + cell("J9", "wider") + "</row>";
    rows += "<row r=\"10\"/><row r=\"11\"><c r=\"C11\"/></row>";
    rows += "<row r=\"12\">" + cell("A12", "Only a group") + "</row>";
    rows += "<row r=\"40\">" + cell("C40", "Forty") + cell("D40", "mobile: 40") + "</row>";
    rows += "<row r=\"2000000\">" + cell("C2000000", "past the last row") + "</row>";
    rows += "<row r=\"41\">" + cell("C41", "after it") + "</row>";
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1:D5\"/><sheetData>" + rows + "</sheetData></worksheet>";
    writeFile(dir + "odd_sheet.xml", sheet);
    writeFile(dir + "odd.py",
              "import sys, zipfile\n"
              "rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
              "parts = {\n"
              " '[Content_Types].xml': '<Types xmlns=\"http://schemas.openxmlformats.org/package/"
              "2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "</Types>',\n"
              " '_rels/.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
              "2006/relationships\"><Relationship Id=\"r1\" Type=\"' + rel + '/officeDocument\" "
              "Target=\"xl/workbook.xml\"/></Relationships>',\n"
              " 'xl/workbook.xml': '<workbook xmlns=\"http://schemas.openxmlformats.org/"
              "spreadsheetml/2006/main\" xmlns:r=\"' + rel + '\"><sheets><sheet name=\"S\" "
              "sheetId=\"1\" r:id=\"s1\"/></sheets></workbook>',\n"
              " 'xl/_rels/workbook.xml.rels': '<Relationships xmlns=\"http://schemas."
              "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"s1\" Type=\"' + "
              "rel + '/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>',\n"
              " 'xl/worksheets/sheet1.xml': open(sys.argv[1], encoding='utf-8').read(),\n"
              "}\n"
              "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    for name, text in parts.items():\n"
              "        z.writestr(name, text)\n");
    return runCommand("/usr/bin/python3 " + dir + "odd.py " + dir + "odd_sheet.xml " + path) == 0;
}

}  // namespace

// Rows turned into contacts while the open scans the sheet are the rows, cells,
// groups and positions the row-by-row read after the open gives.
TEST_F(ImportManyRows, RowsConvertedWhileOpeningAreThoseReadRowByRow) {
    TempDir work;
    const std::string odd = work.path() + "odd.xlsx";
    ASSERT_TRUE(writeOddRows(work.path(), odd));
    const std::string books[] = {book,
                                 odd,
                                 fixture("contacts_en.xlsx"),
                                 fixture("contacts_de.xlsx"),
                                 fixture("contacts_ja.xlsx"),
                                 fixture("contacts_ru.xlsx"),
                                 fixture("dates_1904.xlsx"),
                                 fixture("header_only.xlsx"),
                                 fixture("wide300.xlsx"),
                                 fixture("longcell.xlsx"),
                                 fixture("bad_sheet.xlsx")};
    for (const std::string& path : books) {
        SCOPED_TRACE(path);
        const std::vector<std::string> whileOpening = readAll(path, work.path() + "a", true);
        const std::vector<std::string> rowByRow = readAll(path, work.path() + "b", false);
        ASSERT_EQ(whileOpening.size(), rowByRow.size());
        for (size_t k = 0; k < rowByRow.size(); ++k) ASSERT_EQ(whileOpening[k], rowByRow[k]) << k;
    }
    // The odd rows: the headers of row 3, then rows 6 (its first), 8 (no
    // content under a header), 9, 12 and 40; nothing after the row past the last.
    const std::vector<std::string> read = readAll(odd, work.path() + "c", true);
    ASSERT_EQ(read.size(), 7u);
    EXPECT_EQ(read[1], "headers 0 at 3 of 10");
    EXPECT_NE(read[2].find("first=Six\n"), std::string::npos) << read[2];
    EXPECT_NE(read[2].find("@6 [G6]"), std::string::npos) << read[2];
    EXPECT_NE(read[3].find("first=Nine\n"), std::string::npos) << read[3];
    EXPECT_NE(read[4].find("@12 [Only a group]"), std::string::npos) << read[4];
    EXPECT_NE(read[5].find("first=Forty\nphone[mobile]=40\n"), std::string::npos) << read[5];
    EXPECT_EQ(read[6].rfind("end 0 at ", 0), 0u) << read[6];
}

// A blank first line above the headers (openpyxl and LibreOffice keep a row of
// its own height as a row without cells) is passed over, in .xls as in .xlsx,
// whichever way the rows are read.
TEST_F(ImportManyRows, ABlankRowAboveTheHeadersIsPassedOver) {
    TempDir work;
    int k = 0;
    for (const char* file : {"blank_first_row.xlsx", "blank_first_row.xls"}) {
        for (bool whileOpening : {true, false}) {
            SCOPED_TRACE(std::string(file) + (whileOpening ? " while opening" : " row by row"));
            const std::vector<std::string> read =
                readAll(fixture(file), work.path() + std::to_string(k++), whileOpening);
            ASSERT_EQ(read.size(), 5u) << ::testing::PrintToString(read);
            EXPECT_EQ(read[1], "headers 0 at 2 of 2");
            EXPECT_EQ(read[2].substr(0, read[2].find('@')), "type=0\nfirst=Anna\nphone[mobile]=555 0100\n");
            EXPECT_EQ(read[3].substr(0, read[3].find('@')), "type=0\nfirst=Bob\nphone[mobile]=555 0101\n");
        }
    }
}

// While the open converts the rows it tells how far it is, and a stop ends it
// at once; a sheet damaged past its first rows fails the open and no contact
// made before reaches the store.
TEST_F(ImportManyRows, AnOpenThatConvertsIsFollowedStoppedAndFailsWhole) {
    TempDir work;
    std::vector<std::pair<int64_t, int64_t>> told;
    {
        QXCExcelReader reader(book, work.path() + "a");
        reader.setOpenWatch([&](int64_t found, int64_t expected) {
            told.emplace_back(found, expected);
            return true;
        });
        ASSERT_EQ(0, reader.open());
        ASSERT_GE(told.size(), 4u);
        for (size_t k = 1; k < told.size(); ++k) {
            EXPECT_GT(told[k].first, told[k - 1].first);
            EXPECT_GE(told[k].second, told[k].first);
        }
        // About the rows the sheet holds (all but the headers), told early.
        EXPECT_NEAR(static_cast<double>(told[0].second), kRows, kRows * 0.2);
    }
    {
        QXCExcelReader reader(book, work.path() + "b");
        int calls = 0;
        reader.setOpenWatch([&](int64_t, int64_t) { return ++calls < 2; });
        EXPECT_EQ(XLSXFunc::kStopped, reader.open());
        EXPECT_EQ(2, calls);
        std::shared_ptr<QXCContact> c;
        std::vector<std::string> groups;
        EXPECT_EQ(-1, reader.readContact(c, groups));
    }
    // One byte changed in the last quarter of the archive (the sheet's
    // deflated text): the import fails as a damaged workbook.
    const std::string damaged = work.path() + "damaged.xlsx";
    std::string bytes = readFile(book);
    ASSERT_GT(bytes.size(), 100000u);
    bytes[bytes.size() * 3 / 4] = static_cast<char>(bytes[bytes.size() * 3 / 4] ^ 0x55);
    writeFile(damaged, bytes);
    QXCSourceContainer box;
    QXCImportFromExcelFileTask task(damaged, work.path() + "unzip");
    ASSERT_EQ(0, task.importToContainer(&box));
    EXPECT_EQ(-105, task.waitTillFinish());
    ASSERT_NE(nullptr, task.getError());
    EXPECT_EQ(390, task.getError()->getErrorCode());
    EXPECT_EQ(0, box.getContactsCount());
}
