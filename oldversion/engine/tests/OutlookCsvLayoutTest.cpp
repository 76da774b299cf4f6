/*
 * Writes contacts to CSV files in the Outlook layout, 56 columns under fixed English titles, and
 * reads such files back. Seeded contacts go out through exportAll and return through importAll, or
 * a prepared file goes straight to the import, and the resulting records, counts and error codes
 * are compared. The layout has fewer places than a contact can fill, so several expected values
 * differ from the seeded ones on purpose. Other tests cover how a file's layout is recognised,
 * which title lines are accepted, and what happens to single rows and dates.
 */
#include "oldversion/engine/tests/InterchangeTestSupport.h"

namespace {

using namespace interchange;
using Engine = ContactsUtilObject;

class OutlookCsvLayoutTest : public InterchangeTest {};

// The order matters as much as the wording: the cell indices below count titles from 0, so
// "Business Fax" is 27 and "Web Page" is 55. No title contains a comma, so the line can be
// compared without quotes.
const char* kHeader =
    "Title,First Name,Middle Name,Last Name,Suffix,Given Name Yomi,Family Name Yomi,Home Street,"
    "Home City,Home State,Home Postal Code,Home Country,Company,Department,Job Title,Office "
    "Location,Business Street,Business City,Business State,Business Postal Code,Business "
    "Country,Other Street,Other City,Other State,Other Postal Code,Other Country,Assistant's "
    "Phone,Business Fax,Business Phone,Business Phone 2,Callback,Car Phone,Company Main "
    "Phone,Home Fax,Home Phone,Home Phone 2,ISDN,Mobile Phone,Other Fax,Other Phone,Pager,Primary "
    "Phone,Radio Phone,TTY/TDD Phone,Telex,Anniversary,Birthday,E-mail Address,E-mail Type,E-mail "
    "2 Address,E-mail 2 Type,E-mail 3 Address,E-mail 3 Type,Notes,Spouse,Web Page";

// Holds more phones of one label than the layout has columns, four Work and two Other, with the
// two labels mixed. Each value names its label and rank, so a misplaced one can be recognised in a
// failure message.
DevContact phoneContact() {
    DevContact c;
    c.givenName = "Pia";
    c.familyName = "Lund";
    c.phoneNumbers = {{kDevLabelWork, "w1"},
                      {kDevLabelOther, "o1"},
                      {kDevLabelWork, "w2"},
                      {kDevLabelOther, "o2"},
                      {kDevLabelWork, "w3"},
                      {kDevLabelWork, "w4"},
                      {kDevLabelPhoneNumberMain, "m1"},
                      {kDevLabelPhoneNumberiPhone, "i1"},
                      {kDevLabelPhoneNumberPager, "p1"},
                      {"Car", "c1"},
                      {kDevLabelPhoneNumberHomeFax, "hf"},
                      {kDevLabelPhoneNumberWorkFax, "wf"}};
    c.emailAddresses = {{kDevLabelHome, "pia@home.test"}};
    c.birthday = DevDateComponents(1990, 2, 3);
    c.dates = {{"Graduation", DevDateComponents(2012, 6, 30)}};
    return c;
}

TEST_F(OutlookCsvLayoutTest, HeaderMarkLineEndsAndPhoneColumns) {
    seedContact(phoneContact());
    Engine engine;
    const std::string path = work_ + "/out.csv";
    ASSERT_EQ(exportAll(engine, kOutlookCsvExport, path), 0);
    EXPECT_EQ(engine.getOutlookProperties().size(), 56u);
    // Each of the columns must have been used exactly once by the export.
    for (int32_t used : engine.outlookPropertyUsedCount) EXPECT_EQ(used, 1);
    const std::string bytes = readBytes(path);
    // The file begins with the UTF-8 byte order mark and ends its lines with a line feed alone;
    // the mark is cut off before the lines are compared.
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    std::vector<std::string> got = lines(bytes.substr(3));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], kHeader);
    // All 56 cells start empty, so a value written to any column not named below makes the
    // comparison fail.
    std::vector<std::string> cells(56);
    cells[1] = "Pia";
    cells[3] = "Lund";
    cells[27] = "wf";  // Business Fax
    cells[28] = "w1";  // Business Phone
    cells[29] = "w2";  // Business Phone 2
    cells[31] = "c1";  // Car Phone
    cells[32] = "w3";  // Company Main Phone; the fourth Work phone has no column
    cells[33] = "hf";  // Home Fax
    cells[37] = "i1";  // Mobile Phone
    cells[38] = "o2";  // Other Fax: the second "Other" phone, as the layout always wrote it
    cells[39] = "o1";  // Other Phone
    cells[40] = "p1";  // Pager
    cells[41] = "m1";  // Primary Phone
    cells[45] = "2012/06/30";
    cells[46] = "1990/02/03";
    cells[47] = "pia@home.test";
    cells[48] = "SMTP";  // "E-mail 2 Type" stays empty without a second e-mail
    std::string line;
    // A plain join is enough because none of these values needs quoting.
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + cells[i];
    EXPECT_EQ(got[1], line);
}

