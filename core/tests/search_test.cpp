/*
 * Checks what a contact offers to a search: the text it is found by, the field and marked value
 * shown for a keyword, and the contacts a container returns for a typed name. Two helpers wrap the
 * calls under test and start their outputs with leftover values, so a result that is not written
 * shows up. Search text and highlighting follow different rules: they cover different fields and
 * treat phone separators differently, so a change to one does not carry over to the other. Most
 * checks are tables of input and exact expected text, where blanks count.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/QXCContact.h"
#include "core/QXCSourceContainer.h"

namespace {

// The output starts as "stale", so the text must be replaced, not added to, even for an empty
// contact. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
std::string words_of(const QXCContact& c) {
    std::string out = "stale";
    EXPECT_EQ(c.getSearchText(out), 0);
    return out;
}

// The label's text is fixed and only its key varies, so a key reported by a highlight cannot be
// the text by mistake.
QXCLabeledString searchLs(int32_t type, const std::string& key, const std::string& value) {
    return QXCLabeledString(QXCLabel(type, key, "label"), value);
}

TEST(SearchWords, Fields) {
    QXCContact empty;
    EXPECT_EQ(words_of(empty), "");

    QXCContact ann;
    ann.firstName = "Ann";
    ann.lastName = "Lee";
    ann.phoneNumbers = {searchLs(0, "", "+1 (555) 010-0100")};
    // Each piece is followed by a blank, the last one too. The number loses its blanks,
    // parentheses and hyphen but keeps the plus; the missing middle name leaves no extra blank.
    EXPECT_EQ(words_of(ann), "Ann Lee +15550100100 ");

    QXCContact all;
    all.firstName = "F";
    all.middleName = "M";
    all.lastName = "L";
    all.nickName = "N";
    all.namePrefix = "P";
    all.nameSuffix = "S";
    all.organizationName = "O";
    all.departmentName = "D";
    all.jobTitle = "J";
    all.note = "Note";
    // Fields set to "no" are left out of the search text, as are the other birthday and the dates
    // below; one that slipped in would show in the comparison.
    all.previousFamilyName = "no";
    all.phoneticFirstName = "no";
    all.phoneticOrganizationName = "no";
    all.nonGregorianBirthday = QXCBirthday(1, 1, 1);
    all.birthday = QXCBirthday(1990, 3, 15);
    all.phoneNumbers = {searchLs(0, "", "1.2"), searchLs(0, "", "( )")};
    all.emailAddresses = {searchLs(1, "", "A@b"), searchLs(1, "", "")};
    QXCLabeledPostalAddress a;
    a.street = "St";
    a.city = "City";
    a.postalCode = "75";
    a.country = "no";
    a.ISOCountryCode = "no";
    all.postalAddresses = {a};
    all.urlAddresses = {searchLs(3, "", "no")};
    all.contactRelations = {searchLs(4, "", "no")};
    QXCLabeledSocialProfile sp;
    sp.username = "su";
    sp.service = "no";
    sp.urlString = "no";
    all.socialProfiles = {sp, QXCLabeledSocialProfile()};
    QXCLabeledIMAddress im;
    im.username = "iu";
    im.service = "no";
    all.imAddresses = {im};
    all.associatedDates = {QXCLabeledDay(QXCLabel(7, "", ""), QXCBirthday(1111, 1, 1))};
    // The double blanks are expected. An empty list entry still adds its blank: the phone "( )"
    // with nothing left after "1.2", the empty e-mail after "A@b" and the empty profile after
    // "su". Empty single fields add none. The dot in "1.2" is kept.
    EXPECT_EQ(words_of(all), "F M L N P S O D J Note 19900315 1.2  A@b  St City 75 su  iu ");
}

TEST(SearchWords, Birthdays) {
    // A year of 0 or less is left out, and month and day are padded to two digits, so 0/3/15 gives
    // "0315". With no year, a day of 1 is enough to write "0001", while all zeros or all -1 write
    // nothing. With a year, month and day are written even when they are 0.
    struct Case {
        QXCBirthday b;
        std::string words;
    } cases[] = {
        {{1990, 3, 15}, "19900315 "},
        {{0, 3, 15}, "0315 "},
        {{-5, 3, 15}, "0315 "},
        {{1990, 0, 0}, "19900000 "},
        {{0, 0, 0}, ""},
        {{0, 0, 1}, "0001 "},
        {{-1, -1, -1}, ""},
        {{INT32_MAX, INT32_MIN, -1}, "2147483647-2147483648-1 "},  // out of range: no overrun
        {{0, 12345, INT32_MAX}, "123452147483647 "},
    };
    for (const Case& k : cases) {
        QXCContact c;
        c.birthday = k.b;
        EXPECT_EQ(words_of(c), k.words) << k.b.year << "/" << k.b.month << "/" << k.b.day;
    }
}

TEST(SearchWords, LargeAndBrokenTexts) {
    QXCContact c;
    c.note = std::string(1 << 20, 'n');
    c.organizationName = "\xFF\xFE org";  // not UTF-8
    std::string words = words_of(c);
    // One blank follows each of the two texts, and the six bytes of the organisation name are
    // counted as they are, so the invalid ones are neither dropped nor replaced.
    EXPECT_EQ(words.size(), (1u << 20) + 1 + c.organizationName.size() + 1);
    c.jobTitle = std::string(1 << 20, 'j') + "needle";
    int field = 0;
    std::string key, value;
    c.getHighlightedField("NEEDLE", field, key, value);
    EXPECT_EQ(field, 7);
    // The last 15 characters are the opening tag with 4, the word with 6 and the closing tag with
    // 5. The keyword was in capitals.
    EXPECT_EQ(value.substr(value.size() - 15), "<em>needle</em>") << "the stored letters are marked";
}

struct Hit {
    int field;
    std::string key;
    std::string value;
};

// Field and value start with leftovers because both must be written even without a hit, as 0 and
// an empty text. The key starts empty because a hit in a single field leaves it alone.
Hit highlight(const QXCContact& c, const std::string& keyword) {
    Hit h{-1, "", "stale"};
    c.getHighlightedField(keyword, h.field, h.key, h.value);
    return h;
}

TEST(Highlight, FirstHitInOrder) {
    QXCContact c;
    c.firstName = "Ann";
    c.lastName = "Lee";
    c.nickName = "nickonly";
    c.note = "noteonly";
    c.organizationName = "Shared Org";
    c.departmentName = "Dept";
    c.jobTitle = "Job";
    // "shared" is also in the organisation name, which is looked at before the phone numbers and
    // so gives the hit.
    c.phoneNumbers = {searchLs(0, "k_phone1", "555-0100"), searchLs(0, "k_phone2", "777 shared")};
    c.emailAddresses = {searchLs(1, "k_email", "mail@x")};
    c.urlAddresses = {searchLs(3, "k_url", "http://urlonly")};
    QXCLabeledPostalAddress a;
    a.label.key = "k_addr";
    a.street = "Main Street";
    a.city = "Cityonly";
    c.postalAddresses = {a};
    QXCLabeledSocialProfile sp;
    sp.label.key = "k_sp";
    sp.username = "socialuser";
    c.socialProfiles = {sp};
    QXCLabeledIMAddress im;
    im.label.key = "k_im";
    im.username = "imuser";
    c.imAddresses = {im};

    // Field 0 means no hit. Every occurrence in the value is marked, so "7" gives three marks in
    // "777 shared". Of an address only the street is searched here, and nickname and note are not
    // searched at all, though the search text holds them.
    struct Case {
        std::string keyword;
        int field;
        std::string key, value;
    } cases[] = {
        {"lee", 3, "", "Ann <em>Lee</em>"},  // the contact's own letters
        {"shared", 5, "", "<em>Shared</em> Org"},
        {"EP", 6, "", "D<em>ep</em>t"},
        {"job", 7, "", "<em>Job</em>"},
        {"0100", 10, "k_phone1", "555-<em>0100</em>"},
        {"5550100", 0, "", ""},  // separators stay in the highlighted value
        {"7", 10, "k_phone2", "<em>7</em><em>7</em><em>7</em> shared"},
        {"MAIL", 11, "k_email", "<em>mail</em>@x"},
        {"urlonly", 13, "k_url", "http://<em>urlonly</em>"},
        {"street", 12, "k_addr", "Main <em>Street</em>"},
        {"socialuser", 15, "k_sp", "<em>socialuser</em>"},
        {"imuser", 16, "k_im", "<em>imuser</em>"},
        {"nickonly", 0, "", ""},
        {"noteonly", 0, "", ""},
        {"cityonly", 0, "", ""},
        {"", 0, "", ""},
        {"\xFF", 0, "", ""},
    };
    for (const Case& k : cases) {
        Hit h = highlight(c, k.keyword);
        EXPECT_EQ(h.field, k.field) << k.keyword;
        EXPECT_EQ(h.key, k.key) << k.keyword;
        EXPECT_EQ(h.value, k.value) << k.keyword;
    }

    QXCContact org;
    org.contactType = 1;
    org.organizationName = "Acme";
    Hit h = highlight(org, "acme");
    // An organisation's name is reported as field 3, the place of a person's name, and not as 5 as
    // for the contact above.
    EXPECT_EQ(h.field, 3);
    EXPECT_EQ(h.value, "<em>Acme</em>");

    // The label key passed in stays for the single fields.
    std::string key = "given";
    int field = 0;
    std::string value;
    // Called directly, since highlight() always passes in an empty key and could not show that
    // "given" survives.
    org.getHighlightedField("cm", field, key, value);
    EXPECT_EQ(key, "given");
    EXPECT_EQ(value, "A<em>cm</em>e");

    QXCContact bad;  // text that is not UTF-8 never crashes the search
    // C3 opens a two-byte sequence that 28 cannot continue, and FF never occurs in UTF-8.
    bad.firstName = "\xC3\x28\xFF abc";
    h = highlight(bad, "abc");
    // The valid part of the name still matches, and the bytes around the
    // match come through as they were.
    EXPECT_EQ(h.field, 3);
    EXPECT_EQ(h.value, "\xC3\x28\xFF <em>abc</em>");
    h = highlight(bad, "xyz");
    EXPECT_EQ(h.field, 0);
    EXPECT_EQ(h.value, "");
}

}  // namespace

// A name is found as the list shows it (displayName), whatever order its
// parts are stored in, and a name shown family name first also without its
// blanks; the search text the store keeps is what it was.
TEST(SearchWords, NamesAreFoundAsTheyAreShown) {
    auto person = [](const std::string& given, const std::string& family) {
        auto c = std::make_shared<QXCContact>();
        c->firstName = given;
        c->lastName = family;
        // Runs after both names are set, because it works from what the contact holds at that
        // moment.
        c->updateContactTypeAndNameOrder();
        return c;
    };
    QXCSourceContainer box;
    box.addContact(person("小明", "王"));
    box.addContact(person("李", "Åberg"));
    box.addContact(person("Ann", "Lee"));
    QXCSourceContainer::ContactPtr wang;
    ASSERT_TRUE(box.getContactByIndex(0, wang));
    ASSERT_EQ(wang->displayName(), "王 小明");
    // The stored text has the given name first, so "王 小明" is not in it: that search can succeed
    // only through the shown name.
    EXPECT_EQ(words_of(*wang), "小明 王 ");
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // "小明 王" is found through the stored text. "AnnLee" is not found because a name shown given
    // name first has no form without blanks, and "Lee Ann" is neither shown nor stored that way.
    // "aberg" matches "Åberg", so case and accent do not matter.
    const Case cases[] = {
        {"王 小明", {"王 小明"}},       {"王小明", {"王 小明"}},     {"小明", {"王 小明"}},
        {"Åberg 李", {"Åberg 李"}},   {"aberg 李", {"Åberg 李"}}, {"Åberg李", {"Åberg 李"}},
        {"Ann Lee", {"Ann Lee"}},     {"AnnLee", {}},             {"Lee Ann", {}},
        {"小明 王", {"王 小明"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QXCSourceContainer::ContactList hits;
        box.getAllContacts(hits, c.text);
        std::vector<std::string> names;
        for (const auto& hit : hits) names.push_back(hit->displayName());
        // Whole lists are compared, so a contact found in excess fails as well as one that is
        // missed.
        EXPECT_EQ(names, c.found);
    }
}
