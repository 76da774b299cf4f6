// Reading own-layout workbooks made by hand: layout detection, the header row,
// the cell forms of every column kind, photos named in cells, and files that
// are broken, empty or hostile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/OldXlsCells.h"
#include "oldversion/engine/tests/OwnLayoutTestSupport.h"
#include "tests/support/IndependentPrograms.h"

namespace {

// A workbook of text cells. A cell "#int:<digits>" is an integer cell,
// "#latin1:<bytes>" an 8-bit text cell; a row {} has no cells at all.
bool writeXls(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    // Starts at 1, so a workbook whose rows are all {} is still opened with one column.
    size_t columns = 1;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    const int n = static_cast<int>(columns);
    if (xls_write_open(path.c_str(), static_cast<int>(rows.size()), n) != 0) return false;
    for (const auto& row : rows) {
        for (int c = 0; c < n; ++c) {
            // Each row is written to the full width, and a missing cell becomes an empty string.
            // The header {"Firstname", "Image"} over {"Ann"} thus gives "Ann" and one empty text.
            const std::string cell = static_cast<size_t>(c) < row.size() ? row[c] : std::string();
            int rc = 0;
            // rfind with position 0 matches only at the start of the cell. The offsets 5 and 8 are
            // the lengths of "#int:" and "#latin1:", so "#int:42" passes on "42".
            if (cell.rfind("#int:", 0) == 0) {
                rc = xls_write_cell_simple(n, c, "integer", 0, cell.c_str() + 5);
            } else if (cell.rfind("#latin1:", 0) == 0) {
                // These bytes go to the writer as they are, whereas unmarked cells are UTF-8 and
                // take the last branch.
                rc = xls_write_cell_simple(n, c, "text", 0, cell.c_str() + 8);
            } else {
                rc = old_xls_write_text(n, c, cell);
            }
            if (rc != 0) return false;
        }
    }
    return xls_write_close() == 0;
}

// Adds two short ways through the importer: read() writes rows to a sheet and returns its
// contacts, and one() wraps it for a single data row.
class OwnLayoutImportTest : public OwnLayoutTest {
  protected:
    // Runs python3 with openpyxl: `body` fills the sheet `ws` of a new
    // workbook, which is saved at path.
    static int makeXlsx(const std::string& folder, const std::string& path,
                        const std::string& body) {
        // The script is assembled around body, which must end with a line break because the save
        // call is appended straight after it.
        const std::string script = folder + "/make.py";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before python starts.
        std::ofstream(script) << "import sys, openpyxl\n"
                                 "wb = openpyxl.Workbook()\n"
                                 "ws = wb.active\n"
                              << body << "wb.save(sys.argv[1])\n";
        return std::system(
            (std::string(independent::kPython) + " " + script + " " + path).c_str());
    }
    // Begin on a workbook of the rows; the records of the rows that give one.
    std::vector<ContactsObject> read(const std::vector<std::vector<std::string>>& rows,
                                     int* begin = nullptr, ImportErrorObject* errorOut = nullptr) {
        const std::string path = work_ + "/sheet.xls";
        EXPECT_TRUE(writeXls(path, rows));
        ImportErrorObject error;
        // Starts as a failure code, so a result that was not filled in cannot pass for success.
        int rc = -1;
        std::vector<ContactsObject> records = importAll(path, images_, true, rc, error);
        if (begin != nullptr) *begin = rc;
        if (errorOut != nullptr) *errorOut = error;
        return records;
    }
    // Returns an empty contact when the row gave none, so the caller's checks fail with messages
    // instead of indexing an empty vector.
    ContactsObject one(const std::vector<std::string>& header, const std::vector<std::string>& row) {
        std::vector<ContactsObject> records = read({header, row});
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? ContactsObject() : records[0];
    }
    static std::vector<std::string> labelled(const std::vector<LabelValueObject>& values) {
        std::vector<std::string> out;
        for (const LabelValueObject& v : values) out.push_back(v.label + "=" + v.value);
        return out;
    }
};

// Detection answers 1 for Outlook titles, 0 for the own layout and -1 for neither or an unreadable
// file. "Title" does not settle it: with "First Name" the answer is 1, after "group_name" it is 0.
TEST_F(OwnLayoutImportTest, LayoutDetection) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"Title", "First Name"}, 1},
        {{"Firstname", "Lastname", "Image"}, 0},
        {{"Group name"}, 0},
        {{"group_name", "Title"}, 0},
        {{"Kategorien"}, 1},
        {{"Foo", "Bar"}, -1},
    };
    for (const auto& [header, layout] : cases) {
        const std::string path = work_ + "/detect.xls";
        ASSERT_TRUE(writeXls(path, {header, {"x"}}));
        EXPECT_EQ(Engine().importExcelFileFormat(path), layout) << header[0];
    }
    EXPECT_EQ(Engine().importExcelFileFormat(work_ + "/missing.xls"), -1);
    // An empty first row: the second row is the header.
    const std::string path = work_ + "/second.xls";
    // Detection and import must both pass over the blank row and agree on where the header is,
    // leaving Ann as the only contact.
    ASSERT_TRUE(writeXls(path, {{}, {"Firstname", "Image"}, {"Ann"}}));
    EXPECT_EQ(Engine().importExcelFileFormat(path), 0);
    int rc = -1;
    std::vector<ContactsObject> records = importAll(path, rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].firstName, "Ann");
}