TEST_F(OutlookCsvLayoutTest, ExportAndImportCarryTheLayoutsFields) {
    seedContact(phoneContact());
    seedContact(fullContact("Anna", "Berg"));
    Engine engine;
    const std::string path = work_ + "/out.csv";
    ASSERT_EQ(exportAll(engine, kOutlookCsvExport, path), 0);
    EXPECT_EQ(engine.importCSVFileFormat(path), 3);

    // A second engine does the reading, so its fieldImported flags cannot stem from the export.
    Engine reader;
    Imported in = importAll(reader, kOutlookCsvImport, path);
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    ASSERT_EQ(in.records.size(), 2u);
    const ContactsObject& pia = in.records[0];
    std::vector<std::string> phones;
    for (const LabelValueObject& p : pia.phoneNumbers) phones.push_back(p.label + "=" + p.value);
    // Phones come back in column order, not in the order they were seeded. Of the twelve, eleven
    // return: "w4" had no column. "w3" comes back from the Company Main Phone column as a Work
    // phone, "i1" as Mobile, and "o2" from Other Fax as Other.
    EXPECT_EQ(phones, (std::vector<std::string>{"Workfax=wf", "Work=w1", "Work=w2", "Car=c1",
                                                "Work=w3", "Homefax=hf", "Mobile=i1", "Other=o2",
                                                "Other=o1", "Pager=p1", "Main=m1"}));
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(pia.birthday), "1990-02-03");
    ASSERT_EQ(pia.associatedDates.size(), 1u);
    // The seeded label "Graduation" has no place in the layout: the date travels in the
    // Anniversary column and takes that label on return.
    EXPECT_EQ(pia.associatedDates[0].label, "Anniversary");
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(pia.associatedDates[0].valueDate), "2012-06-30");
    ASSERT_EQ(pia.emailAddresses.size(), 1u);
    // The address was seeded as Home, but the e-mail columns carry no such label, so the first one
    // reads back as Work.
    EXPECT_EQ(pia.emailAddresses[0].label, "Work");

    const ContactsObject& a = in.records[1];
    const DevContact full = fullContact("Anna", "Berg");
    expectNamesAndWork(a);
    EXPECT_EQ(a.firstNamePhonetic, "Anna-ph");
    EXPECT_EQ(a.lastNamePhonetic, "Berg-ph");
    EXPECT_EQ(a.note, full.note);
    ASSERT_EQ(a.emailAddresses.size(), 2u);
    EXPECT_EQ(a.emailAddresses[1].value, "anna@home.test");
    ASSERT_EQ(a.websiteURLs.size(), 1u);
    EXPECT_EQ(a.websiteURLs[0].label, "Work");
    ASSERT_EQ(a.addresses.size(), 2u);  // Home, then Work
    EXPECT_EQ(a.addresses[0].label, "Home");
    EXPECT_EQ(a.addresses[0].part("Street"), "1 Main St\nFlat 2");
    EXPECT_EQ(a.addresses[0].part("City"), "Springfield");
    EXPECT_EQ(a.addresses[0].part("Zip"), "62701");
    EXPECT_EQ(a.addresses[0].part("CountryCode"), "us");
    EXPECT_EQ(a.addresses[1].label, "Work");
    EXPECT_EQ(a.addresses[1].part("CountryCode"), "de");
    EXPECT_EQ(a.addresses[1].part("Country"), "Germany");
    // The two lists together name each index from 0 to 19 once, so a flag set by mistake is
    // noticed as well as one that is missing.
    for (int flag : {1, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 17, 18})
        EXPECT_TRUE(reader.fieldImported[flag]) << flag;
    for (int flag : {0, 2, 3, 12, 15, 16, 19}) EXPECT_FALSE(reader.fieldImported[flag]) << flag;
}

