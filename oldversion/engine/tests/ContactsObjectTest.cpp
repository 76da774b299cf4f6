/*
 * Checks a contact record through its whole life in memory: filling it with the add calls, reading
 * names and index text from it, making its thumbnail, and packing it into a JSON archive and back.
 * The fixture pins the device region, because address country codes are derived from it. Most of
 * the larger checks start from one densely filled record, so its odd values (blanks, newlines,
 * quotes, non-ASCII letters) are also the expected output further down. Sort order, region and
 * pixel bound are set through static calls rather than on a record, so a test that changes one has
 * to put it back.
 */
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "platform/foundation/ImageUtil.h"

namespace {

// Region US is what the address cases are worked out against: an empty code becomes "us", and a
// code for the same region adds no country name. It is set after the base SetUp and cleared before
// the base TearDown, so it lasts just as long as the test's own environment.
class ContactsObjectTest : public OldEngineTest {
  protected:
    void SetUp() override {
        OldEngineTest::SetUp();
        CommonUtilObject::setDeviceRegionCode("US");
    }
    void TearDown() override {
        CommonUtilObject::setDeviceRegionCode(std::nullopt);
        OldEngineTest::TearDown();
    }

    // Writes a plain grey JPEG of the given size under the test's home folder and returns its
    // path. The width is widened to size_t before multiplying, so the byte count (4 per pixel,
    // 80000 for 100 by 200) is not computed in int. The checks are EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    std::string writeJpeg(const std::string& name, int width, int height) {
        RgbaImage image;
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<size_t>(width) * height * 4, 0x80);
        std::string bytes;
        EXPECT_EQ(ImageUtil::encodeJpeg(image, 90, bytes), 0);
        std::string path = home_ + "/" + name;
        EXPECT_EQ(foundation_write_file_atomically(path, bytes), 0);
        return path;
    }
};

// Changing a value here means changing the list in TextToIndexInOrder too. The values are chosen
// to be awkward: a group string of two lines, quotes in the company, blanks around a number, the
// non-standard label "Boat", and empty labels that the add calls fill in.
ContactsObject fullRecord() {
    ContactsObject r;
    r.groupName = "Friends\nWork";
    r.firstName = "Zoë";
    r.lastName = "Nowak";
    r.middleName = "Ann";
    r.firstNamePhonetic = "zo";
    r.lastNamePhonetic = "no";
    r.middleNamePhonetic = "an";
    r.nickName = "Z";
    r.prefix = "Dr.";
    r.suffix = "Jr.";
    r.jobTitle = "Engineer";
    r.department = "R&D";
    r.company = "Acme \"Tools\"";
    r.birthday = CommonUtilObject::gmtDate(1980, 5, 17);
    r.note = "line one\nline two";
    r.addPhoneNumber(" 555 0100 ", "Mobile");
    r.addPhoneNumber("555-0101", "Boat");
    r.addEmailAddress("zoe@example.com", "");
    r.addWebsiteURL("https://example.com", "Homepage");
    r.addInstantMessageService("Skype", "zoe.s", "Other");
    r.addSocialProfileService("twitter", "zoe", "");
    // The add call takes service, user name and label but no URL, so the URL is put into the
    // profile that was just appended.
    r.socialProfiles.back().valueDictionary["url"] = "https://x.test/zoe";
    r.addRelatedName("Adam", "Spouse");
    r.addAssociatedDate(CommonUtilObject::gmtDate(2010, 6, 1), "");
    r.addAddressStreet("1 Main St\nFlat 2", "Kraków", "MP", "30-001", "Poland", "pl", "Home");
    r.imageData = "jpegbytes";
    r.indexInPeoples = 7;
    r.recordId = "ABC-1";
    r.thumbnailFilePath = "/tmp/t";
    r.imageFilePath = "/tmp/i";
    return r;
}

// The add calls drop an entry silently when its value is blank, and whitespace counts as blank. An
// empty label is no reason to drop a phone number or a date: it gets a default instead.
TEST_F(ContactsObjectTest, BlankValuesAreRejectedAndDefaultsFilled) {
    ContactsObject r;
    r.addPhoneNumber("   ", "Mobile");
    r.addEmailAddress("\t", "Home");
    // Here the name is given and the label is the blank part, and the entry is still dropped.
    r.addRelatedName("Adam", " ");
    r.addInstantMessageService("Skype", " ", "");
    r.addAssociatedDate(std::nullopt, "");
    r.addGroupName("  ");
    EXPECT_TRUE(r.phoneNumbers.empty());
    EXPECT_TRUE(r.emailAddresses.empty());
    EXPECT_TRUE(r.relatedNames.empty());
    EXPECT_TRUE(r.IMIDs.empty());
    EXPECT_TRUE(r.associatedDates.empty());
    EXPECT_TRUE(r.groupName.empty());

    r.addPhoneNumber(" 555 ", "");
    ASSERT_EQ(r.phoneNumbers.size(), 1u);
    EXPECT_EQ(r.phoneNumbers[0].value, " 555 ");  // kept with its blanks
    EXPECT_EQ(r.phoneNumbers[0].label, "Work");
    // Zero is a real date, the epoch, and must not be mistaken for the missing date rejected
    // above.
    r.addAssociatedDate(int64_t(0), "");
    EXPECT_EQ(r.associatedDates[0].label, "Anniversary");
    EXPECT_EQ(r.associatedDates[0].valueType, LabelValueObject::kDate);
    // Groups share one string with a newline between names, so a second name is appended rather
    // than replacing the first.
    r.addGroupName("A");
    r.addGroupName("B");
    EXPECT_EQ(r.groupName, "A\nB");
}

