// The compact holders of contacts: the container's table of contacts by index
// (against a std::map doing the same steps) and the sparse lists of a contact.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactTable.h"
#include "core/QXCSourceContainer.h"

namespace {

using ContactPtr = std::shared_ptr<QXCContact>;

ContactPtr tableContact(const std::string& first, const std::string& phone = "") {
    auto c = std::make_shared<QXCContact>();
    c->firstName = first;
    if (!phone.empty()) c->phoneNumbers.emplace_back(QXCLabel(QXLabelTypePhone, "", ""), phone);
    return c;
}

// The table and the map hold the same (index, contact) pairs, walked in the
// same order forwards and backwards, and answer every lookup alike.
void expectSame(const QXCContactTable& table, const std::map<int32_t, ContactPtr>& model,
                int32_t highest) {
    ASSERT_EQ(table.size(), model.size());
    EXPECT_EQ(table.empty(), model.empty());
    std::vector<std::pair<int32_t, ContactPtr>> walked(table.begin(), table.end());
    std::vector<std::pair<int32_t, ContactPtr>> expected(model.begin(), model.end());
    EXPECT_EQ(walked, expected);
    std::vector<int32_t> backwards;
    for (auto it = table.end(); it != table.begin();) backwards.push_back((--it)->first);
    std::vector<int32_t> expectedBackwards;
    for (auto it = model.rbegin(); it != model.rend(); ++it) expectedBackwards.push_back(it->first);
    EXPECT_EQ(backwards, expectedBackwards);
    for (int32_t i = -2; i <= highest + 2; ++i) {
        auto found = model.find(i);
        ASSERT_EQ(table.contains(i), found != model.end()) << i;
        ASSERT_EQ(table.find(i) != table.end(), found != model.end()) << i;
        if (found == model.end()) {
            EXPECT_THROW(table.at(i), std::out_of_range) << i;
        } else {
            EXPECT_EQ(table.find(i)->second, found->second) << i;
            EXPECT_EQ(table.at(i), found->second) << i;
        }
    }
}

TEST(ContactTable, FollowsAMapThroughAddsDeletesAndCompaction) {
    // Mostly increasing indexes with rare deletions, as the container makes
    // them, then an index below the last one, runs of deletions and
    // compaction: the lookup must stay right once the indexes have gaps.
    std::mt19937 random(46);
    QXCContactTable table;
    std::map<int32_t, ContactPtr> model;
    int32_t next = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 300; ++i) {
            const int32_t index = next++;
            auto c = tableContact("c" + std::to_string(index));
            EXPECT_TRUE(table.emplace(index, c).second);
            model.emplace(index, c);
            if (random() % 5 == 0 && !model.empty()) {
                auto victim = model.begin();
                std::advance(victim, static_cast<long>(random() % model.size()));
                EXPECT_EQ(table.erase(victim->first), 1u);
                model.erase(victim);
            }
        }
        expectSame(table, model, next);
        // An index below the last one goes to its place; a held one stays.
        const int32_t low = static_cast<int32_t>(random() % static_cast<uint32_t>(next));
        auto c = tableContact("low");
        const bool added = table.emplace(low, c).second;
        EXPECT_EQ(added, model.emplace(low, c).second) << low;
        // A run of neighbours deleted through iterators, as a merge does.
        auto it = table.find(model.begin()->first);
        for (int k = 0; k < 40 && it != table.end(); ++k) {
            model.erase(it->first);
            it = table.erase(it);
        }
        EXPECT_EQ(table.erase(-1), 0u);
        expectSame(table, model, next);
        table.compact();
        expectSame(table, model, next);
    }
    // Replacing through assign keeps the size.
    auto replacement = tableContact("new");
    const int32_t held = model.rbegin()->first;
    table.assign(held, replacement);
    model[held] = replacement;
    expectSame(table, model, next);
    table.clear();
    model.clear();
    expectSame(table, model, next);
}