// Follows a title row with a blank cell and variant spellings into the state that begin leaves in
// the engine, before a contact is read.
TEST_F(OwnLayoutImportTest, HeaderRowToColumnsAndFieldFlags) {
    const std::string path = work_ + "/header.xls";
    ASSERT_TRUE(writeXls(path, {{"Group name", "First_name", "", "Mobile2", "CarPhone", "Notes",
                                 "Dempartment", "Image"},
                                {"G", "Ann"}}));
    Engine engine;
    ImportErrorObject error;
    ASSERT_EQ(engine.importExcelBegin(path, images_, false, error), 0);
    ASSERT_EQ(engine.properties.size(), 8u);
    EXPECT_EQ(engine.properties[0], PropertyObject(0, "Groupname", 0));
    EXPECT_EQ(engine.properties[1].propertyNameID, 1);
    // A blank title keeps its slot with the ID -1, so an index into properties remains the column
    // number.
    EXPECT_EQ(engine.properties[2].propertyNameID, -1);
    // The last value is not the column: Mobile2 stands at index 3 but has 2 here.
    EXPECT_EQ(engine.properties[3], PropertyObject(21, "Mobile2", 2));
    EXPECT_EQ(engine.properties[4].propertyNameID, 29);
    // CarPhone gets its label from the part before "Phone", just as FooPhone gives Foo in
    // PhoneCellForms.
    EXPECT_EQ(engine.properties[4].customLabel, "Car");
    EXPECT_EQ(engine.properties[5].propertyNameID, 57);
    EXPECT_EQ(engine.properties[6].propertyNameID, 11);
    // Begin has consumed the header, one row of the two. Once rowNo equals rowNum there is nothing
    // left to read, as with a workbook of its header alone.
    EXPECT_EQ(engine.rowNo, 1);
    EXPECT_EQ(engine.rowNum, 2);
    EXPECT_EQ(engine.colNum, 8);
    std::vector<int> flags;
    for (size_t i = 0; i < engine.fieldImported.size(); ++i) {
        if (engine.fieldImported[i]) flags.push_back(static_cast<int>(i));
    }
    // Seven titles are recognised but six flags are set: a flag stands for a kind of field, and
    // the two phone columns share one.
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 7, 9, 18, 19}));
    // This folder lives only as long as the import. It lies in the temporary folder and must be
    // gone after importExcelEnd.
    EXPECT_EQ(engine.excelImageRootPath, CommonUtilObject::temporaryFilePath() + "imagestmp/");
    engine.importExcelEnd();
    EXPECT_FALSE(util_dir_exists(CommonUtilObject::temporaryFilePath() + "imagestmp/"));
}

