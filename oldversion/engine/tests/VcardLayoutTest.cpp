/*
 * Tests vCard export and import in three ways: a round trip through the engine, an exchange with
 * Python's vobject module in each direction, and the reading of damaged or sparse cards. In the
 * round trip, contacts seeded into the store are written to a file under work_, and importAll
 * turns that file into ContactsObject records that are compared field by field with the seed.
 * Tests of import alone write the card text themselves. Imported photos also lie in files, which
 * exist only until the import is ended with removal.
 */
#include "oldversion/engine/tests/InterchangeTestSupport.h"

namespace {

using namespace interchange;
using Engine = ContactsUtilObject;

class VcardLayoutTest : public InterchangeTest {};

// The length 11 is needed because the literal holds zero bytes: without it the string would stop
// after the fourth byte. With the 300 filler bytes the photo is 311 bytes long, and the zeros
// prove that it is carried by length.
const std::string kVcardPhoto =
    std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, 'p');

TEST_F(VcardLayoutTest, ExportAndImportCarryEveryField) {
    DevContact anna = fullContact("Anna", "Berg");
    anna.imageData = kVcardPhoto;
    std::string annaId = seedContact(anna);
    // A contact with a company and no personal name: it is listed under the company, and its card
    // gets the blank FN checked below.
    DevContact org;
    org.organizationName = "Solo Corp";
    seedContact(org);
    group("Friends", {annaId});
    // The comma in this name is the hard case, since CATEGORIES uses the same character between
    // groups.
    group("Chess, Club", {annaId});

    Engine engine;
    const std::string path = work_ + "/out.vcf";
    std::vector<std::string> names;
    ASSERT_EQ(exportAll(engine, kVcfExport, path, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Anna Berg", "Solo Corp"}));
    const std::string text = readBytes(path);
    EXPECT_NE(text.find("PRODID:-//Quorvane//Tabulon 2.5//EN"), std::string::npos);
    EXPECT_NE(text.find("FN:Anna Berg"), std::string::npos);
    EXPECT_NE(text.find("\nFN: \n"), std::string::npos) << "no name: an FN of one blank";

    // A second engine reads the file, so nothing the exporting engine still holds can pass for
    // imported data.
    Engine reader;
    Imported in = importAll(reader, kVcfImport, path);
    ASSERT_EQ(in.begin, 0);
    ASSERT_EQ(in.records.size(), 2u);
    const ContactsObject& a = in.records[0];
    expectNamesAndWork(a);
    EXPECT_EQ(a.nickName, "Kit");
    EXPECT_EQ(a.firstNamePhonetic, "Anna-ph");
    EXPECT_EQ(a.middleNamePhonetic, "Q-ph");
    EXPECT_EQ(a.lastNamePhonetic, "Berg-ph");
    EXPECT_EQ(a.note, anna.note);
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(a.birthday), "1980-03-15");
    // Groups travel as CATEGORIES joined by ","; a comma inside a group name
    // is escaped and the name comes back whole.
    EXPECT_EQ(a.groupName, "Friends\nChess, Club");
    // The sizes are checked with ASSERT because the lines after them index into the vector, and
    // reading past its end would be undefined.
    ASSERT_EQ(a.phoneNumbers.size(), 5u);
    // Known labels come back as the codec's type words, compared without case.
    EXPECT_TRUE(util_equals_ignore_case(a.phoneNumbers[0].label, "Mobile"));
    EXPECT_EQ(a.phoneNumbers[0].value, "+1 650 555 0100");
    // A label of the user's own is compared exactly: unlike the known labels, it must keep its
    // spelling and case.
    EXPECT_EQ(a.phoneNumbers[4].label, "Boat");
    ASSERT_EQ(a.emailAddresses.size(), 2u);
    EXPECT_TRUE(util_equals_ignore_case(a.emailAddresses[1].label, "Home"));
    EXPECT_EQ(a.emailAddresses[1].value, "anna@home.test");
    ASSERT_EQ(a.websiteURLs.size(), 1u);
    EXPECT_EQ(a.websiteURLs[0].value, "https://anna.test");
    ASSERT_EQ(a.addresses.size(), 2u);
    EXPECT_TRUE(util_equals_ignore_case(a.addresses[0].label, "Home"));
    // The line break inside the street must survive the trip and not split the address into
    // further parts.
    EXPECT_EQ(a.addresses[0].part("Street"), "1 Main St\nFlat 2");
    EXPECT_EQ(a.addresses[0].part("City"), "Springfield");
    EXPECT_EQ(a.addresses[0].part("State"), "IL");
    EXPECT_EQ(a.addresses[0].part("Zip"), "62701");
    EXPECT_EQ(a.addresses[0].part("CountryCode"), "us");
    // "us" is the device's region here, and an address in it comes back with a code and no country
    // name. The next address, from another region, has both.
    EXPECT_EQ(a.addresses[0].part("Country"), "");
    EXPECT_EQ(a.addresses[1].part("Country"), "Germany");
    EXPECT_EQ(a.addresses[1].part("CountryCode"), "de");
    ASSERT_EQ(a.IMIDs.size(), 1u);
    EXPECT_EQ(a.IMIDs[0].part("service"), "Skype");
    EXPECT_EQ(a.IMIDs[0].part("username"), "anna.b");
    ASSERT_EQ(a.socialProfiles.size(), 1u);
    // The label is the fixed word "Service"; which service it is stands in the parts.
    EXPECT_EQ(a.socialProfiles[0].label, "Service");
    EXPECT_EQ(a.socialProfiles[0].part("service"), "Twitter");
    EXPECT_EQ(a.socialProfiles[0].part("username"), "annab");
    ASSERT_EQ(a.relatedNames.size(), 1u);
    EXPECT_TRUE(util_equals_ignore_case(a.relatedNames[0].label, "Spouse"));
    EXPECT_EQ(a.relatedNames[0].value, "Ben Berg");
    ASSERT_EQ(a.associatedDates.size(), 1u);
    EXPECT_TRUE(util_equals_ignore_case(a.associatedDates[0].label, "Anniversary"));
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(a.associatedDates[0].valueDate), "2005-06-01");
    // The photo is compared byte for byte in memory, and the same record must also name a file
    // that exists.
    EXPECT_EQ(a.imageData, kVcardPhoto);
    EXPECT_TRUE(util_file_exists(a.imageFilePath));
    EXPECT_EQ(in.records[1].company, "Solo Corp");
    // Every field kind counts as imported.
    for (int flag = 0; flag < 100; ++flag) EXPECT_EQ(reader.fieldImported[flag], flag <= 19);
    // End without removal keeps the photos; with removal the folder goes.
    EXPECT_TRUE(util_file_exists(a.imageFilePath));
    reader.importVCFEnd(true);
    EXPECT_FALSE(util_file_exists(a.imageFilePath));
}

