/*
 * Round-trips contacts through the .xls sheet that carries Outlook's column titles, and feeds the
 * importer hand-made and stored workbooks to pin down which title rows and cells it takes. The
 * fixture installs one shared settings object, and tests set language and date pattern through it
 * before the export or import that depends on them. Results are read back by Python or by the
 * engine's own import and compared as contacts, codes and messages. Where begin is called
 * directly, a refused attempt is closed with an end call before the same engine tries another
 * file.
 */
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/OldXlsCells.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/tests/InterchangeTestSupport.h"

namespace {

using namespace interchange;
using Engine = ContactsUtilObject;

// Pins the title language to English, so a test that says nothing about language has known titles
// whatever the settings file holds.
class OutlookSheetLayoutTest : public InterchangeTest {
  protected:
    // The language is set after the file is loaded; the other way round the file's value could
    // replace it.
    void SetUp() override {
        InterchangeTest::SetUp();
        params_ = std::make_shared<ParamsObject>();
        params_->loadFromFile(ParamsObject::kFileName);
        params_->setAParam("Excel_Language", "en");
        setGlobalParams(params_);
    }
    // The global pointer is cleared so that these settings do not leak into a test of another
    // fixture in the same run.
    void TearDown() override {
        setGlobalParams(nullptr);
        InterchangeTest::TearDown();
    }
    // A workbook of text rows written with our .xls writer.
    std::string sheet(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
        const std::string path = work_ + "/" + name;
        // The widest row sets the width and shorter rows are padded with empty text. Under a title
        // row of 15, the row {"", "", "Al"} gets 12 empty cells at its end.
        size_t columns = 0;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only stand in a function
        // returning void and this one returns the path.
        EXPECT_EQ(
            xls_write_open(path.c_str(), static_cast<int>(rows.size()), static_cast<int>(columns)),
            0);
        for (const auto& row : rows) {
            for (size_t c = 0; c < columns; ++c) {
                // The call names a column but no row, so the rows follow from the order of the
                // calls: left to right, one full row after another.
                old_xls_write_text(static_cast<int>(columns), static_cast<int>(c),
                                   c < row.size() ? row[c] : std::string());
            }
        }
        EXPECT_EQ(xls_write_close(), 0);
        return path;
    }
    std::shared_ptr<ParamsObject> params_;
};

// The first row of the first sheet as python3-xlrd reads it, one cell a line.
const char* kTitleRow = R"(
import sys, xlrd
for v in xlrd.open_workbook(sys.argv[1]).sheet_by_index(0).row_values(0):
    print(v)
)";

// Has xlrd, a reader independent of our writer, print the title row. Comparing the whole list
// catches a missing, extra or misplaced title as well as a misspelt one.
TEST_F(OutlookSheetLayoutTest, TitleRowsInTheSettingsLanguage) {
    REQUIRE_PYTHON_MODULES("xlrd");
    person("Al", "Bo");
    for (const char* language : {"en", "de", "ja", "xx"}) {
        SCOPED_TRACE(language);
        params_->setAParam("Excel_Language", language);
        Engine engine;
        const std::string path = work_ + "/out.xls";
        ASSERT_EQ(exportAll(engine, kOutlookSheetExport, path), 0);
        std::string out;
        ASSERT_EQ(python(work_, kTitleRow, {path}, &out), 0) << out;
        // A language without titles of its own gives the English ones.
        const std::string used = std::string(language) == "xx" ? "en" : language;
        EXPECT_EQ(lines(out), engine.outlookPropertiesForLanguage[used]);
    }
    // The exact titles of two languages, irregular spacing kept.
    Engine engine;
    // Indexes are zero-based, so 46 is the 47th title. These literals guard the table itself: the
    // loop above compares the export with the same table and would not notice a wrong entry in it.
    EXPECT_EQ(engine.outlookPropertiesForLanguage["de"][46], "E-Mail 2: Adresse");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["de"][23], "Weitere Straße");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["ja"][9], "番地 (会社)");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["ja"][39], "その他の FAX");
}

