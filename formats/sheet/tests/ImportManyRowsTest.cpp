// Importing a workbook of thousands of rows, which the reader parses and turns
// into contacts on worker threads: every contact arrives once, in row order,
// with its own values and groups, whichever of the reader's calls is used and
// wherever reading stops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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
                  "    groups = 'Even' if r % 2 == 0 else 'Odd\\nAll'\n"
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
    int even = 0, odd = 0;
    for (int row = 1; row <= kRows; ++row) {
        if (!rowHasContact(row)) continue;
        ASSERT_LT(at, contacts.size()) << "row " << row;
        ASSERT_EQ(expectedContact(row), contacts[at]) << "row " << row;
        (row % 2 == 0 ? even : odd)++;
        ++at;
    }
    EXPECT_EQ(at, contacts.size());
    // Groups are created once, in the order first named, with their members.
    QXCSourceContainer::GroupList groups;
    box.getAllGroups(groups, "");
    ASSERT_EQ(3u, groups.size());
    EXPECT_EQ("Odd", groups[0]->name);
    EXPECT_EQ("All", groups[1]->name);
    EXPECT_EQ("Even", groups[2]->name);
    const int counts[] = {odd, odd, even};
    for (size_t g = 0; g < groups.size(); ++g) {
        QXCSourceContainer::ContactList members;
        box.getAllGroupContacts(groups[g]->index, members, "");
        EXPECT_EQ(counts[g], static_cast<int>(members.size())) << groups[g]->name;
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
// replaced on disk meanwhile (a new file under its name) still gives every
// contact, and one cut short in place gives an error, never fewer contacts.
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
        if (replaced) {
            EXPECT_EQ(0, rc);
            EXPECT_EQ(expected, read);
        } else {
            EXPECT_EQ(-1, rc);
        }
    }
}

}  // namespace
