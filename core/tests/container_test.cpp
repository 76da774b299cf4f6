// Working set of one address book: indexes, lookups, memberships in both
// directions, search filter, display order, selection and import.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCSourceContainer.h"

namespace {

using ContactPtr = std::shared_ptr<QXCContact>;
using GroupPtr = std::shared_ptr<QXCContactGroup>;

ContactPtr containerPerson(const std::string& first, const std::string& last, const std::string& id = "",
                  const std::string& devId = "") {
    auto c = std::make_shared<QXCContact>();
    c->firstName = first;
    c->lastName = last;
    c->identifier = id;
    c->devContactId = devId;
    return c;
}

// A text followed by a number (appended, not prefixed: GCC 12 warns falsely
// on the literal + to_string form at -O2).
std::string numbered(const char* text, int number) {
    std::string out = text;
    out += std::to_string(number);
    return out;
}

GroupPtr group(const std::string& name) {
    auto g = std::make_shared<QXCContactGroup>();
    g->name = name;
    return g;
}

std::vector<int32_t> indexes(const std::vector<ContactPtr>& list) {
    std::vector<int32_t> out;
    for (const auto& c : list) out.push_back(c->index);
    return out;
}

std::vector<std::string> names(const std::vector<GroupPtr>& list) {
    std::vector<std::string> out;
    for (const auto& g : list) out.push_back(g->name);
    return out;
}

// Every membership is recorded in both directions, once each, and no contact
// keeps an empty group list.
void expectMembershipsConsistent(const QXCSourceContainer& sc) {
    size_t pairs = 0;
    for (const auto& [g, members] : sc.groupMembers) {
        for (int32_t c : members) {
            ++pairs;
            EXPECT_EQ(std::count(members.begin(), members.end(), c), 1) << g << "/" << c;
            auto it = sc.contactGroups.find(c);
            ASSERT_NE(it, sc.contactGroups.end()) << g << "/" << c;
            EXPECT_EQ(std::count(it->second.begin(), it->second.end(), g), 1) << g << "/" << c;
        }
    }
    size_t reverse = 0;
    for (const auto& [c, gs] : sc.contactGroups) {
        EXPECT_FALSE(gs.empty()) << c;
        reverse += gs.size();
    }
    EXPECT_EQ(pairs, reverse);
}

TEST(SourceContainer, IndexesLookupsAndClear) {
    QXCSourceContainer sc;
    std::shared_ptr<QXCContact> out;
    EXPECT_EQ(sc.getContactsCount(), 0);
    EXPECT_FALSE(sc.getContactByNo(0, out));
    EXPECT_EQ(sc.getIndexByContactId("1"), -1);
    std::vector<ContactPtr> all;
    sc.getAllContacts(all, "a");
    EXPECT_TRUE(all.empty());

    auto a = containerPerson("Ann", "Lee", "10", "dev-A");
    auto b = containerPerson("Bob", "Ray", "11", "dev-A");  // same device id as a
    auto c = containerPerson("Cy", "Po");                   // no ids
    sc.addContacts({a, b, c});
    EXPECT_EQ(indexes({a, b, c}), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(sc.getIndexByDevContactId("dev-A"), 0);  // the first keeps the entry
    EXPECT_EQ(sc.getIndexByContactId("11"), 1);
    EXPECT_EQ(sc.getIndexByContactId(""), -1);
    EXPECT_EQ(sc.getIndexByDevContactId(""), -1);

    // Deleting b must not lose a's lookup although they share the device id.
    sc.deleteContact(1);
    EXPECT_EQ(sc.getIndexByDevContactId("dev-A"), 0);
    EXPECT_EQ(sc.getIndexByContactId("11"), -1);
    EXPECT_FALSE(sc.getContactByIndex(1, out));
    auto d = containerPerson("Di", "Ng");
    sc.addContact(d);
    EXPECT_EQ(d->index, 3);  // deleted indexes are not handed out again
    ASSERT_TRUE(sc.getContactByNo(1, out));
    EXPECT_EQ(out, c);
    EXPECT_EQ(sc.getContactsCount(), 3);
    sc.deleteContact(42);  // unknown: nothing happens
    EXPECT_EQ(sc.getContactsCount(), 3);

    sc.dataChanged = true;
    auto src = sc.source;
    sc.clearAll();
    EXPECT_FALSE(sc.dataChanged);
    EXPECT_EQ(sc.source, src);
    EXPECT_EQ(sc.getIndexByDevContactId("dev-A"), -1);
    auto e = containerPerson("Ed", "Yu");
    sc.addContact(e);
    EXPECT_EQ(e->index, 0);
    sc.getAllContacts(all, "");
    EXPECT_EQ(all, std::vector<ContactPtr>{e});
}

TEST(SourceContainer, SourceCopyAndSharing) {
    QXCContactSource record;
    record.title = "Book";
    QXCSourceContainer sc(record);
    record.title = "Changed";
    EXPECT_EQ(sc.source->title, "Book");  // own copy of the record

    auto a = containerPerson("Ann", "Lee");
    sc.addContact(a);
    sc.addGroup(group("Work"));
    QXCSourceContainer copy(sc);
    EXPECT_EQ(copy.source, sc.source);  // shared objects
    std::shared_ptr<QXCContact> out;
    ASSERT_TRUE(copy.getContactByIndex(0, out));
    EXPECT_EQ(out, a);
    copy.deleteContact(0);  // own maps
    EXPECT_EQ(sc.getContactsCount(), 1);
    EXPECT_EQ(copy.getContactsCount(), 0);
}

TEST(SourceContainer, MembershipsBothWays) {
    QXCSourceContainer sc;
    auto a = containerPerson("Ann", "Lee", "1", "d1");
    auto b = containerPerson("Bob", "Ray");
    auto c = containerPerson("Cy", "Po");
    sc.addContacts({a, b, c});
    auto work = group("Work");
    auto home = group("Home");
    EXPECT_EQ(sc.addGroup(work), 0);
    EXPECT_EQ(sc.addGroup(home), 1);
    EXPECT_EQ(sc.getGroupsCount(), 2);

    sc.addGroupMember(0, a->index);
    sc.addGroupMember(0, a->index);  // held once
    sc.addGroupMember(1, a->index);
    sc.addGroupMember(0, b->index);
    sc.addGroupMember(1, c->index);
    expectMembershipsConsistent(sc);
    EXPECT_EQ(sc.getGroupContactsCount(0), 2);
    std::vector<GroupPtr> gs;
    sc.getContactGroups(a->index, gs);
    EXPECT_EQ(names(gs), (std::vector<std::string>{"Work", "Home"}));
    sc.getContactsGroups({b->index, a->index, c->index}, gs);  // each group once
    EXPECT_EQ(names(gs), (std::vector<std::string>{"Work", "Home"}));
    sc.getContactsGroups({}, gs);
    EXPECT_TRUE(gs.empty());

    // A contact in two groups leaves both, and both lookups.
    sc.deleteContact(a->index);
    expectMembershipsConsistent(sc);
    EXPECT_EQ(sc.getGroupContactsCount(0), 1);
    EXPECT_EQ(sc.getGroupContactsCount(1), 1);
    EXPECT_FALSE(sc.contactHasGroups(a->index));
    EXPECT_EQ(sc.getIndexByContactId("1"), -1);
    EXPECT_EQ(sc.getIndexByDevContactId("d1"), -1);

    // Removing the only membership removes the contact's entry.
    sc.deleteGroupMember(0, b->index);
    EXPECT_FALSE(sc.contactHasGroups(b->index));
    EXPECT_EQ(sc.getGroupContactsCount(0), 0);
    sc.deleteGroupMember(0, b->index);  // again: nothing to do
    expectMembershipsConsistent(sc);

    // Deleting a group keeps its members as contacts.
    sc.addGroupMember(0, c->index);
    sc.deleteGroup(1);
    expectMembershipsConsistent(sc);
    EXPECT_TRUE(sc.contactHasGroups(c->index));  // still in Work
    sc.deleteGroup(0);
    EXPECT_FALSE(sc.contactHasGroups(c->index));
    EXPECT_EQ(sc.getContactsCount(), 2);
    sc.getAllGroups(gs, "");
    EXPECT_TRUE(gs.empty());
    sc.deleteGroup(7);  // unknown: nothing happens
}

TEST(SourceContainer, SearchFilterAndNames) {
    QXCSourceContainer sc;
    auto smith = containerPerson("John", "Smith");
    auto ann = containerPerson("Ann", "Lee");
    auto lower = containerPerson("ann", "lee");
    auto blank = std::make_shared<QXCContact>();  // empty full name
    sc.addContacts({smith, ann, lower, blank});
    std::vector<ContactPtr> out;
    sc.getAllContacts(out, "SMI");
    EXPECT_EQ(out, std::vector<ContactPtr>{smith});
    sc.getAllContacts(out, "zzz");
    EXPECT_TRUE(out.empty());
    sc.getAllContacts(out, "");
    EXPECT_EQ(out.size(), 4u);

    sc.getContactsByFullName(out, "Ann Lee");
    EXPECT_EQ(out, std::vector<ContactPtr>{ann});  // byte for byte
    sc.getContactsByFullName(out, "");
    EXPECT_TRUE(out.empty());

    sc.addGroup(group("Work"));
    sc.addGroup(group("Homework"));
    sc.addGroup(group("Family"));
    std::vector<GroupPtr> gs;
    sc.getAllGroups(gs, "WORK");
    EXPECT_EQ(names(gs), (std::vector<std::string>{"Work", "Homework"}));
    sc.getGroupsByName(gs, "work");
    EXPECT_TRUE(gs.empty());
    sc.getGroupsByName(gs, "Work");
    EXPECT_EQ(names(gs), std::vector<std::string>{"Work"});
    sc.getGroupsByName(gs, "");
    EXPECT_TRUE(gs.empty());

    sc.addGroupMember(0, lower->index);
    sc.addGroupMember(0, smith->index);
    sc.addGroupMember(0, 99);  // no such contact: passed over when listing
    sc.getAllGroupContacts(0, out, "");
    EXPECT_EQ(out, (std::vector<ContactPtr>{lower, smith}));
    sc.getAllGroupContacts(0, out, "LEE");
    EXPECT_EQ(out, std::vector<ContactPtr>{lower});
}

TEST(SourceContainer, DisplayOrderReorders) {
    QXCSourceContainer empty;
    empty.reorderContactsByContactIndex({0, 1});  // no contacts: nothing changes
    EXPECT_TRUE(empty.displayOrder.empty());

    QXCSourceContainer sc;
    std::vector<ContactPtr> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(containerPerson(numbered("P", i), "X", std::to_string(100 + i)));
    sc.addContacts(five);
    std::vector<ContactPtr> out;

    sc.reorderContactsByContactId({"104", "999"});  // one unknown id: unchanged
    sc.getAllContacts(out, "");
    EXPECT_EQ(out, five);
    sc.reorderContactsByContactIndex({4, 17});  // one unknown index: unchanged
    sc.getAllContacts(out, "");
    EXPECT_EQ(out, five);

    sc.reorderContactsByContactId({"104", "101"});
    EXPECT_EQ(sc.getContactsCount(), 5);
    std::shared_ptr<QXCContact> c;
    EXPECT_FALSE(sc.getContactByNo(2, c));
    sc.getAllContacts(out, "");
    EXPECT_EQ(out, (std::vector<ContactPtr>{five[4], five[1]}));
    sc.getContactsByFullName(out, "P0 X");  // no longer displayed
    EXPECT_TRUE(out.empty());

    sc.reorderContactsByContactIndex({3, 0, 3});
    sc.getAllContacts(out, "");
    EXPECT_EQ(out, (std::vector<ContactPtr>{five[3], five[0], five[3]}));
    sc.deleteContact(3);  // the first display entry goes
    sc.getAllContacts(out, "");
    EXPECT_EQ(out, (std::vector<ContactPtr>{five[0], five[3]}));

    sc.reorderContactsByContactIndex({});
    EXPECT_TRUE(sc.displayOrder.empty());
    EXPECT_EQ(sc.getContactsCount(), 4);
}

// Every change of the display order gives it a generation no order had
// before; what leaves the order as it was (a selection, a membership, room
// reserved, the same order set again) keeps it, and a copy has its original's.
// A copy shares its original's entries until either changes.
TEST(SourceContainer, EveryChangeOfTheDisplayOrderGivesItANewGeneration) {
    QXCSourceContainer sc;
    EXPECT_EQ(sc.displayOrder.generation(), 0u) << "never changed";
    std::vector<ContactPtr> many;
    for (int i = 0; i < 40; ++i) many.push_back(containerPerson(numbered("G", i), "Z", std::to_string(200 + i)));
    QXCSourceContainer other;
    other.addContacts({containerPerson("Other", "Book")});
    std::vector<uint64_t> seen{0, other.displayOrder.generation()};
    const struct {
        const char* change;
        std::function<void()> make;
        bool changesOrder;
    } steps[] = {
        {"one contact added", [&] { sc.addContact(containerPerson("One", "A", "100")); }, true},
        {"many added at once", [&] { sc.addContacts(many); }, true},
        {"room reserved", [&] { sc.reserveContacts(1000); }, false},
        {"a selection and a membership", [&] {
             sc.selectedFlags[3] = true;
             sc.addGroupMember(sc.addGroup(group("G")), 3);
         }, false},
        {"reordered by index", [&] { sc.reorderContactsByContactIndex({5, 4, 3}); }, true},
        {"the same order by index again", [&] { sc.reorderContactsByContactIndex({5, 4, 3}); }, false},
        {"reordered by id", [&] { sc.reorderContactsByContactId({"100", "203"}); }, true},
        {"an unknown id", [&] { sc.reorderContactsByContactId({"100", "999"}); }, false},
        {"a shown contact deleted", [&] { sc.deleteContact(0); }, true},
        {"a contact not shown deleted", [&] { sc.deleteContact(10); }, false},
        {"another book imported", [&] { sc.importFrom(other); }, true},
        {"everything cleared", [&] { sc.clearAll(); }, true},
    };
    for (const auto& step : steps) {
        const uint64_t before = sc.displayOrder.generation();
        const std::vector<ContactPtr> shown = sc.displayOrder.list();
        // A copy shares the entries (no reference taken a contact) and keeps
        // them as they were whatever the original does next.
        const QXCDisplayOrder kept = sc.displayOrder;
        if (!shown.empty()) {
            EXPECT_EQ(kept.list().data(), sc.displayOrder.list().data()) << step.change;
        }
        step.make();
        EXPECT_EQ(kept.list(), shown) << step.change;
        EXPECT_EQ(kept.generation(), before) << step.change;
        const uint64_t after = sc.displayOrder.generation();
        if (!step.changesOrder) {
            EXPECT_EQ(after, before) << step.change;
            EXPECT_EQ(sc.displayOrder.list(), shown) << step.change;
            continue;
        }
        EXPECT_EQ(std::find(seen.begin(), seen.end(), after), seen.end()) << step.change << ": a generation seen before";
        seen.push_back(after);
        const QXCSourceContainer copy(sc);
        EXPECT_EQ(copy.displayOrder.generation(), after) << step.change;
    }
}

// A copy read on another thread while its original changes on this one, and
// the copy let go there: each sees its own entries (the sanitizer builds
// check that nothing is shared unguarded).
TEST(SourceContainer, ADisplayOrderCopyIsReadOnAnotherThreadWhileTheOriginalChanges) {
    QXCDisplayOrder order;
    for (int i = 0; i < 2000; ++i) order.append(containerPerson(numbered("T", i), "Z", std::to_string(i)));
    for (int round = 0; round < 20; ++round) {
        const std::vector<ContactPtr> shown = order.list();
        std::thread reader([copy = QXCDisplayOrder(order), shown]() mutable {
            EXPECT_EQ(copy.list(), shown);
            copy.clear();
        });
        order.erase(order.begin() + round);
        order.append(containerPerson("New", "Z", std::to_string(5000 + round)));
        reader.join();
        EXPECT_EQ(order.size(), shown.size());
        EXPECT_EQ(order[0], shown[round == 0 ? 1 : 0]);
    }
}

// Deletions keep the display order of the others whatever their order: runs
// of neighbours (as a merge deletes), then entries before, after and at both
// ends of the last one, and after a reorder.
TEST(SourceContainer, DeletionsKeepTheDisplayOrder) {
    QXCSourceContainer sc;
    std::vector<ContactPtr> shown;
    for (int i = 0; i < 12; ++i) shown.push_back(containerPerson(numbered("D", i), "Y"));
    sc.addContacts(shown);
    std::vector<ContactPtr> out;
    auto drop = [&](int index) {
        sc.deleteContact(index);
        shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const ContactPtr& c) { return c->index == index; }),
                    shown.end());
        sc.getAllContacts(out, "");
        EXPECT_EQ(out, shown) << "after deleting " << index;
    };
    for (int index : {5, 6, 8, 9, 2, 11, 0, 10}) drop(index);
    sc.reorderContactsByContactIndex({7, 4, 3, 1});
    shown = {sc.contacts.at(7), sc.contacts.at(4), sc.contacts.at(3), sc.contacts.at(1)};
    for (int index : {3, 7, 1, 4}) drop(index);
    EXPECT_TRUE(sc.displayOrder.empty());
}