TEST_F(OwnLayoutImportTest, ItalianNomeIsTheGivenNameAndCognomeTheFamilyName) {
    // The language must be set before the sheet is read. Phone labels still come back in English,
    // Cellulare as Mobile.
    setSettings("it", "default");
    ContactsObject r = one({"Nome", "Cognome", "Cellulare"}, {"Mario", "Rossi", "333"});
    EXPECT_EQ(r.firstName, "Mario");
    EXPECT_EQ(r.lastName, "Rossi");
    EXPECT_EQ(labelled(r.phoneNumbers), (std::vector<std::string>{"Mobile=333"}));
    // The headers this layout writes for Italian read as before.
    r = one({"Primo Nome", "Ultimo Nome"}, {"Mario", "Rossi"});
    EXPECT_EQ(r.firstName, "Mario");
    EXPECT_EQ(r.lastName, "Rossi");
}

TEST_F(OwnLayoutImportTest, BadHeadersNameTheirCell) {
    int rc = 0;
    ImportErrorObject error;
    // A number is no title, so the message can name only the cell and quotes no text.
    read({{"Firstname", "#int:42"}, {"Ann"}}, &rc, &error);
    EXPECT_EQ(rc, Engine::kImportBadProperty);
    EXPECT_EQ(error.errorMessage, "Invalid property name in cell B1.");
    // Rows and columns count from 1, so B1 is row 1, column 2.
    EXPECT_EQ(error.rowNo, 1);
    EXPECT_EQ(error.colNo, 2);

    // With a blank first row the positions remain those of the sheet: the third title is C2, not
    // C1.
    read({{}, {"Firstname", "Lastname", "Whatever"}, {"Ann"}}, &rc, &error);
    EXPECT_EQ(rc, Engine::kImportBadProperty);
    EXPECT_EQ(error.errorMessage, "Invalid property name 'Whatever' in cell C2.");
    EXPECT_EQ(error.rowNo, 2);
    EXPECT_EQ(error.colNo, 3);
}

// Unreadable files must fail at begin with a message that names them, while a valid sheet without
// data rows opens normally and just yields no contact.
TEST_F(OwnLayoutImportTest, BrokenMissingAndEmptyFiles) {
    seedStore();
    Engine exporter;
    std::string message;
    auto columns = exporter.getProperties(Engine::kLayoutMixed, false, true, true, true, message);
    ASSERT_TRUE(columns);
    // A real export supplies the bytes, so the truncated case starts like a genuine workbook and
    // breaks off after a third.
    const std::string good = work_ + "/good.xls";
    ASSERT_EQ(exportAll(exporter, good, *columns, true), 0);
    const std::string bytes = readBytes(good);
    // Returns the path, so the table below can create its inputs in place. Binary mode keeps the
    // bytes exact, and the temporary stream has closed the file before an engine opens it.
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(work_ + "/" + name, std::ios::binary) << content;
        return work_ + "/" + name;
    };
    struct Case {
        std::string path;
        int code;
        std::string message;
    };
    // The extension selects the wording: the same 5,000 letters are no "Excel 97-2003 worksheet"
    // as .xls and no "Excel worksheet" as .xlsx. The last case has the signature of a ZIP archive,
    // the container of .xlsx, with only zero bytes after it.
    const Case cases[] = {
        {work_ + "/nope.xls", -101, "The file 'nope.xls' does not exist."},
        {write("garbage.xls", std::string(5000, 'x')), -101,
         "The file 'garbage.xls' is not a valid Excel 97-2003 worksheet."},
        {write("truncated.xls", bytes.substr(0, bytes.size() / 3)), -101,
         "The file 'truncated.xls' is not a valid Excel 97-2003 worksheet."},
        {write("empty.xls", std::string()), -101,
         "The file 'empty.xls' is not a valid Excel 97-2003 worksheet."},
        {write("garbage.xlsx", std::string(5000, 'x')), -101,
         "The file 'garbage.xlsx' is not a valid Excel worksheet."},
        {write("truncated.xlsx", "PK\x03\x04" + std::string(300, '\0')), -101,
         "The file 'truncated.xlsx' is not a valid Excel worksheet."},
    };
    for (const Case& c : cases) {
        Engine engine;
        ImportErrorObject error;
        EXPECT_EQ(engine.importExcelBegin(c.path, images_, true, error), c.code) << c.path;
        EXPECT_EQ(error.errorMessage, c.message);
        // Row 0 says that the file as a whole is at fault, since cells count from 1.
        EXPECT_EQ(error.rowNo, 0);
        // End returns 0 after a failed begin too, so a caller can pair the two without looking at
        // begin's result.
        EXPECT_EQ(engine.importExcelEnd(), 0);
        EXPECT_EQ(Engine().importExcelFileFormat(c.path), -1);
    }

    // A workbook of its header row alone has no contacts.
    const std::string header = work_ + "/header.xls";
    ASSERT_TRUE(writeXls(header, {{"Firstname", "Lastname"}}));
    Engine engine;
    ImportErrorObject error;
    ASSERT_EQ(engine.importExcelBegin(header, images_, true, error), 0);
    EXPECT_EQ(engine.rowNo, engine.rowNum);
    std::optional<ContactsObject> record;
    // The end of the sheet is no error: the call returns 0 and leaves the record empty.
    EXPECT_EQ(engine.importExcelAContact(record, error), 0);
    EXPECT_FALSE(record);
    engine.importExcelEnd();
}

