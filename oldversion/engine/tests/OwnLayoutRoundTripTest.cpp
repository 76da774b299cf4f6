// Export of a seeded device store to the own workbook layouts and import of
// the workbook back: every field the layout carries comes back, in English and
// German sheets, with photos as files beside the workbook or embedded in it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/OldXlsCells.h"
#include "oldversion/engine/tests/OwnLayoutTestSupport.h"
#include "platform/foundation/PlatformResult.h"
#include "tests/support/IndependentPrograms.h"

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// UTF-8 bytes above 127 become where char is signed. In the C locale those bytes pass through
// unchanged, so only ASCII letters are folded.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A record as a sorted list of "field=value" lines; labels in lower case,
// multi-valued fields in no particular order.
std::vector<std::string> dump(const ContactsObject& r) {
    // Two records count as equal when their lists are equal. Values sit beside their field name,
    // so a first name that lands in the nickname shows up as a difference.
    std::vector<std::string> lines;
    // Single-valued fields leave no line when empty, so the comparison shows only fields that hold
    // something.
    auto text = [&](const char* name, const std::string& value) {
        if (!value.empty()) lines.push_back(std::string(name) + "=" + value);
    };
    text("group", r.groupName);
    text("first", r.firstName);
    text("middle", r.middleName);
    text("last", r.lastName);
    text("pfirst", r.firstNamePhonetic);
    text("pmiddle", r.middleNamePhonetic);
    text("plast", r.lastNamePhonetic);
    text("nick", r.nickName);
    text("prefix", r.prefix);
    text("suffix", r.suffix);
    text("company", r.company);
    text("department", r.department);
    text("job", r.jobTitle);
    // The birthday is compared as a calendar day. The time of day is lost here, which is why the
    // date test also compares the raw value once.
    text("birthday", CommonUtilObject::isoDayOfGmtDate(r.birthday));
    text("note", r.note);
    // Unlike the single-valued fields, an entry with an empty value still gives a line such as
    // "phone[work]=", so a lost or an extra entry is noticed.
    auto list = [&](const char* name, const std::vector<LabelValueObject>& values) {
        for (const LabelValueObject& v : values) {
            std::string value = v.value;
            // Date entries are compared by valueDate; whatever text the entry holds in value is
            // dropped.
            if (v.valueType == LabelValueObject::kDate) {
                value = CommonUtilObject::isoDayOfGmtDate(v.valueDate);
            }
            // Address and social profile parts are joined in this fixed order, and an empty part
            // still leaves its bar. With an empty value, street "A" and city "B" give "|A|B|||||",
            // so a city that moved into the state column would not compare equal. A part outside
            // this list is not compared.
            for (const char* key : {"Street", "City", "State", "Zip", "CountryCode", "service",
                                    "username"}) {
                if (v.valueType == LabelValueObject::kDictionary) value += "|" + v.part(key);
            }
            lines.push_back(std::string(name) + "[" + lower(v.label) + "]=" + value);
        }
    };
    list("phone", r.phoneNumbers);
    list("email", r.emailAddresses);
    list("address", r.addresses);
    list("im", r.IMIDs);
    list("url", r.websiteURLs);
    list("date", r.associatedDates);
    list("relation", r.relatedNames);
    list("social", r.socialProfiles);
    // Only the size goes into the list, which keeps failure messages readable. A test that cares
    // about the bytes has to compare imageData itself.
    if (!r.imageData.empty()) lines.push_back("photo=" + std::to_string(r.imageData.size()));
    // Sorting makes the order of phones or addresses irrelevant, but duplicates stay as repeated
    // lines, so their number still has to match.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What the Separate layout keeps of a record: labels narrowed to the kinds it
// has columns for, "Main" numbers among the work numbers, the first address
// of each kind, dates and web addresses without their labels.
ContactsObject separateForm(ContactsObject r) {
    // Works on its own copy of the record, so the caller's contact keeps its labels. Phone labels
    // other than "Main" stay as they are, as do addresses and related names.
    for (LabelValueObject& v : r.phoneNumbers) {
        if (util_equals_ignore_case(v.label, "Main")) v.label = "Work";
    }
    // Work and Home are kept in any letter case. Every other label becomes "Other", so "iCloud",
    // for example, is expected back as "Other".
    for (LabelValueObject& v : r.emailAddresses) {
        if (!util_equals_ignore_case(v.label, "Work") && !util_equals_ignore_case(v.label, "Home"))
            v.label = "Other";
    }
    for (LabelValueObject& v : r.IMIDs) v.label = "Work";
    for (LabelValueObject& v : r.websiteURLs) v.label = "Homepage";
    for (LabelValueObject& v : r.associatedDates) v.label = "Anniversary";
    for (LabelValueObject& v : r.socialProfiles) v.label = "Service";
    return r;
}

// The country code every imported address carries (the device region's when
// the phone has none), and no country name, which the layouts do not write.
ContactsObject addressCodes(ContactsObject r) {
    // Only addresses with an empty code are filled in; one that already has a code keeps it. This
    // is applied to the expected record and not to the imported one, so an import that leaves the
    // code out still fails.
    for (LabelValueObject& v : r.addresses) {
        if (v.part("CountryCode").empty()) v.valueDictionary["CountryCode"] = "us";
    }
    return r;
}

// One combination to run: the language passed to the settings and one of the kLayout constants.
struct Case {
    const char* language;
    int32_t layout;
};

// The shared fixture with a Case added. GoogleTest builds a new fixture object for each Case, so
// each one seeds its own store.
class OwnLayoutRoundTripTest : public OwnLayoutTest,
                               public ::testing::WithParamInterface<Case> {};

// Seeds the store, exports it, imports the file and compares both sides by position. The expected
// record is first reduced to what the layout can hold, so the one test body serves both layouts.
TEST_P(OwnLayoutRoundTripTest, EveryFieldTheLayoutCarriesComesBack) {
    const Case c = GetParam();
    setSettings(c.language, "default");
    seedStore();
    Engine exporter;
    std::string message;
    // Backup: one column per property, all of them, photos as files.
    auto columns = exporter.getProperties(c.layout, false, c.layout == Engine::kLayoutMixed, true,
                                          false, message);
    ASSERT_TRUE(columns) << message;
    const std::string path = work_ + "/contacts.xls";
    // The fatal assertions in this chain stop the test early, because each step reads what the
    // step before it produced.
    ASSERT_EQ(exportAll(exporter, path, *columns, false), 0);

    // Starts as a failure value, so an import that never sets it does not pass the check below.
    int rc = -1;
    std::vector<ContactsObject> imported = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    // Must be fatal: the loop below indexes four records without looking at the size again.
    ASSERT_EQ(imported.size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        // Row order is expected to be the exporter's contact order, so contact i is compared with
        // imported record i. The two adjusting functions touch different fields, so their order
        // does not matter.
        ContactsObject original = addressCodes(*exporter.getAContact(i));
        if (c.layout == Engine::kLayoutSeparate) original = separateForm(original);
        EXPECT_EQ(dump(imported[static_cast<size_t>(i)]), dump(original))
            << c.language << " layout " << c.layout << " contact " << i;
        // Photos are read from their files, which hold the phone's bytes.
        EXPECT_EQ(imported[static_cast<size_t>(i)].imageData, original.imageData);
    }
    // The header row is in the sheet's language.
    int first = 0, end = 0;
    ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
    char type[16];
    std::vector<char> value(1024);
    // Row 0 holds the headers and column 1 the first name. That position depends on the photos
    // being files here: with embedded pictures the Separate layout has Image at index 1, as a
    // later test checks.
    ASSERT_EQ(xls_read_cell_text(0, 1, type, value.data(), static_cast<int>(value.size())), 1);
    xls_read_close();
    // The text was copied into the local buffer, so it can still be used after the reader is
    // closed.
    EXPECT_EQ(old_xls_cell_text(type, value.data(), value.size()),
              std::string(c.language) == "de" ? "Vorname" : "Firstname");
}

INSTANTIATE_TEST_SUITE_P(Layouts, OwnLayoutRoundTripTest,
                         ::testing::Values(Case{"en", ContactsUtilObject::kLayoutMixed},
                                           Case{"de", ContactsUtilObject::kLayoutMixed},
                                           Case{"en", ContactsUtilObject::kLayoutSeparate},
                                           Case{"de", ContactsUtilObject::kLayoutSeparate}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Gives names such as "enMixed" and "deSeparate". GoogleTest requires
                             // them to be unique and made of letters, digits and underscores.
                             return std::string(info.param.language) +
                                    (info.param.layout == ContactsUtilObject::kLayoutMixed
                                         ? "Mixed"
                                         : "Separate");
                         });

TEST_F(OwnLayoutTest, PhotoFilesAreNamedByPositionAndNameAndKeepTheirBytes) {
    // Seen below in the file name, where the family name comes first: "Doe Jane".
    CommonUtilObject::setSortOrderByFamilyName(true);
    // Twelve fillers take positions 0 to 11, so the contacts with photos get 12, 13 and 14. This
    // also covers file numbers of two digits.
    for (int i = 0; i < 12; ++i) person("Filler" + std::to_string(i), "Person");
    seedContact(janeDoe());
    DevContact zoe;
    zoe.givenName = "Zoë";
    zoe.familyName = "Ørsted";
    zoe.imageData = jpeg(8, 8, 3);
    seedContact(zoe);
    // Has a photo and no name at all, which gives empty parentheses in the file name, "14().jpg".
    DevContact nobody;
    nobody.imageData = jpeg(8, 8, 4);
    seedContact(nobody);

    Engine engine;
    std::string message;
    auto columns = engine.getProperties(Engine::kLayoutMixed, false, false, true, false, message);
    ASSERT_TRUE(columns);
    // With photos as files the Mixed layout puts Image last. The embedded Separate layout has it
    // near the front.
    EXPECT_EQ(columns->back().propertyName, "Image");
    const std::string path = work_ + "/contacts.xls";
    ASSERT_EQ(exportAll(engine, path, *columns, false), 0);
    EXPECT_EQ(readBytes(images_ + "12(Doe Jane).jpg"), janeDoe().imageData);
    EXPECT_EQ(readBytes(images_ + "13.jpg"), zoe.imageData);  // not ASCII
    EXPECT_EQ(readBytes(images_ + "14().jpg"), nobody.imageData);
    EXPECT_FALSE(util_file_exists(images_ + "___tmp___.jpg"));

    // The name part may change: the number still finds the photo.
    ASSERT_EQ(std::rename((images_ + "12(Doe Jane).jpg").c_str(),
                          (images_ + "12(Jane Doe).jpg").c_str()),
              0);
    int rc = -1;
    std::vector<ContactsObject> imported = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(imported.size(), 14u);  // the contact without a name or company is not imported
    EXPECT_EQ(imported[12].imageData, janeDoe().imageData);
    // The path is that of the renamed file, which shows that the match was made on the number
    // before the parenthesis.
    EXPECT_EQ(imported[12].imageFilePath, images_ + "12(Jane Doe).jpg");
    // Covers the name without parentheses, "13.jpg".
    EXPECT_EQ(imported[13].imageData, zoe.imageData);
    // A contact with no file at its number comes back without a photo, and the import as a whole
    // still succeeds.
    EXPECT_TRUE(imported[0].imageData.empty());
}

// A photo file is named .jpg: a photo stored in another format is written
// as JPEG, of the same size.
TEST_F(OwnLayoutTest, PhotoFilesInAnotherFormatAreWrittenAsJpeg) {
    REQUIRE_PYTHON_MODULES("PIL");
    DevContact png;
    png.givenName = "Png";
    png.imageData = pngPhoto(30, 20);
    seedContact(png);
    Engine engine;
    std::string message;
    auto columns = engine.getProperties(Engine::kLayoutMixed, false, false, true, false, message);
    ASSERT_TRUE(columns);
    ASSERT_EQ(exportAll(engine, work_ + "/png.xls", *columns, false), 0);
    // Pillow identifies the format from the content and not from the extension, so PNG bytes
    // merely saved under a .jpg name would fail here.
    EXPECT_EQ(pilPicture(work_, images_ + "0(Png).jpg"), "JPEG 30x20\n");
}

TEST_F(OwnLayoutTest, EmbeddedPicturesAreExtractedOnImport) {
    seedStore();
    Engine engine;
    std::string message;
    // The last argument asks for embedded pictures. Each test gives it the same value as the last
    // argument of exportAll, so that the columns and the written file agree.
    auto columns = engine.getProperties(Engine::kLayoutSeparate, false, false, true, true, message);
    ASSERT_TRUE(columns);
    EXPECT_EQ((*columns)[1].propertyName, "Image");
    const std::string path = work_ + "/embedded.xls";
    ASSERT_EQ(exportAll(engine, path, *columns, true), 0);
    // No photo file beside the workbook, and no temporary left.
    EXPECT_FALSE(util_file_exists(images_ + "0(Jane Doe).jpg"));
    EXPECT_FALSE(util_file_exists(images_ + "___tmp___.jpg"));

    int rc = -1;
    std::vector<ContactsObject> imported = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(imported.size(), 4u);
    // Byte equality means that a small JPEG passes through the workbook without being encoded
    // again.
    EXPECT_EQ(imported[0].imageData, janeDoe().imageData);
    // The path points into the folder of extracted pictures and not to a photo file beside the
    // workbook.
    EXPECT_NE(imported[0].imageFilePath.find("/imagestmp/___1-1.jpg"), std::string::npos);
    // A contact without a photo sits between contacts that have one, so this and the next check
    // show that pictures stay with their own rows and do not move up.
    EXPECT_TRUE(imported[1].imageData.empty());
    EXPECT_EQ(imported[3].imageData, jpeg(16, 16, 2));

    // Without extraction the pictures are not found.
    ImportErrorObject error;
    std::vector<ContactsObject> bare = importAll(path, images_, false, rc, error);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(bare[0].imageData.empty());
}

TEST_F(OwnLayoutTest, LargePhotosAreScaledBeforeEmbedding) {
    DevContact big;
    big.givenName = "Big";
    // Just over the limit: 3100 x 3080 is 9,548,000 pixels, while 3072 x 3072 is 9,437,184.
    big.imageData = jpeg(3100, 3080, 5);
    seedContact(big);
    Engine engine;
    std::string message;
    auto columns = engine.getProperties(Engine::kLayoutMixed, false, false, true, true, message);
    ASSERT_TRUE(columns);
    const std::string path = work_ + "/big.xls";
    ASSERT_EQ(exportAll(engine, path, *columns, true), 0);
    int rc = -1;
    std::vector<ContactsObject> imported = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(imported.size(), 1u);
    RgbaImage image;
    // The scaled picture has new bytes, so it is decoded and judged by its dimensions.
    ASSERT_EQ(ImageUtil::decode(imported[0].imageData, image), kPlatformOk);
    // The limit is on the area and not on each side. The cast makes the multiplication run in 64
    // bits.
    EXPECT_LE(static_cast<int64_t>(image.width) * image.height, 3072LL * 3072LL);
    // Guards against shrinking too far. Scaling to the full area at the same proportions would
    // give a width of about 3082.
    EXPECT_GE(image.width, 3000);
}

// Dates: the default format writes date cells from 2 January 1900 on and text
// before; another format writes text in its pattern; both read back.
TEST_F(OwnLayoutTest, DatesByTheDateFormatSetting) {
    DevContact a;
    a.givenName = "A";
    // The two contacts sit on either side of the boundary: A on the first day written as a date
    // cell, B one day earlier. A's anniversary in 1850 lies far before it.
    a.birthday = DevDateComponents(1900, 1, 2, kDevCalendarGregorian);
    a.dates = {{kDevLabelDateAnniversary, DevDateComponents(1850, 3, 4)}};
    seedContact(a);
    DevContact b;
    b.givenName = "B";
    b.birthday = DevDateComponents(1900, 1, 1, kDevCalendarGregorian);
    seedContact(b);

    // Both rounds export the same contacts to the same path. Settings come first and a new Engine
    // follows in each round, so nothing is carried over from the earlier format.
    for (const char* format : {"default", "dd.MM.yyyy"}) {
        setSettings("en", format);
        Engine engine;
        std::string message;
        auto columns =
            engine.getProperties(Engine::kLayoutSeparate, false, false, false, false, message);
        ASSERT_TRUE(columns);
        const std::string path = work_ + "/dates.xls";
        ASSERT_EQ(exportAll(engine, path, *columns, false), 0);
        int first = 0, end = 0;
        ASSERT_EQ(xls_read_open(path.c_str(), &first, &end), 0);
        char type[16];
        std::vector<char> value(256);
        // No photo column is requested here, so the birthday is the last column; cell columns
        // count from 0.
        const int birthdayColumn = static_cast<int>(columns->size()) - 1;
        // Row 0 is the header, so A is in row 1 and B in row 2.
        ASSERT_EQ(xls_read_cell_text(1, birthdayColumn, type, value.data(), 256), 1);
        // Copied at once, because the next read overwrites the buffer.
        const std::string typeA = type;
        ASSERT_EQ(xls_read_cell_text(2, birthdayColumn, type, value.data(), 256), 1);
        const std::string typeB = type;
        xls_read_close();
        if (std::string(format) == "default") {
            EXPECT_NE(typeA, "unicode");  // a date number
            EXPECT_EQ(typeB, "unicode");  // 1900-01-01 as text
        } else {
            // With a pattern, even a day that could be a date cell is text: 2 January 1900 is
            // expected as a string cell.
            EXPECT_EQ(typeA, "unicode");
        }
        int rc = -1;
        std::vector<ContactsObject> imported = importAll(path, rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(imported.size(), 2u);
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(imported[0].birthday), "1900-01-02");
        // The day string above would hide a shift of some hours; this compares the exact moment.
        EXPECT_EQ(imported[0].birthday, CommonUtilObject::gmtDate(1900, 1, 2)) << "00:00 GMT";
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(imported[1].birthday), "1900-01-01");
        ASSERT_EQ(imported[0].associatedDates.size(), 1u);
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(imported[0].associatedDates[0].valueDate),
                  "1850-03-04");
    }
}