TEST(SourceContainer, SelectionCountsMatchLists) {
    QXCSourceContainer sc;
    std::vector<ContactPtr> cs;
    for (int i = 0; i < 4; ++i) cs.push_back(containerPerson(numbered("S", i), "Y"));
    sc.addContacts(cs);
    sc.addGroup(group("G"));
    sc.addGroupMember(0, 1);
    sc.addGroupMember(0, 2);
    sc.reorderContactsByContactIndex({3, 2, 1, 0});

    sc.setAllContactsSelected(true);
    sc.setContactSelected(2, false);
    EXPECT_EQ(sc.getSelectedContactsCount(), 3);
    std::vector<ContactPtr> sel;
    sc.getSelectedContacts(sel);
    EXPECT_EQ(indexes(sel), (std::vector<int32_t>{0, 1, 3}));  // index order
    EXPECT_EQ(sc.getSelectedGroupContactsCount(0), 1);
    EXPECT_FALSE(sc.isContactSelected(2));
    EXPECT_FALSE(sc.isContactSelected(50));

    // A deleted contact is no longer counted as selected.
    sc.regenDupNoContacts();  // no-group list: 0 and 3
    sc.deleteContact(1);
    sc.deleteContact(3);
    sc.getSelectedContacts(sel);
    EXPECT_EQ(sc.getSelectedContactsCount(), static_cast<int32_t>(sel.size()));
    EXPECT_EQ(sc.getSelectedContactsCount(), 1);
    EXPECT_EQ(sc.getSelectedGroupContactsCount(0), 0);

    // Selecting the (stale) no-group list does not count the deleted one.
    sc.setAllNoGroupContactsSelected(true);
    std::vector<ContactPtr> noGroup;
    sc.getMissingFieldContacts(QXCNoFieldTypeGroup, noGroup, "");
    EXPECT_EQ(sc.getSelectedNoGroupContactsCount(), static_cast<int32_t>(noGroup.size()));
    sc.getSelectedContacts(sel);
    EXPECT_EQ(sc.getSelectedContactsCount(), static_cast<int32_t>(sel.size()));

    sc.setAllGroupContactsSelected(0, true);
    EXPECT_TRUE(sc.isContactSelected(2));
    sc.setAllContactsSelected(false);
    EXPECT_EQ(sc.getSelectedContactsCount(), 0);
}

