// The Export tab's worker without its screen: every layout's file and final
// name (unique against the shared folder, the file-name setting made safe),
// archives with and without a password read by unzip, the .xls files by
// python3-xlrd and the CSV files by python's csv module, the duplicate-
// neighbour merge, the Separate column refusal, the progress texts, Stop
// during rows and during packing, and full disks while writing and zipping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ImportArchive.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/tests/InterchangeTestSupport.h"
#include "oldversion/ui/export/ExportArchive.h"
#include "oldversion/ui/export/ExportWorker.h"
#include "oldversion/ui/import/ImportRunWorker.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/ImageUtil.h"
#include "tests/support/FullDisk.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/MemoryKeyring.h"
#include "platform/foundation/SecretStore.h"

namespace {

namespace fs = std::filesystem;

// Keeps each callback's argument in call order, so that a test can compare the whole sequence
// after the run. The hook onText runs inside the callback, while the worker waits for it to
// return; that is how tests press Stop or start a backup at a known point of an export.
struct ExportRecordedProgress : ExportProgress {
    void updateCurrentExportContact(const std::string& name) override { names.push_back(name); }
    void updateExportFileProgress(const std::string& text) override {
        texts.push_back(text);
        // Most tests leave the hook unset, and calling an empty std::function throws.
        if (onText) onText(text);
    }
    std::vector<std::string> names, texts;
    std::function<void(const std::string&)> onText;
};

// Makes an 8 by 8 picture with all four channels at seed * 40, so seeds 1, 2 and 3 give the grey
// values 40, 80 and 120 and each contact gets a photo of its own. Above seed 6 the product no
// longer fits a byte and wraps: 7 gives 280, stored as 24.
std::string exportTestJpeg(int seed) {
    RgbaImage image;
    image.width = 8;
    image.height = 8;
    image.pixels.assign(8 * 8 * 4, static_cast<uint8_t>(seed * 40));
    std::string bytes;
    ImageUtil::encodeJpeg(image, 90, bytes);
    return bytes;
}

class ExportWorkerTest : public OldExportTest {
  protected:
    void SetUp() override {
        OldExportTest::SetUp();
        // Drops the first two characters of the current date. The tests build the file names they
        // expect from this string, so it has to match the date part the worker puts in.
        yymmdd_ = CommonUtilObject::currentDate().substr(2);
    }
    void TearDown() override {
        // The limit is static and would carry over into the next test. The test that sets it also
        // resets it, but a failed ASSERT returns before that line, so it is cleared here too; -1
        // means no limit.
        ExportArchive::setWriteLimitForTesting(-1);
        OldExportTest::TearDown();
    }
    // Settings persist from one run to the next within a test. A loop over cases must therefore
    // set each setting its cases differ in, or a case inherits the value of the one before.
    void set(const char* key, const std::string& value) { params_->setAParam(key, value); }

    // Stores one contact and returns the id the save request gave it, which a test can put in
    // checkedContactIds to pick that contact. The save is checked with EXPECT because ASSERT needs
    // a function returning void.
    std::string seed(DevContact c) {
        DevSaveRequest request;
        std::string id = request.addContact(std::move(c), std::string());
        EXPECT_EQ(store_->seedForTesting(request), kDevContactsOk);
        return id;
    }
    // An empty phone leaves the contact with no number at all rather than a blank one. The photo
    // goes in as raw bytes, so a test can also store something that is no picture.
    std::string person(const std::string& given, const std::string& family,
                       const std::string& phone = "", const std::string& photo = "") {
        DevContact c;
        c.givenName = given;
        c.familyName = family;
        if (!phone.empty()) c.phoneNumbers = {{kDevLabelPhoneNumberMobile, phone}};
        c.imageData = photo;
        return seed(c);
    }
    // Counts the contacts when it is called, so call it after seeding. Rows run from 1 and include
    // the last: three contacts give 1 to 3, and an empty phone gives 1 to 0.
    ExportRequest allContacts() {
        ExportRequest r;
        ContactsUtilObject engine;
        r.totalCount = engine.getCount();
        r.fromRow = 1;
        r.toRow = r.totalCount;
        return r;
    }
    // Each call gets a job state of its own, so no Stop carries over from another run. A test that
    // wants to cancel needs to hold the job itself and calls ExportWorker::run directly.
    ExportOutcome run(const ExportRequest& r, ExportRecordedProgress* progress = nullptr) {
        ExportRecordedProgress local;
        OldJobState job;
        return ExportWorker::run(r, job, progress ? *progress : local);
    }
    std::string tmp() const { return CommonUtilObject::temporaryFilePath(); }
    std::string docs() const { return CommonUtilObject::documentFilePath(); }
    // Error output is joined to normal output, so that the text shown with a failed expectation
    // includes what the program complained about.
    int shell(const std::string& command, std::string* out = nullptr) {
        return interchange::run(command + " 2>&1", out);
    }
    // Cells of a workbook as python3-xlrd reads them, or of a CSV file as
    // python's csv module reads it: one line per row, cells joined by "|".
    std::string cells(const std::string& path) {
        // Reading as utf-8-sig drops a byte order mark that would otherwise stick to the first
        // header cell, and newline='' leaves line ends to the csv module. Tests count output lines
        // as rows, which holds only while no cell contains a line break.
        static const char* kProgram = R"(
import csv, sys
p = sys.argv[1]
if p.endswith('.csv'):
    rows = list(csv.reader(open(p, encoding='utf-8-sig', newline='')))
else:
    import xlrd
    s = xlrd.open_workbook(p).sheet_by_index(0)
    rows = [[str(c.value) for c in s.row(r)] for r in range(s.nrows)]
for r in rows: print('|'.join(r))
)";
        std::string out;
        EXPECT_EQ(interchange::python(home(), kProgram, {path}, &out), 0) << out;
        return out;
    }

