// Field-by-field merge of duplicate contacts: candidates, unions with label
// hand-over, selections, photos by content, groups and the conflict test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCMergedContact.h"
#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

namespace {

using ContactPtr = std::shared_ptr<QXCContact>;
using GroupPtr = std::shared_ptr<QXCContactGroup>;

// Tests give the duplicates the same first and last name where the name must not matter, because a
// second name candidate would itself affect hasConflict().
ContactPtr mergePerson(const std::string& first, const std::string& last) {
    auto c = std::make_shared<QXCContact>();
    c->firstName = first;
    c->lastName = last;
    return c;
}

// A label that is not empty gets a machine key made from its own text: "home" becomes
// "_$!<home>!$_". An empty label gets an empty key. Labels built here thus agree in key exactly
// when they agree in text; a test that needs the two to differ must build its QXCLabel itself.
QXCLabeledString labeled(int32_t type, const std::string& label, const std::string& value) {
    return QXCLabeledString(QXCLabel(type, label.empty() ? "" : "_$!<" + label + ">!$_", label),
                            value);
}

// Flattens a list to "label:value" texts, so that one comparison checks entries, labels and order
// together. An entry without a label starts with the colon, as in ":888". The label's key and type
// do not show up in the text.
std::vector<std::string> values(const std::vector<QXCLabeledString>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.label.label + ":" + e.value);
    return out;
}

TEST(MergedContact, KindAndNameOrder) {
    struct Case {
        // Both lists describe the same contacts by position and must be equally long, since the
        // loop runs over types and indexes orders with it.
        std::vector<int32_t> types, orders;
        int32_t kind, order;
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 1, 0}, 0, 1},  // persons win; more given-first
        {{1, 1}, {1, 0}, 1, 0},        // organisations stay; a tie gives 0
        {{1, 5}, {0, 0}, 1, 0},        // any kind but 0 is no person
        {{}, {}, 1, 0},                // no contacts
    };
    // In the first case two of three contacts have order 1, so 1 wins; in the second it is one
    // against one and the result is 0. The empty case adds no contact, and the kind is then 1.
    for (const Case& t : cases) {
        std::vector<ContactPtr> cs;
        for (size_t i = 0; i < t.types.size(); ++i) {
            auto c = mergePerson("A", "B");
            c->contactType = t.types[i];
            c->nameOrder = t.orders[i];
            cs.push_back(c);
        }
        QXCMergedContact m(cs, {});
        EXPECT_EQ(m.contactType, t.kind) << t.types.size();
        EXPECT_EQ(m.nameOrder, t.order) << t.types.size();
    }
}

TEST(MergedContact, NoContactsLeavesTargetUntouched) {
    QXCMergedContact m({}, {});
    // The target is filled beforehand, so that a merge that cleared or overwrote any of these
    // fields before returning false would be noticed.
    QXCContact target;
    target.index = 5;
    target.firstName = "Keep";
    target.phoneNumbers.push_back(labeled(0, "", "123"));
    EXPECT_FALSE(m.getMergedContact(target));
    EXPECT_EQ(target.index, 5);
    EXPECT_EQ(target.firstName, "Keep");
    EXPECT_EQ(target.phoneNumbers.size(), 1u);
    EXPECT_FALSE(m.hasConflict());
}