TEST(SourceContainer, ImportFromMergesGroupsByName) {
    QXCSourceContainer other;
    auto a = containerPerson("Ann", "Lee", "7", "dev-7");
    auto b = containerPerson("Bob", "Ray", "8");
    auto hidden = containerPerson("Hid", "Den", "9");
    other.addContacts({a, b, hidden});
    other.addGroups({group("Work"), group("Work"), group(""), group("Club")});
    other.addGroupMember(0, a->index);
    other.addGroupMember(1, b->index);
    other.addGroupMember(2, a->index);
    other.addGroupMember(3, hidden->index);
    other.reorderContactsByContactIndex({b->index, a->index});  // hidden is not displayed

    QXCSourceContainer sc;
    auto old = containerPerson("Old", "Timer", "8");  // id 8 already taken here
    sc.addContact(old);
    sc.addGroups({group("Home"), group("Work")});
    sc.addGroup(group(""));
    sc.importFrom(other);
    expectMembershipsConsistent(sc);

    EXPECT_EQ(sc.getContactsCount(), 3);  // old + copies of b and a
    std::vector<ContactPtr> all;
    sc.getAllContacts(all, "");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(all[1], b);  // copies, not shared
    EXPECT_EQ(all[1]->firstName, "Bob");
    EXPECT_EQ(all[2]->identifier, "7");
    EXPECT_EQ(all[2]->devContactId, "dev-7");
    EXPECT_EQ(sc.getIndexByContactId("7"), all[2]->index);
    EXPECT_EQ(sc.getIndexByContactId("8"), old->index);  // the earlier contact keeps its id

    std::vector<GroupPtr> gs;
    sc.getAllGroups(gs, "");
    // Both Work groups joined the existing one; the unnamed and Club groups are new.
    EXPECT_EQ(names(gs), (std::vector<std::string>{"Home", "Work", "", "", "Club"}));
    std::vector<ContactPtr> members;
    sc.getAllGroupContacts(1, members, "");
    EXPECT_EQ(indexes(members), (std::vector<int32_t>{all[2]->index, all[1]->index}));
    sc.getAllGroupContacts(3, members, "");
    EXPECT_EQ(indexes(members), std::vector<int32_t>{all[2]->index});
    EXPECT_EQ(sc.getGroupContactsCount(4), 0);  // its only member was not copied
    EXPECT_EQ(other.getContactsCount(), 3);     // the other container is not changed
}

TEST(SourceContainer, ImportFromItself) {
    QXCSourceContainer sc;
    sc.addContacts({containerPerson("Ann", "Lee", "1"), containerPerson("Bob", "Ray", "2")});
    sc.addGroups({group("Work"), group("")});
    sc.addGroupMember(0, 0);
    sc.addGroupMember(1, 1);
    sc.importFrom(sc);  // must end, on a snapshot of the container as it was
    expectMembershipsConsistent(sc);
    EXPECT_EQ(sc.getContactsCount(), 4);
    EXPECT_EQ(sc.getGroupsCount(), 3);  // Work joined, the unnamed group copied
    std::vector<ContactPtr> members;
    sc.getAllGroupContacts(0, members, "");
    EXPECT_EQ(indexes(members), (std::vector<int32_t>{0, 2}));
    sc.getAllGroupContacts(2, members, "");
    EXPECT_EQ(indexes(members), std::vector<int32_t>{3});
    EXPECT_EQ(sc.getIndexByContactId("1"), 0);
}

}  // namespace
