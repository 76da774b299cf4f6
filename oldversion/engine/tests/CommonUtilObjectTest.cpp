/*
 * Checks the static helpers of CommonUtilObject: texts for columns, sizes, dates and phone
 * numbers, language-dependent lookups, the files of the sharing folder, image scaling and device
 * data. Preferred language, region and time zone are settings outside the calls, so a test sets
 * them first and the calls after it follow them. File tests write real files below the test's home
 * folder. Dates are seconds since 1970 that stand for a day, and an absent value stands for no
 * date.
 */
#include <unistd.h>

#include <fstream>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/PlatformResult.h"

namespace {

class CommonUtilObjectTest : public OldEngineTest {
  protected:
    // Writes into the Documents folder, which is the one the sharing functions look at. The stream
    // is a temporary and closes at the end of the statement, so the content is on disk before a
    // listing or size is asked for.
    void touch(const std::string& name, const std::string& content = "x") {
        std::ofstream(documents() + name) << content;
    }
};

// Day 18686 gives 18686 * 86400 + 43200 = 1614513600. Days before 1970 are negative and work the
// same way, since noon is added to the start of the day.
int64_t noonUtc(int64_t days) {
    return days * 86400 + 12 * 3600;
}

// The letters count without a zero digit, so AA follows Z. One and two letters cover 26 + 676 =
// 702 columns, numbers 0 to 701; 702 therefore starts at AAA and 703 is AAB. A negative column
// gives an empty text.
TEST_F(CommonUtilObjectTest, ColumnLettersFollowTheSpreadsheetBeyondTwoLetters) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "A"},     {25, "Z"},    {26, "AA"},     {51, "AZ"},      {52, "BA"}, {701, "ZZ"},
        {702, "AAA"}, {703, "AAB"}, {18277, "ZZZ"}, {18278, "AAAA"}, {-1, ""}};
    for (const auto& [column, letters] : cases) {
        EXPECT_EQ(CommonUtilObject::colNameInExcel(column), letters) << column;
    }
}

TEST_F(CommonUtilObjectTest, SizeTexts) {
    // The input is in kilobytes, so 1024 * 1024 = 1048576 is where gigabytes begin. The unit is
    // chosen before rounding: 1048575 / 1024 is just below 1024 and prints as "1024.00 MB", not as
    // "1.00 GB".
    const std::pair<uint64_t, const char*> cases[] = {{0, "0 KB"},
                                                      {1023, "1023 KB"},
                                                      {1024, "1.00 MB"},
                                                      {1536, "1.50 MB"},
                                                      {1048575, "1024.00 MB"},
                                                      {1048576, "1.00 GB"},
                                                      {5 * 1048576ull, "5.00 GB"}};
    for (const auto& [size, text] : cases) EXPECT_EQ(CommonUtilObject::storage2String(size), text);
}

TEST_F(CommonUtilObjectTest, DatesAreNoonUtcOfTheNamedDay) {
    // 2021-02-28 is day 18686 after 1970-01-01; 1899-12-31 is day -25568.
    const int64_t feb28 = noonUtc(18686);
    // Different spellings of one day must give the same value. Days that do not exist are refused
    // and not moved into the next month: 29 February is accepted for 2024 but not for 2023.
    // Surrounding spaces are ignored, but other text left over, as in "2021-02-28x", makes the
    // date invalid.
    const std::pair<const char*, OldDate> cases[] = {{"2021-02-28", feb28},
                                                     {"28.02.2021", feb28},
                                                     {"02/28/2021", feb28},
                                                     {"20210228", feb28},
                                                     {"28-02-2021", feb28},
                                                     {"2021年2月28日", feb28},
                                                     {"  2021-02-28 ", feb28},
                                                     {"2/28/2021", feb28},
                                                     {"1899-12-31", noonUtc(-25568)},
                                                     {"2024-02-29", noonUtc(19782)},
                                                     {"2021-02-30", std::nullopt},
                                                     {"2023-02-29", std::nullopt},
                                                     {"", std::nullopt},
                                                     {"   ", std::nullopt},
                                                     {"2021-13-01", std::nullopt},
                                                     {"abc", std::nullopt},
                                                     {"2021-02-28x", std::nullopt},
                                                     {"00000000", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CommonUtilObject::dateFromString(text), expected) << "'" << text << "'";
    }
}