    std::string yymmdd_;
};

TEST_F(ExportWorkerTest, EveryLayoutWritesItsFileUnderItsFinalName) {
    REQUIRE_PYTHON_MODULES("xlrd");
    person("Ann", "Archer", "555 0101");
    person("Ben", "Baker", "555 0102");
    struct Case {
        const char* style;
        const char* name;  // before the date
        const char* extension;
        const char* expectedText;  // somewhere in the file as read back
    };
    const Case cases[] = {
        {"Mixed", "contacts-Mixed-", ".xls", "Archer"},
        {"Backup", "contacts-Backup-", ".xls", "Archer"},
        {"Separate", "contacts-Seped-", ".xls", "Baker"},
        {"Outlook", "contacts-Outlook-", ".xls", "Baker"},
        {"OutlookCSV", "contacts-Outlook-", ".csv", "Archer"},
        {"Gmail", "contacts-Gmail-", ".csv", "|Ann||Archer|"},
        {"VCF", "contacts-VCF-", ".vcf", "FN:Ben Baker"},
        {"Custom", "contacts-Custom-", ".xls", "Ben"},
    };
    ContactsUtilObject engine;
    std::vector<ColumnHeaderMapField> fields = engine.getAllFieldsWithProgressReport({});
    ASSERT_FALSE(fields.empty());
    // Ticks each field, so the name columns are among those the Custom layout gets, and fills in
    // missing headers from the field number: a field with mapToField 7 and no header becomes
    // "Column 7".
    for (ColumnHeaderMapField& f : fields) {
        f.checked = true;
        if (!f.columnHeader || f.columnHeader->empty()) f.columnHeader = "Column " + std::to_string(f.mapToField);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        set("Export_Property_Style", c.style);
        ExportRequest request = allContacts();
        request.customFields = fields;
        ExportRecordedProgress progress;
        ExportOutcome out = run(request, &progress);
        ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
        // The name does not always repeat the style: Separate gives "contacts-Seped-", and Outlook
        // and OutlookCSV share "contacts-Outlook-" and differ only in the extension.
        EXPECT_EQ(out.exportFilePath, tmp() + c.name + yymmdd_ + c.extension);
        ASSERT_TRUE(util_file_exists(out.exportFilePath));
        // cells() reads workbooks and CSV files only, so a vCard file is searched as the plain
        // text it is.
        const std::string text = std::string(c.extension) == ".vcf"
                                     ? readBytes(out.exportFilePath)
                                     : cells(out.exportFilePath);
        // For Gmail the text sought covers several cells: "|Ann||Archer|" has one empty cell
        // between the given and the family name, so a shifted column fails even if both names are
        // present.
        EXPECT_NE(text.find(c.expectedText), std::string::npos) << text;
        // With two contacts the last row is reported as "Generating,2,2". The names end with an
        // empty one, sent after those of the contacts.
        EXPECT_EQ(progress.texts.back(), "Generating,2,2");
        EXPECT_EQ(progress.names.back(), "");
    }
}