TEST(ContactTable, ContainerListsAfterMostContactsAreDeleted) {
    // The rebuild walks the table, skipping deleted slots and dropping them
    // once they are the most: its lists must be those of the survivors.
    QXCSourceContainer sc;
    for (int i = 0; i < 200; ++i)
        sc.addContact(tableContact(i % 3 == 0 ? "" : "name" + std::to_string(i % 7),
                                   i % 4 == 0 ? "" : "555-" + std::to_string(i % 11)));
    for (int i = 0; i < 200; ++i)
        if (i % 5 != 0) sc.deleteContact(i);
    sc.regenDupNoContacts();

    QXCSourceContainer fresh;
    for (int i = 0; i < 200; i += 5) {
        ContactPtr c;
        ASSERT_TRUE(sc.getContactByIndex(i, c));
        fresh.addContact(std::make_shared<QXCContact>(*c));
    }
    fresh.regenDupNoContacts();
    ASSERT_EQ(sc.getContactsCount(), 40);
    for (int type : {QXCDupTypeName, QXCDupTypePhone, QXCDupTypeEmail}) {
        std::vector<std::string> titles, freshTitles;
        std::vector<QXCSourceContainer::ContactList> lists, freshLists;
        sc.getDupContacts(type, titles, lists, "");
        fresh.getDupContacts(type, freshTitles, freshLists, "");
        EXPECT_EQ(titles, freshTitles) << type;
        ASSERT_EQ(lists.size(), freshLists.size()) << type;
        for (size_t k = 0; k < lists.size(); ++k) {
            ASSERT_EQ(lists[k].size(), freshLists[k].size());
            for (size_t j = 0; j < lists[k].size(); ++j)
                EXPECT_EQ(lists[k][j]->index, 5 * freshLists[k][j]->index) << type;
        }
    }
    for (int type : {QXCNoFieldTypeName, QXCNoFieldTypePhone, QXCNoFieldTypeGroup})
        EXPECT_EQ(sc.getMissingFieldContactsCount(type), fresh.getMissingFieldContactsCount(type))
            << type;
    // Adding goes on after the highest index ever handed out.
    auto late = tableContact("late");
    sc.addContact(late);
    EXPECT_EQ(late->index, 200);
    ContactPtr back;
    ASSERT_TRUE(sc.getContactByIndex(200, back));
    EXPECT_EQ(back, late);
    EXPECT_FALSE(sc.getContactByIndex(199, back));
}

TEST(SparseList, EmptyListsHoldNothingAndReadAsVectors) {
    QXCContact c;
    EXPECT_EQ(c.urlAddresses.capacity(), 0u);
    EXPECT_EQ(c.urlAddresses.begin(), c.urlAddresses.end());
    EXPECT_TRUE(c.associatedDates.vec().empty());

    // An insert at the start of an absent list, then ordinary vector steps.
    c.urlAddresses.insert(c.urlAddresses.begin(),
                          QXCLabeledString(QXCLabel(QXLabelTypeUrl, "", "home"), "b.example"));
    c.urlAddresses.insert(c.urlAddresses.begin(),
                          QXCLabeledString(QXCLabel(QXLabelTypeUrl, "", "work"), "a.example"));
    c.urlAddresses.emplace_back(QXCLabel(QXLabelTypeUrl, "", ""), "");
    ASSERT_EQ(c.urlAddresses.size(), 3u);
    EXPECT_EQ(c.urlAddresses[0].value, "a.example");
    EXPECT_EQ(c.urlAddresses.back().value, "");
    const std::vector<QXCLabeledString>& asVector = c.urlAddresses;
    EXPECT_EQ(asVector.size(), 3u);

    // Copies share nothing; the copy of an empty list stays unallocated.
    QXCContact copy(c);
    copy.urlAddresses[0].value = "changed";
    EXPECT_EQ(c.urlAddresses[0].value, "a.example");
    EXPECT_EQ(copy.socialProfiles.capacity(), 0u);
    EXPECT_EQ(copy.imAddresses.capacity(), 0u);

    // A clean-up that leaves no entry gives the list up; one with entries
    // keeps them in order.
    c.contactRelations.emplace_back(QXCLabel(QXLabelTypeRelatedName, "", "x"), "");
    c.clearEmptyAndDupValues();
    EXPECT_EQ(c.contactRelations.capacity(), 0u);
    ASSERT_EQ(c.urlAddresses.size(), 2u);
    EXPECT_EQ(c.urlAddresses[1].value, "b.example");

    // Assigning an empty vector, erasing and clearing.
    c.urlAddresses.erase(c.urlAddresses.begin());
    EXPECT_EQ(c.urlAddresses.size(), 1u);
    c.urlAddresses = std::vector<QXCLabeledString>();
    EXPECT_EQ(c.urlAddresses.capacity(), 0u);
    c.associatedDates.resize(2);
    EXPECT_EQ(c.associatedDates.size(), 2u);
    c.associatedDates.clear();
    EXPECT_EQ(c.associatedDates.capacity(), 0u);
}

}  // namespace
