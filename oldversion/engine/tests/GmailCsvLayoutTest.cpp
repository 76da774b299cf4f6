/*
 * Checks the Gmail CSV layout from both ends: contacts seeded on the device are exported and
 * compared as bytes or read back field by field, and prepared files bring input that an export
 * would not write. A row starts with 27 fixed columns, followed by numbered groups of columns for
 * e-mails, phones, addresses and the like. How many groups there are depends on the fullest
 * contact, so contacts must be seeded before the export and the expected titles follow from them.
 * The title list, the count of skipped lines and the flags of imported fields stay in the engine
 * and are read after the call that fills them.
 */
#include "formats/csv/CsvReader.h"
#include "oldversion/engine/tests/InterchangeTestSupport.h"

namespace {

using namespace interchange;
using Engine = ContactsUtilObject;

class GmailCsvLayoutTest : public InterchangeTest {};

// The order is part of the layout: numbered groups are appended behind these titles, and the
// expected rows address cells by position, 1 for the given name and 3 for the family name.
const std::vector<std::string> kFixedTitles = {"Name",
                                               "Given Name",
                                               "Additional Name",
                                               "Family Name",
                                               "Yomi Name",
                                               "Given Name Yomi",
                                               "Additional Name Yomi",
                                               "Family Name Yomi",
                                               "Name Prefix",
                                               "Name Suffix",
                                               "Initials",
                                               "Nickname",
                                               "Short Name",
                                               "Maiden Name",
                                               "Birthday",
                                               "Gender",
                                               "Location",
                                               "Billing Information",
                                               "Directory Server",
                                               "Mileage",
                                               "Occupation",
                                               "Hobby",
                                               "Sensitivity",
                                               "Priority",
                                               "Subject",
                                               "Notes",
                                               "Group Membership"};

// Joins without quoting, so it can only stand for a line whose cells hold no comma, quote or line
// break.
std::string join(const std::vector<std::string>& cells) {
    std::string line;
    // The comma goes before each cell but the first; empty cells therefore still keep their place,
    // and {"", "Ben"} becomes ",Ben".
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + cells[i];
    return line;
}

TEST_F(GmailCsvLayoutTest, HeaderMarkAndLineEnds) {
    // The fullest contact has three phones: three numbered phone pairs; no
    // e-mail anywhere still gives the pair numbered 1; no dates, no custom field.
    DevContact many;
    many.givenName = "Ann";
    many.phoneNumbers = {{kDevLabelWork, "1"}, {kDevLabelWork, "2"}, {kDevLabelWork, "3"}};
    seedContact(many);
    // Has one phone where the other contact has three, so the row must be padded with empty cells
    // to the full width.
    DevContact ben;
    ben.givenName = "Ben";
    ben.familyName = "Cole";
    ben.phoneNumbers = {{kDevLabelPhoneNumberMobile, "555"}};
    seedContact(ben);

    Engine engine;
    const std::string path = work_ + "/out.csv";
    ASSERT_EQ(exportAll(engine, kGmailExport, path), 0);
    std::vector<std::string> titles = kFixedTitles;
    // Kinds that neither contact uses, such as websites, still get one group. These 25 titles and
    // the 27 fixed ones make 52 columns.
    for (const char* t :
         {"E-mail 1 - Type",         "E-mail 1 - Value",       "IM 1 - Type",
          "IM 1 - Service",          "IM 1 - Value",           "Phone 1 - Type",
          "Phone 1 - Value",         "Phone 2 - Type",         "Phone 2 - Value",
          "Phone 3 - Type",          "Phone 3 - Value",        "Address 1 - Type",
          "Address 1 - Street",      "Address 1 - City",       "Address 1 - Region",
          "Address 1 - Postal Code", "Address 1 - Country",    "Organization 1 - Type",
          "Organization 1 - Name",   "Organization 1 - Title", "Organization 1 - Department",
          "Relation 1 - Type",       "Relation 1 - Value",     "Website 1 - Type",
          "Website 1 - Value"}) {
        titles.push_back(t);
    }
    // The engine reports its titles after the export; the header line in the file is checked
    // against the same list further down.
    EXPECT_EQ(engine.getGmailProperties(), titles);
    // The Name column stays empty even though given and family name are filled: the export does
    // not compose a full name.
    std::vector<std::string> benCells(kFixedTitles.size(), "");
    benCells[1] = "Ben";
    benCells[3] = "Cole";
    // Five empty cells for e-mail and IM, then the one phone as type and value, then 18 empty
    // cells for the two unused phone pairs and the remaining groups: 25 in all, as many as the
    // titles appended above.
    for (const char* cell : {"", "", "", "", "", "Mobile", "555", "", "", "", "", "", "",
                             "", "", "", "", "", "",       "",    "", "", "", "", ""}) {
        benCells.push_back(cell);
    }
    const std::string bytes = readBytes(path);
    // The UTF-8 byte order mark comes before the first title. It is cut off before the text is
    // split, or the first title would not equal "Name".
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "lines end with a line feed alone";
    std::vector<std::string> got = lines(bytes.substr(3));
    // One line of titles and one for each contact, in the order they were seeded. The last line
    // feed ends a line and does not begin an empty one.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], join(titles));
    EXPECT_EQ(got[2], join(benCells));
    EXPECT_EQ(bytes.back(), '\n');
}

TEST_F(GmailCsvLayoutTest, ExportAndImportCarryTheLayoutsFields) {
    std::string id = seedContact(fullContact("Anna", "Berg"));
    // The contact must exist before it can be put into a group, hence the id from seeding. Two
    // groups are needed to see the separator in the file.
    group("Friends", {id});
    group("Chess", {id});
    Engine engine;
    const std::string path = work_ + "/out.csv";
    ASSERT_EQ(exportAll(engine, kGmailExport, path), 0);
    const std::string bytes = readBytes(path);
    // Groups are joined with " ::: " in a single cell, which is quoted although it holds no comma,
    // quote or line break.
    EXPECT_NE(bytes.find(",\"Friends ::: Chess\","), std::string::npos);
    // Inside a quoted cell a quote is doubled and a line feed stays as it is, so one contact can
    // span several lines of the file.
    EXPECT_NE(bytes.find("\"line one, with \"\"quotes\"\"\nline two; done\""), std::string::npos);

    // A second engine, so that what is checked below comes from reading the file and not from
    // state left by the export.
    Engine reader;
    Imported in = importAll(reader, kGmailImport, path);
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    ASSERT_EQ(in.records.size(), 1u);
    const ContactsObject& a = in.records[0];
    // The seeded data is built again to compare the note with its source instead of repeating the
    // text here.
    const DevContact full = fullContact("Anna", "Berg");
    expectNamesAndWork(a);
    EXPECT_EQ(a.nickName, "Kit");
    EXPECT_EQ(a.firstNamePhonetic, "Anna-ph");
    EXPECT_EQ(a.middleNamePhonetic, "Q-ph");
    EXPECT_EQ(a.lastNamePhonetic, "Berg-ph");
    EXPECT_EQ(a.note, full.note);
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(a.birthday), "1980-03-15");
    // On import the separator turns back into the line feed that parts groups inside a contact.
    EXPECT_EQ(a.groupName, "Friends\nChess");
    ASSERT_EQ(a.phoneNumbers.size(), 5u);
    // The order of the phones and the custom label Boat must survive the trip, not only the common
    // labels.
    const std::pair<const char*, const char*> phones[] = {{"Mobile", "+1 650 555 0100"},
                                                          {"Work", "555-0101"},
                                                          {"Home", "555-0102"},
                                                          {"Other", "555-0103"},
                                                          {"Boat", "555-0104"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a.phoneNumbers[i].label, phones[i].first);
        EXPECT_EQ(a.phoneNumbers[i].value, phones[i].second);
    }
    ASSERT_EQ(a.emailAddresses.size(), 2u);
    EXPECT_EQ(a.emailAddresses[1].label, "Home");
    EXPECT_EQ(a.emailAddresses[1].value, "anna@home.test");
    ASSERT_EQ(a.IMIDs.size(), 1u);
    EXPECT_EQ(a.IMIDs[0].label, "Home");
    EXPECT_EQ(a.IMIDs[0].part("service"), "Skype");
    EXPECT_EQ(a.IMIDs[0].part("username"), "anna.b");
    ASSERT_EQ(a.addresses.size(), 2u);
    EXPECT_EQ(a.addresses[0].label, "Home");
    // The line break within the street comes back as part of the value; it does not split the cell
    // or the row.
    EXPECT_EQ(a.addresses[0].part("Street"), "1 Main St\nFlat 2");
    EXPECT_EQ(a.addresses[0].part("City"), "Springfield");
    EXPECT_EQ(a.addresses[0].part("State"), "IL");
    EXPECT_EQ(a.addresses[0].part("Zip"), "62701");
    EXPECT_EQ(a.addresses[1].part("Country"), "Germany");
    // The layout has a column for the country's name but none for its code, so the code has to be
    // found from "Germany".
    EXPECT_EQ(a.addresses[1].part("CountryCode"), "de");
    ASSERT_EQ(a.relatedNames.size(), 1u);
    EXPECT_EQ(a.relatedNames[0].label, "Spouse");
    EXPECT_EQ(a.relatedNames[0].value, "Ben Berg");
    ASSERT_EQ(a.websiteURLs.size(), 1u);
    EXPECT_EQ(a.websiteURLs[0].value, "https://anna.test");
    // Dates travel as custom fields, which the import does not read; social
    // profiles and photos have no column.
    EXPECT_TRUE(a.associatedDates.empty());
    EXPECT_TRUE(a.socialProfiles.empty());
    // The flags of the columns present.
    for (int flag : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 18})
        EXPECT_TRUE(reader.fieldImported[flag]) << flag;
    // With the list above, flags 0 to 19 are covered once each, so a flag set for the wrong column
    // shows up in one list or the other.
    for (int flag : {2, 3, 14, 16, 19}) EXPECT_FALSE(reader.fieldImported[flag]) << flag;
}