TEST_F(VcardLayoutTest, FamilyNameFirstOrderWritesFnLastNameFirst) {
    person("Anna", "Berg");
    // The order is set by a static call and does not belong to one engine. The export reads it
    // while writing, so it is set before exportAll and put back only after the file is written.
    CommonUtilObject::setSortOrderByFamilyName(true);
    Engine engine;
    const std::string path = work_ + "/out.vcf";
    ASSERT_EQ(exportAll(engine, kVcfExport, path), 0);
    CommonUtilObject::setSortOrderByFamilyName(false);
    EXPECT_NE(readBytes(path).find("FN:Berg Anna"), std::string::npos);
}

TEST_F(VcardLayoutTest, Python3VobjectReadsProdidAndCategories) {
    REQUIRE_PYTHON_MODULES("vobject");
    std::string anna = person("Anna", "Berg");
    // This contact is in no group, which covers the card without CATEGORIES.
    person("Ben", "Cole");
    group("Friends", {anna});
    group("Work", {anna});
    Engine engine;
    const std::string path = work_ + "/out.vcf";
    ASSERT_EQ(exportAll(engine, kVcfExport, path), 0);
    std::string out;
    // The script prints one line for each card: PRODID, given name and categories, with bars
    // between them. It reads only the first CATEGORIES property, so both groups have to be written
    // into a single one; a second property would go missing from the output.
    ASSERT_EQ(python(work_, R"(
import sys, vobject
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    cats = card.contents.get('categories')
    print(card.prodid.value + '|' + card.n.value.given + '|' +
          (','.join(cats[0].value) if cats else ''))
)",
                     {path}, &out),
              0)
        << out;
    // The contact without groups gives a line that ends in its bar.
    EXPECT_EQ(lines(out),
              (std::vector<std::string>{"-//Quorvane//Tabulon 2.5//EN|Anna|Friends,Work",
                                        "-//Quorvane//Tabulon 2.5//EN|Ben|"}));
}

