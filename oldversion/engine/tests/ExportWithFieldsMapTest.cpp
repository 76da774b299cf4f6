// The Custom export workbook, read back with python3-xlrd.
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/mapping/ExportWithFieldsMap.h"
#include "oldversion/engine/tests/MappingTestSupport.h"
#include "platform/foundation/ImageUtil.h"

namespace {

using Field = ColumnHeaderMapField;

// The count is the number of columns the field takes: a Mobile field with count 2 gives the
// headers "Mobile" and "Mobile2".
Field checked(Field field, int count) {
    field.checked = true;
    field.fieldCount = count;
    return field;
}

// Encodes a picture of one flat colour, with four bytes per pixel: 40 by 30 needs 4800 bytes. The
// width is widened to size_t first so that the whole product is computed in that type.
std::string jpeg(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height * 4, 200);
    std::string bytes;
    EXPECT_EQ(ImageUtil::encodeJpeg(image, 90, bytes), 0);
    return bytes;
}

// The index matters for photos, because it starts the photo's file name: index 12 with Ann Smith
// gives "12(Ann Smith).jpg".
ContactsObject person(const std::string& first, const std::string& last, int32_t index) {
    ContactsObject contact;
    contact.firstName = first;
    contact.lastName = last;
    contact.indexInPeoples = index;
    return contact;
}

class ExportWithFieldsMapTest : public OldEngineTest {
  protected:
    void SetUp() override {
        OldEngineTest::SetUp();
        // Ends in a slash because file names are appended to it directly, here and in the tests.
        images_ = home_ + "/images/";
        ASSERT_EQ(AppHome::makeFolders(images_, 0700), 0);
    }
    // Six fields that make seven columns, as Mobile takes two. City is listed ahead of Mobile and
    // Street on purpose: the export must move it next to Street, which the expected header row
    // checks.
    std::vector<Field> columns() const {
        return {
            checked(Field::initWithColumnHeader(std::string("Name"), 1), 1),
            checked(Field::initWithColumnHeader(std::string("Photo"), 30), 1),
            checked(Field::initWithColumnHeader(std::string("City"), 24, std::string("Home")), 1),
            checked(Field::initWithColumnHeader(std::string("Mobile"), 14, std::string("Mobile")),
                    2),
            checked(Field::initWithColumnHeader(std::string("Street"), 23, std::string("Home")), 1),
            checked(Field::initWithColumnHeader(std::string("Born"), 13, std::nullopt,
                                                std::string("dd.MM.yyyy")),
                    1)};
    }
    // The sheet's rows as xlrd reads them, one line per row, cells joined by "|".
    std::string xlrdRows(const std::string& path) {
        // The path is pasted into a single-quoted Python literal, so it must contain no quote or
        // backslash. Empty cells print as nothing between the bars, which keeps the column
        // positions visible.
        return runMappingPython(home_,
                                "import xlrd\n"
                                "s=xlrd.open_workbook('" +
                                    path +
                                    "').sheet_by_index(0)\n"
                                    "for r in range(s.nrows):\n"
                                    "  print('|'.join(str(v) for v in s.row_values(r)))\n");
    }
    std::string images_;
};