TEST_F(OutlookCsvLayoutTest, Python3CsvAndLibreOfficeReadWhatWeWrote) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    seedContact(phoneContact());
    // The names contain letters outside ASCII, so a wrong encoding would show up in the other
    // programs' output.
    seedContact(fullContact("Åse", "Ødegård"));
    Engine engine;
    const std::string path = work_ + "/outlook.csv";
    ASSERT_EQ(exportAll(engine, kOutlookCsvExport, path), 0);
    expectIndependentReadersAgree(work_, path, 56);
}

TEST_F(OutlookCsvLayoutTest, FileWrittenByPython3CsvImports) {
    Engine engine;
    const std::string path = fixtures() + "outlook_python.csv";
    EXPECT_EQ(engine.importCSVFileFormat(path), 3);
    Imported in = importAll(engine, kOutlookCsvImport, path);
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    ASSERT_EQ(in.records.size(), 2u) << "the line with only an e-mail is no contact";
    const ContactsObject& ines = in.records[0];
    EXPECT_EQ(ines.prefix, "Ms.");
    EXPECT_EQ(ines.lastName, "García");
    std::vector<std::string> phones;
    for (const LabelValueObject& p : ines.phoneNumbers) phones.push_back(p.label + "=" + p.value);
    EXPECT_EQ(phones, (std::vector<std::string>{"Work=91 1", "Work=91 2", "Mobile=+34 600",
                                                "Other=o2", "Other=o1", "Main=p1"}));
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(ines.birthday), "1990-02-03");
    ASSERT_EQ(ines.associatedDates.size(), 1u);
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(ines.associatedDates[0].valueDate), "2015-07-08");
    // One field holds doubled quotes, a line break and a comma, so the reader must follow the
    // quoting across lines and cannot split the text at each line feed.
    EXPECT_EQ(ines.note, "line \"one\"\nline, two");
    ASSERT_EQ(ines.websiteURLs.size(), 2u);
    EXPECT_EQ(ines.websiteURLs[1].value, "https://b.es");
    ASSERT_EQ(ines.addresses.size(), 3u);
    // Home "Atlantis" is no known country, Other "none": both the device's region.
    EXPECT_EQ(ines.addresses[0].part("City"), "Toledo");
    EXPECT_EQ(ines.addresses[0].part("CountryCode"), "us");
    EXPECT_EQ(ines.addresses[0].part("Country"), "");
    EXPECT_EQ(ines.addresses[1].part("Street"), "Gran Vía 1");
    EXPECT_EQ(ines.addresses[1].part("CountryCode"), "es");
    EXPECT_EQ(ines.addresses[1].part("Country"), "Spain");
    EXPECT_EQ(ines.addresses[2].part("CountryCode"), "us");
    // A birthday in another pattern than "yyyy/MM/dd" is no birthday.
    EXPECT_EQ(in.records[1].firstName, "Bob");
    EXPECT_FALSE(in.records[1].birthday.has_value());
}