TEST_F(CommonUtilObjectTest, ADateTextReadsInTheLanguageOfTheMoment) {
    // A text read once is not taken again for another language: 03/04/2021
    // is 4 March in American English and 3 April in British English, each
    // time it is read.
    const int64_t march4 = noonUtc(18690), april3 = noonUtc(18720);
    // The second round reads the text after both languages have been used, so a result remembered
    // by text alone would come out wrong here.
    for (int round = 0; round < 2; ++round) {
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en-US"});
        EXPECT_EQ(CommonUtilObject::dateFromString("03/04/2021"), march4);
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en-GB"});
        EXPECT_EQ(CommonUtilObject::dateFromString("03/04/2021"), april3);
    }
}

// An ASCII first character is kept, with letters turned to upper case. Empty texts and other first
// characters go under "#", unless the language is simplified Chinese.
TEST_F(CommonUtilObjectTest, InitialLetters) {
    EXPECT_EQ(CommonUtilObject::initialLetter(""), "#");
    EXPECT_EQ(CommonUtilObject::initialLetter("anna"), "A");
    EXPECT_EQ(CommonUtilObject::initialLetter("7 dwarfs"), "7");
    EXPECT_EQ(CommonUtilObject::initialLetter("(x)"), "(");
    EXPECT_EQ(CommonUtilObject::initialLetter("élise"), "#");
    EXPECT_EQ(CommonUtilObject::initialLetter("张三"), "#");  // not under simplified Chinese

    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"zh-Hans"});
    // Chinese characters now sort under the first letter of their pinyin. 啊 and 座 lie near the two
    // ends of the pinyin order and so test its limits. Latin letters behave as before, and
    // accented letters and emoji still give "#".
    const std::pair<const char*, const char*> chinese[] = {
        {"张三", "Z"}, {"座", "Z"}, {"啊", "A"},   {"北京", "B"}, {"李", "L"},
        {"王", "W"},   {"陈", "C"}, {"刘", "L"},   {"杨", "Y"},   {"黄", "H"},
        {"周", "Z"},   {"吴", "W"}, {"mary", "M"}, {"😀", "#"},    {"é", "#"}};
    for (const auto& [text, letter] : chinese) {
        EXPECT_EQ(CommonUtilObject::initialLetter(text), letter) << text;
    }
}

TEST_F(CommonUtilObjectTest, EmptyPreferredLanguagesGiveEnglish) {
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{});
    // An empty list leaves no language to choose, so English applies, and with it the rule that
    // Chinese characters go under "#".
    EXPECT_EQ(CommonUtilObject::currentLanguage(), "en");
    EXPECT_EQ(CommonUtilObject::initialLetter("张"), "#");
}

TEST_F(CommonUtilObjectTest, TextComparisons) {
    EXPECT_TRUE(CommonUtilObject::digitString(" 0123 "));
    // An empty text passes as digits, so a caller that needs at least one digit has to check for
    // that separately.
    EXPECT_TRUE(CommonUtilObject::digitString(""));
    EXPECT_FALSE(CommonUtilObject::digitString("12a"));
    EXPECT_LT(CommonUtilObject::compareString("", "a"), 0);
    EXPECT_EQ(CommonUtilObject::compareString("", ""), 0);
    // Surrounding spaces are ignored by both text comparisons; case matters in compareString
    // alone.
    EXPECT_EQ(CommonUtilObject::compareString(" abc ", "abc"), 0);
    EXPECT_NE(CommonUtilObject::compareString("abc", "ABC"), 0);
    EXPECT_EQ(CommonUtilObject::caseInsensitiveCompareString(" abc", "ABC "), 0);
    // Second 0 is a real day in 1970, and an absent date sorts before it.
    EXPECT_LT(CommonUtilObject::compareDate(std::nullopt, int64_t(0)), 0);
    EXPECT_EQ(CommonUtilObject::compareDate(std::nullopt, std::nullopt), 0);
    // Dates are compared by day, so 60 seconds within one day make no difference.
    EXPECT_EQ(CommonUtilObject::compareDate(noonUtc(100), noonUtc(100) + 60), 0);
    EXPECT_GT(CommonUtilObject::compareDate(noonUtc(101), noonUtc(100)), 0);
    // The value depends on the clock, so just its length is checked.
    EXPECT_EQ(CommonUtilObject::currentDate().size(), 8u);
}

