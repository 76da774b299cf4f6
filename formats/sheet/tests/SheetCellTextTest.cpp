// Cell texts of contact fields and the column fields built on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/sheet/QXCColumnField.h"
#include "formats/sheet/SheetCellText.h"
#include "formats/xls/XlsCodec.h"
#include "tests/support/TempFolder.h"

namespace {

QXCSheetCell textCell(const std::string& text, const std::string& type = "unicode") {
    QXCSheetCell c;
    c.type = type;
    c.text = text;
    c.value = text;
    return c;
}

void writeCellFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readCellFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SheetCellText, LabeledLines) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected;  // label, value
    };
    const Case cases[] = {
        {"Work\xEF\xBC\x9A"
         "555 0100",
         {{"work", "555 0100"}}},
        {"Mobile: 1\xEF\xBC\x9A"
         "2",
         {{"mobile", "1\xEF\xBC\x9A"
                     "2"}}},
        {"Mobile: 1:2", {{"mobile", "1:2"}}},
        {"a\xEF\xBC\x9A"
         "b: c",
         {{"a", "b: c"}}},
        // A label holding a colon, or beginning with a quote, stands in
        // quotes; quotes around a label without a colon are kept as before.
        {"\"a:b\": c\n\"Work:\":5\n\"say \"\"hi\"\": now\" : d\n\"\"\"x\": y\": z",
         {{"a:b", "c"}, {"Work:", "5"}, {"say \"hi\": now", "d"}, {"\"x", "y\": z"}}},
        {"\"x\": y\n\"x: y\n\"a:b\" c: d\n\"a:b\":", {{"\"x\"", "y"}, {"\"x", "y"}, {"\"a", "b\" c: d"}}},
        {"Mobile:", {}},
        {"555 0100", {{"", "555 0100"}}},
        {"  Cabin : 42 \r\n\r\nArbeit: 7\rМобильный: 8",
         {{"Cabin", "42"}, {"work", "7"}, {"Мобильный", "8"}}},
        {"携帯: 090", {{"mobile", "090"}}},
    };
    for (const Case& c : cases) {
        std::vector<QXCLabeledString> out;
        EXPECT_EQ(1, sheet_parse_phone_numbers(textCell(c.text), out));
        ASSERT_EQ(c.expected.size(), out.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, out[i].label.label) << c.text;
            EXPECT_EQ(c.expected[i].second, out[i].value) << c.text;
            EXPECT_EQ(QXLabelTypePhone, out[i].label.type);
            EXPECT_TRUE(out[i].label.key.empty());
        }
    }
}

// A URL written without a label begins with its address: the colon after
// its scheme is no label's end. A labeled URL still gives label and address.
TEST(SheetCellText, UrlLines) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected;  // label, value
    };
    const Case cases[] = {
        {"https://x", {{"", "https://x"}}},
        {"ftp://host", {{"", "ftp://host"}}},
        {"svn+ssh://h.example/r-1.2", {{"", "svn+ssh://h.example/r-1.2"}}},
        {"HTTPS\xEF\xBC\x9A//x:8080/a", {{"", "HTTPS\xEF\xBC\x9A//x:8080/a"}}},
        {"Label: https://x", {{"Label", "https://x"}}},
        {"Homepage:https://x", {{"homepage", "https://x"}}},
        {"Work: //x", {{"work", "//x"}}},
        {"https://a\nArbeit: ftp://b\nwww.c.example",
         {{"", "https://a"}, {"work", "ftp://b"}, {"", "www.c.example"}}},
    };
    for (const Case& c : cases) {
        std::vector<QXCLabeledString> out;
        EXPECT_EQ(1, sheet_parse_labeled_strings(textCell(c.text), QXLabelTypeUrl, out));
        ASSERT_EQ(c.expected.size(), out.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, out[i].label.label) << c.text;
            EXPECT_EQ(c.expected[i].second, out[i].value) << c.text;
            EXPECT_EQ(QXLabelTypeUrl, out[i].label.type);
        }
    }
}