TEST_F(OutlookCsvLayoutTest, LayoutTestAnswersAndThresholds) {
    person("Al", "Bo");
    Engine engine;
    const std::string gmail = work_ + "/gmail.csv";
    ASSERT_EQ(exportAll(engine, kGmailExport, gmail), 0);
    const std::string outlook = work_ + "/outlook.csv";
    ASSERT_EQ(exportAll(engine, kOutlookCsvExport, outlook), 0);
    // Ten recognised titles make a file Outlook's, and this list is one short: alone it gives -1,
    // with "Notes" added it gives 3.
    const std::string nineOutlook =
        "Title,First Name,Last Name,Suffix,Home Street,Home City,Business Street,Business City,"
        "Business Phone";
    // Eight titles are the least that make a file Google's; the case with seven gives -1. "Notes"
    // is a title of both layouts and counts towards each.
    const std::string eightGoogle =
        "Given Name,Family Name,Name Prefix,Name Suffix,Initials,Nickname,Group Membership,Notes";
    struct Case {
        const char* name;
        std::string path;
        int32_t answer;
    };
    // The Outlook count decides first: with ten or more the answer is 3 even if all eight Google
    // titles are present. Below ten, eight Google titles give 2, and anything else gives -1, as
    // does a file that is missing or cannot be read. Blanks and underscores in titles do not
    // matter, so " First_Name " counts as "First Name".
    const std::vector<Case> cases = {
        {"our Gmail export", gmail, 2},
        {"our Outlook export", outlook, 3},
        {"Gmail fixture", fixtures() + "gmail_python.csv", 2},
        {"Gmail UTF-16LE fixture", fixtures() + "gmail_utf16le_bom.csv", 2},
        {"Outlook fixture", fixtures() + "outlook_python.csv", 3},
        {"Notes and nine Outlook titles", write("a.csv", nineOutlook + ",Notes\n"), 3},
        {"titles with blanks and underscores",
         write("b.csv",
               " First_Name ,Last_Name,Title,"
               "Suffix,Home_Street,HomeCity,"
               "Business Street,BusinessCity,"
               "Car Phone,Pager\n"),
         3},
        // "Notes" counts for both: nine Outlook titles with it and all eight Google ones.
        {"nine Outlook titles and eight Google ones",
         write("c.csv",
               "Title,First Name,Last Name,Suffix,Home Street,Home City,"
               "Business Street,Business City," +
                   eightGoogle + "\n"),
         2},
        {"ten Outlook titles and eight Google ones",
         write("h.csv", nineOutlook + "," + eightGoogle + "\n"), 3},
        {"seven Google titles",
         write("d.csv",
               "Given Name,Family Name,Name Prefix,Name Suffix,"
               "Initials,Nickname,Group Membership\n"),
         -1},
        {"nine Outlook titles", write("e.csv", nineOutlook + "\n"), -1},
        {"empty file", write("f.csv", ""), -1},
        {"unreadable title line", write("g.csv", "\"Title\"x,y\n"), -1},
        {"missing file", work_ + "/none.csv", -1},
        {"an .xlsx workbook", fixtures() + "outlook_titles.xlsx", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case keeps one file's result from influencing the next.
        Engine test;
        EXPECT_EQ(test.importCSVFileFormat(c.path), c.answer);
    }
}

TEST_F(OutlookCsvLayoutTest, HeaderRulesAndBadFiles) {
    // Unknown titles are tolerated only once ten titles are recognised. These nine plus "Strange"
    // are refused; with "Pager" as the tenth the same unknown title is accepted. Without any
    // unknown title two columns are enough, so the import accepts files for which
    // importCSVFileFormat would not answer 3.
    const std::string nine =
        "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,"
        "Job Title,Notes";
    struct Case {
        const char* name;
        std::string text;
        int32_t begin;
    };
    const std::vector<Case> cases = {
        {"9 recognised and 1 not", nine + ",Strange\nDr.,Al\n", Engine::kImportBadHeaders},
        {"10 recognised and 1 not", nine + ",Pager,Strange\nDr.,Al\n", 0},
        {"only recognised", "First Name,Last Name\nAl,Bo\n", 0},
        {"nothing recognised", "Foo\nx\n", Engine::kImportBadHeaders},
        {"empty", "", Engine::kImportFileEmpty},
        {"unreadable title line", "\"Title\"x\nAl\n", Engine::kImportFileInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Imported in = importAll(engine, kOutlookCsvImport, write("in.csv", c.text));
        EXPECT_EQ(in.begin, c.begin) << in.error.errorMessage;
        if (c.begin == 0) {
            EXPECT_EQ(in.records.size(), 1u);
        }
    }
    // An .xlsx workbook handed to the CSV importer: a clear error, nothing read.
    Engine engine;
    Imported xlsx = importAll(engine, kOutlookCsvImport, fixtures() + "outlook_titles.xlsx");
    // Only the sign is checked: a negative result means the import did not begin. Which of the
    // error codes it is stays open.
    EXPECT_LT(xlsx.begin, 0);
    EXPECT_FALSE(xlsx.error.errorMessage.empty());
    EXPECT_TRUE(xlsx.records.empty());
    ImportErrorObject error;
    EXPECT_EQ(engine.importOutlookCSVBegin(work_ + "/none.csv", error), Engine::kImportFileInvalid);
    // The message names the file alone, without its folder.
    EXPECT_EQ(error.errorMessage, "The file 'none.csv' does not exist.");
}

TEST_F(OutlookCsvLayoutTest, RowRules) {
    // Of the six data rows two become contacts, the first "Al Bo" and "Solo Ltd". Rows may be
    // shorter than the title line.
    const std::string path =
        write("rows.csv",
              "First Name,Last Name,Company,E-mail Address,Mobile Phone,Business Country,Birthday\n"
              "Al,Bo,,,'555,none,2001/02/03\n"
              "Al,Bo,,,'555,none,2001/02/03\n"  // a repeat: not imported again
              ",,,x@y,,,\n"                     // no name and no company
              "\"bad\"x,row\n"                  // unreadable: skipped and counted
              ",,\n"                            // no value
              ",,Solo Ltd,,,Germany,03-02-2001\n");
    Engine engine;
    Imported in = importAll(engine, kOutlookCsvImport, path);
    ASSERT_EQ(in.begin, 0);
    // Only the row with broken quoting is counted. The repeat, the row without name or company and
    // the empty row are passed over without raising the count.
    EXPECT_EQ(engine.csvSkippedRowCount, 1);
    ASSERT_EQ(in.records.size(), 2u);
    // The apostrophe in front of the number is dropped.
    EXPECT_EQ(in.records[0].phoneNumbers.at(0).value, "555");
    // "none" is no country name, so the code falls back to the device's region and the country
    // text stays empty.
    EXPECT_EQ(in.records[0].addresses.at(0).part("CountryCode"), "us");
    EXPECT_EQ(in.records[0].addresses.at(0).part("Country"), "");
    // A company is enough for a contact; no personal name is needed.
    EXPECT_EQ(in.records[1].company, "Solo Ltd");
    EXPECT_EQ(in.records[1].addresses.at(0).part("Country"), "Germany");
    // A date in another form than the layout's own is read as the other
    // readers of dates read it.
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(in.records[1].birthday), "2001-02-03");
}

TEST_F(OutlookCsvLayoutTest, DatesInTheFormTheMailClientWrites) {
    // The mail client writes its user's short date; the layout's own
    // "yyyy/MM/dd" still reads, and text that is no date gives none.
    REQUIRE_PYTHON_MODULES("csv");
    // Python's csv.writer ends lines with carriage return and line feed, and utf-8-sig puts a byte
    // order mark in front, so this file also tests line ends that our own export does not write.
    const char* program = R"(
import csv, sys
titles = ['First Name', 'Last Name', 'Birthday', 'Anniversary']
rows = [['Ann', 'Lee', '12/31/1999', '6/1/2005'],
        ['Bo', 'Lee', '1980/03/15', ''],
        ['Cy', 'Lee', 'someday', '0/0/00']]
with open(sys.argv[1], 'w', encoding='utf-8-sig', newline='') as f:
    w = csv.writer(f)
    w.writerow(titles)
    w.writerows(rows)
)";
    const std::string path = work_ + "/dates.csv";
    std::string out;
    ASSERT_EQ(python(work_, program, {path}, &out), 0) << out;
    Engine engine;
    Imported in = importAll(engine, kOutlookCsvImport, path);
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    ASSERT_EQ(in.records.size(), 3u);
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(in.records[0].birthday), "1999-12-31");
    ASSERT_EQ(in.records[0].associatedDates.size(), 1u);
    EXPECT_EQ(in.records[0].associatedDates[0].label, "Anniversary");
    // With slashes the month comes first: "12/31/1999" can be read no other way, and "6/1/2005" is
    // the first of June. The dashed "03-02-2001" in the RowRules test is read day first.
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(in.records[0].associatedDates[0].valueDate),
              "2005-06-01");
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(in.records[1].birthday), "1980-03-15");
    EXPECT_FALSE(in.records[2].birthday.has_value());
    // "0/0/00" has the shape of a date but names no day, so no Anniversary entry is made at all,
    // rather than one without a value.
    EXPECT_TRUE(in.records[2].associatedDates.empty());
}

}  // namespace