TEST_F(VcardLayoutTest, CardsWrittenByPython3VobjectImport) {
    REQUIRE_PYTHON_MODULES("vobject");
    const std::string path = work_ + "/vobject.vcf";
    std::string out;
    // In the raw string the backslash sequences reach Python untouched, and Python turns them into
    // line breaks and photo bytes. Opening the file with newline='' keeps the line ends just as
    // vobject serialized them. The two cards are written back to back, so the reader must also
    // find where the first one ends.
    ASSERT_EQ(python(work_, R"(
import sys, vobject, base64
c = vobject.vCard()
c.add('n').value = vobject.vcard.Name(family='Ødegård', given='Åse', additional='M')
c.add('fn').value = 'Åse Ødegård'
t = c.add('tel'); t.value = '+47 22 00 00 00'; t.type_param = 'CELL'
e = c.add('email'); e.value = 'ase@example.no'; e.type_param = 'HOME'
a = c.add('adr'); a.value = vobject.vcard.Address(street='Karl Johans gate 1', city='Oslo', code='0154', country='Norway'); a.type_param = 'WORK'
c.add('org').value = ['Fjord AS', 'Sales']
c.add('title').value = 'Seller'
c.add('categories').value = ['Family', 'Ski']
c.add('bday').value = '1975-12-24'
c.add('note').value = 'first line\nsecond, with comma'
p = c.add('photo'); p.encoding_param = 'b'; p.type_param = 'JPEG'; p.value = b'\xff\xd8\xff\xe0' + b'x' * 200
d = vobject.vCard()
d.add('n').value = vobject.vcard.Name(family='Second', given='Card')
d.add('fn').value = 'Card Second'
open(sys.argv[1], 'w', encoding='utf-8', newline='').write(c.serialize() + d.serialize())
)",
                     {path}, &out),
              0)
        << out;
    Engine engine;
    Imported in = importAll(engine, kVcfImport, path);
    ASSERT_EQ(in.begin, 0);
    ASSERT_EQ(in.records.size(), 2u);
    const ContactsObject& r = in.records[0];
    EXPECT_EQ(r.firstName, "Åse");
    EXPECT_EQ(r.lastName, "Ødegård");
    EXPECT_EQ(r.middleName, "M");
    ASSERT_EQ(r.phoneNumbers.size(), 1u);
    EXPECT_EQ(r.phoneNumbers[0].value, "+47 22 00 00 00");
    // The card says CELL, and the import gives the word "Mobile" for it.
    EXPECT_TRUE(util_equals_ignore_case(r.phoneNumbers[0].label, "Mobile"));
    ASSERT_EQ(r.emailAddresses.size(), 1u);
    EXPECT_TRUE(util_equals_ignore_case(r.emailAddresses[0].label, "Home"));
    ASSERT_EQ(r.addresses.size(), 1u);
    EXPECT_TRUE(util_equals_ignore_case(r.addresses[0].label, "Work"));
    EXPECT_EQ(r.addresses[0].part("City"), "Oslo");
    EXPECT_EQ(r.addresses[0].part("Country"), "Norway");
    EXPECT_EQ(r.addresses[0].part("CountryCode"), "no");  // from the name: no code in the card
    // ORG is a list: its first part becomes the company and its second the department.
    EXPECT_EQ(r.company, "Fjord AS");
    EXPECT_EQ(r.department, "Sales");
    EXPECT_EQ(r.jobTitle, "Seller");
    // Categories come back in one string with a line break between the names, as in the round
    // trip.
    EXPECT_EQ(r.groupName, "Family\nSki");
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(r.birthday), "1975-12-24");
    // The escaped line break and comma must both be restored.
    EXPECT_EQ(r.note, "first line\nsecond, with comma");
    EXPECT_EQ(r.imageData, std::string("\xff\xd8\xff\xe0") + std::string(200, 'x'));
    EXPECT_EQ(in.records[1].lastName, "Second");
}