TEST_F(OwnLayoutImportTest, XlsxWithAnEmptyFirstColumnEndsAsEmpty) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    const std::string path = work_ + "/columnB.xlsx";
    // Rows 1 to 49 have text in column B and none in column A. Begin must finish and report the
    // file as empty rather than take B1 as the header.
    ASSERT_EQ(makeXlsx(work_, path,
                       "ws['B1'] = 'Firstname'\n"
                       "for r in range(2, 50): ws.cell(row=r, column=2, value='Ann')\n"),
              0);
    Engine engine;
    ImportErrorObject error;
    EXPECT_EQ(engine.importExcelBegin(path, images_, true, error), Engine::kImportFileEmpty);
    EXPECT_EQ(error.errorMessage, "The file 'columnB.xlsx' is empty.");
    engine.importExcelEnd();
}

TEST_F(OwnLayoutImportTest, XlsxRowsWithGapsAndAnEmptyCountryCell) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    const std::string path = work_ + "/gaps.xlsx";
    // Reading must get across the absent rows 2 and 3 to reach Ann in row 4. Row 9, a note without
    // a name in a hidden row, adds no contact.
    ASSERT_EQ(makeXlsx(work_, path,
                       "ws.append(['Firstname', 'HomeCity', 'HomeCountry', 'Note'])\n"
                       "ws.cell(row=4, column=1, value='Ann')\n"
                       "ws.cell(row=4, column=2, value='Paris')\n"
                       "ws.cell(row=4, column=3, value='')\n"
                       "ws.cell(row=4, column=4, value='n' * 204800)\n"
                       "ws.cell(row=9, column=4, value='last')\n"
                       "ws.row_dimensions[9].hidden = True\n"),
              0);
    // Set before the import, because the empty country cell leaves the code to the device's
    // region: FR becomes fr.
    CommonUtilObject::setDeviceRegionCode("FR");
    int rc = -1;
    std::vector<ContactsObject> records = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].firstName, "Ann");
    // The reader keeps what a cell can hold of the 200 KB text.
    EXPECT_GE(records[0].note.size(), 32767u);
    EXPECT_EQ(records[0].note, std::string(records[0].note.size(), 'n'));
    ASSERT_EQ(records[0].addresses.size(), 1u);
    EXPECT_EQ(records[0].addresses[0].label, "Home");
    EXPECT_EQ(records[0].addresses[0].part("CountryCode"), "fr");
}

