/*
 * Checks the mapping between table columns and contact fields in both directions: checked mappings
 * become export titles and row cells, and the cells of an imported row become a contact. Small
 * helpers build the mappings, and a test hands a list of them to a FieldsMapUtil, whose list order
 * matters because grouping and pairing depend on it. The export tests ask for the column headers
 * before they read columns or rows, while the import tests go straight from cells to contact.
 * Region code, time zone, stored mappings and files on disk are state outside that object, so the
 * tests that depend on them set them up first.
 */
#include <fstream>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/mapping/FieldsMapUtil.h"
#include "oldversion/engine/tests/MappingTestSupport.h"

namespace {

using Field = ColumnHeaderMapField;
using Cell = FieldsMapUtil::Cell;
using Text = std::optional<std::string>;

// Takes the mapping by value, so the argument stays unchanged and one expression can build and
// check it. The count is the number of columns the mapping gets on export: 3 gives Mobile,
// Mobile2, Mobile3, and 0 gives none although the mapping is checked.
Field utilChecked(Field field, int count) {
    field.checked = true;
    field.fieldCount = count;
    return field;
}

// The label stays unset for fields that have none, such as the name (1) or the note (29). For
// phones and addresses it selects which entries the column stands for.
Field fieldAt(const char* header, int f, Text label = std::nullopt) {
    return Field::initWithColumnHeader(std::string(header), f, label);
}

class FieldsMapUtilTest : public OldEngineTest {};

// ---------------------------------------------------------------------------
// Export columns

TEST_F(FieldsMapUtilTest, ColumnHeadersKeepGroupsTogetherAndNumberOccurrences) {
    // The Home city is listed after the mobile and the Work street, yet belongs to the Home
    // street's group. Both have two occurrences, so the group must come out as street, city,
    // street, city at the street's position.
    FieldsMapUtil util({utilChecked(fieldAt("Name", 1), 1),
                        utilChecked(fieldAt("Home Street", 23, "Home"), 2),
                        utilChecked(fieldAt("Mobile", 14, "Mobile"), 3),
                        utilChecked(fieldAt("Work Street", 23, "Work"), 1),
                        utilChecked(fieldAt("Home City", 24, "Home"), 2),
                        fieldAt("IM Service", 17, "Work"),  // unchecked, still the group's head
                        utilChecked(fieldAt("Note", 29), 1), utilChecked(fieldAt("IM User", 18, "Work"), 1),
                        utilChecked(fieldAt("None", 3), 0)});
    // Eleven columns: 1 name, 4 Home address, 3 mobile, 1 Work street, 1 IM user, 1 note. The IM
    // user precedes the note although it is listed after it, because it takes the place of its
    // unchecked service.
    EXPECT_EQ(util.getColumnHeaders(),
              (std::vector<std::string>{"Name", "Home Street", "Home City", "Home Street2",
                                        "Home City2", "Mobile", "Mobile2", "Mobile3", "Work Street",
                                        "IM User", "Note"}));
    // Column numbers count from zero in the final order, not in the order of the mappings: column
    // 2 is the first Home City, field 24.
    ASSERT_NE(util.getMapFieldAtColNo(2), nullptr);
    EXPECT_EQ(util.getMapFieldAtColNo(2)->mapToField, 24);
    EXPECT_EQ(util.getMapFieldAtColNo(10)->mapToField, 29);
    // The valid columns are 0 to 10; a number on either side gives a null pointer, not the nearest
    // mapping.
    EXPECT_EQ(util.getMapFieldAtColNo(11), nullptr);
    EXPECT_EQ(util.getMapFieldAtColNo(-1), nullptr);
}

// The order of columns must hold however large the occurrence counts are. A sort key with a fixed
// room per mapping would let late occurrences of Mobile land behind Email.
TEST_F(FieldsMapUtilTest, ManyOccurrencesNeverRunIntoTheNextMapping) {
    // 40 columns of one mapping: j × 10 × 40 passes 10000 from j = 25 on.
    FieldsMapUtil util(
        {utilChecked(fieldAt("Mobile", 14, "Mobile"), 40), utilChecked(fieldAt("Email", 15, "Work"), 1),
         utilChecked(fieldAt("Street", 23, "Home"), 40), utilChecked(fieldAt("City", 24, "Home"), 40)});
    std::vector<std::string> headers = util.getColumnHeaders();
    // 40 mobiles, 1 e-mail and 40 pairs of street and city make 40 + 1 + 80 = 121. Asserted, since
    // the indexes below would otherwise run past the end.
    ASSERT_EQ(headers.size(), 121u);
    // The first occurrence carries no number and the second is numbered 2, so index 39 reads
    // Mobile40.
    for (int j = 0; j < 40; ++j) {
        EXPECT_EQ(headers[static_cast<size_t>(j)],
                  j == 0 ? "Mobile" : "Mobile" + std::to_string(j + 1));
    }
    EXPECT_EQ(headers[40], "Email");
    // Street and city of one occurrence side by side, to the last.
    EXPECT_EQ(headers[41], "Street");
    // Occurrence j of the address, counted from zero, has its street at 41 + 2j and its city at 42
    // + 2j; the last, j = 39, sits at 119 and 120.
    EXPECT_EQ(headers[42], "City");
    EXPECT_EQ(headers[119], "Street40");
    EXPECT_EQ(headers[120], "City40");
}

TEST_F(FieldsMapUtilTest, RowsOfAContact) {
    CommonUtilObject::setDeviceRegionCode("US");
    ContactsObject contact;
    contact.firstName = "Ann";
    // A contact holds its groups in one string parted by line feeds. Two groups spread over three
    // Group columns leave the third empty.
    contact.groupName = "Friends\nWork";
    contact.birthday = CommonUtilObject::gmtDate(1980, 5, 17);
    contact.addPhoneNumber("111", "Mobile");
    // The labels of these two differ only in case, and the mapping below asks for WORK. Both must
    // be found, in the order they were added.
    contact.addPhoneNumber("222", "Work");
    contact.addPhoneNumber("333", "work");
    contact.addAddressStreet("1 Main St", "Springfield", "", "", "", "us", "Home");
    contact.addInstantMessageService("Skype", "ann.s", "Work");
    contact.addAssociatedDate(CommonUtilObject::gmtDate(2010, 6, 1), "Anniversary");
    // Covers the cell sources side by side: a date with its own pattern and one without, more
    // columns than values, labels in another case, and a city listed before the street that heads
    // its address.
    FieldsMapUtil util(
        {utilChecked(fieldAt("Group", 0), 3), utilChecked(fieldAt("First", 1), 1),
         utilChecked(Field::initWithColumnHeader(std::string("Born"), 13, std::nullopt,
                                             std::string("dd.MM.yyyy")),
                 1),
         utilChecked(fieldAt("Born ISO", 13), 1), utilChecked(fieldAt("Mobile", 14, "Mobile"), 2),
         utilChecked(fieldAt("Work", 14, "WORK"), 2), utilChecked(fieldAt("City", 24, "Home"), 1),
         utilChecked(fieldAt("Street", 23, "Home"), 1), utilChecked(fieldAt("IM", 17, "Work"), 1),
         utilChecked(fieldAt("IM user", 18, "Work"), 1),
         utilChecked(fieldAt("Anniv", 20, "anniversary"), 1), utilChecked(fieldAt("Photo", 30), 1)});
    // Fetched before the row so that titles and cells can be compared position by position.
    std::vector<std::string> headers = util.getColumnHeaders();
    // Street precedes City here although the mappings name them the other way round. Mobile2 and
    // Photo keep their columns even though the contact has nothing to put there.
    EXPECT_EQ(headers,
              (std::vector<std::string>{"Group", "Group2", "Group3", "First", "Born", "Born ISO",
                                        "Mobile", "Mobile2", "Work", "Work2", "Street", "City",
                                        "IM", "IM user", "Anniv", "Photo"}));
    // The street heads the Home address: the city follows it at the street's place.
    EXPECT_EQ(util.getARowFromAContact(contact),
              (std::vector<std::string>{"Friends", "Work", "", "Ann", "17.05.1980", "1980-05-17",
                                        "111", "", "222", "333", "1 Main St", "Springfield",
                                        "Skype", "ann.s", "2010-06-01", ""}));
}

TEST_F(FieldsMapUtilTest, BirthdaysAreWrittenAsTheirDayInEveryTimeZone) {
    const char* saved = getenv("TZ");
    // A copy is needed: the pointer from getenv may no longer hold the old value once setenv has
    // changed the variable.
    std::string previous = saved ? saved : "";
    ContactsObject contact;
    contact.firstName = "Tz";
    contact.birthday = CommonUtilObject::gmtDate(2001, 3, 1);
    FieldsMapUtil util({utilChecked(fieldAt("Born", 13), 1)});
    // The titles are not looked at; the call keeps the order of the other export tests, headers
    // first and rows after.
    util.getColumnHeaders();
    // Zones on both sides of UTC, because a day formatted in local time can slip either way:
    // midnight GMT of 1 March is still 28 February in Los Angeles.
    for (const char* zone : {"America/Los_Angeles", "Pacific/Kiritimati", "UTC"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; without it the conversions could go on
        // using the previous zone.
        tzset();
        EXPECT_EQ(util.getARowFromAContact(contact), std::vector<std::string>{"2001-03-01"})
            << zone;
    }
    // The zone belongs to the whole process, so later tests would inherit it. A variable that was
    // not set is removed again, since unset and empty do not mean the same to the C library.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---------------------------------------------------------------------------
// File columns

TEST_F(FieldsMapUtilTest, FileColumnsTakeTheirStoredMapping) {
    // Only the title without a number is stored; the lookup below has to get from "Handy 2" to it.
    CustomMapFieldsDB::shared().addMapField(fieldAt("Handy", 14, "Mobile"), false, false);
    // Blanks around the title are trimmed, and the number of a repeated column stays in the header
    // but does not hinder the match. The index passed in counts from zero, the stored one from
    // one, so 4 becomes 5.
    Field column = FieldsMapUtil::getMapFieldFromColumnHeader("  Handy 2 ", 4);
    EXPECT_EQ(column.columnHeader, Text("Handy 2"));
    EXPECT_EQ(column.colIndex, 5);
    EXPECT_EQ(column.mapType, 1);
    EXPECT_EQ(column.fieldLabel, Text("Mobile"));

    // A title with no mapping still gives a usable column with its index set; mapType 0 tells it
    // from the matched one above, which has 1.
    Field unknown = FieldsMapUtil::getMapFieldFromColumnHeader("Shoe size", 0);
    EXPECT_EQ(unknown.mapType, 0);
    EXPECT_EQ(unknown.colIndex, 1);
    // A blank title is replaced by the column's spreadsheet letters. Index 0 is A, 25 is Z, 26 is
    // AA, and so 27 is AB.
    EXPECT_EQ(FieldsMapUtil::getMapFieldFromColumnHeader(" ", 0).columnHeader, Text("[A]"));
    EXPECT_EQ(FieldsMapUtil::getMapFieldFromColumnHeader("", 27).columnHeader, Text("[AB]"));
}

// ---------------------------------------------------------------------------
// Rows to contacts

struct RowCase {
    const char* name;
    // Paired with the cells by position: the mapping at index i explains the cell at index i.
    std::vector<Field> fields;
    // A cell holds a string, a whole number, a decimal or nothing, and the mapping decides how it
    // is read: 44197 is a date only in a date column.
    std::vector<Cell> cells;
    // What the contact shows, as "kind:label=value" lines; empty for no contact.
    std::vector<std::string> expected;
};

// The kinds of label and value columns are numbered apart from the fields of fieldAt and from each
// other: a phone is field 14 but kind 0, and 6 is the social label here but a date among the value
// columns.
Field labelColumn(int kind) {
    return Field::initWithColumnHeaderMapToFieldLabel(std::string("label"), kind);
}
Field valueColumn(int kind) {
    return Field::initWithColumnHeaderMapToFieldValue(std::string("value"), kind);
}

TEST_F(FieldsMapUtilTest, RowsBecomeContacts) {
    CommonUtilObject::setDeviceRegionCode("US");
    // Leads most rows because a phone number or a city alone makes no contact; with a name
    // present, a case shows what became of its other cells.
    const Field first = fieldAt("First", 1);
    // Order decides how cells combine. Streets side by side join with a line feed, but a street
    // after a city starts a new address. A label column applies to the value columns after it: the
    // first phone takes Home, and the second, with no label left, falls back to Work. Serial
    // 44197.75 loses its time of day and gives 2021-01-01, like 44197. The number 3.5 in a text
    // column arrives rounded, as 4.
    const std::vector<RowCase> cases = {
        {"serial day of 2021-01-01 and a formatted text date",
         {first, fieldAt("Born", 13),
          Field::initWithColumnHeader(std::string("Anniv"), 20, std::string("Anniversary"),
                                      std::string("dd/MM/yyyy"))},
         {std::string("Ann"), int64_t(44197), std::string("03/02/2010")},
         {"name:Ann||", "birthday:2021-01-01", "date:Anniversary=2010-02-03"}},
        {"a decimal serial and a text birthday without format",
         {first, fieldAt("Born", 13)},
         {std::string("Ann"), 44197.75},
         {"name:Ann||", "birthday:2021-01-01"}},
        {"apostrophe before a phone, groups",
         {first, fieldAt("Phone", 14, "Home"), fieldAt("G", 0), fieldAt("G2", 0)},
         {std::string("Ann"), std::string("'abc"), std::string("A"), std::string("B")},
         {"name:Ann||", "groups:A\nB", "phone:Home=abc"}},
        {"adjacent streets make one street of two lines",
         {first, fieldAt("S1", 23, "Home"), fieldAt("S2", 23, "Home"), fieldAt("City", 24, "Home")},
         {std::string("Ann"), std::string("1 Main St"), std::string("Flat 2"),
          std::string("Paris")},
         {"name:Ann||", "address:Home=City=Paris,Street=1 Main St\nFlat 2"}},
        {"street, city, then another street make two addresses",
         {first, fieldAt("S1", 23, "Home"), fieldAt("City", 24, "Home"), fieldAt("S2", 23, "Work")},
         {std::string("Ann"), std::string("1 Main St"), std::string("Paris"),
          std::string("2 Side")},
         {"name:Ann||", "address:Home=City=Paris,Street=1 Main St", "address:Work=Street=2 Side"}},
        {"city and ZIP without a street add no address",
         {first, fieldAt("City", 24, "Home"), fieldAt("Zip", 26, "Home")},
         {std::string("Ann"), std::string("Paris"), std::string("75001")},
         {"name:Ann||"}},
        {"a phone label column, then value columns",
         {first, labelColumn(0), valueColumn(0), valueColumn(0)},
         {std::string("Ann"), std::string("Home"), std::string("111"), std::string("222")},
         {"name:Ann||", "phone:Home=111", "phone:Work=222"}},
        {"instant-message pairs in either order; a lone service adds nothing",
         {first, fieldAt("S", 17, "Work"), fieldAt("U", 18, "Work"), fieldAt("U2", 18, "Home"),
          fieldAt("S2", 17, "Home"), fieldAt("S3", 17, "Other")},
         {std::string("Ann"), std::string("Skype"), std::string("ann"), std::string("bob"),
          std::string("ICQ"), std::string("Lone")},
         {"name:Ann||", "im:Work=service=Skype,username=ann", "im:Home=service=ICQ,username=bob"}},
        {"value columns of addresses with their label columns",
         {first, labelColumn(7), valueColumn(9), valueColumn(10), labelColumn(7), valueColumn(9)},
         {std::string("Ann"), std::string("Home"), std::string("1 Main"), std::string("Paris"),
          std::string("Work"), std::string("2 Side")},
         {"name:Ann||", "address:Home=City=Paris,Street=1 Main", "address:Work=Street=2 Side"}},
        {"two street values apart without a label column keep the second",
         {first, valueColumn(9), valueColumn(10), valueColumn(9)},
         {std::string("Ann"), std::string("1 Main"), std::string("Paris"), std::string("2 Side")},
         {"name:Ann||", "address:Work=City=Paris,Street=2 Side"}},
        {"social pair by value columns with its label; dates by value with a format only",
         {first, labelColumn(6), valueColumn(7), valueColumn(8), labelColumn(5),
          Field::initWithColumnHeaderMapToFieldValue(std::string("d"), 6)},
         {std::string("Ann"), std::string("Home"), std::string("twitter"), std::string("@ann"),
          std::string("Wedding"), std::string("2010-06-01")},
         {"name:Ann||", "date:Wedding=2010-06-01", "social:Home=service=twitter,username=@ann"}},
        {"a number in a text column, a skipped cell kind",
         {fieldAt("Company", 10), fieldAt("Note", 29)},
         {3.5, Cell(std::monostate())},
         {"name:||4"}},
        {"a row with only a phone number gives no contact",
         {fieldAt("Phone", 14, "Home")},
         {std::string("111")},
         {}},
        {"more cells than mappings are ignored",
         {first},
         {std::string("Ann"), std::string("extra")},
         {"name:Ann||"}},
    };
    for (const RowCase& c : cases) {
        // A new object for each case, so labels or half-built addresses of one row cannot reach
        // the next.
        FieldsMapUtil util(c.fields);
        EXPECT_EQ(describe(util.getAContactFromARow(c.cells)), c.expected) << c.name;
    }
    // With no mappings at all, even a filled cell yields no contact.
    EXPECT_FALSE(FieldsMapUtil().getAContactFromARow({std::string("Ann")}).has_value());
}

// A photo cell comes from the imported table, so it may name any path. It is honoured only if the
// file it leads to lies under the import's root or in one of the picture folders.
TEST_F(FieldsMapUtilTest, PhotoCellsStayInsideTheImportsFolders) {
    const std::string root = home_ + "/unzip/";
    const std::string pictures = home_ + "/pictures/";
    ASSERT_EQ(AppHome::makeFolders(root + "images", 0700), 0);
    ASSERT_EQ(AppHome::makeFolders(pictures, 0700), 0);
    std::ofstream(root + "images/ann.jpg") << "JPEGDATA";
    std::ofstream(pictures + "___1-2.jpg") << "PICTURE";
    // This file really exists, so an empty result for the paths that lead to it comes from where
    // it lies, not from its absence.
    std::ofstream(home_ + "/outside.jpg") << "SECRET";
    // The link itself is inside the root and only its target is outside, which a comparison of
    // path text alone would not notice.
    symlink((home_ + "/outside.jpg").c_str(), (root + "link.jpg").c_str());

    FieldsMapUtil util({fieldAt("First", 1), fieldAt("Photo", 30)}, root);
    util.pictureFolders = {pictures};
    // A bare name is looked for in sub-folders too and regardless of case, and the result has the
    // spelling on disk: ANN.JPG gives images/ann.jpg. The path made of the root plus
    // ../outside.jpg begins with the root's text and still has to be refused.
    struct Case {
        std::string cell;
        std::string path;  // "" for no photo
    } cases[] = {{"ann.jpg", root + "images/ann.jpg"},
                 {"ANN.JPG", root + "images/ann.jpg"},
                 {"images/ann.jpg", root + "images/ann.jpg"},
                 {pictures + "___1-2.jpg", pictures + "___1-2.jpg"},
                 {"/etc/passwd", ""},
                 {"../outside.jpg", ""},
                 {"images/../../outside.jpg", ""},
                 {home_ + "/outside.jpg", ""},
                 {root + "../outside.jpg", ""},
                 {"link.jpg", ""},
                 {"missing.jpg", ""},
                 {"images", ""}};
    for (const Case& c : cases) {
        std::optional<ContactsObject> contact =
            util.getAContactFromARow({std::string("Ann"), c.cell});
        // A refused photo costs the contact only its picture; the row itself is kept.
        ASSERT_TRUE(contact.has_value());
        EXPECT_EQ(contact->imageFilePath, c.path) << c.cell;
        // Path and image bytes go together: both are filled or both are empty.
        EXPECT_EQ(contact->imageData.empty(), c.path.empty()) << c.cell;
    }
    // Without a file root, bare names are not searched anywhere.
    FieldsMapUtil noRoot({fieldAt("First", 1), fieldAt("Photo", 30)});
    EXPECT_EQ(
        noRoot.getAContactFromARow({std::string("Ann"), std::string("passwd")})->imageFilePath, "");
}

TEST_F(FieldsMapUtilTest, PhotoNamesOfManyRowsWalkTheFolderOnce) {
    // An unpacked archive as an export makes it: the workbook, and one photo
    // a contact in images/ (a sub-folder below it too).
    const std::string root = home_ + "/unzip/";
    ASSERT_EQ(AppHome::makeFolders(root + "images/more", 0700), 0);
    std::ofstream(root + "contacts.xls") << "x";
    std::ofstream(root + "images/more/deep.jpg") << "DEEP";
    constexpr int kPhotos = 300;
    for (int i = 0; i < kPhotos; ++i)
        std::ofstream(root + "images/" + std::to_string(i) + "(Ann).jpg") << i;

    FieldsMapUtil util({fieldAt("First", 1), fieldAt("Photo", 30)}, root);
    // The counter belongs to the class and may already stand above zero, so only the difference is
    // compared.
    const int64_t listedBefore = CommonUtilObject::foldersListedForTesting();
    std::vector<std::pair<std::string, std::string>> found;  // the cell, the photo taken
    for (int i = 0; i < kPhotos; ++i) {
        // Odd rows ask in another case than the file has, for example 1(ANN).JPG for 1(Ann).jpg,
        // so the names kept from the one walk must match regardless of case.
        const std::string cell = std::to_string(i) + (i % 2 ? "(ANN).JPG" : "(Ann).jpg");
        found.emplace_back(cell,
                           util.getAContactFromARow({std::string("Ann"), cell})->imageFilePath);
    }
    // These follow the 300 photos in the list: deep.jpg is entry 300, missing.jpg 301, images 302
    // and contacts.xls 303.
    for (const char* cell : {"deep.jpg", "missing.jpg", "images", "contacts.xls"})
        found.emplace_back(
            cell, util.getAContactFromARow({std::string("Ann"), std::string(cell)})->imageFilePath);
    // The whole folder is listed once (its three folders), not once a row.
    EXPECT_EQ(CommonUtilObject::foldersListedForTesting() - listedBefore, 3);

    // Each row takes the file that a search of the folder finds for it.
    for (const auto& [cell, path] : found) {
        // Searched only after the count was compared, so that folders listed here cannot add to
        // it.
        const std::string searched = CommonUtilObject::findFileWithName(cell, root);
        // The folder's own name is the exception: whatever the search returns for it, a folder is
        // no photo and the path must be empty.
        EXPECT_EQ(path, cell == "images" ? std::string() : searched) << cell;
    }
    // Fixed answers as well, since the comparison above would also pass if the search and the
    // import were wrong in the same way.
    EXPECT_EQ(found[1].second, root + "images/1(Ann).jpg");
    EXPECT_EQ(found[kPhotos].second, root + "images/more/deep.jpg");
    EXPECT_EQ(found[kPhotos + 1].second, "");
}

}  // namespace