TEST_F(ExportWorkerTest, FileNameSettingIsMadeSafeAndTheNameUniqueInTheSharedFolder) {
    person("Ann", "Archer");
    set("Export_Property_Style", "Gmail");
    const std::string tail = "Gmail-" + yymmdd_ + ".csv";
    struct Case {
        std::string setting;
        std::string name;
    };
    // Slashes, backslashes and control characters become "_", then leading dots go:
    // "../../etc/passwd" turns into ".._.._etc_passwd" and then "_.._etc_passwd". When nothing is
    // left, as for "" and "..", the hyphen before the layout name goes too. Letters outside ASCII
    // stay.
    const Case cases[] = {
        {"contacts", "contacts-" + tail},
        {"", tail},
        {"a/b\\c", "a_b_c-" + tail},
        {"..", tail},
        {"../../etc/passwd", "_.._etc_passwd-" + tail},
        {".hidden", "hidden-" + tail},
        {std::string("tab\tline\nend"), "tab_line_end-" + tail},
        {"Zoë Ørsted", "Zoë Ørsted-" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        set("Export_FileName", c.setting);
        ExportOutcome out = run(allContacts());
        ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
        // The cases "" and ".." expect the same name, although the file of the first still lies in
        // the temporary folder when the second runs. Only names in the shared folder count as
        // taken.
        EXPECT_EQ(out.exportFilePath, tmp() + c.name);
    }
    // 300 characters (two bytes each): cut on a character boundary, the
    // name within 255 bytes, even with a " (n)" added.
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "é";
    set("Export_FileName", longName);
    ExportOutcome out = run(allContacts());
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    const std::string name = util_file_name(out.exportFilePath);
    // The five bytes of " (99)" are added to the length, so the name must leave room for a number
    // even though none was needed here.
    EXPECT_LE(name.size() + std::string(" (99)").size(), ExportWorker::kMaxFileNameBytes);
    // Four bytes are two whole characters, so the start of the long name is kept as it was.
    EXPECT_EQ(name.compare(0, 4, "éé"), 0);
    // A cut through the middle of a character would leave half of it before the hyphen. Finding a
    // whole "é" there, followed by the full tail, shows that only the setting was shortened and
    // not the layout, date or extension.
    EXPECT_NE(name.find("é-" + tail), std::string::npos);

    // Taken in the shared folder, in another case: " (2)", then " (3)".
    set("Export_FileName", "contacts");
    // The file in the way differs from the coming name in case only, in the stem as well as in the
    // extension, and must still count as taken.
    foundation_write_file_atomically(docs() + "CONTACTS-gmail-" + yymmdd_ + ".CSV", "x");
    EXPECT_EQ(run(allContacts()).exportFilePath, tmp() + "contacts-Gmail-" + yymmdd_ + " (2).csv");
    foundation_write_file_atomically(docs() + "contacts-Gmail-" + yymmdd_ + " (2).csv", "x");
    EXPECT_EQ(run(allContacts()).exportFilePath, tmp() + "contacts-Gmail-" + yymmdd_ + " (3).csv");
}

TEST_F(ExportWorkerTest, ArchivesWithPasswordAndWithPhotoFiles) {
    REQUIRE_INDEPENDENT(shell("command -v unzip") == 0, "unzip");
    person("Ann", "Archer", "555 0101", exportTestJpeg(1));
    // Ben's photo cannot be decoded and Cy has none. Neither may make an export fail, whether
    // photos go into the sheet or into files.
    person("Ben", "Baker", "555 0102", "not a picture at all");
    person("Cy", "Cole", "555 0103");
    struct Case {
        const char* style;
        const char* password;  // empty: none
        const char* embed;
        const char* file;      // final name before the date
        const char* extension;
        std::vector<std::string> entries;  // "" when no archive
    };
    const std::string photo = "images/";
    // A password always calls for an archive here, and so do photos kept out of the sheet: Mixed
    // with "No" is zipped without a password, while Separate with "Yes" stays a plain .xls. Backup
    // packs its photo files even with "Yes", and Gmail and VCF add no image folder despite "No".
    const Case cases[] = {
        {"Gmail", "s3cret", "No", "contacts-Gmail-", ".zip", {"contacts.csv"}},
        {"VCF", "s3cret", "No", "contacts-VCF-", ".zip", {"contacts.vcf"}},
        {"Separate", "s3cret", "Yes", "contacts-Seped-", ".zip", {"contacts.xls"}},
        {"Separate", "", "Yes", "contacts-Seped-", ".xls", {}},
        {"Mixed", "", "No", "contacts-Mixed-", ".zip", {"contacts.xls", "images/", "images/*"}},
        {"Backup", "s3cret", "Yes", "contacts-Backup-", ".zip", {"contacts.xls", "images/", "images/*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " password '" + c.password + "' embedded " + c.embed);
        set("Export_Property_Style", c.style);
        set("Password_Protected", *c.password ? "Yes" : "No");
        set("Password_Value", c.password);
        set("Photos_In_Excel", c.embed);
        ExportOutcome out = run(allContacts());
        ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
        EXPECT_EQ(out.exportFilePath, tmp() + c.file + yymmdd_ + c.extension);
        if (c.entries.empty()) continue;
        std::string listing;
        ASSERT_EQ(shell("unzip -Z1 '" + out.exportFilePath + "'", &listing), 0) << listing;
        std::vector<std::string> names = interchange::lines(listing);
        // Stops the test before the loop below could index past the end of a short listing.
        ASSERT_GE(names.size(), c.entries.size()) << listing;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            if (c.entries[i] == "images/*")
                EXPECT_EQ(names[i].rfind(photo, 0), 0u) << names[i];
            else
                EXPECT_EQ(names[i], c.entries[i]);
        }
        std::string test;
        if (*c.password) {
            // unzip -t unpacks each entry and checks it without writing files. The right password
            // has to pass and a wrong one has to fail, so the archive is shown to be both intact
            // and encrypted.
            EXPECT_EQ(shell("unzip -t -P '" + std::string(c.password) + "' '" + out.exportFilePath + "'", &test), 0) << test;
            EXPECT_NE(shell("unzip -t -P wrong '" + out.exportFilePath + "'", &test), 0) << test;
            // No password is given, and with input from /dev/null none can arrive that way, so
            // success would mean that the entries are readable by anyone.
            EXPECT_NE(shell("unzip -t '" + out.exportFilePath + "' </dev/null", &test), 0) << test;
        } else {
            EXPECT_EQ(shell("unzip -t '" + out.exportFilePath + "'", &test), 0) << test;
        }
    }
}

// A protected export whose password the locked keyring will not give writes
// nothing and says why; once the keyring answers again the archive is
// protected (read by unzip).
TEST_F(ExportWorkerTest, AProtectedExportWithItsPasswordLockedAwayWritesNothing) {
    REQUIRE_INDEPENDENT(shell("command -v unzip") == 0, "unzip");
    person("Ann", "Archer", "555 0101");
    // The test keeps a handle on the keyring so that it can make it answer again later, without
    // storing the password a second time.
    std::shared_ptr<MemoryKeyring> keyring = lockAwayThePassword("s3cret");
    for (const char* style : {"Custom", "VCF"}) {
        SCOPED_TRACE(style);
        set("Export_Property_Style", style);
        ExportOutcome out = run(allContacts());
        EXPECT_EQ(out.kind, ExportOutcome::kFailed);
        EXPECT_EQ(out.message, ExportWorker::kPasswordUnread);
        EXPECT_EQ(out.exportFilePath, "");
    }
    // The refusal leaves the temporary folder empty, with no unprotected output and no working
    // copy.
    EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{});

    // From here the password can be read. The style is still VCF from the last pass of the loop,
    // hence the name expected below.
    keyring->refuse = false;
    ExportOutcome out = run(allContacts());
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    EXPECT_EQ(out.exportFilePath, tmp() + "contacts-VCF-" + yymmdd_ + ".zip");
    std::string test;
    EXPECT_EQ(shell("unzip -t -P s3cret '" + out.exportFilePath + "'", &test), 0) << test;
    EXPECT_NE(shell("unzip -t '" + out.exportFilePath + "' </dev/null", &test), 0) << test;
}

TEST_F(ExportWorkerTest, ExportedCellsReadBackByIndependentReaders) {
    REQUIRE_PYTHON_MODULES("xlrd");
    REQUIRE_INDEPENDENT(shell("command -v unzip") == 0, "unzip");
    person("Ann", "Archer", "555 0101");
    person("Ben", "Baker", "555 0102");
    set("Export_Property_Style", "Gmail");
    set("Password_Protected", "Yes");
    set("Password_Value", "pw");
    ExportOutcome out = run(allContacts());
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    // Unpacks outside the temporary folder, so the extracted copy does not mix with the worker's
    // own files.
    const std::string folder = home() + "/unpacked";
    std::string log;
    ASSERT_EQ(shell("unzip -o -P pw -d '" + folder + "' '" + out.exportFilePath + "'", &log), 0) << log;
    std::vector<std::string> rows = interchange::lines(cells(folder + "/contacts.csv"));
    // One header row and two contacts.
    ASSERT_EQ(rows.size(), 3u);
    // The row begins with "|" because its first cell is empty; the given name is in the second.
    EXPECT_EQ(rows[1].rfind("|Ann||Archer|", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("|Ben||Baker|", 0), 0u) << rows[2];

    set("Password_Protected", "No");
    set("Export_Property_Style", "Outlook");
    out = run(allContacts());
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    rows = interchange::lines(cells(out.exportFilePath));
    ASSERT_EQ(rows.size(), 3u);
    // Accepts "Ann" in whichever column the layout uses, as long as it fills a whole cell with a
    // neighbour on each side.
    EXPECT_EQ(rows[1].rfind("|Ann|", 0) == 0 || rows[1].find("|Ann|") != std::string::npos, true) << rows[1];
}

TEST_F(ExportWorkerTest, SeparateRefusesTooManyColumns) {
    DevContact many;
    many.givenName = "Many";
    // An .xls sheet has at most 256 columns, so 300 numbers cannot each have one of their own.
    for (int i = 0; i < 300; ++i) many.phoneNumbers.push_back({kDevLabelWork, std::to_string(1000 + i)});
    seed(many);
    set("Export_Property_Style", "Separate");
    ExportOutcome out = run(allContacts());
    EXPECT_EQ(out.kind, ExportOutcome::kFailed);
    EXPECT_EQ(out.message, ExportWorker::kSeparateTooWide);
    set("Export_Property_Style", "Mixed");
    // The same contact goes through in the Mixed layout, so the refusal belongs to Separate and
    // not to the contact.
    EXPECT_EQ(run(allContacts()).kind, ExportOutcome::kDone);
}

// A phone without contacts (a home whose contacts are in a book of the new
// interface only): every layout says there is nothing to export, why (it
// exports the phone's contacts) and where a book's contacts are exported,
// and no file is made, neither in the shared folder nor a header-only sheet.
TEST_F(ExportWorkerTest, NothingToExportIsSaidAndNoFileIsMade) {
    for (const char* layout : {"Mixed", "Backup", "Separate", "Outlook", "OutlookCSV", "Gmail", "VCF", "Custom"}) {
        SCOPED_TRACE(layout);
        set("Export_Property_Style", layout);
        // With no contacts the request covers rows 1 to 0. The worker must refuse it rather than
        // report success for a file without rows.
        ExportOutcome out = run(allContacts());
        EXPECT_EQ(out.kind, ExportOutcome::kFailed);
        EXPECT_EQ(out.message,
                  "No contacts: this export saves your phone's contacts, and there are none. To export the "
                  "contacts of an address book, close the old version, open the book and choose Export.");
        std::vector<std::string> made;
        // The shared folder need not exist yet, and directory_iterator throws on a missing folder.
        if (util_file_exists(docs()))
            for (const auto& entry : std::filesystem::directory_iterator(docs()))
                if (entry.is_regular_file()) made.push_back(entry.path().filename().string());
        // GoogleTest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(made.empty()) << made.front();
    }
}

TEST_F(ExportWorkerTest, AWorkbookLayoutRefusesMoreContactsThanASheetHolds) {
    DevSaveRequest request;
    std::vector<std::string> ids;
    // The loop includes its upper bound and so makes one contact more than a sheet holds. They are
    // collected in one request and saved together instead of one save for each.
    for (int i = 0; i <= ExportWorker::kMaxXlsContacts; ++i) {
        DevContact c;
        c.givenName = "G" + std::to_string(i);
        ids.push_back(request.addContact(std::move(c), std::string()));
    }
    ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    for (const char* layout : {"Mixed", "Outlook", "Custom"}) {
        set("Export_Property_Style", layout);
        ExportOutcome out = run(allContacts());
        EXPECT_EQ(out.kind, ExportOutcome::kFailed) << layout;
        EXPECT_EQ(out.message, ExportWorker::kTooManyForXls) << layout;
        EXPECT_FALSE(util_file_exists(tmp() + "contacts.xls")) << layout;
    }
    // A CSV layout takes them all, and one picked contact fewer fits a sheet.
    set("Export_Property_Style", "Gmail");
    EXPECT_EQ(run(allContacts()).kind, ExportOutcome::kDone);
    ExportRequest fewer = allContacts();
    fewer.inAGroup = true;
    // Leaves out the first id, which makes exactly kMaxXlsContacts picks. The limit applies to the
    // contacts picked, not to those on the phone: totalCount and toRow still hold the larger
    // number.
    fewer.checkedContactIds.assign(ids.begin() + 1, ids.end());
    set("Export_Property_Style", "Mixed");
    ExportOutcome fit = run(fewer);
    EXPECT_EQ(fit.kind, ExportOutcome::kDone) << fit.message;
}

TEST_F(ExportWorkerTest, MergesDuplicateNeighboursAndSelectsPickedContacts) {
    REQUIRE_PYTHON_MODULES("xlrd");
    person("Ann", "Archer", "555 0101");
    person("Ann", "Archer");  // holds nothing the first lacks
    const std::string ben = person("Ben", "Baker", "555 0102");
    set("Export_Property_Style", "Gmail");
    set("Export_MergeDuplicates", "Yes");
    ExportOutcome out = run(allContacts());
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    // Three lines are the header, one Ann and Ben. With merging off, the second Ann comes back and
    // there are four.
    EXPECT_EQ(interchange::lines(cells(out.exportFilePath)).size(), 3u);
    set("Export_MergeDuplicates", "No");
    EXPECT_EQ(interchange::lines(cells(run(allContacts()).exportFilePath)).size(), 4u);

    // Picked contacts: only those; a picker never confirmed gives no rows.
    ExportRequest picked = allContacts();
    picked.inAGroup = true;
    picked.checkedContactIds = {ben};
    out = run(picked);
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    // The request still asked for rows up to 3; the worker cuts the range down to the one contact
    // picked and reports that in its outcome.
    EXPECT_EQ(out.toRow, 1);
    std::vector<std::string> rows = interchange::lines(cells(out.exportFilePath));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rfind("|Ben||Baker|", 0), 0u) << rows[1];
    // An empty pick is not the same as an empty phone: the run succeeds and writes the header line
    // alone, where a phone without contacts is refused.
    picked.checkedContactIds.clear();
    out = run(picked);
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    EXPECT_EQ(interchange::lines(cells(out.exportFilePath)).size(), 1u);
}

TEST_F(ExportWorkerTest, ProgressEveryTwentyFirstRowAndTheLast) {
    // Counting from 100 keeps the numbers at three digits, so alphabetical order and order of
    // creation agree and the first name is known.
    for (int i = 0; i < 25; ++i) person("P" + std::to_string(100 + i), "Q");
    set("Export_Property_Style", "VCF");
    ExportRecordedProgress progress;
    ASSERT_EQ(run(allContacts(), &progress).kind, ExportOutcome::kDone);
    // Row 1 is reported, then row 22, which is 21 further on. The next step would be 43, past the
    // end, so the last row, 25, is reported in its own right.
    EXPECT_EQ(progress.texts,
              (std::vector<std::string>{"Generating,1,25", "Generating,22,25", "Generating,25,25"}));
    // Three contact names, one with each text, and the empty name at the end.
    EXPECT_EQ(progress.names.size(), 4u);
    EXPECT_EQ(progress.names.front(), "P100 Q");
}

TEST_F(ExportWorkerTest, StopAndFullDisksLeaveNoFileUnderAFinalName) {
    person("Ann", "Archer", "555 0101", exportTestJpeg(1));
    person("Ben", "Baker", "555 0102", exportTestJpeg(2));
    // Finished files start with "contacts-", from the file-name setting and its hyphen. Unpacked
    // output such as contacts.csv does not match and is caught by the check on the whole folder.
    auto finalFiles = [this] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(tmp())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("contacts-", 0) == 0) found.push_back(n);
        }
        return found;
    };
    struct Case {
        const char* what;
        const char* style;
        const char* password;
        const char* cancelOn;  // progress phase at which Stop is pressed, or ""
        int64_t diskBytes;     // bytes the archive may take, or -1
        int64_t fileBytes;     // largest file the process may write, or -1
        ExportOutcome::Kind kind;
        const char* message;
    };
    // The two limits hit different stages. diskBytes holds back only the archive writer, so the
    // rows are written and packing fails; fileBytes bounds any file the process writes, so the
    // export fails while its rows are written. The expected message tells the two apart.
    const Case cases[] = {
        {"stop during rows", "Gmail", "", "Generating", -1, -1, ExportOutcome::kStopped, ""},
        {"stop during packing", "Mixed", "", "Compressing", -1, -1, ExportOutcome::kStopped, ""},
        {"full disk while zipping", "Gmail", "pw", "", 200, -1, ExportOutcome::kFailed,
         ExportWorker::kArchiveFailed},
        {"full disk while zipping photos", "Mixed", "", "", 1000, -1, ExportOutcome::kFailed,
         ExportWorker::kArchiveFailed},
        {"full disk while writing a CSV file", "Gmail", "", "", -1, 300, ExportOutcome::kFailed,
         ExportWorker::kWriteFailed},
        {"full disk while writing a workbook", "Mixed", "", "", -1, 1024, ExportOutcome::kFailed,
         ExportWorker::kWriteFailed},
        {"full disk while writing a vCard file", "VCF", "", "", -1, 100, ExportOutcome::kFailed,
         ExportWorker::kWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("Export_Property_Style", c.style);
        set("Password_Protected", *c.password ? "Yes" : "No");
        set("Password_Value", c.password);
        ExportArchive::setWriteLimitForTesting(c.diskBytes);
        OldJobState job;
        ExportRecordedProgress progress;
        // Cancels from inside the progress callback, so Stop comes at the same point in each run:
        // "Generating" matches the first row's text, "Compressing" the first one sent while
        // packing.
        progress.onText = [&](const std::string& text) {
            if (*c.cancelOn && text.rfind(c.cancelOn, 0) == 0) job.cancel();
        };
        // Built before the limit below takes effect, so counting the contacts is not subject to
        // it.
        const ExportRequest request = allContacts();
        ExportOutcome out;
        if (c.fileBytes >= 0) {
            // The limit covers the whole process, so the object lives only for the run; the checks
            // and their messages come after its scope has ended.
            scratch::FullDisk full(static_cast<uint64_t>(c.fileBytes));
            // If the limit could not be set, the export would run as on a normal disk and the case
            // would show nothing.
            ASSERT_TRUE(full.applied());
            out = ExportWorker::run(request, job, progress);
        } else {
            out = ExportWorker::run(request, job, progress);
        }
        // Lifted before the checks, so the next case starts without it.
        ExportArchive::setWriteLimitForTesting(-1);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.message, c.message);
        EXPECT_TRUE(finalFiles().empty()) << finalFiles().front();
        EXPECT_FALSE(util_file_exists(tmp() + "contacts-Mixed-" + yymmdd_ + ".zip.part"));
        // No working copy either.
        EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{});
    }
}

