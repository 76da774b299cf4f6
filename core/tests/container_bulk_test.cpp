// addContacts and addGroupMembers take a one-pass form for long lists; the
// result must be exactly what adding item by item gives, whatever the lists
// hold (repeated ids, empty ids, nulls, one object twice, memberships that
// exist already) and however full the container already is.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/QXCSourceContainer.h"

namespace {

using ContactPtr = QXCSourceContainer::ContactPtr;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// The contacts of one list, made twice: one copy for each container.
struct ContactPlan {
    std::string name, devId, storeId, phone;
    bool null = false;
    int repeatOf = -1;  // the same object as an earlier entry of the list
};

std::vector<ContactPlan> plans(std::mt19937& rng, size_t count, int idPool) {
    std::vector<ContactPlan> out;
    for (size_t i = 0; i < count; ++i) {
        ContactPlan s;
        s.name = "Contact " + std::to_string(rng() % 50);
        int dev = static_cast<int>(rng() % static_cast<unsigned>(idPool));
        if (dev % 9 != 0) s.devId = "DEV-" + std::to_string(dev) + (dev % 4 ? "-long-suffix" : "");
        if (rng() % 5) s.phone = "+1 (555) " + std::to_string(rng() % 60);
        if (rng() % 3 == 0) s.storeId = std::to_string(rng() % 40);
        s.null = rng() % 37 == 0;
        if (i > 3 && rng() % 29 == 0) s.repeatOf = static_cast<int>(rng() % i);
        out.push_back(s);
    }
    return out;
}

QXCSourceContainer::ContactList make(const std::vector<ContactPlan>& list) {
    QXCSourceContainer::ContactList out;
    for (const ContactPlan& s : list) {
        if (s.null) {
            out.push_back(nullptr);
        } else if (s.repeatOf >= 0) {
            out.push_back(out[static_cast<size_t>(s.repeatOf)]);
        } else {
            auto c = std::make_shared<QXCContact>();
            c->firstName = s.name;
            c->devContactId = s.devId;
            c->identifier = s.storeId;
            if (!s.phone.empty()) c->phoneNumbers.emplace_back().value = s.phone;
            out.push_back(c);
        }
    }
    return out;
}

Pairs pairs(std::mt19937& rng, size_t count, int groups, int contacts) {
    Pairs out;
    for (size_t i = 0; i < count; ++i)
        out.emplace_back(static_cast<int32_t>(rng() % static_cast<unsigned>(groups)),
                         static_cast<int32_t>(rng() % static_cast<unsigned>(contacts)) - 2);
    return out;
}

std::map<int32_t, std::string> namesOf(const QXCSourceContainer& c) {
    std::map<int32_t, std::string> out;
    for (const auto& [index, contact] : c.contacts)
        out[index] = contact->firstName + "#" + std::to_string(contact->index);
    return out;
}

void expectSame(const QXCSourceContainer& a, const QXCSourceContainer& b) {
    EXPECT_EQ(a.nextContactIndex, b.nextContactIndex);
    EXPECT_EQ(namesOf(a), namesOf(b));
    ASSERT_EQ(a.displayOrder.size(), b.displayOrder.size());
    for (size_t i = 0; i < a.displayOrder.size(); ++i)
        EXPECT_EQ(a.displayOrder[i]->index, b.displayOrder[i]->index) << i;
    EXPECT_EQ(a.devContactIdToIndex, b.devContactIdToIndex);
    EXPECT_EQ(a.contactIdToIndex, b.contactIdToIndex);
    EXPECT_EQ(a.groupMembers, b.groupMembers);
    EXPECT_EQ(a.contactGroups, b.contactGroups);
    EXPECT_EQ(a.noGroupContacts, b.noGroupContacts);
    EXPECT_EQ(a.noNameContacts, b.noNameContacts);
    EXPECT_EQ(a.noPhoneContacts, b.noPhoneContacts);
    EXPECT_EQ(a.dupNameContacts, b.dupNameContacts);
    EXPECT_EQ(a.dupPhoneContacts, b.dupPhoneContacts);
}

struct Case {
    const char* what;
    size_t before;    // contacts added one by one to both first
    size_t added;     // contacts of the list
    int idPool;       // distinct device ids to draw from
    size_t oldPairs;  // memberships recorded one by one to both first
    size_t newPairs;  // memberships of the list
};

TEST(ContainerBulk, ListsGiveWhatOneByOneAddsGive) {
    const Case cases[] = {
        {"empty container, long lists", 0, 500, 200, 0, 900},
        {"short lists take the single path", 10, 20, 30, 5, 40},
        {"full lookups, a list of new and known ids", 3000, 80, 4000, 2000, 70},
        {"a list larger than the container", 100, 2000, 300, 50, 5000},
        {"nothing but repeats of one id", 0, 200, 1, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(static_cast<unsigned>(c.before * 31 + c.added));
        QXCSourceContainer single, bulk;
        for (int g = 0; g < 8; ++g) {
            single.addGroup(std::make_shared<QXCContactGroup>());
            bulk.addGroup(std::make_shared<QXCContactGroup>());
        }
        std::vector<ContactPlan> first = plans(rng, c.before, c.idPool);
        for (const ContactPtr& p : make(first)) single.addContact(p);
        for (const ContactPtr& p : make(first)) bulk.addContact(p);
        int total = static_cast<int>(c.before + c.added);
        Pairs old = pairs(rng, c.oldPairs, 8, total + 4);
        for (const auto& [g, m] : old) {
            single.addGroupMember(g, m);
            bulk.addGroupMember(g, m);
        }

        std::vector<ContactPlan> list = plans(rng, c.added, c.idPool);
        for (const ContactPtr& p : make(list)) single.addContact(p);
        bulk.addContacts(make(list));
        // The bulk side rebuilds in two parts around the membership changes.
        bulk.regenDupContacts();
        Pairs more = pairs(rng, c.newPairs, 8, total + 4);
        for (const auto& [g, m] : more) single.addGroupMember(g, m);
        bulk.addGroupMembers(more);

        single.regenDupNoContacts();
        bulk.regenNoGroupContacts();
        expectSame(single, bulk);
    }
}

TEST(ContainerBulk, IndexAlreadyTakenIsReplacedAsByOneAdd) {
    // An owner that moved nextContactIndex back makes new contacts land on
    // taken indexes: the new contact replaces the entry either way.
    QXCSourceContainer single, bulk;
    std::mt19937 rng(5);
    std::vector<ContactPlan> list = plans(rng, 100, 1000);
    for (const ContactPtr& p : make(list)) single.addContact(p);
    bulk.addContacts(make(list));
    single.nextContactIndex = bulk.nextContactIndex = 50;
    std::vector<ContactPlan> again = plans(rng, 100, 1000);
    for (const ContactPtr& p : make(again)) single.addContact(p);
    bulk.addContacts(make(again));
    expectSame(single, bulk);
    EXPECT_EQ(bulk.getContactsCount(), single.getContactsCount());
}

}  // namespace
