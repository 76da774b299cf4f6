// Long fields through both CSV layouts (Gmail and Outlook): an 80 KB note
// goes out through our export and comes back whole through our import and
// through python3's csv module; a file that python3's csv module writes with
// such a note imports; and a row past the reader's row limit is named in the
// import's result instead of disappearing.
#include "oldversion/engine/tests/InterchangeTestSupport.h"

namespace {

using namespace interchange;
using Engine = ContactsUtilObject;

struct CsvLayout;

class CsvLongFieldsTest : public InterchangeTest {
  protected:
    // Writes `path` in the layout with python3's csv module: a contact with
    // the note of the file at notePath, and one after it.
    void writeWithPython3(const CsvLayout& layout, const std::string& path,
                          const std::string& notePath);
};

// Bytes as lower-case hex, as the cell dumps give them.
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct CsvLayout {
    const char* name;
    ExportSteps exportSteps;
    ImportSteps importSteps;
    // The titles of a minimal file of the layout, and the columns of the
    // given name, the family name and the note among them.
    const char* titles;
    int given, family, note;
};

const CsvLayout kLayouts[] = {
    {"Gmail", kGmailExport, kGmailImport,
     "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Additional Name "
     "Yomi,Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,Notes,Group Membership",
     1, 3, 12},
    {"Outlook", kOutlookCsvExport, kOutlookCsvImport,
     "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business "
     "Street,Business City,Business Phone,Home Phone,Mobile Phone,Notes",
     1, 3, 13},
};

// True when the texts are equal; else a short account of where they differ
// (the texts themselves are too long to print).
::testing::AssertionResult sameText(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at byte " << at;
}

// A note of about 80 KB with everything CSV must protect: commas, quotes,
// line feeds, and text beyond ASCII.
std::string longNote() {
    std::string note;
    for (int i = 0; note.size() < 80 * 1024; ++i) {
        note += "Line " + std::to_string(i) + ", with \"quotes\" and \xC3\xA5 \xE6\x97\xA5";
        note += i % 7 == 6 ? "\n" : "; ";
    }
    return note + "end.";  // the importers trim blanks at the ends
}

// Writes a file of the layout with python3's csv module: the titles, then
// one row of the given name, family name and the note read from note.txt.
const char* kWriteRow = R"(
import csv, sys
titles = sys.argv[2].split(',')
note = open(sys.argv[3], encoding='utf-8').read()
row = [''] * len(titles)
row[int(sys.argv[4])] = 'Nora'
row[int(sys.argv[5])] = 'Long'
row[int(sys.argv[6])] = note
after = [''] * len(titles)
after[int(sys.argv[4])] = 'After'
with open(sys.argv[1], 'w', encoding='utf-8', newline='') as f:
    w = csv.writer(f)
    w.writerow(titles)
    w.writerow(row)
    w.writerow(after)
)";

void CsvLongFieldsTest::writeWithPython3(const CsvLayout& layout, const std::string& path,
                                         const std::string& notePath) {
    std::string out;
    ASSERT_EQ(python(work_, kWriteRow,
                     {path, layout.titles, notePath, std::to_string(layout.given),
                      std::to_string(layout.family), std::to_string(layout.note)},
                     &out),
              0)
        << out;
}

TEST_F(CsvLongFieldsTest, EightyKilobyteNoteRoundTripsThroughBothLayouts) {
    REQUIRE_PYTHON_MODULES("csv");
    const std::string note = longNote();
    DevContact anna = fullContact("Anna", "Berg");
    anna.note = note;
    seedContact(anna);
    person("Ben", "After");
    for (const CsvLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Engine engine;
        const std::string path = work_ + "/" + layout.name + ".csv";
        ASSERT_EQ(exportAll(engine, layout.exportSteps, path), 0);

        // Our import: both contacts, the note whole, nothing skipped.
        Engine reader;
        Imported in = importAll(reader, layout.importSteps, path);
        ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
        EXPECT_EQ(reader.csvSkippedRowCount, 0);
        EXPECT_EQ(reader.importCSVSkippedRowsMessage(), "");
        ASSERT_EQ(in.records.size(), 2u);
        expectNamesAndWork(in.records[0]);
        EXPECT_TRUE(sameText(in.records[0].note, note));
        EXPECT_EQ(in.records[1].lastName, "After");

        // python3's csv module reads every cell as our reader does.
        const std::string ours = ourCells(path);
        std::string python3;
        ASSERT_EQ(python(work_, kDumpCells, {path}, &python3), 0) << python3;
        EXPECT_TRUE(sameText(python3, ours));
        EXPECT_NE(ours.find(hexOf(note)), std::string::npos) << "the note among our cells";
    }
}

TEST_F(CsvLongFieldsTest, EightyKilobyteNoteWrittenByPython3Imports) {
    REQUIRE_PYTHON_MODULES("csv");
    const std::string note = longNote();
    const std::string notePath = write("note.txt", note);
    for (const CsvLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = work_ + "/" + layout.name + "_python.csv";
        ASSERT_NO_FATAL_FAILURE(writeWithPython3(layout, path, notePath));
        Engine engine;
        Imported in = importAll(engine, layout.importSteps, path);
        ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
        EXPECT_EQ(engine.csvSkippedRowCount, 0);
        ASSERT_EQ(in.records.size(), 2u);
        EXPECT_EQ(in.records[0].firstName, "Nora");
        EXPECT_EQ(in.records[0].lastName, "Long");
        EXPECT_TRUE(sameText(in.records[0].note, note));
        EXPECT_EQ(in.records[1].firstName, "After");
    }
}

TEST_F(CsvLongFieldsTest, RowsPastTheRowLimitAreNamedInTheResult) {
    // A note past the reader's 16 MiB row limit: that contact cannot be
    // read, the next one is, and the result says which row was refused and
    // why; a malformed row is named apart. Both layouts read their rows
    // through the same step, so one serves for both.
    REQUIRE_PYTHON_MODULES("csv");
    const std::string notePath = write("note.txt", std::string(CSV_ROW_DATA_LIMIT, 'n'));
    {
        const CsvLayout& layout = kLayouts[1];
        const std::string path = work_ + "/" + layout.name + "_huge.csv";
        ASSERT_NO_FATAL_FAILURE(writeWithPython3(layout, path, notePath));
        // A malformed last line after the contact that follows.
        FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("\"bad\"x,row\r\n", f);
        std::fclose(f);
        Engine engine;
        Imported in = importAll(engine, layout.importSteps, path);
        ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
        ASSERT_EQ(in.records.size(), 1u);
        EXPECT_EQ(in.records[0].firstName, "After");
        EXPECT_EQ(engine.csvSkippedRowCount, 2);
        const std::string name = util_file_name(path);
        EXPECT_EQ(engine.importCSVSkippedRowsMessage(),
                  "Not imported from the file '" + name +
                      "': 1 row(s) larger than the limit of 16 MB for one row (the first is row "
                      "2).\nNot imported from the file '" + name +
                      "': 1 row(s) that are not valid CSV (the first is row 4).");
    }
}

}  // namespace