// A password-protected export leaves nothing readable in the temporary
// folder: only its encrypted archive; the output it packed and the photos
// go, and so does what an earlier run that never ended left behind.
TEST_F(ExportWorkerTest, APasswordProtectedExportLeavesOnlyItsEncryptedArchive) {
    person("Ann", "Archer", "555 0101", exportTestJpeg(1));
    person("Ben", "Baker", "555 0102", exportTestJpeg(2));
    set("Password_Protected", "Yes");
    set("Password_Value", "s3cret");
    set("Photos_In_Excel", "No");
    ContactsUtilObject engine;
    std::vector<ColumnHeaderMapField> fields = engine.getAllFieldsWithProgressReport({});
    for (ColumnHeaderMapField& f : fields) {
        f.checked = true;
        if (!f.columnHeader || f.columnHeader->empty()) f.columnHeader = "Column " + std::to_string(f.mapToField);
    }
    for (const char* style : {"Gmail", "OutlookCSV", "VCF", "Mixed", "Outlook", "Custom"}) {
        SCOPED_TRACE(style);
        set("Export_Property_Style", style);
        // A working folder an earlier run left (it was killed before its end).
        const std::string earlier = tmp() + "export-a1b2c3/";
        fs::create_directories(earlier + "images");
        foundation_write_file_atomically(earlier + "contacts.csv", "Archer");
        foundation_write_file_atomically(earlier + "images/1.jpg", exportTestJpeg(1));
        ExportRequest request = allContacts();
        request.customFields = fields;
        ExportOutcome out = run(request);
        ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
        const std::string name = util_file_name(out.exportFilePath);
        EXPECT_EQ(name.substr(name.size() - 4), ".zip");
        // Compares the complete contents of the folder, so a leftover working folder, photo or
        // unpacked output fails the check as well.
        EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{name});
        // Its contents open with the password only.
        const ImportArchive archive(out.exportFilePath);
        // Both extractions go to folders under home, outside the temporary folder, and keep the
        // two attempts apart.
        EXPECT_EQ(archive.extractTo(home() + "/without/", ""), ImportArchive::kBadPassword);
        EXPECT_EQ(archive.extractTo(home() + "/with/", "s3cret"), ImportArchive::kOk);
        // The layouts give different archive names, so a Gmail archive left here would show up as
        // an extra file when OutlookCSV is checked.
        util_remove_file(out.exportFilePath);
    }
}