TEST_F(GmailCsvLayoutTest, Python3CsvAndLibreOfficeReadWhatWeWrote) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    std::string id = seedContact(fullContact("Anna", "Berg"));
    // A name outside ASCII shows whether other programs decode the text as UTF-8.
    seedContact(fullContact("Åse", "Ødegård"));
    group("Friends", {id});
    Engine engine;
    const std::string path = work_ + "/out.csv";
    ASSERT_EQ(exportAll(engine, kGmailExport, path), 0);
    // The width is taken from the engine because the number of columns depends on the seeded
    // contacts.
    expectIndependentReadersAgree(work_, path, engine.getGmailProperties().size());
}

TEST_F(GmailCsvLayoutTest, FileWrittenByPython3CsvImports) {
    Engine engine;
    Imported in = importAll(engine, kGmailImport, fixtures() + "gmail_python.csv");
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    // The line with a misplaced quote is skipped and counted; the lines after
    // it are read. Two people of the same name are both kept; a line that
    // repeats the one before it is not imported again.
    EXPECT_EQ(engine.csvSkippedRowCount, 1);
    // Flattening each record to one string lets a single comparison show which rows were kept,
    // which were dropped and their order.
    std::vector<std::string> names;
    for (const ContactsObject& r : in.records)
        names.push_back(r.firstName + "|" + r.lastName + "|" + r.company);
    // A company without a person's name is enough for a contact, as "||Lonely GmbH" shows.
    EXPECT_EQ(names, (std::vector<std::string>{"Åse|Ødegård|Fjord AS", "John|Smith|", "John|Smith|",
                                               "Mary Major||", "Otto||", "Greta||", "||Lonely GmbH",
                                               "Zed||"}));
    // Asserted before the records are taken by index below.
    ASSERT_EQ(in.records.size(), 8u);
    const ContactsObject& ase = in.records[0];
    EXPECT_EQ(ase.prefix, "Dr.");
    EXPECT_EQ(ase.nickName, "Åsa");
    EXPECT_EQ(ase.note, "She said \"hi\"\nsecond line, with comma");
    EXPECT_EQ(ase.groupName, "Family\nSki");
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(ase.birthday), "1975-12-24");
    ASSERT_EQ(ase.phoneNumbers.size(), 3u);  // "+47 1 ::: +47 2" is two numbers
    EXPECT_EQ(ase.phoneNumbers[0].label, "Mobile");
    EXPECT_EQ(ase.phoneNumbers[0].value, "+47 1");
    EXPECT_EQ(ase.phoneNumbers[1].label, "Mobile");
    // Both numbers of the shared cell take the label of its one type cell.
    EXPECT_EQ(ase.phoneNumbers[1].value, "+47 2");
    EXPECT_EQ(ase.phoneNumbers[2].label, "Work");
    ASSERT_EQ(ase.addresses.size(), 1u);
    EXPECT_EQ(ase.addresses[0].part("CountryCode"), "no");
    EXPECT_EQ(ase.addresses[0].part("Country"), "Norway");
    // The ZIP is kept as text; read as a number, 0154 would lose its leading zero.
    EXPECT_EQ(ase.addresses[0].part("Zip"), "0154");
    EXPECT_EQ(ase.jobTitle, "Seller");
    EXPECT_EQ(ase.department, "Sales");
    ASSERT_EQ(ase.IMIDs.size(), 1u);
    EXPECT_EQ(ase.IMIDs[0].part("username"), "ase.o");
    // The two John Smiths differ in their phones, which proves that they are two rows and not one
    // row read twice.
    EXPECT_EQ(in.records[1].phoneNumbers.at(0).value, "555-1");
    EXPECT_EQ(in.records[2].phoneNumbers.at(0).value, "555-2");
    // Dates in other patterns; unknown country names.
    const ContactsObject& mary = in.records[3];
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(mary.birthday), "1980-03-15");
    ASSERT_EQ(mary.addresses.size(), 1u);
    EXPECT_EQ(mary.addresses[0].part("CountryCode"), "us") << "an unknown name: the device's";
    // The code falls back to the device's, but the country's name stays empty instead of being
    // filled with one the file did not contain.
    EXPECT_EQ(mary.addresses[0].part("Country"), "");
    const ContactsObject& otto = in.records[4];
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(otto.birthday), "1980-03-15");
    EXPECT_TRUE(otto.phoneNumbers.empty()) << "a phone without a type is dropped";
    EXPECT_EQ(otto.addresses.at(0).part("CountryCode"), "us");
    const ContactsObject& greta = in.records[5];
    // Without a usable birthday the field stays unset and the rest of the row is still imported.
    EXPECT_FALSE(greta.birthday.has_value());
    EXPECT_EQ(greta.addresses.at(0).part("CountryCode"), "de");
    EXPECT_EQ(greta.addresses.at(0).part("Country"), "Germany");
}