TEST_F(VcardLayoutTest, DamagedFiles) {
    // One damaged text and the number of records that must still come out of it.
    struct Case {
        const char* name;
        std::string text;
        size_t records;
    };
    // A sound card placed next to the damaged one, to show that the damage does not cost its
    // neighbour.
    const std::string good = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:One;Ann;;;\r\nEND:VCARD\r\n";
    // A card without END is dropped whether it stands first or last, so each of those files gives
    // 1 record. An undecodable photo does not cost the contact: both cards are read, giving 2.
    // Text without cards and an empty file give 0 records, and the import still begins without an
    // error.
    const std::vector<Case> cases = {
        {"last card without END", good + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Two;Bo;;;\r\n", 1},
        {"first card without END", "BEGIN:VCARD\r\nN:Two;Bo;;;\r\n" + good, 1},
        {"bad base64 photo",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Pic;Al;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:@@@!!!***\r\n "
         "not base64 at all ===\r\nEND:VCARD\r\n" +
             good,
         2},
        {"no cards", "hello\nworld\n", 0},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, as the assertions are the same for all cases.
        SCOPED_TRACE(c.name);
        const std::string path = work_ + "/bad.vcf";
        foundation_write_file_atomically(path, c.text);
        Engine engine;
        Imported in = importAll(engine, kVcfImport, path);
        EXPECT_EQ(in.begin, 0);
        EXPECT_EQ(in.records.size(), c.records);
        // back() on an empty vector is undefined, and two of the cases give no records.
        if (!in.records.empty()) {
            EXPECT_FALSE(in.records.back().lastName.empty());
        }
    }
    Engine engine;
    ImportErrorObject error;
    // Unlike an empty file, a missing one is refused at the start. The message names the file
    // without its folder.
    EXPECT_EQ(engine.importVCFBegin(work_ + "/none.vcf", error), Engine::kImportFileInvalid);
    EXPECT_EQ(error.errorMessage, "The file 'none.vcf' does not exist.");
}

TEST_F(VcardLayoutTest, AddressCodesOfACard) {
    // X-ABADR "none" or missing: the device's region; a code of another
    // region without a country name gets that region's name.
    const std::string path = work_ + "/adr.vcf";
    // The item prefix ties an X-ABADR to the ADR with the same prefix. The last two addresses have
    // no such line, so their code has to be found from the country's name.
    foundation_write_file_atomically(
        path,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\n"
        "item1.ADR;type=HOME:;;1 Main;Town;;;\r\nitem1.X-ABADR:none\r\n"
        "item2.ADR;type=WORK:;;2 Rue;Paris;;;\r\nitem2.X-ABADR:fr\r\n"
        "ADR;TYPE=HOME:;;3 Vej;Aarhus;;8000;Denmark\r\n"
        "ADR;TYPE=WORK:;;4 Road;Nowhere;;;Atlantis\r\n"
        "END:VCARD\r\n");
    Engine engine;
    Imported in = importAll(engine, kVcfImport, path);
    ASSERT_EQ(in.records.size(), 1u);
    ASSERT_EQ(in.records[0].addresses.size(), 4u);
    // Without a code the country's name gives it, and its text stays; an
    // unknown name still gets the device's region.
    EXPECT_EQ(in.records[0].addresses[2].part("CountryCode"), "dk");
    EXPECT_EQ(in.records[0].addresses[2].part("Country"), "Denmark");
    // The code falls back to the device's region while the unknown name is kept, so code and
    // country need not agree.
    EXPECT_EQ(in.records[0].addresses[3].part("CountryCode"), "us");
    EXPECT_EQ(in.records[0].addresses[3].part("Country"), "Atlantis");
    EXPECT_EQ(in.records[0].addresses[0].part("CountryCode"), "us");
    EXPECT_EQ(in.records[0].addresses[0].part("Country"), "");
    // Here the code was given and the name was not: "fr" supplies "France".
    EXPECT_EQ(in.records[0].addresses[1].part("CountryCode"), "fr");
    EXPECT_EQ(in.records[0].addresses[1].part("Country"), "France");
}

}  // namespace
