// The spreadsheet import task over workbooks made by openpyxl and LibreOffice,
// plain and inside .zip archives, in four header languages, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/QXCError.h"
#include "formats/sheet/QXCExcelReader.h"
#include "formats/sheet/QXCImportFromExcelFileTask.h"
#include "formats/sheet/tests/SheetTestUtil.h"
#include "formats/xlsx/xlsx_package.h"
#include "tests/support/IndependentPrograms.h"

using namespace sheet_test;

namespace {

struct ImportRun {
    int result = 0;
    int errorSite = 0;
    std::string message;
    QXCSourceContainer box;
    std::string readPath;
};

void runImport(const std::string& file, const std::string& root, ImportRun& run) {
    QXCImportFromExcelFileTask task(file, root);
    ASSERT_EQ(0, task.importToContainer(&run.box));
    run.result = task.waitTillFinish();
    EXPECT_FALSE(task.getRunning());
    if (QXCError* e = task.getError()) {
        run.errorSite = e->getErrorCode();
        EXPECT_EQ(run.result, e->getRetCode());
        run.message = e->getLocalizedMessage();
    }
    run.readPath = task.getReadFilePath();
}

const char* const kAnna =
    "type=0\nfirst=Anna\nlast=Müller\norg=ACME\nnote=Line 1\nLine 2\n"
    "phone[mobile]=+1 555 0100\nphone[work]=555 0101\nphone[home]=555 0102\n"
    "phone[pager]=555 0103\nphone[Cabin]=42\nemail[work]=anna@example.com\n"
    "addr[home]=1 Main St|Springfield||||\nbirthday=1990-5-6\nphoto\n";
const char* const kBoris =
    "type=0\nfirst=Boris\nlast=Иванов\nphone[mobile]=5550199\nbirthday=-1-12-24\n";
const char* const kGlobex = "type=1\norg=Globex\n";
const char* const kGroups = "Friends: 0 1\nWork: 0\nfriends: 2\n";

}  // namespace

