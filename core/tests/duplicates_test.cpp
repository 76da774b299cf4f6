// Duplicate sets by name, phone and e-mail and the no-name, no-phone and
// no-group lists of a working set.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCSourceContainer.h"

namespace {

using ContactPtr = std::shared_ptr<QXCContact>;
using IndexList = std::vector<int32_t>;

ContactPtr contact(const std::string& first, const std::string& last,
                   const std::vector<std::string>& phones = {},
                   const std::vector<std::string>& emails = {}) {
    auto c = std::make_shared<QXCContact>();
    c->firstName = first;
    c->lastName = last;
    for (const auto& p : phones)
        c->phoneNumbers.emplace_back(QXCLabel(QXLabelTypePhone, "", ""), p);
    for (const auto& e : emails)
        c->emailAddresses.emplace_back(QXCLabel(QXLabelTypeEmail, "", ""), e);
    return c;
}

std::map<std::string, IndexList> sets(const QXCSourceContainer& sc, int32_t type) {
    std::vector<std::string> titles;
    std::vector<std::vector<ContactPtr>> lists;
    sc.getDupContacts(type, titles, lists, "");
    EXPECT_EQ(titles.size(), lists.size());
    EXPECT_EQ(static_cast<int32_t>(titles.size()), sc.getDupContactsCount(type));
    std::map<std::string, IndexList> out;
    for (size_t i = 0; i < titles.size() && i < lists.size(); ++i)
        for (const auto& c : lists[i]) out[titles[i]].push_back(c->index);
    return out;
}

TEST(Duplicates, PhoneKeysKeepDigitsAndPlus) {
    QXCSourceContainer sc;
    sc.addContacts({
        contact("A", "A", {"(555) 123-4567"}),
        contact("B", "B", {" 555 1234567 "}),
        contact("C", "C", {"+1 555"}),
        contact("D", "D", {"1 555"}),
        contact("E", "E", {"777-1", "7771"}),  // the same number twice: no set with itself
        contact("F", "F", {"  "}),             // blank only: in no list
        contact("G", "G"),                     // no phone entries
        contact("H", "H", {"1 (555)"}),
    });
    sc.regenDupNoContacts();
    EXPECT_EQ(sets(sc, QXCDupTypePhone),
              (std::map<std::string, IndexList>{{"5551234567", {0, 1}}, {"1555", {3, 7}}}));
    EXPECT_EQ(sc.noPhoneContacts, IndexList{6});
}

TEST(Duplicates, NameKeys) {
    QXCSourceContainer sc;
    auto givenFirst = contact("Ann", "Lee");
    auto familyFirst = contact("Ann", "Lee");
    familyFirst->nameOrder = QXCNameOrderFamilyFirst;  // "Lee Ann"
    auto spaced = contact(" Ann", "Lee ");             // trimmed to "Ann Lee"
    auto titled = contact("Ann", "Lee");
    titled->namePrefix = "Dr.";  // prefix, suffix, nickname play no part
    titled->nameSuffix = "Jr.";
    auto nickOnly = contact("", "");
    nickOnly->nickName = "Nick";
    auto emptyOrg = contact("", "");
    emptyOrg->contactType = QXCContactTypeOrganization;
    emptyOrg->firstName = "Ignored";
    auto org1 = contact("", "");
    org1->contactType = QXCContactTypeOrganization;
    org1->organizationName = "Acme";
    auto org2 = contact("Acme", "");  // a person named Acme has the same key
    sc.addContacts({givenFirst, familyFirst, spaced, titled, nickOnly, emptyOrg, org1, org2});
    sc.regenDupNoContacts();
    EXPECT_EQ(sets(sc, QXCDupTypeName),
              (std::map<std::string, IndexList>{{"Acme", {6, 7}}, {"Ann Lee", {0, 2, 3}}}));
    EXPECT_EQ(sc.noNameContacts, (IndexList{4, 5}));
    // Out-of-range types fall back to the name map and the no-name list.
    EXPECT_EQ(sets(sc, 7), sets(sc, QXCDupTypeName));
    EXPECT_EQ(sc.getMissingFieldContactsCount(7), 2);
}

TEST(Duplicates, EmailKeysKeepCase) {
    QXCSourceContainer sc;
    sc.addContacts({
        contact("A", "", {}, {"ann@x.org"}),
        contact("B", "", {}, {"Ann@X.org"}),  // other case: no set
        contact("C", "", {}, {" ann@x.org ", "ann@x.org"}),
        contact("D", "", {}, {"ann@x.org"}),
        contact("E", "", {}, {""}),
    });
    sc.regenDupNoContacts();
    EXPECT_EQ(sets(sc, QXCDupTypeEmail),
              (std::map<std::string, IndexList>{{"ann@x.org", {0, 2, 3}}}));
}

TEST(Duplicates, ListsWaitForRebuild) {
    QXCSourceContainer sc;
    auto ann = contact("Ann", "Lee", {"1"});
    auto ann2 = contact("Ann", "Lee", {"2"});
    auto bob = contact("Bob", "", {"3"});
    auto bob2 = contact("Bob", "", {"4"});
    sc.addContacts({ann, ann2, bob, bob2});
    sc.addGroup(std::make_shared<QXCContactGroup>());
    sc.addGroupMember(0, ann->index);
    sc.regenDupNoContacts();
    EXPECT_EQ(sc.noGroupContacts, (IndexList{1, 2, 3}));

    std::vector<std::string> titles;
    std::vector<std::vector<ContactPtr>> lists;
    sc.getDupContacts(QXCDupTypeName, titles, lists, "ANN");  // tested on the key
    EXPECT_EQ(titles, std::vector<std::string>{"Ann Lee"});

    // Deleting one of a set: still counted, listed with the remaining contact.
    sc.deleteContact(ann2->index);
    sc.deleteGroupMember(0, ann->index);
    EXPECT_EQ(sc.getDupContactsCount(QXCDupTypeName), 2);
    sc.getDupContacts(QXCDupTypeName, titles, lists, "");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Ann Lee");
    EXPECT_EQ(lists[0], std::vector<ContactPtr>{ann});
    EXPECT_EQ(sc.getMissingFieldContactsCount(QXCNoFieldTypeGroup), 3);
    std::vector<ContactPtr> missing;
    sc.getMissingFieldContacts(QXCNoFieldTypeGroup, missing, "");
    EXPECT_EQ(missing, (std::vector<ContactPtr>{bob, bob2}));
    sc.getMissingFieldContacts(QXCNoFieldTypeGroup, missing, "zzz");
    EXPECT_TRUE(missing.empty());

    sc.regenDupNoContacts();
    EXPECT_EQ(sets(sc, QXCDupTypeName), (std::map<std::string, IndexList>{{"Bob", {2, 3}}}));
    EXPECT_EQ(sc.noGroupContacts, (IndexList{0, 2, 3}));  // lost its membership
    EXPECT_TRUE(sc.noPhoneContacts.empty());

    // Contacts added since the rebuild are in no list; clearAll empties all.
    sc.addContact(contact("", ""));
    EXPECT_EQ(sc.getMissingFieldContactsCount(QXCNoFieldTypeName), 0);
    sc.clearAll();
    EXPECT_EQ(sc.getDupContactsCount(QXCDupTypeName), 0);
    EXPECT_EQ(sc.getMissingFieldContactsCount(QXCNoFieldTypeGroup), 0);
}

}  // namespace