// An export and the backup before an import work in folders of their own: a
// backup made while the export is between its rows and its packing neither
// takes the export's photos away nor adds those of contacts it did not pick.
TEST_F(ExportWorkerTest, AnExportAndABackupKeepTheirPhotosApart) {
    REQUIRE_INDEPENDENT(shell("command -v unzip") == 0, "unzip");
    const std::string ann = person("Ann", "Archer", "555 0101", exportTestJpeg(1));
    person("Ben", "Baker", "555 0102", exportTestJpeg(2));
    person("Cy", "Cole", "555 0103", exportTestJpeg(3));
    set("Export_Property_Style", "Mixed");
    set("Export_ExportPhotos", "Yes");
    set("Photos_In_Excel", "No");
    ExportRequest picked = allContacts();
    picked.inAGroup = true;
    picked.checkedContactIds = {ann};

    struct QuietProgress : ImportRunProgress {
        void updateImportFileProgress(const std::string&) override {}
        void updateExportFileProgress(const std::string&) override {}
        void updateCurrentExportContact(const std::string&) override {}
    };
    // "not run" serves twice: it tells the hook that the backup is still to be made, and it fails
    // the check after the export if the hook never got that far. An empty string means the backup
    // succeeded.
    std::string backupError = "not run", backupPath;
    ExportRecordedProgress progress;
    progress.onText = [&](const std::string& text) {
        // Only the first "Generating" text starts a backup. With one contact picked, it comes at
        // the only row, before any packing.
        if (text.rfind("Generating", 0) != 0 || backupError != "not run") return;
        // On a thread of its own, as the import tab runs it (the .xls codec
        // keeps its state per thread); the export waits here meanwhile.
        std::thread backup([&] {
            ImportRunRequest request;
            request.fileNameWithDate = false;
            ImportRunControl control;
            QuietProgress quiet;
            backupError = ImportRunWorker::backupBackground(request, control, quiet, backupPath);
        });
        // The thread uses variables of this test by reference, so it must end before the hook
        // returns; the export then goes on to its packing with the backup complete.
        backup.join();
    };
    ExportOutcome out = run(picked, &progress);
    ASSERT_EQ(backupError, "");
    ASSERT_EQ(out.kind, ExportOutcome::kDone) << out.message;
    // Lists the photo files of an archive. The folder has an entry of its own, "images/", which
    // must not be counted as a photo.
    auto photosIn = [this](const std::string& archive) {
        std::string listing;
        EXPECT_EQ(shell("unzip -Z1 '" + archive + "'", &listing), 0) << listing;
        std::vector<std::string> photos;
        for (const std::string& name : interchange::lines(listing))
            if (name.rfind("images/", 0) == 0 && name != "images/") photos.push_back(name);
        return photos;
    };
    // Ann's photo alone for the export, and all three for the backup, which covers every contact.
    // A shared image folder would upset one count or the other.
    EXPECT_EQ(photosIn(out.exportFilePath).size(), 1u);
    EXPECT_EQ(photosIn(backupPath).size(), 3u);
    std::string test;
    EXPECT_EQ(shell("unzip -t '" + out.exportFilePath + "'", &test), 0) << test;
    // Both working folders have gone; the export's file stays for its transfer.
    EXPECT_EQ(filesLeftInTmp(), std::vector<std::string>{util_file_name(out.exportFilePath)});
}