// The code passed in is normalised before it is stored: "UK" becomes "gb" and "ja" becomes "jp". A
// country name is then derived only when none was given and the region differs from the device's.
TEST_F(ContactsObjectTest, AddressCountryCodes) {
    struct Case {
        const char* country;
        const char* code;
        const char* wantCode;
        const char* wantCountry;  // nullptr: no "Country"
    } cases[] = {
        {"", "", "us", nullptr},  // the device's region
        {"", "UK", "gb", "United Kingdom"},
        {"", "ja", "jp", "Japan"},
        {"", " US ", "US", nullptr},       // trimmed, same region in any case
        {"Poland", "pl", "pl", "Poland"},  // a given country stays
    };
    for (const Case& c : cases) {
        ContactsObject r;
        r.addAddressStreet("1 Main St", "", "", "", c.country, c.code, "");
        ASSERT_EQ(r.addresses.size(), 1u) << c.code;
        const LabelValueObject& a = r.addresses[0];
        EXPECT_EQ(a.label, "Work");
        EXPECT_EQ(a.part("CountryCode"), c.wantCode) << c.code;
        if (c.wantCountry) {
            EXPECT_EQ(a.part("Country"), c.wantCountry) << c.code;
        } else {
            // The key must be absent altogether; an empty "Country" entry would fail here.
            EXPECT_EQ(a.valueDictionary.count("Country"), 0u) << c.code;
        }
    }
    // Street, city, state and postal code are all blank, and a country alone does not make an
    // address.
    ContactsObject onlyCountry;
    onlyCountry.addAddressStreet(" \n", "", " ", "", "France", "fr", "Home");
    EXPECT_TRUE(onlyCountry.addresses.empty());
}

// The order is read from the setting at each call, so the same record gives both forms without
// being changed. It is put back to given name first before the last check.
TEST_F(ContactsObjectTest, FullNameFollowsTheSortOrder) {
    ContactsObject r;
    r.firstName = "John";
    r.lastName = "Smith";
    EXPECT_EQ(r.getFullName(), "John Smith");
    CommonUtilObject::setSortOrderByFamilyName(true);
    EXPECT_EQ(r.getFullName(), "Smith John");
    CommonUtilObject::setSortOrderByFamilyName(false);
    EXPECT_EQ(ContactsObject().getFullName(), "");
}

// The picture is 100 by 200, and one long side is enough to get a scaled copy. The result is 128
// by 128, so the proportions of the original do not decide the size of the thumbnail.
TEST_F(ContactsObjectTest, ThumbnailOfALargePhotoIsWrittenBesideIt) {
    ContactsObject large;
    large.imageFilePath = writeJpeg("tall.jpg", 100, 200);
    large.saveThumbnail();
    EXPECT_EQ(large.thumbnailFilePath, large.imageFilePath + "_thumbnail");
    RgbaImage thumbnail;
    ASSERT_EQ(ImageUtil::decodeFile(large.thumbnailFilePath, thumbnail), 0);
    EXPECT_EQ(thumbnail.width, 128);
    EXPECT_EQ(thumbnail.height, 128);

    // A picture that is already small serves as its own thumbnail, and no second file is named.
    ContactsObject small;
    small.imageFilePath = writeJpeg("small.jpg", 100, 100);
    small.saveThumbnail();
    EXPECT_EQ(small.thumbnailFilePath, small.imageFilePath);

    // A file that cannot be read also falls back to its own path, unlike the picture past the
    // pixel bound below.
    ContactsObject unreadable;
    unreadable.imageFilePath = home_ + "/missing.jpg";
    unreadable.saveThumbnail();
    EXPECT_EQ(unreadable.thumbnailFilePath, unreadable.imageFilePath);

    // A picture past the pixel bound (a decompression bomb) gets no thumbnail:
    // the file itself must not stand for one, since the preview's rows would
    // decode it whole on the main thread.
    ImageUtil::setMaxPixels(150 * 150);
    // 200 by 200 is 40000 pixels against a bound of 22500, so this picture is refused although its
    // file is valid.
    ContactsObject huge;
    huge.imageFilePath = writeJpeg("huge.jpg", 200, 200);
    huge.saveThumbnail();
    ImageUtil::setMaxPixels(0);
    EXPECT_EQ(huge.thumbnailFilePath, "");
}