// Differences that make a second candidate are set against ones that do not. Candidates are read
// first, then choices are set, then getMergedContact() applies them.
TEST(MergedContact, TwoContactsSingleValueCandidates) {
    auto a = mergePerson("Ann", "Lee");
    a->index = 4;
    a->devContactId = "dev-4";
    a->identifier = "40";
    // The blanks must be gone from the candidate list, yet still be in the contact itself after
    // the merge.
    a->nickName = " Annie ";
    a->nameSuffix = "Jr.";
    a->jobTitle = "Chef";
    a->birthday = QXCBirthday(0, 5, 6);  // no year
    auto b = mergePerson("Ann", "Lee");       // same name, other suffix: one candidate
    b->index = 9;
    b->devContactId = "dev-9";
    b->nameSuffix = "Sr.";
    b->nickName = "annie";  // other case: second candidate
    b->jobTitle = "Chef ";  // same once trimmed
    b->birthday = QXCBirthday(1990, 5, 6);

    QXCMergedContact m({a, b}, {});
    ASSERT_EQ(m.fullNames.size(), 1u);
    // The suffix takes no part in comparing names, so "Ann Lee Jr." and "Ann Lee Sr." are one
    // candidate, and the first contact's suffix is the one that stays.
    EXPECT_EQ(m.fullNames[0].suffix, "Jr.");
    EXPECT_EQ(m.nickNames, (std::vector<std::string>{"Annie", "annie"}));
    EXPECT_EQ(m.jobTitles, std::vector<std::string>{"Chef"});
    // Month and day agree, but a birthday without a year and one with 1990 are still two
    // candidates.
    EXPECT_EQ(m.birthdays.size(), 2u);
    EXPECT_TRUE(m.hasConflict());  // two nicknames

    // A choice is an index into the matching candidate list and is read when getMergedContact()
    // runs. Here 1 picks "annie" and the birthday of 1990; the other choices stay as the
    // constructor left them.
    m.nickNameSelIdx = 1;
    m.birthdaySelIdx = 1;
    QXCContact merged;
    merged.identifier = "keep";
    ASSERT_TRUE(m.getMergedContact(merged));
    // The index and the device id come from the first duplicate, 4 and "dev-4", not from b. The
    // order in which contacts are passed therefore decides which record the merged one stands for.
    EXPECT_EQ(merged.index, 4);
    EXPECT_EQ(merged.devContactId, "dev-4");
    EXPECT_EQ(merged.identifier, "keep");  // not taken from the duplicates
    EXPECT_EQ(merged.firstName, "Ann");
    EXPECT_EQ(merged.nameSuffix, "Jr.");
    EXPECT_EQ(merged.nickName, "annie");
    EXPECT_EQ(merged.jobTitle, "Chef");
    EXPECT_EQ(merged.birthday.year, 1990);
    EXPECT_EQ(a->nickName, " Annie ");  // the duplicates are not changed

    // Swapped given and family names are two candidates; a suffix-only name
    // composes as an empty text and is one candidate.
    auto swapped = mergePerson("Lee", "Ann");
    auto suffixOnly = mergePerson("", "");
    suffixOnly->nameSuffix = "III";
    auto suffixOnly2 = mergePerson("", "");
    suffixOnly2->nameSuffix = "IV";
    // Five contacts give three candidates: "Ann Lee", "Lee Ann" and the empty text, which both
    // suffix-only contacts share. The last contact has no name part at all and does not raise the
    // count.
    QXCMergedContact names({a, swapped, suffixOnly, suffixOnly2, mergePerson("", "")}, {});
    ASSERT_EQ(names.fullNames.size(), 3u);
    EXPECT_EQ(names.fullNames[2].suffix, "III");
}