// Seeds one contact with more phones and a longer note than the sheet can carry. The expected
// values are the same for the three languages, because labels come back in English whatever the
// titles say.
TEST_F(OutlookSheetLayoutTest, ExportAndImportCarryTheLayoutsFields) {
    DevContact c = fullContact("Anna", "Berg");
    c.phoneNumbers = {{kDevLabelWork, "w1"},
                      {kDevLabelOther, "o1"},
                      {kDevLabelWork, "w2"},
                      {kDevLabelOther, "o2"},
                      {kDevLabelWork, "w3"},
                      {kDevLabelWork, "w4"},
                      {kDevLabelPhoneNumberMain, "m1"},
                      {kDevLabelPhoneNumberMobile, "'555"}};
    // 102,397 letters plus the 7 of "end-cut" make 102,404 characters, 4 over the first limit. The
    // limit of one cell is lower still and decides the final length.
    c.note = std::string(102400 - 3, 'n') + "end-cut";
    std::string id = seedContact(c);
    group("Friends", {id});
    group("Chess", {id});
    // Export and import share this pattern. Read month first, a cell such as 01.06.2005 would give
    // 6 January instead of 1 June.
    params_->setAParam("Export_Date_Format", "dd.MM.yyyy");
    for (const char* language : {"en", "de", "ja"}) {
        SCOPED_TRACE(language);
        params_->setAParam("Excel_Language", language);
        Engine engine;
        const std::string path = work_ + "/out.xls";
        ASSERT_EQ(exportAll(engine, kOutlookSheetExport, path), 0);
        // A second engine reads the file, so nothing remembered from the export can stand in for a
        // value missing from the sheet.
        Engine reader;
        EXPECT_EQ(reader.importExcelFileFormat(path), 1);
        Imported in = importAll(reader, kOutlookSheetImport, path);
        ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
        ASSERT_EQ(in.records.size(), 1u);
        const ContactsObject& a = in.records[0];
        EXPECT_EQ(a.groupName, "Friends\nChess");
        expectNamesAndWork(a);
        std::vector<std::string> phones;
        // Joining label and value lets one comparison cover order, labels and numbers. The order
        // is that of the columns, not of the contact: o2 precedes o1 because the fax column it
        // lands in comes first.
        for (const LabelValueObject& p : a.phoneNumbers) phones.push_back(p.label + "=" + p.value);
        // Four Work phones: the fourth has no column; the second "Other"
        // phone is written under "Other Fax"; a leading "'" is dropped.
        EXPECT_EQ(phones, (std::vector<std::string>{"Work=w1", "Work=w2", "Work=w3", "Mobile=555",
                                                    "Other=o2", "Other=o1", "Main=m1"}));
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(a.birthday), "1980-03-15");
        ASSERT_EQ(a.associatedDates.size(), 1u);
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(a.associatedDates[0].valueDate), "2005-06-01");
        ASSERT_EQ(a.emailAddresses.size(), 2u);
        EXPECT_EQ(a.emailAddresses[0].label, "Work");
        EXPECT_EQ(a.emailAddresses[1].value, "anna@home.test");
        ASSERT_EQ(a.websiteURLs.size(), 1u);
        ASSERT_EQ(a.addresses.size(), 2u);  // Home, then Work
        EXPECT_EQ(a.addresses[0].label, "Home");
        EXPECT_EQ(a.addresses[0].part("Street"), "1 Main St\nFlat 2");
        EXPECT_EQ(a.addresses[0].part("CountryCode"), "us");
        EXPECT_EQ(a.addresses[1].label, "Work");
        EXPECT_EQ(a.addresses[1].part("Street"), "Unter den Linden 5");
        EXPECT_EQ(a.addresses[1].part("City"), "Berlin");
        EXPECT_EQ(a.addresses[1].part("Zip"), "10117");
        EXPECT_EQ(a.addresses[1].part("CountryCode"), "de");
        EXPECT_EQ(a.addresses[1].part("Country"), "Germany");
        // A note is cut to 102400 characters, and to what one cell holds.
        EXPECT_EQ(a.note.size(), static_cast<size_t>(XLS_MAX_TEXT_UNITS));
        // The flags tell which kinds of field the sheet offers. Six of the 20 stay off in this
        // layout, in each of the three languages.
        for (int flag = 0; flag < 20; ++flag) {
            bool expected =
                flag != 2 && flag != 3 && flag != 12 && flag != 15 && flag != 16 && flag != 19;
            EXPECT_EQ(reader.fieldImported[flag], expected) << flag;
        }
    }
}