TEST_F(CommonUtilObjectTest, CountryCodes) {
    EXPECT_EQ(CommonUtilObject::countryCodeFromName("united states of america"), "us");
    EXPECT_EQ(CommonUtilObject::countryCodeFromName("Germany"), "de");
    EXPECT_EQ(CommonUtilObject::countryCodeFromName("JAPAN"), "jp");
    EXPECT_EQ(CommonUtilObject::countryCodeFromName("Atlantis"), "");
    EXPECT_EQ(CommonUtilObject::countryCodeFromName(""), "");
    // Names are looked up in the preferred language as well, here the German one. The code
    // returned is in lower case, and a name that is not found gives an empty text.
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"de"});
    EXPECT_EQ(CommonUtilObject::countryCodeFromName("Deutschland"), "de");
}

TEST_F(CommonUtilObjectTest, SharingFolderListingsAndNames) {
    touch("Contacts.xls");
    touch("contacts (2).xls");
    touch("b.vcf", "12345");
    touch("A.csv");
    touch("readme.txt");
    touch("upper.XLS");
    // Folders named like contact files are no files.
    for (const char* folder : {"folder.zip", "folder.xls", "folder.xlsx", "folder.csv", "folder.vcf"})
        ASSERT_EQ(AppHome::makeFolders(documents() + folder, 0755), 0);
    // Case is ignored when looking for a taken name, so "Contacts.xls" blocks "contacts.xls".
    // Number 2 is taken as well, which leaves 3. The number goes before the extension, or at the
    // end if there is none, as with "notes".
    EXPECT_EQ(CommonUtilObject::unusedFileNameInSharingFolder("contacts.xls"), "contacts (3).xls");
    EXPECT_EQ(CommonUtilObject::unusedFileNameInSharingFolder("new.xls"), "new.xls");
    touch("notes");
    EXPECT_EQ(CommonUtilObject::unusedFileNameInSharingFolder("notes"), "notes (2)");

    std::vector<fileObject> files =
        CommonUtilObject::filesInSharingFolder("zip,xls,xlsx,csv,vcf", "FILENAME");
    std::vector<std::string> names;
    for (const fileObject& file : files) names.push_back(file.fileName);
    // The order ignores case, and "contacts (2).xls" precedes "Contacts.xls" because a space sorts
    // before a dot. The extension itself has to match in case, so "upper.XLS" is not listed.
    EXPECT_EQ(names,
              (std::vector<std::string>{"A.csv", "b.vcf", "contacts (2).xls", "Contacts.xls"}));
    EXPECT_EQ(files[1].fileSize, 5u);
    EXPECT_TRUE(CommonUtilObject::fileExistInSharingFolder("vcf"));
    // A folder called folder.xlsx exists, but folders do not count as files here either.
    EXPECT_FALSE(CommonUtilObject::fileExistInSharingFolder("xlsx"));
    EXPECT_FALSE(CommonUtilObject::fileExistInSharingFolder("zip"));
    EXPECT_EQ(CommonUtilObject::sizeOfFilePath(documents() + "b.vcf"), 5u);
    // A missing file has size 0, so the result does not tell it from an empty one.
    EXPECT_EQ(CommonUtilObject::sizeOfFilePath(documents() + "missing"), 0u);

    fileObject folder, older, newer;
    folder.isFolder = true;
    folder.fileName = "z";
    older.modified = 10;
    newer.modified = 20;
    // Folders come before files, and among files the newer one comes first.
    EXPECT_LT(folder.compareModified(older), 0);
    EXPECT_LT(newer.compareModified(older), 0);
}