TEST_F(ExportWorkerTest, ArchiveLeavesOutUnreadablePhotosAndKeepsAnOlderTarget) {
    const std::string folder = home() + "/pack/";
    fs::create_directories(folder);
    foundation_write_file_atomically(folder + "contacts.csv", "a,b\r\n");
    const std::string target = folder + "out.zip";
    foundation_write_file_atomically(target, "older");
    ExportArchive missingOutput(target, "");
    // The output file is required, so when it is missing the write fails, and the older archive
    // under the target name stays as it was.
    EXPECT_EQ(missingOutput.write({{"contacts.xls", folder + "gone.xls", false}}, 3, {}),
              ExportArchive::kCannotRead);
    EXPECT_EQ(readBytes(target), "older");
    ExportArchive withPhotos(target, "");
    // The last member of an entry decides what a missing source means: false makes the write fail,
    // as above, while true lets the entry be left out. "images/" is a folder entry and has no
    // source file.
    EXPECT_EQ(withPhotos.write({{"contacts.csv", folder + "contacts.csv", false},
                                {"images/", "", false},
                                {"images/gone.jpg", folder + "gone.jpg", true}},
                               3, {}),
              ExportArchive::kOk);
    // Leaving a photo out is not silent: its name inside the archive is listed, while the result
    // is still kOk.
    EXPECT_EQ(withPhotos.skipped(), std::vector<std::string>{"images/gone.jpg"});
    EXPECT_NE(readBytes(target), "older");
    // The archive is built under the target's name with ".part" added, and a finished write leaves
    // no such file beside it.
    EXPECT_FALSE(util_file_exists(target + ".part"));
}

}  // namespace

// LeakSanitizer's suppression for this program: minizip allocates an entry's
// central-directory record when it opens the entry and frees it when the
// entry closes; when writing the entry's local header fails (the full disks
// above), the open fails with the record kept and no call can free it. Any
// other leak is still reported. Only a LeakSanitizer build calls this.
extern "C" const char* __lsan_default_suppressions();
// The LeakSanitizer runtime looks this function up by its plain C name, hence extern "C". The text
// after "leak:" is matched against the functions on the allocation's stack, so only leaks
// allocated under that minizip call are passed over.
extern "C" const char* __lsan_default_suppressions() { return "leak:zipOpenNewFileInZip4_64\n"; }