TEST_F(ExportWithFieldsMapTest, WorkbookHeadersCellsRowLimitAndPhotoFiles) {
    CommonUtilObject::setDeviceRegionCode("US");
    ContactsObject ann = person("Ann", "Smith", 12);
    ann.addPhoneNumber("111", "Mobile");
    // Has a label that no column asks for, so it must not slip into the free second Mobile column:
    // Ann's row shows 111 and then an empty cell.
    ann.addPhoneNumber("222", "Work");
    ann.addAddressStreet("1 Main St", "Paris", "", "", "", "fr", "Home");
    ann.birthday = CommonUtilObject::gmtDate(1980, 5, 17);
    ann.imageData = jpeg(40, 30);
    ContactsObject bob = person("Bob", "", 3);
    // The lower-case label still counts as Mobile, so Bob fills both columns in the order added,
    // 333 and then 444.
    bob.addPhoneNumber("333", "mobile");
    bob.addPhoneNumber("444", "Mobile");
    ContactsObject zhang = person("张", "伟", 7);
    zhang.imageData = jpeg(10, 10);
    ContactsObject extra = person("Past", "Limit", 9);

    const std::string path = home_ + "/contacts.xls";
    // The limit of 3 counts contacts, not the header row. The false asks for photos as separate
    // files in images_, with the file name in the cell, instead of pictures inside the workbook.
    ExportWithFieldsMap exporter(path, images_, 3, false, columns());
    FieldsMapError error;
    ASSERT_EQ(exporter.exportBegin(error), 0) << error.message;
    EXPECT_EQ(exporter.colNum, 7);
    // The fourth contact is past the limit, yet its call returns 0 as well: reaching the limit is
    // not reported as an error, and only the row number shows that nothing was added.
    for (const ContactsObject* contact : {&ann, &bob, &zhang, &extra}) {
        EXPECT_EQ(exporter.exportAContact(*contact, error), 0);
    }
    EXPECT_EQ(exporter.exportGetRowNo(),
              4);  // the header and three contacts; the fourth is past the limit
    EXPECT_EQ(exporter.exportEnd(), 0);
    // Comparing whole files shows that a photo which is already JPEG is written byte for byte, not
    // encoded again. The second name is the bare index because the contact's name is outside
    // ASCII.
    EXPECT_EQ(readBytes(images_ + "12(Ann Smith).jpg"), ann.imageData);
    EXPECT_EQ(readBytes(images_ + "7.jpg"), zhang.imageData);

    // The city joins its street, at the street's place.
    REQUIRE_PYTHON_MODULES("xlrd");
    // Bob has no photo and his cell holds one blank, unlike the empty cells elsewhere. Ann's
    // birthday of 1980-05-17 comes out as 17.05.1980 through the column's dd.MM.yyyy format.
    EXPECT_EQ(xlrdRows(path),
              "Name|Photo|Mobile|Mobile2|Street|City|Born\n"
              "Ann|12(Ann Smith).jpg|111||1 Main St|Paris|17.05.1980\n"
              "Bob| |333|444|||\n"
              "张|7.jpg|||||\n");
}

// A photo file is named .jpg: a photo stored in another format is written
// as JPEG, of the same size.
TEST_F(ExportWithFieldsMapTest, PhotoFilesInAnotherFormatAreWrittenAsJpeg) {
    REQUIRE_PYTHON_MODULES("PIL");
    ContactsObject png = person("Png", "Photo", 3);
    png.imageData = pngPhoto(30, 20);
    ExportWithFieldsMap exporter(
        home_ + "/png.xls", images_, 10, false,
        {checked(Field::initWithColumnHeader(std::string("Photo"), 30), 1)});
    FieldsMapError error;
    ASSERT_EQ(exporter.exportBegin(error), 0);
    exporter.exportAContact(png, error);
    ASSERT_EQ(exporter.exportEnd(), 0);
    // Pillow names the format from the file's content, so a PNG merely renamed to .jpg would fail
    // here.
    EXPECT_EQ(pilPicture(home_, images_ + "3(Png Photo).jpg"), "JPEG 30x20\n");
}