TEST(MergedContact, ThreeContactsUnionsAndSelections) {
    auto a = mergePerson("Ann", "Lee");
    // This first entry has no label. It can take one from a later duplicate with the same number,
    // while its own spelling of the number stays.
    a->phoneNumbers = {labeled(0, "", "555 1234"), labeled(0, "home", "777")};
    a->emailAddresses = {labeled(1, "", "ann@x.org")};
    a->organizationName = "Acme";
    auto b = mergePerson("Ann", "Lee");
    b->phoneNumbers = {labeled(0, "mobile", "555 1234"),  // gives its label to a's entry
                       labeled(0, "home", "777"),         // equal: left out
                       labeled(0, "", "")};               // empty: left out
    b->emailAddresses = {labeled(1, "work", "ann@y.org")};
    b->organizationName = "Beta";
    auto c = mergePerson("Ann", "Lee");
    c->phoneNumbers = {labeled(0, "mobile", "555-1234"),  // equal to a's entry by digits
                       labeled(0, "work", "888"),
                       labeled(0, "", "888")};  // unlabeled after labeled: added
    QXCLabeledDay day(QXCLabel(7, "", "anniversary"), QXCBirthday(2001, 2, 3));
    // The same day twice in one contact checks that repeats are dropped within a contact too, not
    // just between contacts.
    c->associatedDates = {day, day};
    c->organizationName = "Acme";

    QXCMergedContact m({a, b, c}, {});
    // Traced in order: a gives "555 1234" and "home:777"; b's equal number hands "mobile" to the
    // first; c's "555-1234" has the same digits and label and adds nothing. Then "work:888" is
    // added, and so is ":888", because a label passes from a later entry to an earlier one without
    // a label, not the other way round.
    EXPECT_EQ(values(*m.phoneNumbers),
              (std::vector<std::string>{"mobile:555 1234", "home:777", "work:888", ":888"}));
    // There is one selection for each entry of the union, at the same position, and all start as
    // chosen.
    EXPECT_EQ(m.phoneNumberSelections, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(values(*m.emailAddresses),
              (std::vector<std::string>{":ann@x.org", "work:ann@y.org"}));
    EXPECT_EQ(m.dates->size(), 1u);
    // Dates keep their selections as int32_t, 1 for chosen and 0 for left out, unlike the bool
    // lists of phone numbers and e-mail addresses.
    EXPECT_EQ(m.dateSelections, std::vector<int32_t>{1});
    // Candidates stand in the order they were first met; c's "Acme" repeats a's and adds none.
    // With no choice made, the merge below takes the first, "Acme".
    EXPECT_EQ(m.organizationNames, (std::vector<std::string>{"Acme", "Beta"}));
    EXPECT_TRUE(m.hasConflict());

    // Leaving out positions 0 and 3 removes "mobile:555 1234" and ":888". The two entries between
    // them keep their order.
    m.phoneNumberSelections[0] = false;
    m.phoneNumberSelections[3] = false;
    m.emailAddressSelections[0] = false;
    m.dateSelections[0] = 0;
    QXCContact merged;
    ASSERT_TRUE(m.getMergedContact(merged));
    EXPECT_EQ(values(merged.phoneNumbers), (std::vector<std::string>{"home:777", "work:888"}));
    EXPECT_EQ(values(merged.emailAddresses), std::vector<std::string>{"work:ann@y.org"});
    EXPECT_TRUE(merged.associatedDates.empty());
    EXPECT_EQ(merged.organizationName, "Acme");

    // Every choice outside its list: the single fields stay as the target had them.
    m.fullNameSelIdx = 5;
    m.organizationNameSelIdx = -1;
    // Lists behave differently from single fields: with nothing selected the target's own number
    // "1" is not kept, and its list ends up empty.
    m.phoneNumberSelections.assign(m.phoneNumberSelections.size(), false);
    QXCContact kept;
    kept.firstName = "Own";
    kept.organizationName = "Own Org";
    kept.phoneNumbers.push_back(labeled(0, "", "1"));
    ASSERT_TRUE(m.getMergedContact(kept));
    EXPECT_EQ(kept.firstName, "Own");
    EXPECT_EQ(kept.organizationName, "Own Org");
    EXPECT_TRUE(kept.phoneNumbers.empty());
}

// A label names the same label when its machine key does, whatever its text's
// case: the phone's "Mobile" and a book's "mobile" share the key
// "_$!<Mobile>!$_", so their equal values are one entry (the first one's).
// Texts that differ with different keys stay two entries.
TEST(MergedContact, AValueUnderTheSameLabelKeyIsTakenOnce) {
    // The type picks the list under test: 0 for phone numbers, anything else for e-mail addresses.
    // union_ holds the expected entries in the form that values() gives.
    struct Case {
        int32_t type;
        QXCLabel first, second;
        const char *firstValue, *secondValue;
        std::vector<std::string> union_;
    };
    const QXCLabel phoneMobile(0, "_$!<Mobile>!$_", "Mobile");
    const QXCLabel bookMobile(0, "_$!<Mobile>!$_", "mobile");
    const QXCLabel phoneHome(1, "_$!<Home>!$_", "Home");
    const QXCLabel bookHome(1, "_$!<Home>!$_", "home");
    // A shared key alone does not join entries: "111" and "222" both stay. Numbers are compared
    // without their separators, so "+1 (555) 0100" folds into "+1 555 0100" and the first spelling
    // stays. The keys "Office" and "office" differ in case and count as different, so the same
    // address appears twice.
    const std::vector<Case> cases = {
        {0, phoneMobile, bookMobile, "111", "111", {"Mobile:111"}},
        {0, phoneMobile, bookMobile, "+1 555 0100", "+1 (555) 0100", {"Mobile:+1 555 0100"}},
        {0, phoneMobile, bookMobile, "111", "222", {"Mobile:111", "mobile:222"}},
        {1, phoneHome, bookHome, "di@example.com", "di@example.com", {"Home:di@example.com"}},
        {1, QXCLabel(1, "Office", "Office"), QXCLabel(1, "office", "office"), "a@b.c", "a@b.c",
         {"Office:a@b.c", "office:a@b.c"}},
    };
    for (const Case& c : cases) {
        auto account = mergePerson("Ann", "Lee");
        auto book = mergePerson("Ann", "Lee");
        // References into the two contacts let the same lines fill either list; both must be set
        // before the QXCMergedContact is built.
        auto& accountList = c.type == 0 ? account->phoneNumbers : account->emailAddresses;
        auto& bookList = c.type == 0 ? book->phoneNumbers : book->emailAddresses;
        accountList = {QXCLabeledString(c.first, c.firstValue)};
        bookList = {QXCLabeledString(c.second, c.secondValue)};
        QXCMergedContact m({account, book}, {});
        EXPECT_EQ(values(c.type == 0 ? *m.phoneNumbers : *m.emailAddresses), c.union_)
            << c.firstValue << " / " << c.secondValue;
    }

    // Postal addresses follow the same rule.
    QXCLabeledPostalAddress home;
    home.label = QXCLabel(2, "_$!<Home>!$_", "Home");
    home.street = "1 Main St";
    QXCLabeledPostalAddress sameHome = home;
    // Only the label's text changes; key, type and street are copies of the first address.
    sameHome.label.label = QXCLabelText(std::string_view("home"));
    auto account = mergePerson("Ann", "Lee");
    auto book = mergePerson("Ann", "Lee");
    account->postalAddresses = {home};
    book->postalAddresses = {sameHome};
    QXCMergedContact m({account, book}, {});
    ASSERT_EQ(m.postalAddresses->size(), 1u);
    EXPECT_EQ((*m.postalAddresses)[0].label.label, "Home");
}

// Birthdays, phone numbers and groups all differ between the duplicates here, yet none of them
// counts as a conflict. The names are equal, so they cannot cause one either.
TEST(MergedContact, ConflictIgnoresBirthdaysListsAndGroups) {
    auto a = mergePerson("Ann", "Lee");
    a->birthday = QXCBirthday(1990, 1, 1);
    a->phoneNumbers = {labeled(0, "", "1")};
    auto b = mergePerson("Ann", "Lee");
    b->birthday = QXCBirthday(1991, 1, 1);
    b->phoneNumbers = {labeled(0, "", "2")};
    auto g1 = std::make_shared<QXCContactGroup>();
    g1->name = "Work";
    auto g2 = std::make_shared<QXCContactGroup>();
    g2->name = "Home";
    QXCMergedContact m({a, b}, {g1, g2});
    EXPECT_FALSE(m.hasConflict());

    std::vector<QXCContactGroup> groups;
    m.getMergedGroups(groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Work");
    EXPECT_EQ(groups[1].name, "Home");
    m.groupSelections[0] = false;
    // The same vector is passed again and ends with one group, not three: getMergedGroups()
    // replaces what it held.
    m.getMergedGroups(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Home");
    g2->name = "Changed";  // the model holds copies
    m.getMergedGroups(groups);
    EXPECT_EQ(groups[0].name, "Home");
}

// The phonetic names, the phonetic organisation name, the previous family
// name and the non-Gregorian birthday have no choice on the merge screen:
// the merged contact keeps the first duplicate's value that is not empty,
// as it does a birthday, instead of dropping them all, and they ask the user
// for nothing.
TEST(MergedContact, FieldsWithoutAChoiceKeepTheFirstValue) {
    auto a = mergePerson("Yuki", "Sato");
    // A value of blanks alone counts as empty, so the first duplicate does not win here and
    // "Tanaka" from the second is taken.
    a->previousFamilyName = "  ";
    auto b = mergePerson("Yuki", "Sato");
    b->phoneticFirstName = " ゆき ";
    b->phoneticLastName = "さとう";
    b->phoneticOrganizationName = "あくめ";
    b->previousFamilyName = "Tanaka";
    b->nonGregorianBirthday = QXCBirthday(2, 3, 4);
    auto c = mergePerson("Yuki", "Sato");
    // These values differ from b's, and still hasConflict() must stay false, and b's must win
    // because b comes first.
    c->phoneticFirstName = "ユキ";
    c->phoneticOrganizationName = "アクメ";
    c->previousFamilyName = "Ito";
    c->nonGregorianBirthday = QXCBirthday(5, 6, 7);
    QXCMergedContact m({a, b, c}, {});
    EXPECT_FALSE(m.hasConflict());
    QXCContact merged;
    ASSERT_TRUE(m.getMergedContact(merged));
    // The value arrives trimmed, though b holds it with a blank on either side.
    EXPECT_EQ(std::string(merged.phoneticFirstName), "ゆき");
    EXPECT_EQ(std::string(merged.phoneticMiddleName), "");
    EXPECT_EQ(std::string(merged.phoneticLastName), "さとう");
    EXPECT_EQ(std::string(merged.phoneticOrganizationName), "あくめ");
    EXPECT_EQ(std::string(merged.previousFamilyName), "Tanaka");
    EXPECT_TRUE(merged.nonGregorianBirthday.isEqual(QXCBirthday(2, 3, 4)));

    // A duplicate alone with such a value keeps it too.
    QXCMergedContact alone({c, mergePerson("Yuki", "Sato")}, {});
    QXCContact kept;
    ASSERT_TRUE(alone.getMergedContact(kept));
    EXPECT_EQ(std::string(kept.phoneticFirstName), "ユキ");
    EXPECT_EQ(std::string(kept.previousFamilyName), "Ito");
    EXPECT_TRUE(kept.nonGregorianBirthday.isEqual(QXCBirthday(5, 6, 7)));
}

TEST(MergedContact, PhotosByExistingFileAndContent) {
    const scratch::Folder folder("merge_test_");
    const std::string& dir = folder.path();
    ASSERT_FALSE(dir.empty());
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is handed back and the merge reads it.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    // The first two files differ in name but not in content, so comparing paths alone would keep
    // both.
    std::string p1 = write("a.png", "same bytes");
    std::string p2 = write("b.png", "same bytes");
    std::string p3 = write("c.png", "other bytes");

    auto photo = [](const std::string& path, bool has) {
        auto c = mergePerson("Ann", "Lee");
        c->imageFilePath = path;
        c->hasImage = has;
        return c;
    };
    // Of five photos two remain. The first contact has a path but hasImage is false, the second
    // names a file that does not exist, the third gives p1 once its blank is trimmed, p2 has the
    // same bytes as p1, and the last gives p3. So p3 stands after p1 although its path was met
    // first.
    QXCMergedContact m({photo(p3, false), photo(dir + "/missing.png", true), photo(" " + p1, true),
                        photo(p2, true), photo(p3, true)},
                       {});
    EXPECT_EQ(m.imageFilePaths, (std::vector<std::string>{p1, p3}));
    EXPECT_TRUE(m.hasConflict());
    // The index counts in the filtered list, so 1 means p3 and not the photo of the second
    // contact.
    m.imageSelIdx = 1;
    QXCContact merged;
    ASSERT_TRUE(m.getMergedContact(merged));
    EXPECT_TRUE(merged.hasImage);
    EXPECT_EQ(merged.imageFilePath, p3);
}

}  // namespace