// The settings language stays "en" from SetUp while the sheets are German and Japanese, so the
// titles themselves must select the language.
TEST_F(OutlookSheetLayoutTest, WorkbooksWrittenByXlwtImport) {
    Engine engine;
    Imported de = importAll(engine, kOutlookSheetImport, fixtures() + "outlook_de.xls");
    ASSERT_EQ(de.begin, 0) << de.error.errorMessage;
    ASSERT_EQ(de.records.size(), 2u);
    const ContactsObject& j = de.records[0];
    EXPECT_EQ(j.groupName, "Freunde\nSchach");
    EXPECT_EQ(j.prefix, "Frau");
    EXPECT_EQ(j.firstName, "Jürgen");
    EXPECT_EQ(j.lastName, "Groß");
    EXPECT_EQ(j.company, "Müller AG");
    EXPECT_EQ(j.jobTitle, "Chefin");
    ASSERT_EQ(j.addresses.size(), 2u);
    EXPECT_EQ(j.addresses[0].label, "Home");
    EXPECT_EQ(j.addresses[0].part("Street"), "Weg 3");
    EXPECT_EQ(j.addresses[1].part("Street"), "Hauptstr. 1\nHof 2");
    EXPECT_EQ(j.addresses[1].part("City"), "München");
    EXPECT_EQ(j.addresses[1].part("Zip"), "80331");
    // A country name of another language than the device's is unknown.
    EXPECT_EQ(j.addresses[1].part("CountryCode"), "us");
    // The city cell holds a number, which must come out as plain digits and not as 80331.0.
    EXPECT_EQ(de.records[1].addresses.at(0).part("City"), "80331") << "a number cell";

    // The same engine opens a second workbook, so the German titles of the first must not carry
    // over.
    Imported ja = importAll(engine, kOutlookSheetImport, fixtures() + "outlook_ja.xls");
    ASSERT_EQ(ja.begin, 0) << ja.error.errorMessage;
    ASSERT_EQ(ja.records.size(), 1u);
    EXPECT_EQ(ja.records[0].firstName, "太郎");
    EXPECT_EQ(ja.records[0].lastName, "山田");
    EXPECT_EQ(ja.records[0].company, "山田商事");
    ASSERT_EQ(ja.records[0].phoneNumbers.size(), 1u);
    EXPECT_EQ(ja.records[0].phoneNumbers[0].label, "Mobile");
}