// The order is part of the contract. A label comes before its value and only where it adds
// something: "Boat" and "Homepage" are listed, "Mobile" and "Spouse" are not. Dates are written as
// year-month-day, an instant message name comes before its service, and groups, phonetic names and
// the profile URL are left out.
TEST_F(ContactsObjectTest, TextToIndexInOrder) {
    ContactsObject r = fullRecord();
    std::vector<std::string> want = {"Zoë",
                                     "Ann",
                                     "Nowak",
                                     "Z",
                                     "Dr.",
                                     "Jr.",
                                     "Acme \"Tools\"",
                                     "R&D",
                                     "Engineer",
                                     "line one\nline two",
                                     "1980-05-17",
                                     " 555 0100 ",
                                     "Boat",
                                     "555-0101",
                                     "zoe@example.com",
                                     "Homepage",
                                     "https://example.com",
                                     "Adam",
                                     "2010-06-01",
                                     "zoe.s",
                                     "Skype",
                                     "zoe",
                                     "twitter",
                                     "1 Main St\nFlat 2",
                                     "Kraków",
                                     "MP",
                                     "30-001",
                                     "Poland"};
    EXPECT_EQ(r.textToIndex(), want);
    EXPECT_EQ(r.getUID(), "ABC-1");
}

TEST_F(ContactsObjectTest, ArchiveRoundTripKeepsArchivedFieldsOnly) {
    ContactsObject r = fullRecord();
    ContactsObject back;
    // The stale name must give way to the archived one, which the comparison of archives below
    // would show.
    back.firstName = "stale";
    ASSERT_EQ(ContactsObject::unarchive(r.archive(), back), 0);
    // Not archived: groups, photo data, position.
    EXPECT_TRUE(back.groupName.empty());
    EXPECT_TRUE(back.imageData.empty());
    EXPECT_EQ(back.indexInPeoples, 0);
    ContactsObject expected = r;
    expected.groupName.clear();
    expected.imageData.clear();
    expected.indexInPeoples = 0;
    // Comparing the archives covers whatever archive() writes. The direct comparisons after it
    // also catch a field that both archives would leave out.
    EXPECT_EQ(back.archive(), expected.archive());
    EXPECT_EQ(back.addresses, expected.addresses);
    EXPECT_EQ(back.socialProfiles, expected.socialProfiles);
    EXPECT_EQ(back.birthday, expected.birthday);
    EXPECT_EQ(back.note, expected.note);
    EXPECT_EQ(back.recordId, "ABC-1");

    // An empty record reads back empty.
    ContactsObject empty;
    ASSERT_EQ(ContactsObject::unarchive(ContactsObject().archive(), empty), 0);
    EXPECT_EQ(empty.archive(), "{}");

    // Damaged archives are refused and leave the record as it was; nesting
    // past the reader's limit too (it used to throw out of unarchive).
    const std::string deep = "{\"firstName\":" + std::string(40, '[') + std::string(40, ']') + "}";
    // A repeated key, too deep nesting, a top level that is no object and an unclosed object must
    // each give -1.
    for (const std::string& bad : {std::string("{\"firstName\":\"A\",\"firstName\":\"B\"}"), deep,
                                   std::string("[]"), std::string("{")}) {
        ContactsObject untouched;
        untouched.firstName = "keep";
        EXPECT_EQ(ContactsObject::unarchive(bad, untouched), -1) << bad;
        EXPECT_EQ(untouched.firstName, "keep");
    }

    // The class is handed around as a callable that turns bytes into a record, and it gives null
    // where unarchive gives -1.
    auto viaClass = ContactsObject::userDataClass()(r.archive());
    ASSERT_NE(viaClass, nullptr);
    EXPECT_EQ(viaClass->getUID(), "ABC-1");
}

// Refusal must come before anything is written to the output record, which is why each round
// checks a name set beforehand. The cases go from wrong types at the top to wrong types deep
// inside an entry, such as a number as the city, and include a phone entry with no value and a
// repeated key that is no field of the record.
TEST_F(ContactsObjectTest, DamagedArchivesAreRefused) {
    const std::string full = fullRecord().archive();
    const char* bad[] = {"",
                         "[]",
                         "{\"firstName\":3}",
                         "{\"birthday\":\"x\"}",
                         "{\"phoneNumbers\":{}}",
                         "{\"phoneNumbers\":[{\"label\":\"x\"}]}",
                         "{\"addresses\":[{\"valueType\":3,\"valueDictionary\":{\"City\":1}}]}",
                         "{\"a\":1,\"a\":2}",
                         "not json"};
    for (const char* bytes : bad) {
        ContactsObject out;
        out.firstName = "kept";
        EXPECT_EQ(ContactsObject::unarchive(bytes, out), -1) << bytes;
        EXPECT_EQ(out.firstName, "kept");
    }
    // Every truncation of a good archive is refused or reads; none crashes.
    for (size_t n = 0; n < full.size(); ++n) {
        ContactsObject out;
        ContactsObject::unarchive(full.substr(0, n), out);
    }
    EXPECT_EQ(ContactsObject::userDataClass()("garbage"), nullptr);
}

}  // namespace