TEST(SheetCellText, Addresses) {
    std::vector<QXCLabeledPostalAddress> list;
    const std::string block = "Home:\nStreet 1 Main St\nApt 5\nCity Springfield";
    sheet_parse_labeled_addresses(textCell(block), list);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("home", list[0].label.label);
    EXPECT_EQ(QXLabelTypePostalAddress, list[0].label.type);
    EXPECT_EQ("1 Main St\nApt 5", list[0].street);
    EXPECT_EQ("Springfield", list[0].city);

    // Without its label line: no address in a list cell, one in a single cell.
    sheet_parse_labeled_addresses(textCell("Street 1 Main St\nCity Springfield"), list);
    EXPECT_TRUE(list.empty());
    QXCLabeledPostalAddress one;
    sheet_parse_address(textCell("Street 1 Main St\nCity Springfield"), "work", one);
    EXPECT_EQ("work", one.label.label);
    EXPECT_EQ("1 Main St", one.street);

    // German part words, an empty label is not read back.
    sheet_parse_labeled_addresses(
        textCell(":\nStraße X\nPrivat:\nStraße Hauptstr. 1\nOrt Berlin\nPostleitzahl 10115\n"
                 "Land Deutschland\nLandesvorwahl de"),
        list);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("home", list[0].label.label);
    EXPECT_EQ("Hauptstr. 1", list[0].street);
    EXPECT_EQ("Berlin", list[0].city);
    EXPECT_EQ("10115", list[0].postalCode);
    EXPECT_EQ("Deutschland", list[0].country);
    EXPECT_EQ("de", list[0].ISOCountryCode);
}

TEST(SheetCellText, Dates) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    };
    const Case cases[] = {
        {"03/04/2020", true, 2020, 3, 4},   {"2019-07-01", true, 2019, 7, 1},
        {"20190701", true, 2019, 7, 1},     {"01.07.2019", true, 2019, 7, 1},
        {"2019年7月1日", true, 2019, 7, 1}, {"7月1日", true, -1, 7, 1},
        {"25.12", true, -1, 12, 25},        {"12-25", true, -1, 12, 25},
        {"not a date", false, 0, 0, 0},     {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t y = 0, m = 0, d = 0;
        EXPECT_EQ(c.ok, sheet_parse_date(c.text, y, m, d)) << c.text;
        if (c.ok) {
            EXPECT_EQ((std::vector<int>{c.y, c.m, c.d}), (std::vector<int>{y, m, d})) << c.text;
        }
    }
    // A serial in a numeric cell: 43831 is 2020-01-01 in the 1900 system.
    std::vector<QXCLabeledDay> days;
    QXCSheetCell serial = textCell("43831", "decimal");
    sheet_parse_labeled_dates(serial, days);
    ASSERT_EQ(1u, days.size());
    EXPECT_EQ("anniversary", days[0].label.label);
    EXPECT_EQ(2020, days[0].date.year);
    EXPECT_EQ(1, days[0].date.month);
    sheet_parse_labeled_dates(textCell("Jahrestag: 2001-02-03\nbad: xx\n12-24"), days);
    ASSERT_EQ(2u, days.size());
    EXPECT_EQ("anniversary", days[0].label.label);
    EXPECT_EQ(3, days[0].date.day);
    EXPECT_EQ(-1, days[1].date.year);
    // A custom label may hold colons: the date follows the colon after which
    // a date is read; a line with no date after any of its colons is dropped.
    sheet_parse_labeled_dates(textCell("Trip: Start: 25.12\nA：B：C：2001-02-03\nx: y: z"), days);
    ASSERT_EQ(2u, days.size());
    EXPECT_EQ("Trip: Start", days[0].label.label);
    EXPECT_EQ((std::vector<int>{-1, 12, 25}),
              (std::vector<int>{days[0].date.year, days[0].date.month, days[0].date.day}));
    EXPECT_EQ("A:B:C", days[1].label.label);
    EXPECT_EQ(2001, days[1].date.year);
    // A birthday of type "date" reads its display text, not its serial.
    QXCBirthday b(1, 1, 1);
    QXCSheetCell dateCell = textCell("1990-05-06", "date");
    dateCell.value = "43831";
    EXPECT_EQ(1, sheet_parse_birthday(dateCell, b));
    EXPECT_EQ(1990, b.year);
    EXPECT_EQ(0, sheet_parse_birthday(textCell("soon"), b));
    EXPECT_EQ(1990, b.year);
    // A date shown in a form no date pattern reads takes its serial day; one
    // without a number behind it is no date.
    QXCSheetCell shownWithTime = textCell("1985-12-24 10:30:00", "date");
    shownWithTime.value = "31405.4375";
    QXCBirthday timed;
    EXPECT_EQ(1, sheet_parse_birthday(shownWithTime, timed));
    EXPECT_EQ((std::vector<int>{1985, 12, 24}),
              (std::vector<int>{timed.year, timed.month, timed.day}));
    QXCSheetCell noSerial = textCell("1970-01-01 00:00", "date");
    noSerial.value = "soon";
    EXPECT_EQ(0, sheet_parse_birthday(noSerial, timed));
    EXPECT_EQ(1985, timed.year);
    // A numeric cell holding a serial far beyond any date (as an .xls reader renders
    // -1e19) is no date: the birthday keeps its value and no labeled date is added.
    const char* const huge = "-10000000000000000000.000000000000000";
    EXPECT_EQ(0, sheet_parse_birthday(textCell(huge, "decimal"), b));
    EXPECT_EQ(1990, b.year);
    EXPECT_EQ(6, b.day);
    sheet_parse_labeled_dates(textCell(huge, "decimal"), days);
    EXPECT_TRUE(days.empty());
}

