/*
 * Checks the JSON text QXCContact writes with toJson and reads with fromJson, down to the byte.
 * every_field_contact builds a filled contact for the round-trip and refusal tests, and
 * kEveryFieldJson is the text it must give. Label kinds are not part of that text, so expect_kinds
 * checks them after reading. The later tests feed hand-written texts to the reader: odd value
 * types, broken or deeply nested input, repeated keys and extreme numbers. fromJson returns 0, or
 * -100 for a refused text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QXCContact.h"

namespace {

// The number is the kind of list the label goes into, 0 for phones up to 7 for dates, matching
// expect_kinds. The key comes before the label text.
QXCLabel lab(int32_t type, const std::string& key, const std::string& label) {
    return QXCLabel(type, key, label);
}

// A contact with every field kind the detail text carries, and some it does not.
QXCContact every_field_contact() {
    QXCContact c;
    c.index = 3;
    c.identifier = "9";
    c.hasImage = true;
    c.imageFilePath = "/x.jpg";
    c.namePrefix = "Dr";
    c.firstName = "Zo\xC3\xAB";  // Zoë
    c.middleName = "Q";
    c.lastName = "Lee";
    c.nameSuffix = "Jr";
    c.nickName = "Zo";
    c.previousFamilyName = "Old";
    c.organizationName = "Acme \"Q\"";
    c.departmentName = "R&D";
    c.jobTitle = "Boss\\Chief";
    c.phoneticFirstName = "zo";
    c.phoneticMiddleName = "q";
    c.phoneticLastName = "li";
    c.phoneticOrganizationName = "akme";
    c.note = "line1\nline2\r\ttab\b\f\x01\x1f\x7f/\xC3\xA9\xE4\xB8\xAD";
    // Year 0 with a month and a day still counts as a date: a birthday is written once one part is
    // above 0, and then "y":0 is written too.
    c.birthday = QXCBirthday(0, 3, 15);
    c.nonGregorianBirthday = QXCBirthday(2020, 1, 2);
    // The second phone is empty in label and value yet expected as an entry of three empty
    // strings, so blank list entries must not be dropped.
    c.phoneNumbers = {QXCLabeledString(lab(0, "_$!<Mobile>!$_", "mobile"), "+1 (555) 010-0100"),
                      QXCLabeledString(lab(0, "", ""), "")};
    c.emailAddresses = {QXCLabeledString(lab(1, "_$!<Work>!$_", "work"), "a@b.c")};
    QXCLabeledPostalAddress home;
    home.label = lab(2, "_$!<Home>!$_", "home");
    home.city = "Paris";
    QXCLabeledPostalAddress full;
    full.label = lab(2, "", "");
    full.street = "1 Rue";
    full.subLocality = "SL";
    full.city = "C";
    full.subAdministrativeArea = "SA";
    full.state = "ST";
    full.postalCode = "75001";
    full.country = "France";
    full.ISOCountryCode = "fr";
    c.postalAddresses = {home, full};
    c.urlAddresses = {QXCLabeledString(lab(3, "_$!<HomePage>!$_", "homepage"), "http://x.y/z")};
    c.contactRelations = {QXCLabeledString(lab(4, "_$!<Mother>!$_", "mother"),
                                           "\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F")};  // Мария
    // Nothing is set for user_i, which still comes out as an empty string, as does user_n of the
    // IM address below. Postal addresses differ: their empty parts are left out.
    QXCLabeledSocialProfile sp;
    sp.label = lab(5, "", "twitter");
    sp.urlString = "http://t/ann";
    sp.username = "ann";
    sp.service = "Twitter";
    c.socialProfiles = {sp};
    QXCLabeledIMAddress im;
    im.label = lab(6, "", "");
    im.service = "Skype";
    c.imAddresses = {im};
    c.associatedDates = {
        QXCLabeledDay(lab(7, "_$!<Anniversary>!$_", "anniversary"), QXCBirthday(2001, 6, 30)),
        QXCLabeledDay(lab(7, "", "other"), QXCBirthday(-4, 0, 7))};
    return c;
}

const std::string kEveryFieldJson =
    R"({"addrs":[{"city":"Paris","l":"home","l_key":"_$!<Home>!$_"},)"
    R"({"city":"C","cnty":"France","cnty_c":"fr","l":"","l_key":"","post_c":"75001","state":"ST",)"
    R"("street":"1 Rue","sub_a":"SA","sub_l":"SL"}],"birth":{"d":15,"m":3,"y":0},)"
    R"("dates":[{"d":30,"l":"anniversary","l_key":"_$!<Anniversary>!$_","m":6,"y":2001},)"
    R"({"d":7,"l":"other","l_key":"","m":0,"y":-4}],"dept":"R&D",)"
    R"("emails":[{"l":"work","l_key":"_$!<Work>!$_","v":"a@b.c"}],"first":"Zo)"
    "\xC3\xAB"
    R"(","imas":[{"l":"","l_key":"","service":"Skype","user_n":""}],"job":"Boss\\Chief",)"
    R"("last":"Lee","middle":"Q","ng_birth":{"d":2,"m":1,"y":2020},"nick":"Zo",)"
    R"("note":"line1\nline2\r\ttab\b\f\u0001\u001F)"
    "\x7f/\xC3\xA9\xE4\xB8\xAD"
    R"(","org":"Acme \"Q\"","ph_first":"zo","ph_last":"li","ph_middle":"q","ph_org":"akme",)"
    R"("phones":[{"l":"mobile","l_key":"_$!<Mobile>!$_","v":"+1 (555) 010-0100"},)"
    R"({"l":"","l_key":"","v":""}],"prefix":"Dr","prev_f":"Old",)"
    R"("rels":[{"l":"mother","l_key":"_$!<Mother>!$_","v":")"
    "\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F"
    R"("}],"socials":[{"l":"twitter","l_key":"","service":"Twitter","url":"http://t/ann",)"
    R"("user_i":"","user_n":"ann"}],"suffix":"Jr","urls":[{"l":"homepage",)"
    R"("l_key":"_$!<HomePage>!$_","v":"http://x.y/z"}]})"
    "\n";

std::string json_of(const QXCContact& c) {
    // This content must be gone afterwards: toJson has to replace the string, not append to it.
    std::string out = "previous content";
    EXPECT_EQ(c.toJson(out), 0);
    return out;
}

// Every label of every list carries its list's kind and a cleared flag.
void expect_kinds(const QXCContact& c) {
    auto check = [](const auto& list, int32_t type) {
        for (const auto& e : list) {
            EXPECT_EQ(e.label.type, type);
            EXPECT_FALSE(e.label.reserved);
        }
    };
    check(c.phoneNumbers, 0);
    check(c.emailAddresses, 1);
    check(c.postalAddresses, 2);
    check(c.urlAddresses, 3);
    check(c.contactRelations, 4);
    check(c.socialProfiles, 5);
    check(c.imAddresses, 6);
    check(c.associatedDates, 7);
}

TEST(DetailJson, EveryFieldByteForByteAndBack) {
    QXCContact c = every_field_contact();
    ASSERT_EQ(json_of(c), kEveryFieldJson);

    // Starts from a default contact, so a value found in it came from the text. Writing it again
    // would expose a member that is written but not read.
    QXCContact back;
    ASSERT_EQ(back.fromJson(kEveryFieldJson), 0);
    EXPECT_EQ(json_of(back), kEveryFieldJson);
    EXPECT_EQ(back.note, c.note);
    EXPECT_EQ(back.postalAddresses[1].ISOCountryCode, "fr");
    EXPECT_TRUE(back.birthday.isEqual(QXCBirthday(0, 3, 15)));
    EXPECT_TRUE(back.nonGregorianBirthday.isEqual(QXCBirthday(2020, 1, 2)));
    EXPECT_TRUE(back.associatedDates[1].date.isEqual(QXCBirthday(-4, 0, 7)));
    // The text carries no kind, so fromJson has to set it from the list an entry stands in: 0
    // under phones, 7 under dates.
    expect_kinds(back);
    // Not in the text: the identity, the photo and the kind stay as they were.
    EXPECT_EQ(back.identifier, "");
    EXPECT_FALSE(back.hasImage);
}

TEST(DetailJson, SmallForms) {
    QXCContact empty;
    EXPECT_EQ(json_of(empty), "null\n");

    QXCContact ann;
    ann.firstName = "Ann";
    ann.birthday = QXCBirthday(0, 3, 15);
    ann.phoneNumbers = {QXCLabeledString(lab(0, "", ""), "555")};
    EXPECT_EQ(
        json_of(ann),
        R"({"birth":{"d":15,"m":3,"y":0},"first":"Ann","phones":[{"l":"","l_key":"","v":"555"}]})"
        "\n");

    QXCContact noBirth;
    noBirth.birthday = QXCBirthday(-1, -2, 0);  // no part above 0: not written
    noBirth.nickName = "n";
    EXPECT_EQ(json_of(noBirth), "{\"nick\":\"n\"}\n");

    QXCContact listOnly;  // an empty address still writes its label members
    listOnly.postalAddresses.resize(1);
    EXPECT_EQ(json_of(listOnly), "{\"addrs\":[{\"l\":\"\",\"l_key\":\"\"}]}\n");

    QXCContact extreme;  // dates out of range are kept as stored, both ways
    // Both ends of the int32_t range must pass the reader's range check, which refuses 3000000000
    // in a later test.
    extreme.birthday = QXCBirthday(INT32_MAX, INT32_MIN, 99);
    extreme.associatedDates = {QXCLabeledDay(lab(7, "", ""), QXCBirthday(INT32_MIN, 13, 0))};
    const std::string extremeJson = R"({"birth":{"d":99,"m":-2147483648,"y":2147483647},)"
                                    R"("dates":[{"d":0,"l":"","l_key":"","m":13,"y":-2147483648}]})"
                                    "\n";
    EXPECT_EQ(json_of(extreme), extremeJson);
    QXCContact extremeBack;
    ASSERT_EQ(extremeBack.fromJson(extremeJson), 0);
    EXPECT_TRUE(extremeBack.birthday.isEqual(extreme.birthday));
    EXPECT_TRUE(extremeBack.associatedDates[0].date.isEqual(extreme.associatedDates[0].date));

    QXCContact nul;
    nul.note = std::string("a\0b", 3);
    EXPECT_EQ(json_of(nul), "{\"note\":\"a\\u0000b\"}\n");
    QXCContact nulBack;
    ASSERT_EQ(nulBack.fromJson(json_of(nul)), 0);
    EXPECT_EQ(nulBack.note, nul.note);
}

TEST(DetailJson, BadUtf8AndLargeTextsRoundTrip) {
    QXCContact c;
    c.firstName = "\xFF\xFE\xC3";  // not UTF-8: written unchanged, read back unchanged
    // 1 << 20 is 1,048,576 bytes. The quote and the newline interrupt the plain run, each growing
    // to two bytes in the text and shrinking back on reading.
    c.note = std::string(1 << 20, 'x');
    c.note[1000] = '"';
    c.note[2000] = '\n';
    std::string text = json_of(c);
    QXCContact back;
    ASSERT_EQ(back.fromJson(text), 0);
    EXPECT_EQ(back.firstName, c.firstName);
    EXPECT_EQ(back.note, c.note);
}

// Every byte of a text is escaped or kept by itself wherever it stands in a
// long text (texts are passed over eight bytes at a time): the bytes that
// are escaped and their neighbours in value, at each place of a run of 21.
TEST(DetailJson, EachByteIsEscapedOrKeptWhereverItStands) {
    struct Case {
        char byte;
        const char* written;
    };
    // Kept bytes sit next to escaped ones: ! and # (0x21, 0x23) around the quote (0x22), [ and ]
    // around the backslash, the space after 0x1F. 0x80, 0xA2 and 0xDC are NUL, quote and backslash
    // with the top bit set, easily mixed up in a check of eight bytes at once.
    const Case cases[] = {
        {'"', "\\\""},  {'\\', "\\\\"}, {'\n', "\\n"},     {'\0', "\\u0000"}, {'\x01', "\\u0001"},
        {'\x1f', "\\u001F"}, {' ', " "},      {'!', "!"},       {'#', "#"},         {'[', "["},
        {']', "]"},      {'\x7f', "\x7f"}, {'\x80', "\x80"}, {'\xa2', "\xa2"},     {'\xdc', "\xdc"},
    };
    for (const Case& c : cases) {
        // 21 is two blocks of eight and a rest of five, so the byte visits each place of a block
        // and the tail.
        for (size_t at = 0; at < 21; ++at) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned char>(c.byte)) + " at " + std::to_string(at));
            QXCContact contact;
            contact.note = std::string(21, 'a');
            contact.note[at] = c.byte;
            const std::string expected = "{\"note\":\"" + std::string(at, 'a') + c.written +
                                         std::string(20 - at, 'a') + "\"}\n";
            EXPECT_EQ(json_of(contact), expected);
            QXCContact back;
            ASSERT_EQ(back.fromJson(expected), 0);
            EXPECT_EQ(back.note, contact.note);
        }
    }
}

// Reading texts the writer does not make.
TEST(DetailJson, ReadingConversionsAndShapes) {
    // Filled before reading to show what a missing member does: the name and the phone list are
    // emptied, while the birthday stays 1980/1/1 unless the text has birth.
    QXCContact seed;
    seed.birthday = QXCBirthday(1980, 1, 1);
    seed.firstName = "old";
    seed.phoneNumbers = {QXCLabeledString(lab(0, "", ""), "1")};

    // Numbers and booleans become text, so 12 gives "12", and null gives an empty string. Date
    // parts are cut towards zero, 1990.9 to 1990 and -7.9 to -7, with true as 1 and null as 0. A
    // list member that is no array reads as an empty list, but a null inside the dates array makes
    // an entry of zeros.
    struct Case {
        std::string text;
        std::string json;  // toJson after reading
        QXCBirthday birthday;
    } cases[] = {
        {"null", "null\n", QXCBirthday(1980, 1, 1)},
        {"{}", "null\n", QXCBirthday(1980, 1, 1)},
        {" // comment\n{\"nick\":\"n\",\"unknown\":[1,{\"a\":2}]}", "{\"nick\":\"n\"}\n",
         QXCBirthday(1980, 1, 1)},
        {R"({"first":12,"middle":1.5,"last":true,"nick":null,"org":false,"note":-3})",
         R"({"first":"12","last":"true","middle":"1.5","note":"-3","org":"false"})"
         "\n",
         QXCBirthday(1980, 1, 1)},
        {R"({"birth":{"y":1990.9,"m":true,"d":null}})", "null\n", QXCBirthday(1990, 1, 0)},
        {R"({"birth":{"y":-7.9}})", "null\n", QXCBirthday(-7, 0, 0)},
        {R"({"birth":null})", "null\n", QXCBirthday(0, 0, 0)},
        {R"({"phones":{"v":"1"}})", "null\n", QXCBirthday(1980, 1, 1)},
        {R"({"phones":"x","emails":5})", "null\n", QXCBirthday(1980, 1, 1)},
        {R"({"dates":[{},null]})",
         R"({"dates":[{"d":0,"l":"","l_key":"","m":0,"y":0},{"d":0,"l":"","l_key":"","m":0,"y":0}]})"
         "\n",
         QXCBirthday(1980, 1, 1)},
        {R"({"urls":[{"v":"\u00e9\u4E2D\ud83d\ude00"}]})",
         "{\"urls\":[{\"l\":\"\",\"l_key\":\"\",\"v\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"}]}"
         "\n",
         QXCBirthday(1980, 1, 1)},
    };
    for (const Case& k : cases) {
        QXCContact c(seed);
        ASSERT_EQ(c.fromJson(k.text), 0) << k.text;
        EXPECT_TRUE(c.birthday.isEqual(k.birthday)) << k.text;
        c.birthday = QXCBirthday();  // compared above
        EXPECT_EQ(json_of(c), k.json) << k.text;
        expect_kinds(c);
    }
}

TEST(DetailJson, RefusedTextsLeaveTheContactUnchanged) {
    // Nesting of 100,000 arrays or 5,000 objects must come back as an error and not use up the
    // stack.
    std::string deepArrays(100000, '[');
    std::string deepObjects;
    for (int i = 0; i < 5000; ++i) deepObjects += "{\"first\":";
    // Besides broken texts these are roots that are no object, objects or arrays where a text
    // belongs, and date parts given as strings or beyond int32_t (3000000000 is above 2147483647).
    // The entries 1, "x" and [] are refused inside a list, although a whole list given as "x" is
    // accepted in the test above.
    const std::string texts[] = {
        "",
        "not json",
        "{\"first\":\"A\"",
        "{\"first\":\"A\",}x",
        "[1,2]",
        "\"text\"",
        "5",
        R"({"first":{}})",
        R"({"note":[]})",
        R"({"birth":"x"})",
        R"({"birth":[1]})",
        R"({"birth":{"y":"1990"}})",
        R"({"birth":{"y":3000000000}})",
        R"({"birth":{"d":-3000000000}})",
        R"({"ng_birth":{"m":1e300}})",
        R"({"phones":[1]})",
        R"({"phones":["x"]})",
        R"({"phones":[[]]})",
        R"({"phones":[{"v":{}}]})",
        R"({"addrs":[{"city":[]}]})",
        R"({"dates":[{"y":"2000"}]})",
        R"({"dates":[{"m":1e10}]})",
        R"({"socials":[{"l_key":{}}]})",
        deepArrays,
        deepObjects,
    };
    // A filled contact makes a half-done read visible: a member emptied or changed before the
    // error would alter the text compared below.
    QXCContact before = every_field_contact();
    const std::string original = json_of(before);
    for (const std::string& t : texts) {
        QXCContact c(before);
        EXPECT_EQ(c.fromJson(t), -100) << t.substr(0, 60);
        EXPECT_EQ(json_of(c), original) << t.substr(0, 60);
    }
}

// Texts the fast parser takes and texts only the lenient one takes read the
// same as they always have: the last of repeated keys, content after the
// value, comments, ill-formed UTF-8 kept as it is, integers beyond 64 bits.
TEST(DetailJson, TheFastAndTheLenientParserReadAlike) {
    // A repeated key's earlier value does not count even if it would be refused alone, like [1]
    // for first. Integers from -9223372036854775808 to 18446744073709551615 keep their digits,
    // while a longer one comes back in exponent form, rounded to 16 digits. -0 loses its sign as
    // an integer, and -0.0 keeps it.
    struct Case {
        std::string text;
        std::string first;
    } cases[] = {
        {R"({"first":"A","first":"B"})", "B"},
        {R"({"first":[1],"last":"L","first":"B"})", "B"},
        {R"({"first":"A"} x)", "A"},
        {"{\"first\":\"A\"} // comment", "A"},
        {R"({/*c*/"first":"A"})", "A"},
        {"{\"first\":\"\xff\"}", "\xff"},
        {R"({"first":123456789012345678901234})", "1.234567890123457e+23"},
        {R"({"first":18446744073709551615})", "18446744073709551615"},
        {R"({"first":-9223372036854775808})", "-9223372036854775808"},
        {R"({"first":-0})", "0"},
        {R"({"first":-0.0})", "-0"},
        {R"({"first":"a\u0000b"})", std::string("a\0b", 3)},
        {"  {\"first\":\"A\"}\n\n", "A"},
    };
    for (const Case& k : cases) {
        QXCContact c;
        ASSERT_EQ(c.fromJson(k.text), 0) << k.text;
        EXPECT_EQ(c.firstName, k.first) << k.text;
    }
    QXCContact c;
    // 1e400 is beyond the largest double, about 1.8e308, so the text is refused and not read as
    // infinity.
    EXPECT_EQ(c.fromJson(R"({"first":1e400})"), -100);
}

}  // namespace