TEST_F(OwnLayoutImportTest, LongNotesAndLatin1Texts) {
    DevContact c;
    c.givenName = "Long";
    // Each repeat is 6 characters but 7 UTF-16 units, as 𝄞 needs a surrogate pair. The 20,480
    // repeats make 143,360 units, more than twice what a cell holds; 65,535 units are 9,362 whole
    // repeats and one unit more.
    for (int i = 0; i < 20480; ++i) c.note += "Ünï 𝄞 ";  // 200 KB of UTF-8
    seedContact(c);
    Engine exporter;
    std::string message;
    auto columns = exporter.getProperties(Engine::kLayoutMixed, false, false, false, false, message);
    ASSERT_TRUE(columns);
    const std::string path = work_ + "/note.xls";
    ASSERT_EQ(exportAll(exporter, path, *columns, false), 0);
    int rc = -1;
    std::vector<ContactsObject> records = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(records.size(), 1u);
    // A cell holds 65,535 UTF-16 units; the note is cut there, between characters.
    const std::string& note = records[0].note;
    EXPECT_GT(note.size(), 60000u);
    // What was read must be a prefix of the original, so a character damaged at the cut would show
    // here or in the UTF-8 check.
    EXPECT_EQ(c.note.compare(0, note.size(), note), 0);
    EXPECT_TRUE(util_is_utf8(note));

    // These cells hold one byte a character: 0xEB, 0xE9 and 0xFC are ë, é and ü in Latin-1 and
    // must arrive as UTF-8. One title is stored that way as well, so the header row is covered
    // too.
    ContactsObject latin = one({"#latin1:Firstname", "Company"},
                               {"#latin1:Zo\xEB", "#latin1:Caf\xE9 M\xFCller"});
    EXPECT_EQ(latin.firstName, "Zoë");
    EXPECT_EQ(latin.company, "Café Müller");
}

// A photo cell is a path relative to the photo folder and counts only if the file it finally
// reaches lies in there. A refused path costs the photo, not the contact.
TEST_F(OwnLayoutImportTest, PhotosOnlyFromInsideTheImportFolders) {
    const std::string secret = work_ + "/secret";
    std::ofstream(secret) << "secret";
    ASSERT_EQ(mkdir((images_ + "sub").c_str(), 0777), 0);
    std::ofstream(images_ + "sub/p.jpg") << "sub photo";
    // The number before the bracket identifies the photo, so the cell "7(New Name).jpg" finds it
    // under its old name.
    std::ofstream(images_ + "7(Old Name).jpg") << "numbered";
    // Links inside the folder: one to a file outside, one to a photo inside,
    // and a linked folder that leads outside.
    ASSERT_EQ(symlink(secret.c_str(), (images_ + "link.jpg").c_str()), 0);
    ASSERT_EQ(symlink((images_ + "sub/p.jpg").c_str(), (images_ + "inside.jpg").c_str()), 0);
    ASSERT_EQ(symlink(work_.c_str(), (images_ + "out").c_str()), 0);
    std::vector<ContactsObject> records =
        read({{"Firstname", "Image"},
              {"A", "../secret"},
              {"B", "/etc/passwd"},
              {"C", "sub/p.jpg"},
              {"D", "missing.jpg"},
              {"E", "sub/../../secret"},
              {"F", "7(New Name).jpg"},
              {"G", images_ + "sub/p.jpg"},
              {"H", "link.jpg"},
              {"I", "inside.jpg"},
              {"J", "out/secret"}});
    ASSERT_EQ(records.size(), 10u);
    const std::pair<const char*, const char*> expected[] = {
        {"A", ""}, {"B", ""}, {"C", "sub photo"}, {"D", ""},         {"E", ""},
        {"F", "numbered"}, {"G", ""}, {"H", ""}, {"I", "sub photo"}, {"J", ""}};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].firstName, expected[i].first);
        EXPECT_EQ(records[i].imageData, expected[i].second) << expected[i].first;
        // An empty expected text marks a photo that was refused or not found. Its path must be
        // empty too, so that the file cannot be picked up later by name.
        if (*expected[i].second == '\0') {
            EXPECT_TRUE(records[i].imageFilePath.empty());
        }
    }
}