// The fourth constructor argument is true here, so pictures go into the workbook. The three
// contacts cover a photo that must shrink, one that fits as it is, and bytes that are no image.
TEST_F(ExportWithFieldsMapTest, EmbeddedPhotosAreScaledAndBounded) {
    ContactsObject big = person("Big", "Photo", 1);
    big.imageData = jpeg(3000, 2000);
    ContactsObject small = person("Small", "Photo", 2);
    small.imageData = jpeg(800, 600);
    ContactsObject broken = person("Broken", "Photo", 3);
    broken.imageData = "not an image";

    const std::string path = home_ + "/embedded.xls";
    ExportWithFieldsMap exporter(
        path, images_, 10, true,
        {checked(Field::initWithColumnHeader(std::string("Name"), 1), 1),
         checked(Field::initWithColumnHeader(std::string("Photo"), 30), 1)});
    FieldsMapError error;
    ASSERT_EQ(exporter.exportBegin(error), 0);
    for (const ContactsObject* contact : {&big, &small, &broken})
        exporter.exportAContact(*contact, error);
    ASSERT_EQ(exporter.exportEnd(), 0);
    // Embedding passes through a temporary photo file in images_, which must be gone once the
    // export has ended.
    EXPECT_FALSE(util_file_exists(images_ + ExportWithFieldsMap::kTemporaryPhotoName));

    // The pictures as the workbook holds them.
    const std::string out = home_ + "/pictures/";
    ASSERT_EQ(AppHome::makeFolders(out, 0700), 0);
    int first = 0, end = 0;
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    // Two pictures for three contacts, as the broken photo adds none. The first number in the file
    // names below follows the sheet's row counted from 0 with the header, so Big is p1 and Small
    // is p2.
    EXPECT_EQ(xls_read_cell_images(out.c_str(), "p"), 2);
    xls_read_close();
    RgbaImage image;
    ASSERT_EQ(ImageUtil::decodeFile(out + "p1-1.jpg", image), 0);
    // The longer side is brought down to 1024 and the other follows: 2000 * 1024 / 3000 = 682.67,
    // rounded to 683. The 800 by 600 photo is under the bound and keeps its size.
    EXPECT_EQ(image.width, 1024);
    EXPECT_EQ(image.height, 683);
    ASSERT_EQ(ImageUtil::decodeFile(out + "p2-1.jpg", image), 0);
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);

    REQUIRE_PYTHON_MODULES("xlrd");
    // The broken photo does not cost the contact its row. Embedded photos leave the cell's text
    // empty, where the file mode writes a name or a blank.
    EXPECT_EQ(xlrdRows(path), "Name|Photo\nBig|\nSmall|\nBroken|\n");
}

TEST_F(ExportWithFieldsMapTest, PhotoFileNamesAndBeginFailure) {
    struct Case {
        ContactsObject contact;
        const char* name;
    } cases[] = {{person("Vovi", "Vize", 12), "12(Vovi Vize).jpg"},
                 {person("A/B", "C:D\"<>\\", 4), "4(AB CD).jpg"},
                 {person("Zoë", "", 5), "5.jpg"},
                 {person("", "", 6), "6().jpg"}};
    // With both names empty the company stands in, trimmed of the blanks around it, so the
    // expected name of this case changes too.
    cases[3].contact.company = "  Acme  ";
    cases[3].name = "6(Acme).jpg";
    for (const Case& c : cases) EXPECT_EQ(ExportWithFieldsMap::genImageFileName(c.contact), c.name);
    // This setting is shared by the whole process, so it is put back below before anything else
    // runs. It swaps the order to "Vize Vovi", and an empty family name must leave no stray blank.
    CommonUtilObject::setSortOrderByFamilyName(true);
    EXPECT_EQ(ExportWithFieldsMap::genImageFileName(person("Vovi", "Vize", 1)), "1(Vize Vovi).jpg");
    EXPECT_EQ(ExportWithFieldsMap::genImageFileName(person("Vovi", "", 1)), "1(Vovi).jpg");
    CommonUtilObject::setSortOrderByFamilyName(false);

    // The folder "missing" is never made, so the workbook cannot be created. After the failed
    // begin, adding a contact still returns 0, while exportEnd reports the failure again with a
    // nonzero result.
    ExportWithFieldsMap exporter(home_ + "/missing/contacts.xls", images_, 2, false, columns());
    FieldsMapError error;
    EXPECT_EQ(exporter.exportBegin(error), 1);
    EXPECT_EQ(error.domain, "ExportWithFieldsMapErrorDomain");
    EXPECT_EQ(error.message, "Unable to create file(error code -1), please try later.");
    EXPECT_EQ(exporter.exportAContact(person("A", "B", 1), error), 0);
    EXPECT_NE(exporter.exportEnd(), 0);
}

}  // namespace