TEST_F(OutlookSheetLayoutTest, TitleRules) {
    std::vector<std::string> english;
    {
        Engine engine;
        english = engine.outlookProperties;
    }
    // Three odd titles among 15 are 20 percent and pass, while one among 6 is about 17 percent and
    // fails, so the share of odd titles is not what decides.
    std::vector<std::string> twelveAndThree(english.begin(), english.begin() + 12);
    for (const char* odd : {"Odd1", "Odd2", "Odd3"}) twelveAndThree.push_back(odd);
    std::vector<std::string> fiveAndOne(english.begin(), english.begin() + 5);
    fiveAndOne.push_back("Odd");
    // Ten German titles and a last English one. Index 2 is the first name and 4 the last name,
    // which the row with "Jo" and "Ko" fills.
    std::vector<std::string> german = {
        "Kategorien", "Anrede",    "Vorname",  "Weitere Vornamen",    "Nachname",  "Suffix",
        "Firma",      "Abteilung", "Position", "Straße geschäftlich", "Categories"};
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        int32_t begin;
        const char* message;
        size_t records;
    };
    // The record counts show what is dropped: Al, Al, Bo give 2 contacts, because a repeated row
    // is left out.
    const std::vector<Case> cases = {
        {"12 recognised and 3 not", {twelveAndThree, {"", "", "Al"}}, 0, "", 1},
        {"5 recognised and 1 not",
         {fiveAndOne, {"", "", "Al"}},
         Engine::kImportBadHeaders,
         "Invalid column headers.",
         0},
        {"an own-layout title",
         {{"Groupname", "Firstname"}},
         Engine::kImportBadProperty,
         "Invalid property name 'Groupname' in cell A1.",
         0},
        {"a title of no language in the first columns",
         {{"Categories", "Whatever"}},
         Engine::kImportBadProperty,
         "Invalid property name 'Whatever' in cell B1.",
         0},
        // The first title chooses German; later English titles are not German.
        {"German titles", {german, {"", "", "Jo", "", "Ko"}}, 0, "", 1},
        {"two identical rows", {english, {"", "", "Al"}, {"", "", "Al"}, {"", "", "Bo"}}, 0, "", 2},
        {"an e-mail alone", {english, std::vector<std::string>(46, "")}, 0, "", 0},
        {"no titles", {{"", ""}}, Engine::kImportFileEmpty, "The file 'in.xls' is empty.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        // Each case writes in.xls anew; the name matters because the message for a sheet without
        // titles quotes it.
        Imported in = importAll(engine, kOutlookSheetImport, sheet("in.xls", c.rows));
        EXPECT_EQ(in.begin, c.begin);
        EXPECT_EQ(in.error.errorMessage, c.message);
        EXPECT_EQ(in.records.size(), c.records);
    }
    Engine engine;
    ImportErrorObject error;
    EXPECT_EQ(engine.importOutlookExcelBegin(fixtures() + "outlook_titles.xlsx", error),
              Engine::kImportFileInvalid);
    EXPECT_EQ(error.errorMessage,
              "The file 'outlook_titles.xlsx' is not a valid Excel 97-2003 worksheet.");
    engine.importExcelEnd();
    EXPECT_EQ(engine.importOutlookExcelBegin(fixtures() + "gmail_python.csv", error),
              Engine::kImportFileInvalid);
    engine.importExcelEnd();
    // A missing file has the same code as an unreadable one; only the message tells them apart.
    EXPECT_EQ(engine.importOutlookExcelBegin(work_ + "/none.xls", error),
              Engine::kImportFileInvalid);
    EXPECT_EQ(error.errorMessage, "The file 'none.xls' does not exist.");
}

TEST_F(OutlookSheetLayoutTest, DatesAndCountries) {
    Engine base;
    std::vector<std::string> titles = base.outlookProperties;
    // Builds a full-width row from a few cells, given as zero-based column and text. The column
    // must be below titles.size(), as the index is not checked.
    auto row = [&](std::initializer_list<std::pair<int, std::string>> cells) {
        std::vector<std::string> r(titles.size());
        for (const auto& [column, value] : cells) r[static_cast<size_t>(column)] = value;
        return r;
    };
    params_->setAParam("Export_Date_Format", "dd.MM.yyyy");
    // Column 2 is the first name, 44 the birthday and 43 another date. 15, 22 and 29 are the
    // countries of three different addresses, and 26 is the city that belongs with 29.
    const std::string path = sheet(
        "dates.xls", {titles, row({{2, "A"}, {44, "15.03.1980"}, {15, "none"}, {22, "Atlantis"}}),
                      row({{2, "B"}, {44, "1980-03-16"}, {29, "France"}, {26, "Paris"}}),
                      row({{2, "C"}, {44, "someday"}, {43, "01.02.2003"}})});
    Imported in = importAll(base, kOutlookSheetImport, path);
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    ASSERT_EQ(in.records.size(), 3u);
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(in.records[0].birthday), "1980-03-15");
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(in.records[1].birthday), "1980-03-16")
        << "another pattern falls back to the common date forms";
    // Text that is no date leaves the birthday unset but keeps the contact, and the date in column
    // 43 still arrives.
    EXPECT_FALSE(in.records[2].birthday.has_value());
    ASSERT_EQ(in.records[2].associatedDates.size(), 1u);
    // "none" and an unknown name: the device's region, no country name.
    ASSERT_EQ(in.records[0].addresses.size(), 2u);  // Home, then Work
    // A country cell alone is enough to create an address, even with the text "none". Unlike the
    // own layout, this one does not keep the unknown name Atlantis as the country.
    for (const LabelValueObject& address : in.records[0].addresses) {
        EXPECT_EQ(address.part("CountryCode"), "us");
        EXPECT_EQ(address.part("Country"), "");
    }
    ASSERT_EQ(in.records[1].addresses.size(), 1u);
    EXPECT_EQ(in.records[1].addresses[0].part("CountryCode"), "fr");
    EXPECT_EQ(in.records[1].addresses[0].part("Country"), "France");
}

}  // namespace