TEST_F(CommonUtilObjectTest, FolderSearchesEndEvenWithLinkLoops) {
    std::string root = home_ + "/tmp/unzip/";
    ASSERT_EQ(AppHome::makeFolders(root + "a/b", 0755), 0);
    std::ofstream(root + "a/b/Data.XLSX") << "x";
    // The link leads back to the root, so a search that kept following it would run through
    // a/loop/a/loop and so on without end.
    ASSERT_EQ(symlink(root.c_str(), (root + "a/loop").c_str()), 0);
    // Names and extensions are matched without regard to case, but the path returned keeps the
    // spelling on disk. The root functions return the folder with a closing slash, the find
    // functions the file itself.
    EXPECT_EQ(CommonUtilObject::rootPathOfFileName("data.xlsx", root), root + "a/b/");
    EXPECT_EQ(CommonUtilObject::findFileWithName("DATA.xlsx", root), root + "a/b/Data.XLSX");
    EXPECT_EQ(CommonUtilObject::findFileWithExtensions({"xls", "xlsx"}, root),
              root + "a/b/Data.XLSX");
    EXPECT_EQ(CommonUtilObject::rootPathOfExtensions({"csv"}, root), "");
    // A start folder that does not exist gives an empty text, the same as finding nothing.
    EXPECT_EQ(CommonUtilObject::findFileWithName("x", home_ + "/nowhere/"), "");
}

TEST_F(CommonUtilObjectTest, ScaledSizes) {
    // The smaller of the two ratios scales both sides, so the picture fits the box and keeps its
    // shape. For 300 x 100 in 100 x 20 the ratios are 0.33 and 0.2, which gives 60 x 20. Small
    // pictures are enlarged, and a zero side gives 0 x 0.
    EXPECT_EQ(CommonUtilObject::scaledSize(200, 100, 100, 100), std::make_pair(100.0f, 50.0f));
    EXPECT_EQ(CommonUtilObject::scaledSize(100, 200, 100, 100), std::make_pair(50.0f, 100.0f));
    EXPECT_EQ(CommonUtilObject::scaledSize(300, 100, 100, 20), std::make_pair(60.0f, 20.0f));
    EXPECT_EQ(CommonUtilObject::scaledSize(10, 10, 128, 128), std::make_pair(128.0f, 128.0f));
    EXPECT_EQ(CommonUtilObject::scaledSize(0, 10, 128, 128), std::make_pair(0.0f, 0.0f));
}

// Four bytes per pixel in the order red, green, blue, alpha, row after row without padding. The
// tests below compute pixel offsets from this layout.
RgbaImage solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