namespace {

// Many contacts drawn from small pools of names, numbers and addresses, so
// that every duplicate set spans several partitions of the grouping and keys
// collide in its tables; the result must match a plain map built here. A
// large book is walked in runs of contacts on several threads (sets, the
// missing-field lists and the group walk crossing from run to run), a small
// one in one: both give the same lists.
TEST(Duplicates, ManyContactsMatchPlainGrouping) {
    for (const int32_t count : {6000, 45000}) {
        SCOPED_TRACE(count);
        QXCSourceContainer sc;
        std::map<std::string, IndexList> names, phones, emails;
        IndexList noName, noPhone, noGroup;
        auto note = [](std::map<std::string, IndexList>& m, const std::string& key, int32_t index) {
            IndexList& list = m[key];
            if (list.empty() || list.back() != index) list.push_back(index);
        };
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        const auto pool = static_cast<uint32_t>(count);
        auto group = std::make_shared<QXCContactGroup>();
        group->name = "G";
        const int32_t groupIndex = sc.addGroup(group);
        // One contact is deleted before the rebuild: it is in no list.
        const int32_t deleted = count / 2 + 1;
        for (int32_t i = 0; i < count; ++i) {
            const bool named = i % 97 != 5;
            const bool withPhones = i % 89 != 7;
            std::string first = named ? "N" + std::to_string(next(pool * 2 / 3)) : "";
            std::string phoneA = std::to_string(next(pool * 5 / 6));
            std::string phoneB = "(" + phoneA.substr(0, 1) + ") " + phoneA.substr(1);  // same key as A
            std::string phoneC = std::to_string(next(pool * 5 / 6));
            std::string email = "e" + std::to_string(next(pool / 2)) + "@x";
            sc.addContact(contact(first, "",
                                  withPhones ? std::vector<std::string>{phoneA, phoneB, phoneC}
                                             : std::vector<std::string>{},
                                  {email}));
            if (i % 3 == 0) sc.addGroupMember(groupIndex, i);
            if (i == deleted) continue;
            if (named)
                note(names, first, i);
            else
                noName.push_back(i);
            if (withPhones) {
                note(phones, phoneA, i);  // phoneB gives the same key
                note(phones, phoneC, i);
            } else {
                noPhone.push_back(i);
            }
            note(emails, email, i);
            if (i % 3 != 0) noGroup.push_back(i);
        }
        sc.deleteContact(deleted);
        auto dropSingles = [](std::map<std::string, IndexList>& m) {
            std::erase_if(m, [](const auto& kv) { return kv.second.size() < 2; });
        };
        dropSingles(names);
        dropSingles(phones);
        dropSingles(emails);
        sc.regenDupNoContacts();
        EXPECT_EQ(sc.dupNameContacts, names);
        EXPECT_EQ(sc.dupPhoneContacts, phones);
        EXPECT_EQ(sc.dupEmailContacts, emails);
        EXPECT_EQ(sc.noNameContacts, noName);
        EXPECT_EQ(sc.noPhoneContacts, noPhone);
        EXPECT_EQ(sc.noGroupContacts, noGroup);
        EXPECT_GT(sc.dupPhoneContacts.size(), static_cast<size_t>(count / 12));
    }
}

}  // namespace