TEST_F(GmailCsvLayoutTest, Utf16AndWideRows) {
    Engine engine;
    Imported utf16 = importAll(engine, kGmailImport, fixtures() + "gmail_utf16le_bom.csv");
    ASSERT_EQ(utf16.begin, 0) << utf16.error.errorMessage;
    // The caller does not pass the encoding; the engine works it out from the file and records it
    // here.
    EXPECT_EQ(engine.csvFileEncoding, CSV_ENCODING_UTF16LE);
    ASSERT_EQ(utf16.records.size(), 1u);
    EXPECT_EQ(utf16.records[0].firstName, "Łukasz");
    EXPECT_EQ(utf16.records[0].lastName, "Żółć");
    EXPECT_EQ(utf16.records[0].note, "two\nlines, \"quoted\"");
    EXPECT_EQ(utf16.records[0].phoneNumbers.at(0).value, "+48 12");

    // 328 columns (140 phone pairs) and a 20 KB note: the row is read whole.
    Imported wide = importAll(engine, kGmailImport, fixtures() + "gmail_wide.csv");
    ASSERT_EQ(wide.begin, 0) << wide.error.errorMessage;
    // The same engine has already read another file, so the count must describe the latest import.
    EXPECT_EQ(engine.csvSkippedRowCount, 0);
    ASSERT_EQ(wide.records.size(), 2u);
    EXPECT_EQ(wide.records[0].note, readBytes(fixtures() + "gmail_wide_note.txt"));
    ASSERT_EQ(wide.records[0].phoneNumbers.size(), 140u);
    // Index 139 is the last of the 140 pairs; its value shows that no pairs were cut off or
    // shifted on the way.
    EXPECT_EQ(wide.records[0].phoneNumbers[139].value, "+1 555 0140");
    // The row behind the very long one must start at the right place.
    EXPECT_EQ(wide.records[1].firstName, "After");
}