TEST_F(CommonUtilObjectTest, ImageScalingAndCropping) {
    // Left half red, right half blue: cropping 40x20 to 20x20 keeps the middle.
    RgbaImage image = solid(40, 20, 255, 0, 0, 128);
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x) {
            // Row times width plus column, times 4 bytes: pixel 20 of row 1 starts at (40 + 20) *
            // 4 = 240. Green stays 0 and alpha 128.
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * 40 + x) * 4];
            p[0] = 0;
            p[2] = 255;
        }
    }
    // Filling 10 x 10 takes the larger ratio, 0.5, which makes 20 x 10; 5 columns are then cut off
    // on each side. The colour border thus stays in the middle, with red on the left and blue on
    // the right.
    RgbaImage cropped = CommonUtilObject::imageWithImageScaledToSizeWithCropping(image, 10, 10);
    ASSERT_EQ(cropped.width, 10);
    ASSERT_EQ(cropped.height, 10);
    EXPECT_EQ(cropped.pixels[3], 255);            // opaque without transparency
    EXPECT_GT(cropped.pixels[0], 200);            // left column red
    EXPECT_GT(cropped.pixels[(9) * 4 + 2], 200);  // right column blue

    RgbaImage transparent =
        CommonUtilObject::imageWithImageScaledToSizeWithCropping(image, 10, 10, true);
    // With transparency the source alpha of 128 is kept, and the red value is multiplied by it:
    // 255 * 128 / 255 = 128. The tolerance allows for rounding while scaling.
    EXPECT_NEAR(transparent.pixels[3], 128, 2);
    EXPECT_NEAR(transparent.pixels[0], 128, 3);  // premultiplied

    // The stored 40 x 20 pixels now count as turned by a quarter, so the picture is shown as 20 x
    // 40, the shape asked for in the next call.
    image.orientation = RgbaImage::Orientation::Right;
    RgbaImage turned = CommonUtilObject::imageWithImageScaledToSizeWithCropping(image, 20, 40);
    EXPECT_EQ(turned.width, 20);
    EXPECT_EQ(turned.height, 40);

    // This function scales to exactly the given size and ignores the proportions. An empty picture
    // or a zero side, as in the checks below, gives an empty picture and no error.
    RgbaImage stretched = CommonUtilObject::imageWithImage(image, 7, 3);
    EXPECT_EQ(stretched.width, 7);
    EXPECT_EQ(stretched.pixels.size(), 7u * 3 * 4);
    EXPECT_TRUE(CommonUtilObject::imageWithImage(RgbaImage(), 7, 3).empty());
    EXPECT_TRUE(CommonUtilObject::imageWithImageScaledToSizeWithCropping(image, 0, 3).empty());

    std::string jpeg;
    ASSERT_EQ(ImageUtil::encodeJpeg(cropped, 90, jpeg), 0);
    RgbaImage decoded;
    ASSERT_EQ(ImageUtil::decode(jpeg, decoded), 0);
    // JPEG does not preserve exact pixel values, so the size is compared and not the colours.
    EXPECT_EQ(decoded.width, 10);
    // Both a JPEG cut off after 20 bytes and plain text have to be reported as errors by a result
    // other than 0.
    EXPECT_NE(ImageUtil::decode(jpeg.substr(0, 20), decoded), 0);
    EXPECT_NE(ImageUtil::decode("not an image", decoded), 0);
}

TEST_F(CommonUtilObjectTest, LocalAddressFollowsTheInterfaceSetting) {
    // An interface named in the settings is used even if it is the loopback, which the automatic
    // choice below passes over.
    ASSERT_EQ(UserDefaults::standard().setString(CommonUtilObject::kWifiInterfaceKey, "lo"), kPlatformOk);
    EXPECT_EQ(CommonUtilObject::localIPAddress(), "127.0.0.1");
    // No "en0" on this machine: the first interface that is not a loopback.
    ASSERT_EQ(UserDefaults::standard().removeObject(CommonUtilObject::kWifiInterfaceKey), kPlatformOk);
    std::string address = CommonUtilObject::localIPAddress();
    EXPECT_NE(address, "127.0.0.1");
    bool hasOther = false;
    for (const auto& entry : NetworkInterfaces::ipv4Addresses()) {
        if (!entry.loopback) hasOther = true;
    }
    // Which interfaces exist depends on the machine, so the expectation is computed: the address
    // may be empty just when there is neither an interface other than the loopback nor an "en0".
    EXPECT_EQ(address.empty(), !hasOther && NetworkInterfaces::ipv4AddressOf("en0").empty());
}

TEST_F(CommonUtilObjectTest, FoldersAndDevice) {
    // The folder paths end in a slash, so file names can be appended directly.
    EXPECT_EQ(CommonUtilObject::documentFilePath(), home_ + "/Documents/");
    EXPECT_EQ(CommonUtilObject::libraryFilePath(), home_ + "/Library/");
    EXPECT_EQ(CommonUtilObject::temporaryFilePath(), home_ + "/tmp/");
    EXPECT_EQ(CommonUtilObject::appName(), "QX Contacts");
    EXPECT_EQ(CommonUtilObject::deviceNameForModel("iPod touch"), "iPod");
    EXPECT_EQ(CommonUtilObject::deviceNameForModel("iPad"), "iPad");
    // A model that is neither an iPod nor an iPad is treated as an iPhone.
    EXPECT_EQ(CommonUtilObject::deviceNameForModel("Linux"), "iPhone");
}

}  // namespace