// What independent programs read of the exported workbook: xlrd the same
// cells as our reader; LibreOffice opens it and saves it as .xlsx, which
// imports here as the same contacts.
class OwnLayoutIndependentTest : public OwnLayoutTest {
  protected:
    // Returns what the command prints on standard output. Error output is included only if the
    // command redirects it. The status is the one from pclose, which is 0 when the command ended
    // normally with exit code 0.
    static std::string run(const std::string& command, int* status) {
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        *status = pclose(pipe);
        return out;
    }
    // Every non-empty cell as "row,col type hex(utf8)" by our own reader.
    static std::string ourCells(const std::string& path) {
        // The lines must match those of the Python script in the xlrd test character for
        // character, in row and then column order, because the two listings are compared as whole
        // strings. A change to one format needs the same change in the other.
        std::ostringstream out;
        int first = 0, end = 0;
        // This text cannot equal a real listing, so a failed open shows up as a mismatch.
        if (xls_read_open(path.c_str(), &first, &end) != 0) return "unreadable";
        std::vector<char> value(300000);
        char type[16];
        // The end values for rows and columns are exclusive. Rows and cells that do not report 1
        // are skipped, which leaves gaps in the sheet out of the listing.
        for (int r = first; r < end; ++r) {
            int c1 = 0, c2 = 0;
            if (xls_read_seek_row(r, &c1, &c2) != 1) continue;
            for (int c = c1; c < c2; ++c) {
                if (xls_read_cell_text(r, c, type, value.data(),
                                       static_cast<int>(value.size())) != 1)
                    continue;
                // Any type other than these two is treated as a date serial. A plain number would
                // therefore be listed as a date here but with "?" by the script, and the
                // comparison would fail.
                if (std::string(type) == "unicode" || std::string(type) == "text") {
                    const std::string text = old_xls_cell_text(type, value.data(), value.size());
                    // Matches the script, which also passes over text cells with an empty value.
                    if (text.empty()) continue;
                    out << r << "," << c << " s " << hex(text) << "\n";
                } else {
                    int y = 0, m = 0, d = 0;
                    xls_text_serial_to_date(value.data(), &y, &m, &d);
                    char day[32];
                    // The same form as strftime's %Y-%m-%d in the script, for example 1980-05-17.
                    std::snprintf(day, sizeof day, "%04d-%02d-%02d", y, m, d);
                    out << r << "," << c << " d " << day << "\n";
                }
            }
        }
        xls_read_close();
        return out.str();
    }
    // Two lower-case digits per byte, like Python's bytes.hex(): "ä" in UTF-8 becomes "c3a4".
    // Encoded this way, a line break inside a note cannot split a line of the listing.
    static std::string hex(const std::string& text) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
};