TEST_F(OwnLayoutImportTest, RenamedContactsFindTheirNumberedPhotosWithOneListingOfTheFolder) {
    // A sheet whose names changed after its export: each photo is found by
    // its number, and the photo folder is listed once, not once a row.
    constexpr int kPhotos = 300;
    std::vector<std::vector<std::string>> rows = {{"Firstname", "Image"}};
    // File and cell share only the number: 12(Old 12).jpg on disk is 12(New 12).jpg in the sheet,
    // so a lookup by the full name finds nothing.
    for (int i = 1; i <= kPhotos; ++i) {
        std::ofstream(images_ + std::to_string(i) + "(Old " + std::to_string(i) + ").jpg")
            << "photo " << i;
        rows.push_back(
            {"N" + std::to_string(i), std::to_string(i) + "(New " + std::to_string(i) + ").jpg"});
    }
    // A number without a photo and a number used a second time; neither may cause another listing
    // of the folder.
    rows.push_back({"Gone", "999(Nobody).jpg"});
    rows.push_back({"Again", "7(Other).jpg"});
    // The counter is not reset here, so only the difference around this one import counts. Its 302
    // contact rows must share a single listing.
    const int64_t listedBefore = CommonUtilObject::foldersListedForTesting();
    std::vector<ContactsObject> records = read(rows);
    EXPECT_EQ(CommonUtilObject::foldersListedForTesting() - listedBefore, 1);
    ASSERT_EQ(records.size(), static_cast<size_t>(kPhotos + 2));
    for (int i = 1; i <= kPhotos; ++i)
        EXPECT_EQ(records[static_cast<size_t>(i - 1)].imageData, "photo " + std::to_string(i)) << i;
    // Index 300 is the row "Gone", right after the 300 numbered contacts, and 301 is "Again".
    EXPECT_EQ(records[kPhotos].imageData, "");
    EXPECT_EQ(records[kPhotos + 1].imageData, "photo 7");
}

TEST_F(OwnLayoutImportTest, RowsThatGiveNoContact) {
    // Five data rows give two contacts. A company can stand in for a person's name, so the last
    // row counts, while a phone number alone does not.
    std::vector<ContactsObject> records =
        read({{"Firstname", "Company", "Mobile"},
              {"Ann", "", "1"},
              {"Ann", "", "1"},  // the same values again
              {"", "", "2"},     // a number without any name
              {},                // a row without cells
              {"", "Acme", ""}});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].firstName, "Ann");
    EXPECT_EQ(records[1].company, "Acme");
}

TEST_F(OwnLayoutImportTest, PhoneCellForms) {
    // "(0)123456" loses its brackets and a leading apostrophe is dropped, but "(0)" on its own
    // stays. In the list column the text splits at the first colon, so "Mobile: 1:2" gives the
    // label Mobile and the value 1:2, and a line without a label becomes Work.
    ContactsObject r = one({"Firstname", "Mobile", "HomePhone", "Phonenumbers", "FooPhone"},
                           {"A", "(0)123456\n'0123456\n(0)", "'555", "555-1234\nHome:555 1234\nMobile: 1:2",
                            "9"});
    EXPECT_EQ(labelled(r.phoneNumbers),
              (std::vector<std::string>{"Mobile=0123456", "Mobile=0123456", "Mobile=(0)", "Home=555",
                                        "Work=555-1234", "Home=555 1234", "Mobile=1:2", "Foo=9"}));
    // German labels are turned into the English ones: Privat into Home, Fax privat into Homefax.
    // In the single e-mail column each line is a Work address.
    setSettings("de", "default");
    r = one({"Vorname", "Telefonnummern", "E-Mail-Adresse"},
            {"A", "Privat:555\nFax privat:556", "a@x\nb@y"});
    EXPECT_EQ(labelled(r.phoneNumbers), (std::vector<std::string>{"Home=555", "Homefax=556"}));
    EXPECT_EQ(labelled(r.emailAddresses), (std::vector<std::string>{"Work=a@x", "Work=b@y"}));
}