TEST(SheetCellText, ServicesAndStrings) {
    std::vector<QXCLabeledSocialProfile> social;
    sheet_parse_social_profiles(textCell("Twitter: @x\nfacebook bob\nnothing\nLinkedIn:"), social);
    ASSERT_EQ(2u, social.size());
    EXPECT_EQ("twitter", social[0].service);
    EXPECT_EQ("@x", social[0].username);
    EXPECT_EQ("service", social[0].label.label);
    std::vector<QXCLabeledIMAddress> im;
    sheet_parse_im_addresses(textCell("Skype：joe\nICQ: a：b"), im);
    ASSERT_EQ(2u, im.size());
    EXPECT_EQ("work", im[0].label.label);
    EXPECT_EQ("joe", im[0].username);
    EXPECT_EQ("a：b", im[1].username);

    EXPECT_EQ("12.5", sheet_trim_decimal_zeros("12.500000"));
    EXPECT_EQ("42", sheet_trim_decimal_zeros("42.000000"));
    EXPECT_EQ("100", sheet_trim_decimal_zeros("100"));
    const std::string mixed = "Zoë 日本 \xF0\x9F\x98\x80";
    EXPECT_EQ(mixed, sheet_utf16_to_utf8(sheet_utf8_to_utf16(mixed)));
    EXPECT_EQ(u"\U0001F600", sheet_utf8_to_utf16("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(sheet_utf8_to_utf16("a\xC3").empty());
    EXPECT_TRUE(sheet_utf16_to_utf8(std::u16string(1, char16_t(0xD800))).empty());
    EXPECT_TRUE(sheet_has_suffix_ignore_case("Book.XLSX", ".xlsx"));
    EXPECT_FALSE(sheet_equals_ignore_case("ab", "abc"));
}

TEST(SheetCellText, FormattersRoundTrip) {
    QXCContact c;
    c.phoneNumbers = {{QXCLabel(0, "", "work"), "555 0100"},
                      {QXCLabel(0, "", "Cabin"), "42"},
                      {QXCLabel(0, "", ""), "999"}};
    c.contactRelations = {{QXCLabel(4, "", ""), "Ann"}, {QXCLabel(4, "", "father"), "Bob"}};
    QXCLabeledPostalAddress a;
    a.label = QXCLabel(2, "", "home");
    a.street = "1 Main St\nApt 5";
    a.city = "Springfield";
    a.postalCode = "12345";
    c.postalAddresses = {a};
    c.associatedDates = {{QXCLabel(7, "", "anniversary"), QXCBirthday(2001, 2, 3)},
                         {QXCLabel(7, "", ""), QXCBirthday(-1, 12, 24)}};
    const QXCDateFormatter df;
    for (const char* lang : {"en", "de", "ja", "ru"}) {
        QXCSheetCell cell;
        sheet_format_phone_range(c, 0, 50, lang, cell);
        std::vector<QXCLabeledString> phones;
        sheet_parse_phone_numbers(cell, phones);
        ASSERT_EQ(3u, phones.size()) << lang;
        EXPECT_EQ("work", phones[0].label.label) << cell.text;
        EXPECT_EQ("Cabin", phones[1].label.label) << cell.text;
        EXPECT_EQ("", phones[2].label.label);
        sheet_format_labeled_addresses(c, lang, cell);
        std::vector<QXCLabeledPostalAddress> addresses;
        sheet_parse_labeled_addresses(cell, addresses);
        ASSERT_EQ(1u, addresses.size()) << cell.text;
        EXPECT_EQ("home", addresses[0].label.label);
        EXPECT_EQ(a.street, addresses[0].street);
        EXPECT_EQ(a.postalCode, addresses[0].postalCode);
        sheet_format_related_names(c, lang, cell);
        std::vector<QXCLabeledString> rel;
        sheet_parse_labeled_strings(cell, 4, rel);
        ASSERT_EQ(2u, rel.size());
        EXPECT_EQ("", rel[0].label.label);
        EXPECT_EQ("father", rel[1].label.label);
        sheet_format_labeled_dates(c, df, lang, cell);
        std::vector<QXCLabeledDay> days;
        sheet_parse_labeled_dates(cell, days);
        ASSERT_EQ(2u, days.size()) << cell.text;
        EXPECT_EQ(2001, days[0].date.year);
        EXPECT_EQ(-1, days[1].date.year);
    }
    QXCSheetCell cell;
    sheet_format_phone_range(c, 0, 50, "en", cell);
    EXPECT_EQ("Work: 555 0100\nCabin: 42\n999", cell.text);
    sheet_format_labeled_addresses(c, "en", cell);
    EXPECT_EQ("Home:\nStreet 1 Main St\nApt 5\nCity Springfield\nZip 12345\n", cell.text);
    sheet_format_phone_range(c, 1, 2, "en", cell);
    EXPECT_EQ("Cabin: 42", cell.text);
    sheet_format_phone_range(c, 5, 50, "en", cell);
    EXPECT_EQ("", cell.text);
    sheet_format_date_at(c, 1, df, "en", cell);
    EXPECT_EQ("12-24", cell.text);
    sheet_format_timestamp(1, df, cell);
    EXPECT_EQ("", cell.text);
    sheet_format_birthday(QXCBirthday(), df, cell);
    EXPECT_EQ("", cell.text);
    sheet_phone_with_label(c, "work", 1, cell);
    EXPECT_EQ("", cell.text);
    sheet_related_name_at(c, 1, cell);
    EXPECT_EQ("Bob", cell.text);
}

// Every labeled value a list cell or a one-value column writes is read back
// as written, label and value, in every export language: a value without a
// label that holds a colon is written after an empty label (": a:b"), so that
// its colon is not taken for a label's end; a value without a colon, and a URL
// that begins with its address, is still written alone. A label holding a
// colon, or beginning with a quote, is written in quotes ("a:b": c); a
// full-width colon comes back as it was written, in a label or a value.
TEST(SheetCellText, ValuesHoldingColonsComeBackAsWritten) {
    struct Case {
        const char* label;
        const char* value;
    };
    const Case cases[] = {
        {"", "localhost:8080"},
        {"", "example.com:8080/x"},
        {"", "555 1234 ext: 12"},
        {"", "Dr: Who"},
        {"", "a:b:c"},
        {"", "a : b"},
        {"", ":lead"},
        {"", "trail:"},
        {"", "mailto:x@y.example"},
        {"", "x\xEF\xBC\x9Ay"},
        {"", "\xEF\xBC\x9A x"},
        {"", "https://x"},
        {"", "https://x:8080/a"},
        {"", "https\xEF\xBC\x9A//x"},
        {"", "\"a:b\": c"},
        {"", "no colon"},
        {"home", "a:b"},
        {"work", "x : y: z"},
        {"mobile", "\xEF\xBC\x9A"},
        {"home", "a\xEF\xBC\x9A"
                 "b"},
        {"Cabin", "https://x"},
        {"Cabin", "plain"},
        // Custom labels holding colons (either form) or quotes.
        {"a:b", "c"},
        {"Work:", "5"},
        {":", "x:y"},
        {"a: b", "https://x"},
        {"x\xEF\xBC\x9Ay", "v"},
        {"\"q\"", "v"},
        {"\"q", "y\": z"},
        {"say \"hi\": now", "d"},
    };
    QXCContact c;
    for (const Case& k : cases) {
        c.phoneNumbers.push_back({QXCLabel(QXLabelTypePhone, "", k.label), k.value});
        c.emailAddresses.push_back({QXCLabel(QXLabelTypeEmail, "", k.label), k.value});
        c.urlAddresses.push_back({QXCLabel(QXLabelTypeUrl, "", k.label), k.value});
        c.contactRelations.push_back({QXCLabel(QXLabelTypeRelatedName, "", k.label), k.value});
    }
    // What a list cell reads back: each case under its label, in order.
    auto expectAll = [&](const std::vector<QXCLabeledString>& got, int32_t kind,
                         const std::string& text) {
        ASSERT_EQ(std::size(cases), got.size()) << text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(cases[i].label, got[i].label.label) << kind << ": " << cases[i].value;
            EXPECT_EQ(cases[i].value, got[i].value) << kind << ": " << cases[i].value;
            EXPECT_EQ(kind, got[i].label.type);
        }
    };
    for (const char* lang : {"en", "de", "ja", "ru"}) {
        SCOPED_TRACE(lang);
        QXCSheetCell cell;
        std::vector<QXCLabeledString> got;
        sheet_format_phone_range(c, 0, 50, lang, cell);
        sheet_parse_phone_numbers(cell, got);
        expectAll(got, QXLabelTypePhone, cell.text);
        sheet_format_email_addresses(c, lang, cell);
        sheet_parse_email_addresses(cell, got);
        expectAll(got, QXLabelTypeEmail, cell.text);
        sheet_format_urls(c, lang, cell);
        sheet_parse_labeled_strings(cell, QXLabelTypeUrl, got);
        expectAll(got, QXLabelTypeUrl, cell.text);
        sheet_format_related_names(c, lang, cell);
        sheet_parse_labeled_strings(cell, QXLabelTypeRelatedName, got);
        expectAll(got, QXLabelTypeRelatedName, cell.text);
        // The one-value columns of the labeled layout: the n-th URL keeps its
        // label; the n-th related name is written alone and comes back without.
        for (size_t i = 0; i < std::size(cases); ++i) {
            const int32_t n = static_cast<int32_t>(i);
            sheet_format_url_at(c, n, lang, cell);
            sheet_parse_labeled_strings(cell, QXLabelTypeUrl, got);
            ASSERT_EQ(1u, got.size()) << cell.text;
            EXPECT_EQ(cases[i].label, got[0].label.label) << cell.text;
            EXPECT_EQ(cases[i].value, got[0].value) << cell.text;
            sheet_related_name_at(c, n, cell);
            sheet_parse_labeled_strings(cell, QXLabelTypeRelatedName, got);
            ASSERT_EQ(1u, got.size()) << cell.text;
            EXPECT_EQ("", got[0].label.label) << cell.text;
            EXPECT_EQ(cases[i].value, got[0].value) << cell.text;
        }
    }
    // A value that reads back alone is written alone, as before; only a colon
    // that would end a label gets the empty label before it.
    QXCContact few;
    few.urlAddresses = {{QXCLabel(3, "", ""), "https://x"},
                        {QXCLabel(3, "", ""), "localhost:8080"},
                        {QXCLabel(3, "", ""), "www.example"},
                        {QXCLabel(3, "", "home"), "a:b"}};
    few.phoneNumbers = {{QXCLabel(0, "", ""), "555"}, {QXCLabel(0, "", ""), "https://x"}};
    few.contactRelations = {{QXCLabel(4, "", "mother"), "Ada"}, {QXCLabel(4, "", ""), "Dr: Who"}};
    QXCSheetCell cell;
    sheet_format_urls(few, "en", cell);
    EXPECT_EQ("https://x\n: localhost:8080\nwww.example\nHome: a:b", cell.text);
    sheet_format_url_at(few, 1, "en", cell);
    EXPECT_EQ(": localhost:8080", cell.text);
    sheet_format_phone_range(few, 0, 50, "en", cell);
    EXPECT_EQ("555\n: https://x", cell.text);
    sheet_related_name_at(few, 0, cell);
    EXPECT_EQ("Ada", cell.text);
    sheet_related_name_at(few, 1, cell);
    EXPECT_EQ(": Dr: Who", cell.text);
    few.phoneNumbers = {{QXCLabel(0, "", "a:b"), "c"},
                        {QXCLabel(0, "", "say \"hi\""), "d"},
                        {QXCLabel(0, "", "\"q: r"), "e"}};
    sheet_format_phone_range(few, 0, 50, "en", cell);
    EXPECT_EQ("\"a:b\": c\nsay \"hi\": d\n\"\"\"q: r\": e", cell.text);

    // Service lines always write the service and ": " before the user name,
    // so a user name holding colons comes back whole too.
    QXCLabeledSocialProfile profile;
    profile.service = "mastodon";
    profile.username = "@a:b.example";
    QXCLabeledIMAddress im;
    im.username = "x:y";
    few.socialProfiles = {profile};
    few.imAddresses = {im};
    std::vector<QXCLabeledSocialProfile> profiles;
    sheet_format_social_profiles(few, cell);
    sheet_parse_social_profiles(cell, profiles);
    ASSERT_EQ(1u, profiles.size());
    EXPECT_EQ("mastodon", profiles[0].service);
    EXPECT_EQ("@a:b.example", profiles[0].username);
    std::vector<QXCLabeledIMAddress> ims;
    sheet_format_im_at(few, 0, cell);
    sheet_parse_im_addresses(cell, ims);
    ASSERT_EQ(1u, ims.size());
    EXPECT_EQ("", ims[0].service);
    EXPECT_EQ("x:y", ims[0].username);
}

TEST(SheetCellText, PhotoLookupAndCopy) {
    const scratch::Folder folder("sheet_cell_");
    ASSERT_FALSE(folder.path().empty());
    const std::string root = folder.path() + "/";
    util_remove_dir_contents(root);
    ASSERT_EQ(0, system(("mkdir -p " + root + "__xls_images__ " + root + "images").c_str()));
    writeCellFile(root + "__xls_images__/___3-7.png", "png");
    writeCellFile(root + "images/Photo (12).JPG", "jpg");
    std::string path;
    QXCSheetCell empty;
    EXPECT_TRUE(sheet_find_image_file(empty, false, 3, 7, root, path));
    EXPECT_EQ(root + "__xls_images__/___3-7.png", path);
    EXPECT_FALSE(sheet_find_image_file(empty, false, 3, 8, root, path));
    EXPECT_TRUE(sheet_find_image_file(textCell("photo (12).jpg"), false, 0, 0, root, path));
    EXPECT_TRUE(sheet_find_image_file(textCell("Other (12).JPG"), false, 0, 0, root, path));
    EXPECT_EQ(root + "images/Photo (12).JPG", path);
    EXPECT_FALSE(sheet_find_image_file(textCell("../images/Photo (12).JPG"), false, 0, 0,
                                       root + "__xls_images__", path));

    QXCContact c;
    c.hasImage = true;
    c.imageFilePath = root + "images/Photo (12).JPG";
    QXCSheetCell cell;
    ASSERT_EQ(0, system(("mkdir -p " + root + "out").c_str()));
    sheet_copy_photo_for_export(c, 0, false, root + "out", cell, path);
    EXPECT_EQ("1.jpg", cell.text);
    EXPECT_EQ("", cell.imagePath);
    EXPECT_EQ(root + "out/1.jpg", path);
    EXPECT_EQ("jpg", readCellFile(root + "out/1.jpg"));  // the photo's own bytes
    sheet_copy_photo_for_export(c, 1, true, root + "out", cell, path);
    EXPECT_EQ("", cell.text);
    EXPECT_EQ(root + "out/2.jpg", cell.imagePath);  // embedded: the cell carries the path
    EXPECT_EQ("jpg", readCellFile(root + "out/2.jpg"));
    c.imageFilePath = root + "missing.jpg";
    sheet_copy_photo_for_export(c, 4, true, root + "images", cell, path);
    EXPECT_EQ("", path);
    EXPECT_EQ("", cell.text);
}

TEST(ColumnField, HeadersOfImport) {
    struct Case {
        const char* header;
        bool valid;
        int id, sub;
        const char* label;
    };
    const Case cases[] = {
        {"Mobile2", true, 16, 2, ""},
        {"Mobile101", false, 0, 0, ""},
        {"5", false, 0, 5, ""},
        {"", true, 0, 0, ""},
        {"Cabin Phone", true, 24, 0, "Cabin"},
        {"Cabin Phone3", true, 24, 3, "Cabin"},
        {"Boat Email Address", true, 30, 0, "Boat"},
        {"Ferienhaus Adresse", true, 36, 0, "Ferienhaus"},
        {"  first_name ", true, 2, 0, ""},
        {"Vorname", true, 2, 0, ""},
        {"名前", true, 2, 0, ""},
        {"Фамилия", true, 4, 0, ""},
        {"Telefon Arbeit2", true, 18, 2, ""},
        {"Rue (Domicile)", true, 42, 0, ""},
        {"Shoe size", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        QXCColumnField f{std::string(c.header)};
        EXPECT_EQ(c.valid, f.isValid()) << c.header;
        EXPECT_EQ(c.id, f.propertyId) << c.header;
        EXPECT_EQ(c.sub, f.subIndex) << c.header;
        EXPECT_EQ(std::string(c.label), f.label) << c.header;
    }
    // Labeled export columns.
    QXCColumnField work(QXCLabel(0, "", "work"), "de");
    EXPECT_EQ(18, work.propertyId);
    EXPECT_EQ("Telefon Arbeit", work.header);
    QXCColumnField cabin(QXCLabel(0, "", "Cabin"), "en");
    EXPECT_EQ(24, cabin.propertyId);
    EXPECT_EQ("Cabin Phone", cabin.header);
    EXPECT_TRUE(cabin.isValid());
    EXPECT_EQ(64, QXCColumnField(QXCLabel(4, "", "father"), "en").propertyId);
    EXPECT_FALSE(QXCColumnField(QXCLabel(9, "", "x"), "en").isValid());
}

TEST(ColumnField, CellsIntoContact) {
    // HomeStreet, WorkCity, HomeCity, HomeStreet fill two address slots.
    QXCContact scratch;
    std::vector<QXCColumnField> cols;
    for (const char* h : {"HomeStreet", "WorkCity", "HomeCity", "HomeStreet"}) {
        QXCColumnField f{std::string(h)};
        f.order = (f.propertyId >= 42 && f.propertyId <= 46) ? 0 : 1;
        sheet_add_column_field(f, scratch);
        cols.push_back(f);
    }
    ASSERT_EQ(2u, scratch.postalAddresses.size());
    QXCContact c;
    c.copyFrom(scratch);
    const char* texts[] = {"1 Main St", "Paris", "Springfield", "Apt 5"};
    for (size_t i = 0; i < cols.size(); ++i)
        sheet_apply_cell_to_contact(cols[i], textCell(texts[i]), true, 1, static_cast<int>(i),
                                    "/nonexistent", c);
    EXPECT_EQ("home", c.postalAddresses[0].label.label);
    EXPECT_EQ("1 Main St\nApt 5", c.postalAddresses[0].street);
    EXPECT_EQ("Springfield", c.postalAddresses[0].city);
    EXPECT_EQ("work", c.postalAddresses[1].label.label);
    EXPECT_EQ("Paris", c.postalAddresses[1].city);

    // A single phone cell keeps both lines; created is ignored on import.
    sheet_apply_cell_to_contact(QXCColumnField(std::string("Mobile")), textCell("1\n2"), true, 1, 0,
                                "", c);
    ASSERT_EQ(1u, c.phoneNumbers.size());
    EXPECT_EQ("1\n2", c.phoneNumbers[0].value);
    const int64_t created = c.created;
    sheet_apply_cell_to_contact(QXCColumnField(std::string("Created")), textCell("2001-01-01"),
                                true, 1, 0, "", c);
    EXPECT_EQ(created, c.created);
}

// A phone or e-mail without a label gets a column of its own in the labeled
// layout, whose header reads back, depending on the language, as that
// custom-label column (the cell read whole) or as the list column (the cell
// read as labeled lines): in every language a value holding colons comes back
// whole and without a label. A custom label holding a colon (either form)
// comes back through its column's header, the value whole; one whose header
// would read back as another column ("Work: Phone") heads it in quotes.
TEST(ColumnField, UnlabeledValueWithColonsComesBackThroughItsColumn) {
    const char* const values[] = {"555 1234 ext: 12", "a:b@x.example", "https://x", "plain",
                                  ("a\xEF\xBC\x9A"
                                   "b"),
                                  "\"a:b\": c"};
    const char* const labels[] = {"", "a:b", "Work:", ":Home", "x\xEF\xBC\x9Ay"};
    for (const char* lang :
         {"en", "de", "ja", "ru", "fr", "es", "pt", "it", "zh-Hans", "zh-Hant"}) {
        for (int32_t kind : {QXLabelTypePhone, QXLabelTypeEmail}) {
            for (const char* label : labels) {
                for (const char* value : values) {
                    SCOPED_TRACE(std::string(lang) + " " + std::to_string(kind) + " " + label +
                                 " " + value);
                    QXCContact c;
                    const QXCLabeledString one(QXCLabel(kind, "", label), value);
                    (kind == QXLabelTypePhone ? c.phoneNumbers : c.emailAddresses).push_back(one);
                    const QXCColumnField out(one.label, lang);
                    ASSERT_TRUE(out.isValid());
                    QXCSheetCell cell;
                    std::string photo;
                    sheet_cell_text_from_contact(out, c, {}, QXCDateFormatter(), 0, 50, "", lang,
                                                 false, cell, photo);
                    QXCContact back;
                    sheet_apply_cell_to_contact(QXCColumnField(out.header), textCell(cell.text),
                                                true, 1, 0, "", back);
                    const auto& list =
                        kind == QXLabelTypePhone ? back.phoneNumbers : back.emailAddresses;
                    ASSERT_EQ(1u, list.size()) << out.header << "|" << cell.text;
                    EXPECT_EQ(label, list[0].label.label) << out.header << "|" << cell.text;
                    EXPECT_EQ(value, list[0].value) << out.header << "|" << cell.text;
                }
            }
        }
    }
}

TEST(ColumnField, ContactIntoCells) {
    QXCContact c;
    for (int i = 0; i < 120; ++i)
        c.phoneNumbers.push_back({QXCLabel(0, "", i % 2 ? "work" : "mobile"), std::to_string(i)});
    QXCSheetCell cell;
    std::string photo;
    QXCColumnField phones(14, "en");
    phones.subIndex = 2;
    sheet_cell_text_from_contact(phones, c, {}, QXCDateFormatter(), 0, 50, "", "en", false, cell,
                                 photo);
    EXPECT_EQ(0u, cell.text.find("Mobile: 100\nWork: 101\n"));
    QXCColumnField secondWork(QXCLabel(0, "", "work"), "en");
    secondWork.subIndex = 1;
    sheet_cell_text_from_contact(secondWork, c, {}, QXCDateFormatter(), 0, 50, "", "en", false,
                                 cell, photo);
    EXPECT_EQ("3", cell.text);
    for (int id : {15, 26, 32, 37}) {
        sheet_cell_text_from_contact(QXCColumnField(id, "en"), c, {}, QXCDateFormatter(), 0, 50, "",
                                     "en", false, cell, photo);
        EXPECT_EQ("", cell.text) << id;
    }
    auto g1 = std::make_shared<QXCContactGroup>();
    g1->name = "Friends";
    auto g2 = std::make_shared<QXCContactGroup>();
    auto g3 = std::make_shared<QXCContactGroup>();
    g3->name = "Work";
    sheet_cell_text_from_contact(QXCColumnField(1, "en"), c, {g1, g2, g3}, QXCDateFormatter(), 0,
                                 50, "", "en", false, cell, photo);
    EXPECT_EQ("Friends\nWork", cell.text);
}