TEST(ImportTask, WorkbooksInFourLanguagesAndArchives) {
    struct Case {
        const char* file;
        bool photo;  // the picture comes through
    };
    const Case cases[] = {
        {"contacts_en.xlsx", true}, {"contacts_de.xlsx", true}, {"contacts_ja.xlsx", true},
        {"contacts_ru.xlsx", true}, {"contacts_en.zip", true},  {"contacts_en.xls", true},
        {"only_xls.zip", true},     {"xls_and_xlsx.zip", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ImportRun run;
        runImport(fixture(c.file), dir.path() + "unzip", run);
        ASSERT_EQ(0, run.result);
        EXPECT_EQ(nullptr, run.message.empty() ? nullptr : run.message.c_str());
        std::vector<std::string> contacts = dumpContacts(run.box);
        ASSERT_EQ(3u, contacts.size());
        std::string anna = kAnna;
        if (!c.photo) anna.erase(anna.find("photo\n"));
        EXPECT_EQ(anna, contacts[0]);
        EXPECT_EQ(kBoris, contacts[1]);
        EXPECT_EQ(kGlobex, contacts[2]);
        EXPECT_EQ(kGroups, dumpGroups(run.box));
        QXCSourceContainer::ContactPtr first;
        ASSERT_TRUE(run.box.getContactByIndex(0, first));
        EXPECT_EQ(0u, first->imageFilePath.find(dir.path() + "unzip/")) << first->imageFilePath;
        EXPECT_TRUE(util_file_exists(first->imageFilePath));
        // The duplicate and missing-field lists are rebuilt.
        EXPECT_EQ(1, run.box.getMissingFieldContactsCount(QXCNoFieldTypePhone));
    }
}

TEST(ImportTask, ArchiveTakesXlsxBeforeXls) {
    TempDir dir;
    ImportRun run;
    runImport(fixture("xls_and_xlsx.zip"), dir.path() + "u", run);
    ASSERT_EQ(0, run.result);
    EXPECT_TRUE(util_has_suffix_ignore_case(run.readPath, "b_second.xlsx")) << run.readPath;
}

TEST(ImportTask, BadInputGivesCodes) {
    struct Case {
        const char* file;
        int result;
        int site;
        const char* message;
    };
    const Case cases[] = {
        {"evil.zip", -117, 352,
         "The archive holds an entry whose name would be written outside its folder: ../evil.xlsx "
         "(code: 352)"},
        {"evil_mid.zip", -117, 352,
         "The archive holds an entry whose name would be written outside its folder: a/../b.xls "
         "(code: 352)"},
        {"evil_abs.zip", -117, 352,
         "The archive holds an entry whose name would be written outside its folder: "
         "/tmp/tabulon_evil_abs.xlsx "
         "(code: 352)"},
        {"empty.zip", -104, 352, "The archive holds no .xlsx or .xls workbook. (code: 352)"},
        {"dot_only.zip", -104, 352, "The archive holds no .xlsx or .xls workbook. (code: 352)"},
        {"corrupt_xlsx.zip", -105, 390, "The app failed with a generic error. (code: 390)"},
        {"missing.xlsx", -105, 390, "The app failed with a generic error. (code: 390)"},
        {"missing.zip", -103, 352, "The app failed with a generic error. (code: 352)"},
        {"make_fixtures.py", -105, 390, "The app failed with a generic error. (code: 390)"},
        // A 20 KB archive that would write 20 MiB, a workbook holding such
        // an entry (both say so, and which limit they passed), and one whose
        // sheet is cut short (once "0 rows, success").
        {"zip_bomb.zip", -111, 352,
         "The file is too large to import: unpacked, it would pass the limit of 16 MB for a file "
         "of its size. (code: 352)"},
        {"bomb.xlsx", -111, 390,
         "The file is too large to import: unpacked, it would pass the limit of 16 MB for a file "
         "of its size. (code: 390)"},
        {"bad_sheet.xlsx", -105, 390, "The app failed with a generic error. (code: 390)"},
        // An archive with a password says so, by name (nothing is extracted).
        {"encrypted.zip", -113, 352,
         "encrypted.zip is encrypted. The old version's Import tab reads archives with a password. "
         "(code: 352)"},
        // Twelve one-byte entries 500 folders deep: refused for their depth.
        {"deep_entries.zip", -114, 352,
         "An entry of the archive lies more than 32 folders deep; the file was not imported. "
         "(code: 352)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ImportRun run;
        runImport(fixture(c.file), dir.path() + "unzip/", run);
        EXPECT_EQ(c.result, run.result);
        EXPECT_EQ(c.site, run.errorSite);
        EXPECT_EQ(c.message, run.message);
        EXPECT_EQ(0, run.box.getContactsCount());
        // Nothing lands outside the unzip root.
        EXPECT_FALSE(util_file_exists(dir.path() + "evil.xlsx"));
        EXPECT_FALSE(util_file_exists("/tmp/tabulon_evil_abs.xlsx"));
        EXPECT_FALSE(util_file_exists(dir.path() + "unzip/after.xlsx"));
        // What an archive writes stays within its budget.
        struct stat st;
        if (stat((dir.path() + "unzip/book.xlsx").c_str(), &st) == 0) {
            EXPECT_LE(static_cast<uint64_t>(st.st_size), XlsxExtractBudget::kFloor);
        }
    }
}

TEST(ImportTask, OddSheets) {
    {
        TempDir dir;
        ImportRun run;
        runImport(fixture("header_only.xlsx"), dir.path(), run);
        EXPECT_EQ(0, run.result);
        EXPECT_EQ(0, run.box.getContactsCount());
    }
    {
        TempDir dir;
        ImportRun run;
        runImport(fixture("wide300.xlsx"), dir.path(), run);
        EXPECT_EQ(0, run.result);
        ASSERT_EQ(1u, dumpContacts(run.box).size());
        EXPECT_EQ("type=0\nfirst=Wide\nnote=last column\n", dumpContacts(run.box)[0]);
    }
    {
        TempDir dir;
        ImportRun run;
        runImport(fixture("longcell.xlsx"), dir.path(), run);
        EXPECT_EQ(0, run.result);
        QXCSourceContainer::ContactPtr c;
        ASSERT_TRUE(run.box.getContactByIndex(0, c));
        // The .xlsx reader keeps at most Excel's 32,767 characters of a cell.
        EXPECT_GE(c->note.size(), 32767u * 2);
        EXPECT_EQ(0u, c->note.find("ää"));
        ASSERT_EQ(1u, c->phoneNumbers.size());
    }
}

TEST(ImportTask, WorkbooksCountingFrom1904GiveTheSameDatesInEveryField) {
    // Made by openpyxl and xlwt in the 1904 date system: a birthday of
    // 1985-03-04 and an associated date of 2010-06-01 (serial 38868 there,
    // which the 1900 system would read as 2006-05-31).
    for (const char* file : {"dates_1904.xlsx", "dates_1904.xls"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        ImportRun run;
        runImport(fixture(file), dir.path(), run);
        ASSERT_EQ(0, run.result);
        const std::vector<std::string> contacts = dumpContacts(run.box);
        ASSERT_EQ(1u, contacts.size());
        EXPECT_NE(std::string::npos, contacts[0].find("birthday=1985-3-4\n")) << contacts[0];
        EXPECT_NE(std::string::npos, contacts[0].find("date[anniversary]=2010-6-1\n"))
            << contacts[0];
    }
}

TEST(ImportTask, WorkbooksAsOtherProgramsWriteThemGiveTheirContacts) {
    struct Case {
        const char* file;
        std::vector<std::string> contacts;
    };
    const Case cases[] = {
        // A date style written by LibreOffice with escaped separators
        // (dd\.mm\.yyyy), and a birthday entered with a time of day by
        // openpyxl: neither display text is a plain date, the cell's serial
        // day is.
        {"birthdays_lo.xlsx", {"type=0\nfirst=Anna\nbirthday=1990-5-6\n"}},
        {"birthdays_time.xlsx", {"type=0\nfirst=Bob\nbirthday=1985-12-24\n"}},
        // openpyxl's workbook with a hidden sheet before the contacts, and
        // LibreOffice's .xls copy of it: both give the visible sheet's rows.
        {"hidden_first.xlsx",
         {"type=0\nfirst=Anna\nlast=Lee\nphone[mobile]=555 0100\n",
          "type=0\nfirst=Bob\nlast=Berg\nphone[mobile]=555 0101\n"}},
        {"hidden_first.xls",
         {"type=0\nfirst=Anna\nlast=Lee\nphone[mobile]=555 0100\n",
          "type=0\nfirst=Bob\nlast=Berg\nphone[mobile]=555 0101\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ImportRun run;
        runImport(fixture(c.file), dir.path(), run);
        ASSERT_EQ(0, run.result);
        EXPECT_EQ(c.contacts, dumpContacts(run.box));
    }
}

namespace {

// Writes a zip archive with Python's own zip module: `entries` is a Python
// expression giving (name, text) pairs; a name ending in "/" is a folder.
void writeArchive(const std::string& path, const std::string& entries) {
    const std::string script = path + ".py";
    std::ofstream(script) << "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    for name, text in " + entries + ":\n"
                             "        z.writestr(name, text)\n";
    ASSERT_EQ(0, runCommand("/usr/bin/python3 '" + script + "' '" + path + "'"));
}

// For writeArchive: the workbook copied beside the archive as "<archive>.book",
// as one entry's text, and its parts as entries (to make packages of).
const std::string kBookText = "open(sys.argv[1] + '.book', 'rb').read()";
const std::string kBookParts =
    "[(n, zipfile.ZipFile(sys.argv[1] + '.book').read(n)) for n in "
    "zipfile.ZipFile(sys.argv[1] + '.book').namelist()]";

// How many files and folders lie below a folder.
size_t entriesBelow(const std::string& folder) {
    size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

}  // namespace

// Archives refused for their shape or an entry's name say why, with the bound
// they passed or the name (shown with its control and reordering characters
// escaped, and cut), and leave nothing in the unzip root: a wide archive of
// empty folders (the entry bound made small here), chains of long names,
// both beside a workbook, and the same shapes inside a workbook's own package.
TEST(ImportTask, ArchivesRefusedForTheirShapeNameTheCause) {
    XlsxExtractBudget::setMaxEntriesForTesting(40);
    struct Case {
        const char* name;
        std::string entries;
        int result;
        std::string message;
    };
    const std::string outside =
        "The archive holds an entry whose name would be written outside its folder: ";
    const Case cases[] = {
        {"wide.zip", "[('d%d/' % i, '') for i in range(200)] + [('book.xlsx', " + kBookText + ")]",
         -115, "The archive holds more than 40 entries; the file was not imported. (code: 352)"},
        {"wide_after_book.zip",
         "[('book.xlsx', " + kBookText + ")] + [('d%d/' % i, '') for i in range(40)]", -115,
         "The archive holds more than 40 entries; the file was not imported. (code: 352)"},
        {"long_names.zip",
         "[('/'.join(['%d' % c + 'n' * 250 for _ in range(32)]), 'x') for c in range(5)]", -116,
         "An entry of the archive has a name longer than 1023 bytes; the file was not imported. "
         "(code: 352)"},
        {"shown.zip", "[('../\\x1b[2J\\u202e' + 'n' * 300, 'x')]", -117,
         outside + "../\\x1B[2J\\u202E" + std::string(184, 'n') + "\u2026 (code: 352)"},
        {"fits.zip", "[('d%d/' % i, '') for i in range(38)] + [('book.xlsx', " + kBookText + ")]",
         0, ""},
        {"deep_package.xlsx", kBookParts + " + [('xl/' + 'a/' * 40 + 'x.bin', 'x')]", -114,
         "An entry of the archive lies more than 32 folders deep; the file was not imported. "
         "(code: 390)"},
        {"wide_package.xlsx", kBookParts + " + [('xl/d%d/' % i, '') for i in range(40)]", -115,
         "The archive holds more than 40 entries; the file was not imported. (code: 390)"},
        {"slip_package.xlsx", kBookParts + " + [('xl/../../evil.bin', 'x')]", -117,
         outside + "xl/../../evil.bin (code: 390)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string zip = dir.path() + c.name;
        std::filesystem::copy_file(fixture("contacts_en.xlsx"), zip + ".book");
        writeArchive(zip, c.entries);
        ImportRun run;
        runImport(zip, dir.path() + "unzip/", run);
        EXPECT_EQ(c.result, run.result);
        EXPECT_EQ(c.message, run.message);
        EXPECT_EQ(c.result == 0 ? 3 : 0, run.box.getContactsCount());
        if (c.result != 0) {
            EXPECT_EQ(0u, entriesBelow(dir.path() + "unzip/"));
        }
    }
    XlsxExtractBudget::setMaxEntriesForTesting(0);
}

// An archive of several workbooks is read from its first .xlsx in the
// archive's own order (else its first .xls), whatever order the unpacked
// folder lists them in; hidden entries (a Mac's "._" copies) are no
// workbooks. The decoys are workbooks of other contacts.
TEST(ImportTask, AnArchiveOfSeveralWorkbooksIsReadFromItsFirst) {
    const std::string first = "open(sys.argv[1] + '.book', 'rb').read()";
    const std::string decoy = "open(sys.argv[1] + '.decoy', 'rb').read()";
    const struct {
        const char* book;
        const char* decoy;
        std::string entries;
        const char* read;
    } cases[] = {
        {"contacts_en.xlsx", "header_only.xlsx",
         "[('__MACOSX/._first.xlsx', 'x'), ('first.xlsx', " + first + ")] + [(n + '.xlsx', " + decoy +
             ") for n in 'bcde'] + [('a.xls', 'x')]",
         "/first.xlsx"},
        {"contacts_en.xls", "dates_1904.xls",
         "[('sub/first.xls', " + first + ")] + [(n + '.xls', " + decoy + ") for n in 'bcde']", "/sub/first.xls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        TempDir dir;
        const std::string zip = dir.path() + "books.zip";
        std::filesystem::copy_file(fixture(c.book), zip + ".book");
        std::filesystem::copy_file(fixture(c.decoy), zip + ".decoy");
        writeArchive(zip, c.entries);
        ImportRun run;
        runImport(zip, dir.path() + "unzip/", run);
        ASSERT_EQ(0, run.result) << run.message;
        EXPECT_TRUE(util_has_suffix_ignore_case(run.readPath, c.read)) << run.readPath;
        EXPECT_EQ(3, run.box.getContactsCount());
    }
}

// A Stop pressed while an archive of many folders, or a workbook whose own
// package holds them, is being unpacked ends the import there, as stopped and
// with no error record; nothing stays in the unzip root, and the person's
// file is left as it was.
TEST(ImportTask, AStopDuringTheUnzipEndsAsStoppedAndLeavesNothing) {
    const struct {
        const char* name;
        std::string entries;
    } cases[] = {
        {"wide.zip",
         "[('d%d/' % i, '') for i in range(3000)] + [('book.xlsx', " + kBookText + ")]"},
        {"wide.xlsx", "[('xl/d%d/' % i, '') for i in range(3000)] + " + kBookParts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.path() + c.name;
        std::filesystem::copy_file(fixture("contacts_en.xlsx"), file + ".book");
        writeArchive(file, c.entries);
        const std::string bytes = readFile(file);
        const auto modified = std::filesystem::last_write_time(file);

        QXCImportFromExcelFileTask task(file, dir.path() + "unzip/");
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        task.setEndObserver([&] {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            changed.notify_all();
        });
        // Stop is pressed on the job's own thread as it takes the 1,000th entry.
        int taken = 0;
        QXCImportFromExcelFileTask::setUnzipGateForTesting([&] {
            if (++taken == 1000) task.stop();
        });
        QXCSourceContainer box;
        ASSERT_EQ(0, task.importToContainer(&box));
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ended; });
        }
        QXCImportFromExcelFileTask::setUnzipGateForTesting(nullptr);
        EXPECT_EQ(QXC_ERR_STOPPED, task.waitTillFinish());
        EXPECT_TRUE(task.isStopped());
        EXPECT_EQ(nullptr, task.getError());
        EXPECT_EQ(1000, taken);
        EXPECT_EQ(0, box.getContactsCount());
        EXPECT_EQ(0u, entriesBelow(dir.path() + "unzip/"));
        EXPECT_EQ(bytes, readFile(file));
        EXPECT_EQ(modified, std::filesystem::last_write_time(file));
    }
}

// A workbook whose headers include some no property takes ("Work Email",
// "Street", "City"), written by openpyxl and by xlwt: the import names those
// columns with the values they held, a value of blanks or of a row without
// any other content counted too, and makes the same contacts either way. The
// .xlsx workbook has rows enough to go through the reader's worker threads;
// it is read again with its rows converted after the open.
TEST(ImportTask, ColumnsNoPropertyTakesAreNamedWithTheValuesTheyHeld) {
    REQUIRE_PYTHON_MODULES("openpyxl, xlwt");
    TempDir dir;
    writeFile(dir.path() + "left_out.py",
              "import sys, openpyxl, xlwt\n"
              "H = ['First Name', 'Last Name', 'Company', 'Job Title', 'Mobile Phone', 'Email',\n"
              "     'Work Email', 'Street', 'City', 'Birthday', 'Note']\n"
              "rows = [H]\n"
              "for r in range(1, 3001):\n"
              "    rows.append(['F%d' % r, 'L%d' % r, 'ACME', 'Clerk', '555 %d' % r, 'p%d@example.org' % r,\n"
              "                 'w%d@example.org' % r if r % 3 else None,\n"
              "                 '%d Main St' % r if r % 2 == 0 else ('   ' if r == 1 else None),\n"
              "                 'Springfield', None, 'n%d' % r])\n"
              "rows.append([None] * 8 + ['Alone'])\n"
              "book = openpyxl.Workbook()\n"
              "for row in rows:\n"
              "    book.active.append(row)\n"
              "book.save(sys.argv[1] + 'left_out.xlsx')\n"
              "book = xlwt.Workbook()\n"
              "sheet = book.add_sheet('Contacts')\n"
              "for i, row in enumerate(rows):\n"
              "    for j, v in enumerate(row):\n"
              "        if v is not None:\n"
              "            sheet.write(i, j, v)\n"
              "book.save(sys.argv[1] + 'left_out.xls')\n");
    ASSERT_EQ(0, runCommand(std::string(independent::kPython) + " " + dir.path() + "left_out.py " +
                            dir.path()));
    auto named = [](const std::vector<QXCLeftOutColumn>& columns) {
        std::string text;
        for (const QXCLeftOutColumn& c : columns) text += c.name + "=" + std::to_string(c.values) + ";";
        return text;
    };
    const std::string expected = "Work Email=2000;Street=1500;City=3001;";
    for (const char* file : {"left_out.xlsx", "left_out.xls"}) {
        SCOPED_TRACE(file);
        ImportRun run;
        runImport(dir.path() + file, dir.path() + "unzip", run);
        ASSERT_EQ(0, run.result);
        EXPECT_EQ(3000, run.box.getContactsCount());
        EXPECT_EQ(expected, named(run.box.leftOutColumns));
    }
    QXCExcelReader reader(dir.path() + "left_out.xlsx", dir.path() + "again");
    reader.setConvertWhileOpening(false);
    ASSERT_EQ(0, reader.open());
    ASSERT_EQ(0, reader.readColumnHeaders());
    QXCContact contact;
    std::vector<std::string> groups;
    int read = 0;
    while (reader.readContact(contact, groups) == 1) ++read;
    EXPECT_EQ(3000, read);
    EXPECT_EQ(expected, named(reader.leftOutColumns()));
    reader.close();
    EXPECT_EQ(expected, named(reader.leftOutColumns()));
}