TEST_F(OwnLayoutIndependentTest, XlrdReadsTheSameCells) {
    REQUIRE_PYTHON_MODULES("xlrd");
    setSettings("de", "default");
    seedStore();
    Engine engine;
    std::string message;
    auto columns = engine.getProperties(Engine::kLayoutSeparate, false, false, true, true, message);
    ASSERT_TRUE(columns);
    const std::string path = work_ + "/contacts.xls";
    ASSERT_EQ(exportAll(engine, path, *columns, true), 0);

    const std::string script = work_ + "/cells.py";
    // The stream is a temporary that is destroyed at the end of this statement, so the script is
    // written out and closed before Python runs it. The script passes over empty and blank cells
    // and marks any type besides text and date with "?".
    std::ofstream(script)
        << "import sys, xlrd, datetime\n"
           "book = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
           "sheet = book.sheet_by_index(0)\n"
           "for r in range(sheet.nrows):\n"
           "  for c in range(sheet.ncols):\n"
           "    cell = sheet.cell(r, c)\n"
           "    if cell.ctype == xlrd.XL_CELL_TEXT and cell.value:\n"
           "      print('%d,%d s %s' % (r, c, cell.value.encode('utf-8').hex()))\n"
           "    elif cell.ctype == xlrd.XL_CELL_DATE:\n"
           "      d = xlrd.xldate_as_datetime(cell.value, book.datemode)\n"
           "      print('%d,%d d %s' % (r, c, d.strftime('%Y-%m-%d')))\n"
           "    elif cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK, "
           "xlrd.XL_CELL_TEXT):\n"
           "      print('%d,%d ? %r' % (r, c, cell.value))\n";
    int status = 0;
    const std::string listing = run(std::string(independent::kPython) + " " + script + " " + path, &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_EQ(listing, ourCells(path));
    // Equal listings alone could also mean that both are empty or that both show the birthday as
    // text; this rules that out.
    EXPECT_NE(listing.find(" d 1980-05-17"), std::string::npos) << "the birthday is a date cell";
}

TEST_F(OwnLayoutIndependentTest, LibreOfficeOpensItAndItsCopyImports) {
    REQUIRE_SOFFICE();
    seedStore();
    Engine engine;
    std::string message;
    auto columns = engine.getProperties(Engine::kLayoutMixed, false, true, true, false, message);
    ASSERT_TRUE(columns);
    const std::string path = work_ + "/contacts.xls";
    ASSERT_EQ(exportAll(engine, path, *columns, false), 0);

    // A profile inside the work folder keeps the conversion apart from the user's own LibreOffice
    // profile and from an instance that is already running. The URL is only valid if work_ is an
    // absolute path.
    const std::string profile = "-env:UserInstallation=file://" + work_ + "/profile";
    int status = 0;
    // The timeout command ends a hanging conversion after 300 seconds with a non-zero status.
    // Error output is merged into the log for the failure message. The converted file keeps its
    // base name, which gives the contacts.xlsx imported below.
    std::string log = run(independent::sofficeRuntimeIn(work_) + "timeout 300 soffice " + profile +
                              " --headless --convert-to xlsx --outdir " + work_ + " " + path +
                              " 2>&1",
                          &status);
    ASSERT_EQ(status, 0) << log;
    int rc = -1;
    // The reference is the import of the .xls and not the store, so only differences brought in by
    // the conversion or by reading .xlsx can fail the comparison.
    std::vector<ContactsObject> fromXls = importAll(path, rc);
    ASSERT_EQ(rc, 0);
    std::vector<ContactsObject> fromXlsx = importAll(work_ + "/contacts.xlsx", rc);
    ASSERT_EQ(rc, 0);
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(fromXlsx.size(), fromXls.size());
    for (size_t i = 0; i < fromXls.size(); ++i) {
        EXPECT_EQ(dump(fromXlsx[i]), dump(fromXls[i])) << i;
    }
}

}  // namespace