namespace {


TEST_F(CommonUtilObjectTest, DayDatesKeepTheirDayInEveryTimeZone) {
    for (const char* zone : {"America/New_York", "Pacific/Kiritimati", "UTC"}) {
        // Set before the date is made, so that both making and reading it run in this zone.
        // Midnight GMT on 17 May is still the evening of 16 May in New York, so reading the date
        // in local time would give the wrong day.
        ScopedTimeZone tz(zone);
        OldDate birthday = CommonUtilObject::gmtDate(1980, 5, 17);
        ASSERT_TRUE(birthday.has_value());
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(birthday), "1980-05-17") << zone;
        EXPECT_EQ(CommonUtilObject::yyyymmddOfGmtDate(birthday), "19800517") << zone;
        // Midnight GMT and noon UTC of one day are the same day, wherever the device is.
        EXPECT_EQ(
            CommonUtilObject::compareDate(birthday, CommonUtilObject::dateFromString("1980-05-17")),
            0)
            << zone;
        EXPECT_LT(CommonUtilObject::compareDate(birthday, CommonUtilObject::gmtDate(1980, 5, 18)),
                  0)
            << zone;
        int32_t y = 0, m = 0, d = 0;
        ASSERT_TRUE(CommonUtilObject::gmtDay(birthday, y, m, d));
        // Packs the day into one number so a single comparison covers all three parts: 1980 *
        // 10000 + 5 * 100 + 17 = 19800517.
        EXPECT_EQ(y * 10000 + m * 100 + d, 19800517) << zone;
    }
    EXPECT_FALSE(CommonUtilObject::gmtDate(2023, 2, 30).has_value());
    // Year 0 is refused like a day that does not exist.
    EXPECT_FALSE(CommonUtilObject::gmtDate(0, 1, 1).has_value());
    int32_t y = 0, m = 0, d = 0;
    // The day has to be rounded down: -1 / 86400 in whole numbers is 0, which would name 1 January
    // 1970 and not the day before.
    ASSERT_TRUE(CommonUtilObject::gmtDay(int64_t(-1), y, m, d));  // a second before 1970
    EXPECT_EQ(y * 10000 + m * 100 + d, 19691231);
}

TEST_F(CommonUtilObjectTest, PhoneNumbersAreFormattedForTheDeviceRegion) {
    CommonUtilObject::setDeviceRegionCode("US");
    // A number without a plus sign is read for the region and shown in its national form. One with
    // a plus sign carries its own country and keeps the international form, whatever the region.
    const std::pair<const char*, const char*> us[] = {
        {"6502530000", "(650) 253-0000"},
        {"+1 650 253 0000", "+1 650-253-0000"},
        {"+44 20 7031 3000", "+44 20 7031 3000"},
        {"not a number", "not a number"},
        {"555-0100", "555-0100"},  // no valid number: unchanged
        {"", ""}};
    for (const auto& [number, want] : us) {
        EXPECT_EQ(CommonUtilObject::getFormattedPhoneNumber(number), want) << number;
    }
    // The code is accepted in lower case and returned in upper case. The British number now gets
    // its national form with the leading 0.
    CommonUtilObject::setDeviceRegionCode("gb");
    EXPECT_EQ(CommonUtilObject::getFormattedPhoneNumber("02070313000"), "020 7031 3000");
    EXPECT_EQ(CommonUtilObject::deviceRegionCode(), "GB");
    // Without a set region the device's own applies. That differs between machines, so just the
    // two-letter length is checked.
    CommonUtilObject::setDeviceRegionCode(std::nullopt);
    EXPECT_EQ(CommonUtilObject::deviceRegionCode().size(), 2u);
}

}  // namespace