TEST_F(GmailCsvLayoutTest, ExportOfAContactWith140PhonesReadsBack) {
    DevContact wide;
    wide.givenName = "Wide";
    // One contact with 140 phones widens the table to 140 numbered phone pairs, 280 columns for
    // phones alone.
    for (int i = 0; i < 140; ++i) wide.phoneNumbers.push_back({kDevLabelWork, std::to_string(i)});
    // 20 × 1024 = 20480 characters, long enough to catch a fixed limit on the length of a cell or
    // line.
    wide.note = std::string(20 * 1024, 'n');
    wide.note[7] = '\r';  // read back whole: a carriage return is quoted like a line feed
    seedContact(wide);
    Engine engine;
    const std::string path = work_ + "/wide.csv";
    ASSERT_EQ(exportAll(engine, kGmailExport, path), 0);
    Imported in = importAll(engine, kGmailImport, path);
    ASSERT_EQ(in.records.size(), 1u);
    EXPECT_EQ(in.records[0].phoneNumbers.size(), 140u);
    // The size would shrink if the carriage return were dropped, and grow if it were expanded to
    // two characters.
    EXPECT_EQ(in.records[0].note.size(), 20u * 1024);
    EXPECT_EQ(in.records[0].note[7], '\r');
}

TEST_F(GmailCsvLayoutTest, HeaderRules) {
    struct Case {
        const char* name;
        std::string text;
        // The expected return value of the begin call: 0 means the titles were accepted, other
        // values are the engine's error codes. The first name is compared only for 0.
        int32_t begin;
        std::string firstName;
    };
    // Nine titles that the import knows and Strange, which it does not. There is no line feed at
    // the end, so a case can append a tenth known title.
    std::string nineAndOne =
        "Name,Given Name,Family Name,Notes,Nickname,Birthday,Name Prefix,"
        "Name Suffix,Phone 1 - Value,Strange";
    // Unknown titles are tolerated only beside enough known ones: 9 known with 1 unknown is
    // refused, 10 with 1 is accepted, and two known titles with no unknown one will do. In the row
    // "x,Al" the given name wins over the full name, and the cells missing at its end count as
    // empty. With only a Name column, "Sam Stone" goes into the first name undivided. Text right
    // after a closing quote makes the title line unreadable, which is reported as an invalid file
    // and not as bad headers.
    const std::vector<Case> cases = {
        {"9 recognised and 1 not", nineAndOne + "\nx,Al\n", Engine::kImportBadHeaders, ""},
        {"10 recognised and 1 not", nineAndOne + ",Group Membership\nx,Al\n", 0, "Al"},
        {"only recognised titles", "Name,E-mail 1 - Value\nSam Stone,s@x\n", 0, "Sam Stone"},
        {"nothing recognised", "Foo,Bar\n1,2\n", Engine::kImportBadHeaders, ""},
        {"empty file", "", Engine::kImportFileEmpty, ""},
        {"title line unreadable", "\"Name\"x,y\nz\n", Engine::kImportFileInvalid, ""},
        {"blanks in titles do not matter", "GivenName, Family  Name\nAl,Bo\n", 0, "Al"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = work_ + "/in.csv";
        // The same path is overwritten for each case, and the engine below is new each time, so no
        // titles or counts carry over.
        foundation_write_file_atomically(path, c.text);
        Engine engine;
        Imported in = importAll(engine, kGmailImport, path);
        EXPECT_EQ(in.begin, c.begin) << in.error.errorMessage;
        // The error object repeats the returned code, 0 on success included.
        EXPECT_EQ(in.error.errorCode, c.begin);
        if (c.begin == 0) {
            ASSERT_EQ(in.records.size(), 1u);
            EXPECT_EQ(in.records[0].firstName, c.firstName);
        }
    }
    Engine engine;
    ImportErrorObject error;
    EXPECT_EQ(engine.importGmailCSVBegin(work_ + "/none.csv", error), Engine::kImportFileInvalid);
    // The message names the file alone, without its folder.
    EXPECT_EQ(error.errorMessage, "The file 'none.csv' does not exist.");
    foundation_write_file_atomically(work_ + "/in.csv", "Foo\n");
    // One engine and one error object serve several failing calls in a row, so each call must
    // replace the message of the one before.
    EXPECT_EQ(engine.importGmailCSVBegin(work_ + "/in.csv", error), Engine::kImportBadHeaders);
    EXPECT_EQ(error.errorMessage, "Invalid column headers.");
    foundation_write_file_atomically(work_ + "/in.csv", "");
    EXPECT_EQ(engine.importGmailCSVBegin(work_ + "/in.csv", error), Engine::kImportFileEmpty);
    EXPECT_EQ(error.errorMessage, "The file 'in.csv' is empty.");

    int32_t seq = 0;
    // Matches a title with its blanks removed and takes out the number between prefix and suffix:
    // "Phone12-Value" gives 0 and sets seq to 12. Without digits, or with anything else among them
    // as in "1x", the result is -1.
    EXPECT_EQ(Engine::compareProperty("Phone12-Value", "Phone", "-Value", seq), 0);
    EXPECT_EQ(seq, 12);
    EXPECT_EQ(Engine::compareProperty("Phone-Value", "Phone", "-Value", seq), -1);
    EXPECT_EQ(Engine::compareProperty("Phone1x-Value", "Phone", "-Value", seq), -1);
    // Quotes are added only where the text needs them: for a comma, a quote, a line feed or a
    // carriage return. Quotes inside are doubled, and an empty text stays empty without a pair of
    // quotes.
    EXPECT_EQ(Engine::wrapStringForCSV("plain"), "plain");
    EXPECT_EQ(Engine::wrapStringForCSV(""), "");
    EXPECT_EQ(Engine::wrapStringForCSV("a,b"), "\"a,b\"");
    EXPECT_EQ(Engine::wrapStringForCSV("say \"x\""), "\"say \"\"x\"\"\"");
    EXPECT_EQ(Engine::wrapStringForCSV("a\nb"), "\"a\nb\"");
    EXPECT_EQ(Engine::wrapStringForCSV("a\rb"), "\"a\rb\"");
}

TEST_F(GmailCsvLayoutTest, OutputThatCannotBeCreated) {
    // With a contact to export, the failure can only come from the output path.
    person("Al", "Bo");
    Engine engine;
    // The missing folders are not created, and the failure is reported when the export begins,
    // before any row is written.
    EXPECT_EQ(engine.exportGmailCSVBegin(work_ + "/no/such/folder/out.csv", "default", 0, false, 0),
              Engine::kImportOutputFailed);
}

TEST_F(GmailCsvLayoutTest, GoogleMarkersAndSystemGroupsAreNoLabelsOrGroups) {
    // Google's own export: the system group of all contacts beside real
    // groups, and "* " before the type of each kind's first entry.
    REQUIRE_PYTHON_MODULES("csv");
    // Another CSV writer produces the input, so it does not depend on how the export quotes or
    // ends lines. Opening with newline='' leaves line ends to the csv module, which writes a
    // carriage return and a line feed by default.
    const char* program = R"(
import csv, sys
titles = ['Name', 'Given Name', 'Family Name', 'Notes', 'Group Membership',
          'E-mail 1 - Type', 'E-mail 1 - Value', 'E-mail 2 - Type', 'E-mail 2 - Value',
          'Phone 1 - Type', 'Phone 1 - Value', 'Address 1 - Type', 'Address 1 - City',
          'Website 1 - Type', 'Website 1 - Value', 'Relation 1 - Type', 'Relation 1 - Value']
rows = [
    ['Ann Lee', 'Ann', 'Lee', '', '* myContacts ::: Friends ::: * starred',
     '* Work', 'ann@work.test', 'Home', 'ann@home.test', '* Mobile', '+1 555 0100',
     '* Home', 'Oslo', '* Profile', 'https://ann.test', '* Spouse', 'Bo Lee'],
    ['Bo Lee', 'Bo', 'Lee', '', '* myContacts', '', '', '', '', 'Work', '555', '', '', '', '',
     '', ''],
]
with open(sys.argv[1], 'w', encoding='utf-8', newline='') as f:
    w = csv.writer(f)
    w.writerow(titles)
    w.writerows(rows)
)";
    const std::string path = work_ + "/google.csv";
    std::string out;
    // What the program printed is shown on failure, since an error there would otherwise look like
    // a fault of the import.
    ASSERT_EQ(python(work_, program, {path}, &out), 0) << out;
    Engine engine;
    Imported in = importAll(engine, kGmailImport, path);
    ASSERT_EQ(in.begin, 0) << in.error.errorMessage;
    ASSERT_EQ(in.records.size(), 2u);
    const ContactsObject& ann = in.records[0];
    // The group myContacts is dropped, while "* starred" is kept and loses only its marker. The
    // order of the remaining groups is unchanged.
    EXPECT_EQ(ann.groupName, "Friends\nstarred");
    ASSERT_EQ(ann.emailAddresses.size(), 2u);
    // "* Work" and the unmarked "Home" of the second e-mail must end up as labels of the same
    // form.
    EXPECT_EQ(ann.emailAddresses[0].label, "Work");
    EXPECT_EQ(ann.emailAddresses[1].label, "Home");
    ASSERT_EQ(ann.phoneNumbers.size(), 1u);
    EXPECT_EQ(ann.phoneNumbers[0].label, "Mobile");
    ASSERT_EQ(ann.addresses.size(), 1u);
    EXPECT_EQ(ann.addresses[0].label, "Home");
    ASSERT_EQ(ann.websiteURLs.size(), 1u);
    // The marker is removed for websites and relations as well, not just for e-mails, phones and
    // addresses.
    EXPECT_EQ(ann.websiteURLs[0].label, "Profile");
    ASSERT_EQ(ann.relatedNames.size(), 1u);
    EXPECT_EQ(ann.relatedNames[0].label, "Spouse");
    // When the system group is the only entry, the group name ends up empty, with no leftover
    // separator or marker.
    EXPECT_EQ(in.records[1].groupName, "") << "in no group of its own";
    EXPECT_EQ(in.records[1].phoneNumbers.at(0).label, "Work");
}

}  // namespace