TEST_F(OwnLayoutImportTest, WebAddressesRelationsAndServices) {
    // A missing label is handled by kind: an e-mail becomes Work, but a relation is dropped, as is
    // one with two colons such as Father:Al:x. A social profile needs a service and a name divided
    // by a space, so "solo" is dropped.
    ContactsObject r = one(
        {"Firstname", "WebsiteURLs", "RelatedNames", "SocialProfiles", "InstantMessageIDs",
         "Emailaddresses"},
        {"A", "https://a.test/x\nHome:https://b.test\nhttp://c.test:8080\nplain.test",
         "Spouse:Bo\nnolabel\nFather:Al:x", "twitter ann\nsolo", "Home:\nSkype ann.s\nWork:\n\nICQ 1",
         "Home:h@x\nPrivate:p@x\nw@x"});
    EXPECT_EQ(labelled(r.websiteURLs),
              (std::vector<std::string>{"Homepage=https://a.test/x", "Home=https://b.test",
                                        "http=//c.test:8080", "Homepage=plain.test"}));
    EXPECT_EQ(labelled(r.relatedNames), (std::vector<std::string>{"Spouse=Bo"}));
    ASSERT_EQ(r.socialProfiles.size(), 1u);
    EXPECT_EQ(r.socialProfiles[0].part("service"), "twitter");
    EXPECT_EQ(r.socialProfiles[0].part("username"), "ann");
    // A line that ends in a colon gives the label for the entry below it, and the blank line
    // before "ICQ 1" is no entry.
    ASSERT_EQ(r.IMIDs.size(), 2u);
    EXPECT_EQ(r.IMIDs[0].label, "Home");
    EXPECT_EQ(r.IMIDs[0].part("service"), "Skype");
    EXPECT_EQ(r.IMIDs[0].part("username"), "ann.s");
    EXPECT_EQ(r.IMIDs[1].label, "Work");
    EXPECT_EQ(r.IMIDs[1].part("service"), "ICQ");
    EXPECT_EQ(labelled(r.emailAddresses),
              (std::vector<std::string>{"Home=h@x", "Private=p@x", "Work=w@x"}));
}

TEST_F(OwnLayoutImportTest, AddressCellsAndColumns) {
    CommonUtilObject::setDeviceRegionCode("US");
    // A blank line divides the Addresses cell into two blocks. "Back building" starts with no part
    // name, so it continues the street. The two HomeStreet columns also join into one street, with
    // a line break between Rue 1 and Apt 2.
    ContactsObject r = one(
        {"Firstname", "Addresses", "HomeStreet", "HomeStreet", "HomeCountry", "WorkCity",
         "OtherCountry"},
        {"A", "Street 1 Main St\nBack building\nCity Springfield\n\nHome:\nCity Paris\nCountryCode FR",
         "Rue 1", "Apt 2", "uk", "Berlin", ""});
    // Two addresses come from the cell and then two from the columns; the two called Home are not
    // merged.
    ASSERT_EQ(r.addresses.size(), 4u);
    // The block without a label line is a Work address in the device's region.
    EXPECT_EQ(r.addresses[0].label, "Work");
    EXPECT_EQ(r.addresses[0].part("Street"), "1 Main St\nBack building");
    EXPECT_EQ(r.addresses[0].part("City"), "Springfield");
    EXPECT_EQ(r.addresses[0].part("CountryCode"), "us");
    // A code taken from the device's region leaves the country name empty, whereas the written
    // code FR below brings the name France with it.
    EXPECT_EQ(r.addresses[0].part("Country"), "");
    EXPECT_EQ(r.addresses[1].label, "Home");
    EXPECT_EQ(r.addresses[1].part("CountryCode"), "fr");
    EXPECT_EQ(r.addresses[1].part("Country"), "France");
    // Separate columns: Home, then Work; an empty Other country cell of an
    // .xls file is no value, so no Other address.
    EXPECT_EQ(r.addresses[2].label, "Home");
    EXPECT_EQ(r.addresses[2].part("Street"), "Rue 1\nApt 2");
    // The text "uk" is turned into gb, the ISO code of the United Kingdom.
    EXPECT_EQ(r.addresses[2].part("CountryCode"), "gb");
    EXPECT_EQ(r.addresses[3].label, "Work");
    EXPECT_EQ(r.addresses[3].part("City"), "Berlin");
}

