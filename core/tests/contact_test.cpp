/*
 * Checks the contact model: defaults, made names and the name key, the removal of empty and
 * repeated list entries, copying, the sparse texts, and the smaller name, source, group and
 * skeleton holders. The builders make contacts with known parts, and phone_list turns a phone list
 * into plain strings so that content and order compare in one step. The clean-up is tested from
 * three sides: written cases fix its rules, reference_clean acts as a slow model for random lists,
 * and one very long list exercises its cost. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"
#include "core/QXCContactName.h"
#include "core/QXCContactSource.h"
#include "core/QXCSkeletonSource.h"

namespace {

// The label text goes in as the third label argument, the one phone_list reads back as
// label.label.
QXCLabeledString phone(const std::string& label, const std::string& value) {
    return QXCLabeledString(QXCLabel(QXLabelTypePhone, "", label), value);
}

// Gives one "label:value" string per entry in list order, so a single comparison also catches a
// wrong order. The kind of the label is not part of the string, so a difference in kind alone
// would not show.
std::vector<std::string> phone_list(const QXCContact& c) {
    std::vector<std::string> out;
    for (const auto& p : c.phoneNumbers) out.push_back(p.label.label + ":" + p.value);
    return out;
}

// Kind and name order keep their defaults, 0 and 1, so fullName() gives first, middle, last until
// a test changes them.
QXCContact person(const std::string& first, const std::string& middle, const std::string& last) {
    QXCContact c;
    c.firstName = first;
    c.middleName = middle;
    c.lastName = last;
    return c;
}

// The clock is read before and after the construction, and the creation time must lie between the
// two readings. This holds even when the second changes during the test, where comparing with a
// single reading could fail.
TEST(Contact, NewContactDefaults) {
    int64_t before = time(nullptr);
    QXCContact c;
    int64_t after = time(nullptr);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.contactType, 0);
    EXPECT_EQ(c.nameOrder, 1);
    EXPECT_FALSE(c.hasImage);
    EXPECT_FALSE(c.touched);
    EXPECT_TRUE(c.identifier.empty());
    EXPECT_TRUE(c.phoneNumbers.empty() && c.emailAddresses.empty() && c.postalAddresses.empty() &&
                c.urlAddresses.empty() && c.contactRelations.empty() && c.socialProfiles.empty() &&
                c.imAddresses.empty() && c.associatedDates.empty());
    EXPECT_TRUE(c.birthday.isEmpty());
    EXPECT_EQ(c.modified, c.created);
    EXPECT_GE(c.created, before);
    EXPECT_LE(c.created, after);
}

// Order 0 puts the last name first, while 1 and 2 both start with the first name. Kind 1 uses the
// organization alone and ignores the personal parts, even when the organization is empty. Empty
// parts add no space to the full name. The display name is less tidy: a prefix brings its space
// even with nothing after it, so "Dr" alone gives "Dr ", and "Dr" with "Jr" gives two spaces
// between them, while "Jr" alone gets none in front.
TEST(Contact, FullAndDisplayNames) {
    struct Case {
        int32_t type, order;
        std::string prefix, first, middle, last, suffix, org;
        std::string full, display;
    } cases[] = {
        {0, 1, "", "A", "B", "C", "", "", "A B C", "A B C"},
        {0, 2, "", "A", "B", "C", "", "", "A B C", "A B C"},
        {0, 0, "", "A", "B", "C", "", "", "C B A", "C B A"},
        {0, 1, "", "", "B", "", "", "", "B", "B"},
        {0, 1, "", "", "", "", "", "Org", "", ""},
        {1, 1, "Dr", "A", "", "C", "Jr", "", "", ""},
        {1, 0, "", "A", "", "C", "", "Org", "Org", "Org"},
        {0, 1, "Dr", "", "", "", "", "", "", "Dr "},
        {0, 1, "Dr", "", "", "", "Jr", "", "", "Dr  Jr"},
        {0, 1, "", "", "", "", "Jr", "", "", "Jr"},
        {0, 1, "Dr", "Ann", "", "Lee", "PhD", "", "Ann Lee", "Dr Ann Lee PhD"},
        {7, 1, "", "A", "", "C", "", "Org", "A C", "A C"},  // unknown kind: a person
        {0, 1, "", " A ", "", "", "", "", " A ", " A "},    // parts used as stored
    };
    for (const Case& k : cases) {
        QXCContact c = person(k.first, k.middle, k.last);
        c.contactType = k.type;
        c.nameOrder = k.order;
        c.namePrefix = k.prefix;
        c.nameSuffix = k.suffix;
        c.organizationName = k.org;
        c.nickName = "nick";  // never part of either name
        EXPECT_EQ(c.fullName(), k.full) << k.first << k.middle << k.last << k.type << k.order;
        EXPECT_EQ(c.displayName(), k.display) << k.prefix << k.suffix;
        // The comparison without the made name agrees with it, near misses included.
        for (const std::string& name : {k.full, k.full + " ", k.full + "x", " " + k.full, std::string("A B"),
                                        std::string("A  C"), std::string("Org"), std::string()}) {
            // The expected answer comes from fullName() itself, so a probe such as "A B" may match
            // in one case and not in another without the table having to say so.
            EXPECT_EQ(c.hasFullName(name), c.fullName() == name) << "'" << name << "' against '" << k.full << "'";
        }
        // A name cut by its last character must be refused, which catches a comparison that stops
        // when the probe ends. The empty name is left out: size() - 1 would wrap around, substr
        // would return the empty name again, and that one does match.
        if (!k.full.empty()) {
            EXPECT_FALSE(c.hasFullName(k.full.substr(0, k.full.size() - 1)));
        }
    }
}

// A person's key holds the kind, first, middle, last and nick name, each followed by "^", between
// "<@^" and "@>". Empty parts keep their separator, so "Ann" as first name and "Ann" as last name
// give different keys. Kind 1 holds only the organization name in place of the four parts.
TEST(Contact, FullNameKey) {
    QXCContact empty;
    EXPECT_EQ(empty.fullNameKey(), "<@^0^^^^^@>");
    QXCContact org;
    org.contactType = 1;
    org.organizationName = "Acme";
    org.firstName = "ignored";
    EXPECT_EQ(org.fullNameKey(), "<@^1^Acme^@>");
    QXCContact p = person("Ann", "", "Lee");
    p.nickName = "Al";
    EXPECT_EQ(p.fullNameKey(), "<@^0^Ann^^Lee^Al^@>");
    QXCContact neg;
    neg.contactType = -3;
    EXPECT_EQ(neg.fullNameKey(), "<@^-3^^^^^@>");

    // 197 bytes before the closing mark stay whole; one more is cut.
    QXCContact longName;
    // The head "<@^0^" takes 5 bytes and the three separators after the name take 3, so 189
    // letters fill the 197 bytes exactly. The closing "^@>" then brings the key to 200.
    longName.firstName = std::string(197 - 8, 'a');  // "<@^0^" + name + "^^^"
    EXPECT_EQ(longName.fullNameKey(), "<@^0^" + longName.firstName + "^^^^@>");
    // Now 5 + 190 + 3 = 198 bytes stand before the closing mark, and the last separator is cut.
    // The key stays at 200 bytes and ends in "b^^" plus "^@>". Names that differ only beyond the
    // cut would therefore share a key.
    longName.firstName += "b";
    std::string key = longName.fullNameKey();
    EXPECT_EQ(key.size(), 200u);
    EXPECT_EQ(key.substr(0, 5 + 189), "<@^0^" + std::string(189, 'a'));
    EXPECT_EQ(key.substr(194), "b^^^@>");

    // A cut inside a multi-byte character keeps its first bytes.
    QXCContact cut;
    cut.contactType = 1;
    // Of these 199 bytes 197 stay, which are the 5 of the head, the 191 letters and the first byte
    // of the character. The key can thus hold invalid UTF-8, and code that reads it has to treat
    // it as bytes.
    cut.organizationName = std::string(191, 'x') + "\xE4\xB8\xAD";  // 5 + 191 + 3 = 199 bytes
    key = cut.fullNameKey();
    EXPECT_EQ(key, "<@^1^" + std::string(191, 'x') + "\xE4^@>");
}

// An organization without personal names turns the contact into kind 1 and leaves the order alone,
// even a value like 5. A contact that remains a person gets its order worked out again from the
// name, so 7 becomes 1. A contact already of kind 1 keeps both values, although it has a first
// name here.
TEST(Contact, UpdateContactTypeAndNameOrder) {
    QXCContact org;
    org.organizationName = "Acme";
    org.nameOrder = 5;
    org.updateContactTypeAndNameOrder();
    EXPECT_EQ(org.contactType, 1);
    EXPECT_EQ(org.nameOrder, 5);

    QXCContact both = person("", "", "Lee");
    both.organizationName = "Acme";
    both.nameOrder = 7;
    both.updateContactTypeAndNameOrder();
    EXPECT_EQ(both.contactType, 0);
    EXPECT_EQ(both.nameOrder, 1);

    // The order starts at the default 1 and has to become 0 for a Chinese name, which then reads
    // family name first.
    QXCContact chinese = person("\xE5\xB0\x8F\xE6\x98\x8E", "", "\xE7\x8E\x8B");  // 小明 王
    chinese.updateContactTypeAndNameOrder();
    EXPECT_EQ(chinese.nameOrder, 0);
    EXPECT_EQ(chinese.fullName(), "\xE7\x8E\x8B \xE5\xB0\x8F\xE6\x98\x8E");

    QXCContact typed = person("A", "", "");
    typed.contactType = 1;
    typed.nameOrder = 0;
    typed.updateContactTypeAndNameOrder();
    EXPECT_EQ(typed.contactType, 1);
    EXPECT_EQ(typed.nameOrder, 0);

    // With no names to go by, the contact stays a person and a stored order of 0 goes back to 1.
    QXCContact nothing;
    nothing.nameOrder = 0;
    nothing.updateContactTypeAndNameOrder();
    EXPECT_EQ(nothing.contactType, 0);
    EXPECT_EQ(nothing.nameOrder, 1);

    QXCContact invalid = person("\xFF\xFE", "", "\xC3");  // not UTF-8: no crash
    invalid.updateContactTypeAndNameOrder();
    EXPECT_EQ(invalid.contactType, 0);
}

// Of equal phones with the same label the last one stays, so survivors can change places relative
// to the first occurrences: home:1, work:2, home:1 ends as work:2, home:1. Separators in the value
// are ignored, but a different label keeps entries apart.
TEST(Contact, ClearEmptyAndDupPhones) {
    using V = std::vector<std::string>;
    struct Case {
        V in;  // label:value
        V out;
    } cases[] = {
        {{"home:1-2", "home:12", "work:"}, {"home:12"}},
        {{"home:1", "work:1"}, {"home:1", "work:1"}},
        {{"home:1", "work:2", "home:1"}, {"work:2", "home:1"}},
        {{"home:( )", "home:"}, {}},  // separators equal the later empty value
        {{"home:( )", "work:"}, {"home:( )"}},
        {{"a:1", "a:1", "a:1", "b:1", "a:1"}, {"b:1", "a:1"}},
        {{}, {}},
    };
    for (const Case& k : cases) {
        QXCContact c;
        for (const std::string& e : k.in) {
            // Splits at the first colon, so the label in a case cannot contain one.
            size_t colon = e.find(':');
            c.phoneNumbers.push_back(phone(e.substr(0, colon), e.substr(colon + 1)));
        }
        c.clearEmptyAndDupValues();
        EXPECT_EQ(phone_list(c), k.out);
    }
}

TEST(Contact, ClearEmptyAndDupOtherLists) {
    QXCContact c;
    auto email = [](const std::string& l, const std::string& v) {
        return QXCLabeledString(QXCLabel(QXLabelTypeEmail, "", l), v);
    };
    // Case and separators count for these email values, unlike the separators in phones. Only the
    // second entry has an equal one after it, which is the fourth, so three remain.
    c.emailAddresses = {email("w", "A@x"), email("w", "a@x"), email("w", "a-@x"),
                        email("w", "a@x")};
    // An address with nothing but a country code counts as empty. The code is also left out of the
    // comparison, so city and cityIso are equal and the later one, with "fr", remains.
    QXCLabeledPostalAddress onlyIso;
    onlyIso.ISOCountryCode = "us";
    QXCLabeledPostalAddress city;
    city.city = "Paris";
    QXCLabeledPostalAddress cityIso = city;
    cityIso.ISOCountryCode = "fr";
    c.postalAddresses = {city, onlyIso, cityIso};
    QXCLabeledSocialProfile sp;
    sp.username = "ann";
    c.socialProfiles = {sp, QXCLabeledSocialProfile(), sp};
    QXCLabeledIMAddress im;
    im.service = "Skype";
    c.imAddresses = {im, im};
    // The same day under two labels makes two entries. The list a, empty, b, a loses its first
    // entry to the equal last one and the empty date by itself, which leaves b, a.
    QXCLabeledDay d1(QXCLabel(QXLabelTypeDate, "", "a"), QXCBirthday(2000, 1, 1));
    QXCLabeledDay d2(QXCLabel(QXLabelTypeDate, "", "b"), QXCBirthday(2000, 1, 1));
    QXCLabeledDay d0(QXCLabel(QXLabelTypeDate, "", "a"), QXCBirthday(-1, 0, 0));
    c.associatedDates = {d1, d0, d2, d1};
    // A label without a value does not save an entry from being removed.
    c.urlAddresses = {QXCLabeledString(QXCLabel(QXLabelTypeUrl, "", "x"), "")};
    c.clearEmptyAndDupValues();

    ASSERT_EQ(c.emailAddresses.size(), 3u);
    EXPECT_EQ(c.emailAddresses[0].value, "A@x");
    EXPECT_EQ(c.emailAddresses[1].value, "a-@x");
    EXPECT_EQ(c.emailAddresses[2].value, "a@x");
    ASSERT_EQ(c.postalAddresses.size(), 1u);
    EXPECT_EQ(c.postalAddresses[0].ISOCountryCode, "fr");  // the last of equal entries stays
    EXPECT_EQ(c.socialProfiles.size(), 1u);
    EXPECT_EQ(c.imAddresses.size(), 1u);
    ASSERT_EQ(c.associatedDates.size(), 2u);
    EXPECT_EQ(c.associatedDates[0].label.label, "b");
    EXPECT_EQ(c.associatedDates[1].label.label, "a");
    EXPECT_TRUE(c.urlAddresses.empty());
}

// The clean-up as a plain walk over the list: remove an empty entry, or an
// entry for which a later entry (called with this one) is equal.
template <typename T>
void reference_clean(std::vector<T>& list) {
    size_t i = 0;
    while (i < list.size()) {
        bool drop = list[i].isEmpty();
        // Later entries are compared before their own emptiness has been looked at, so an entry
        // can go because it equals an empty one further on. The optimized clean-up has to
        // reproduce this.
        for (size_t j = i + 1; !drop && j < list.size(); ++j) drop = list[j].isEqual(list[i]);
        // After an erase the next entry moves into position i, so i only advances when the entry
        // stays. Advancing in both cases would skip an entry.
        if (drop)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// Random lists over a few labels and values (separators, case, mixed kinds)
// clean exactly as the plain walk does, short lists (compared pairwise) and
// long ones (compared by keys) alike.
TEST(Contact, ClearEmptyAndDupMatchesPlainWalk) {
    const char* labels[] = {"", "home", "Home", "work"};
    const char* values[] = {"", "1-2", "12", "(1) 2", "( )", "-", "A", "a", "+12"};
    uint64_t seed = 12345;
    // A fixed seed repeats the same lists on the next run of the same build, so the round number
    // in a failure leads back to its input. The unsigned arithmetic wraps by definition, and the
    // upper bits are used because the low bits of such a generator repeat after short periods.
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    for (int round = 0; round < 3000; ++round) {
        QXCContact c;
        std::vector<QXCLabeledPostalAddress> addresses;
        // Three rounds out of four have 0 to 6 entries, and the fourth has 14 to 43, so both ways
        // of comparing get many rounds. The small sets of labels and values make duplicates
        // frequent.
        uint32_t n = round % 4 == 3 ? 14 + next(30) : next(7);
        for (uint32_t i = 0; i < n; ++i) {
            // About a third of the entries in the phone list carry the email kind, so a single
            // list mixes kinds whose values may compare differently.
            int32_t kind = next(3) == 0 ? QXLabelTypeEmail : QXLabelTypePhone;
            c.phoneNumbers.emplace_back(QXCLabel(kind, "", labels[next(4)]), values[next(9)]);
            QXCLabeledIMAddress im;
            im.label.label = labels[next(4)];
            im.service = values[next(9)];
            im.username = values[next(3)];
            c.imAddresses.push_back(im);
            QXCLabeledPostalAddress a;
            a.label.label = labels[next(4)];
            a.city = values[next(9)];
            // The country code varies independently of the city. Since it does not take part in
            // the comparison, it later shows which of several equal addresses was kept.
            a.ISOCountryCode = values[next(9)];
            c.postalAddresses.push_back(a);
            c.associatedDates.emplace_back(
                QXCLabel(QXLabelTypeDate, "", labels[next(4)]),
                QXCBirthday(static_cast<int32_t>(next(3)) - 1, static_cast<int32_t>(next(2)), 1));
        }
        // The copy has to be taken before the clean-up, so that both ways start from the same
        // lists.
        QXCContact expected(c);
        reference_clean(expected.phoneNumbers);
        reference_clean(expected.postalAddresses);
        // The template only accepts a std::vector, and argument deduction does not look through
        // the conversion of a sparse list. edit() hands out the vector inside, and the walk then
        // changes the contact's own list.
        reference_clean(expected.associatedDates.edit());
        reference_clean(expected.imAddresses.edit());
        c.clearEmptyAndDupValues();
        // A difference in size ends the test here, since the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(c.imAddresses.size(), expected.imAddresses.size());
        for (size_t i = 0; i < c.imAddresses.size(); ++i) {
            ASSERT_EQ(c.imAddresses[i].label.label, expected.imAddresses[i].label.label);
            ASSERT_EQ(c.imAddresses[i].service, expected.imAddresses[i].service);
            ASSERT_EQ(c.imAddresses[i].username, expected.imAddresses[i].username);
        }
        ASSERT_EQ(phone_list(c), phone_list(expected)) << "round " << round;
        ASSERT_EQ(c.postalAddresses.size(), expected.postalAddresses.size());
        for (size_t i = 0; i < c.postalAddresses.size(); ++i)
            ASSERT_EQ(c.postalAddresses[i].ISOCountryCode,
                      expected.postalAddresses[i].ISOCountryCode);
        ASSERT_EQ(c.associatedDates.size(), expected.associatedDates.size());
        for (size_t i = 0; i < c.associatedDates.size(); ++i)
            ASSERT_EQ(c.associatedDates[i].label.label, expected.associatedDates[i].label.label);
    }
}

// The clean-up of a long list stays fast (no quadratic walk over the list).
TEST(Contact, ClearEmptyAndDupLongList) {
    QXCContact c;
    // Each of the 1000 values occurs 200 times, and only the last occurrences stay, those from i =
    // 199000 to 199999. Their order gives "0" at the front and "999" at the back. No time is
    // measured, so a slow clean-up shows only in how long the test takes.
    for (int i = 0; i < 200000; ++i) c.phoneNumbers.push_back(phone("m", std::to_string(i % 1000)));
    c.clearEmptyAndDupValues();
    ASSERT_EQ(c.phoneNumbers.size(), 1000u);
    EXPECT_EQ(c.phoneNumbers.front().value, "0");
    EXPECT_EQ(c.phoneNumbers.back().value, "999");
}

// Most values differ from the defaults, so a field left out of a copy is noticed. The lists have
// 1, 2 or 3 entries, which helps to tell a mix-up between them. A new field that should survive a
// copy belongs here, along with a check in the copy test.
QXCContact full_contact() {
    QXCContact c = person("Ann", "B", "Lee");
    c.index = 4;
    c.identifier = "12";
    c.devContactId = "dev";
    c.devVersion = "v1";
    c.touched = true;
    c.contactType = 0;
    c.nameOrder = 0;
    c.note = "n";
    c.hasImage = true;
    c.imageFilePath = "/p.jpg";
    c.birthday = QXCBirthday(1990, 3, 15);
    c.nonGregorianBirthday = QXCBirthday(0, 1, 2);
    c.modified = 100;
    c.created = 50;
    c.phoneNumbers = {phone("home", "1")};
    c.emailAddresses = {QXCLabeledString(QXCLabel(1, "", "w"), "a@b")};
    c.postalAddresses.resize(1);
    c.urlAddresses = {QXCLabeledString(QXCLabel(3, "", "w"), "http://x")};
    c.contactRelations = {QXCLabeledString(QXCLabel(4, "", "w"), "Bob")};
    c.socialProfiles.resize(2);
    c.imAddresses.resize(3);
    c.associatedDates.resize(1);
    return c;
}

// copyFrom replaces the content but leaves the destination its own index, identifier and device
// fields, and the touched mark of the source does not come across. The copy constructor differs:
// it takes over the identifier and device fields, and only index and touched start afresh.
TEST(Contact, CopyFromAndCopyConstructor) {
    QXCContact src = full_contact();
    QXCContact dst;
    dst.index = 9;
    dst.identifier = "77";
    dst.devContactId = "mine";
    dst.devVersion = "v9";
    dst.copyFrom(src);
    EXPECT_EQ(dst.index, 9);
    EXPECT_EQ(dst.identifier, "77");
    EXPECT_EQ(dst.devContactId, "mine");
    EXPECT_EQ(dst.devVersion, "v9");
    EXPECT_FALSE(dst.touched);
    EXPECT_EQ(dst.nameOrder, 0);
    EXPECT_EQ(dst.fullName(), "Lee B Ann");
    EXPECT_TRUE(dst.hasImage);
    EXPECT_EQ(dst.imageFilePath, "/p.jpg");
    EXPECT_TRUE(dst.birthday.isEqual(src.birthday));
    EXPECT_TRUE(dst.nonGregorianBirthday.isEqual(src.nonGregorianBirthday));
    EXPECT_EQ(dst.modified, 100);
    EXPECT_EQ(dst.created, 50);
    EXPECT_EQ(dst.imAddresses.size(), 3u);
    EXPECT_EQ(dst.contactRelations[0].value, "Bob");
    src.phoneNumbers[0].value = "changed";  // deep copy
    EXPECT_EQ(dst.phoneNumbers[0].value, "1");

    QXCContact empty;
    dst.copyFrom(empty);  // every list replaced, also by an empty one
    EXPECT_TRUE(dst.phoneNumbers.empty() && dst.imAddresses.empty() && dst.associatedDates.empty());
    EXPECT_EQ(dst.identifier, "77");

    QXCContact self = full_contact();
    // Copying onto itself must keep the lists. A copy that empties the destination before reading
    // the source would lose them here.
    self.copyFrom(self);  // no change
    EXPECT_EQ(self.imAddresses.size(), 3u);
    EXPECT_EQ(self.phoneNumbers.size(), 1u);

    const QXCContact original = full_contact();
    QXCContact copy(original);
    EXPECT_EQ(copy.index, 0);
    EXPECT_FALSE(copy.touched);
    EXPECT_EQ(copy.identifier, "12");
    EXPECT_EQ(copy.devContactId, "dev");
    EXPECT_EQ(copy.devVersion, "v1");
    EXPECT_EQ(copy.socialProfiles.size(), 2u);
    EXPECT_EQ(copy.created, 50);
}

// The sparse text fields read and change like std::string: a value replaced
// by an empty one reads empty, copies (of the field and of the contact) own
// their text, and edit() serves as an out-parameter.
TEST(Contact, SparseTextsBehaveAsStrings) {
    QXCContact c;
    EXPECT_TRUE(c.note.empty());
    EXPECT_EQ(c.note.str(), "");
    EXPECT_EQ(c.note.size(), 0u);
    c.note = std::string(100, 'n');  // longer than a short string's inline room
    c.nickName = "Zo";
    EXPECT_EQ(c.note.size(), 100u);
    EXPECT_EQ(std::string_view(c.nickName), "Zo");
    EXPECT_EQ("[" + c.nickName + "]", "[Zo]");
    EXPECT_EQ(c.nickName + c.nickName, "ZoZo");
    EXPECT_TRUE(c.nickName < std::string_view("Zp") && c.nickName != "Z");

    QXCContact copy(c);
    // Both copies are taken before c changes, so their old text afterwards proves that they own
    // it.
    QXCSparseText field = c.nickName;
    c.note = "";
    c.nickName += "e";
    EXPECT_TRUE(c.note.empty());
    EXPECT_EQ(c.nickName, "Zoe");
    EXPECT_EQ(copy.note, std::string(100, 'n'));
    EXPECT_EQ(copy.nickName, "Zo");
    EXPECT_EQ(field, "Zo");
    // Only the target is checked, as nothing here relies on what the moved-from field holds.
    field = std::move(copy.nickName);
    EXPECT_EQ(field, "Zo");

    // The reference writes straight into the field, so "Dr" is stored without a further
    // assignment.
    std::string& out = c.namePrefix.edit();
    out = "Dr";
    c.namePrefix[1] = 'R';
    EXPECT_EQ(c.namePrefix, "DR");
    c.namePrefix.clear();
    c.namePrefix += std::string_view();
    EXPECT_TRUE(c.namePrefix.empty());
    EXPECT_EQ(c.displayName(), "");

    // Copies of absent, emptied and present texts over absent and present
    // ones, and onto themselves, as the contact's copy makes them.
    QXCSparseText absent, emptied, present("x"), target("old");
    // Calling edit() and dropping the result gives a text that was opened for writing but is still
    // empty, the middle state between absent and present.
    emptied.edit();
    // Each source state is assigned over a present and an absent text and also used for
    // construction, since each pairing can take its own path. Reading over.str() must give "" and
    // not "old" when the source holds nothing.
    for (const QXCSparseText* from : {&absent, &emptied, &present}) {
        QXCSparseText over("old"), onto;
        over = *from;
        onto = *from;
        const QXCSparseText made(*from);
        EXPECT_EQ(over.str(), from->str());
        EXPECT_EQ(onto.str(), from->str());
        EXPECT_EQ(made.str(), from->str());
    }
    // The references name the same objects, so these are self-assignments through the copy
    // operator. Releasing the old text before reading the source would lose "old".
    const QXCSparseText& sameTarget = target;
    const QXCSparseText& sameAbsent = absent;
    target = sameTarget;
    absent = sameAbsent;
    EXPECT_EQ(target, "old");
    EXPECT_TRUE(absent.empty());
    QXCContact filled;
    filled.note = "n";
    filled.jobTitle = "j";
    // A source without these texts must still clear them in the destination, so an absent text may
    // not be skipped during the copy.
    filled.copyFrom(QXCContact());
    EXPECT_TRUE(filled.note.empty());
    EXPECT_TRUE(filled.jobTitle.empty());
}

// The constructor trims spaces at both ends but keeps a tab. compose() puts the prefix first, then
// the names in the given order, and leaves out the suffix. A name with only a suffix therefore
// composes to "" although isEmpty() is false, so an empty result does not prove an empty name.
TEST(ContactName, TrimComposeAndEmpty) {
    QXCContactName n("P", "  Ann ", "", "Lee", "S");
    EXPECT_EQ(n.first, "Ann");
    EXPECT_EQ(n.compose(1), "P Ann Lee");
    EXPECT_EQ(n.compose(0), "P Lee Ann");
    QXCContactName tab("", "\tA", "", "", "");
    EXPECT_EQ(tab.first, "\tA");  // blanks only
    QXCContactName suffixOnly("", "", "", "", "Jr");
    EXPECT_FALSE(suffixOnly.isEmpty());
    EXPECT_EQ(suffixOnly.compose(1), "");
    EXPECT_TRUE(QXCContactName("  ", "", " ", "", "").isEmpty());
}

// Copies of a source keep the touched mark and copies of a group keep the index, whereas copying a
// contact resets both.
TEST(SourcesAndGroups, DefaultsAndCopies) {
    QXCContactSource s;
    EXPECT_EQ(s.sourceType, 0);
    EXPECT_EQ(s.sourceFrom, 0);
    EXPECT_EQ(s.devOSType, 0);
    EXPECT_EQ(s.contactsCount, 0);
    EXPECT_FALSE(s.touched);
    EXPECT_FALSE(s.hasIcon);
    EXPECT_EQ(s.modified, s.created);
    EXPECT_GT(s.created, 0);
    s.identifier = "3";
    s.contactsCount = 8;
    s.touched = true;
    QXCContactSource sc(s);
    EXPECT_EQ(sc.identifier, "3");
    EXPECT_EQ(sc.contactsCount, 8);
    EXPECT_TRUE(sc.touched);

    QXCContactGroup g;
    EXPECT_EQ(g.index, 0);
    EXPECT_EQ(g.modified, g.created);
    g.index = 5;
    g.identifier = "42";
    g.name = "Friends";
    QXCContactGroup gc(g);
    EXPECT_EQ(gc.index, 5);
    EXPECT_EQ(gc.identifier, "42");
    EXPECT_EQ(gc.name, "Friends");

    QXCSkeletonSource sk;
    EXPECT_EQ(sk.getContactsCount(), 0);
    EXPECT_EQ(sk.getContactId(0), "");
    sk.contactIds = {"1", "2"};
    EXPECT_EQ(sk.getContactsCount(), 2);
    EXPECT_EQ(sk.getContactId(0), "1");
    EXPECT_EQ(sk.getContactId(1), "2");
    // An index equal to the count, or a negative one down to the smallest int32_t, gives an empty
    // id, so a caller can ask without checking the range first.
    EXPECT_EQ(sk.getContactId(2), "");
    EXPECT_EQ(sk.getContactId(-1), "");
    EXPECT_EQ(sk.getContactId(INT32_MIN), "");
}

}  // namespace