TEST_F(OwnLayoutImportTest, CountryNamesInCountryColumnsAndLines) {
    // People type a country's name where the export writes its code: the
    // name is looked up, and the text stays with the address even when no
    // country has that name.
    CommonUtilObject::setDeviceRegionCode("US");
    // Both spellings of Denmark give dk, whatever their case, and the text is kept as typed.
    // Atlantis matches no country, so the code falls back to the device's us; that one cell is
    // still enough to make an address.
    ContactsObject r = one({"Firstname", "Addresses", "HomeCountry", "OtherCountry"},
                           {"A", "Home:\nCity Aarhus\nCountryCode Denmark", "denmark", "Atlantis"});
    ASSERT_EQ(r.addresses.size(), 3u);
    EXPECT_EQ(r.addresses[0].part("City"), "Aarhus");
    EXPECT_EQ(r.addresses[0].part("CountryCode"), "dk");
    EXPECT_EQ(r.addresses[0].part("Country"), "Denmark");
    EXPECT_EQ(r.addresses[1].label, "Home");
    EXPECT_EQ(r.addresses[1].part("CountryCode"), "dk");
    EXPECT_EQ(r.addresses[1].part("Country"), "denmark");
    EXPECT_EQ(r.addresses[2].label, "Other");
    EXPECT_EQ(r.addresses[2].part("CountryCode"), "us");
    EXPECT_EQ(r.addresses[2].part("Country"), "Atlantis");
}

TEST_F(OwnLayoutImportTest, DatesFromTextAndNumbers) {
    // The list cell has four lines and gives three dates: x:y:z has two colons and is dropped, and
    // the line without a label becomes an Anniversary. 36526 is the day number of 2000-01-01 in
    // Excel's 1900 date system and gives the fourth date.
    ContactsObject r = one({"Firstname", "Birthday", "AssociatedDates", "AssociatedDate"},
                           {"A", "1899-12-31", "Anniversary:2001-02-03\nx:y:z\n2002-03-04\nHome:garbage",
                            "#int:36526"});
    EXPECT_EQ(r.birthday, CommonUtilObject::gmtDate(1899, 12, 31));
    ASSERT_EQ(r.associatedDates.size(), 4u);
    EXPECT_EQ(r.associatedDates[0].label, "Anniversary");
    EXPECT_EQ(r.associatedDates[0].valueDate, CommonUtilObject::gmtDate(2001, 2, 3));
    EXPECT_EQ(r.associatedDates[1].label, "Anniversary");
    EXPECT_EQ(r.associatedDates[1].valueDate, CommonUtilObject::gmtDate(2002, 3, 4));
    EXPECT_EQ(r.associatedDates[2].label, "Home");
    EXPECT_FALSE(r.associatedDates[2].valueDate);  // kept without a date
    EXPECT_EQ(r.associatedDates[3].valueDate, CommonUtilObject::gmtDate(2000, 1, 1));

    // The pattern must be in place before one() reads the sheet; 17.05.1980 is then read day
    // first.
    setSettings("en", "dd.MM.yyyy");
    r = one({"Firstname", "Birthday"}, {"A", "17.05.1980"});
    EXPECT_EQ(r.birthday, CommonUtilObject::gmtDate(1980, 5, 17));
}

}  // namespace
