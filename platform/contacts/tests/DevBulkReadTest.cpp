// The reads that serve a whole account at once: the members of every group
// of a container in one read, and contacts handed out in batches. Each must
// give exactly what the per-group and per-contact reads give.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/contacts/tests/DevStoreTestSupport.h"

namespace {

// Adds the reference the bulk read is held against: the same members, fetched group by group.
class DevBulkReadTest : public DevStoreFixture {
  protected:
    // Returns the identifiers of one group in the order fetchContacts gives them, so comparing two
    // lists checks membership and order together. Only identifiers are asked for, as nothing else
    // is compared.
    std::vector<std::string> perGroupFetch(const std::string& group, DevSortOrder order) {
        std::vector<DevContact> contacts;
        EXPECT_EQ(
            store_->fetchContacts(
                {DevContactPredicate::inGroup(group), kDevKeyIdentifierOnly, order}, contacts),
            kDevContactsOk);
        std::vector<std::string> ids;
        for (const DevContact& c : contacts) ids.push_back(c.identifier);
        return ids;
    }
};

// Compares fetchGroupMembersInContainer with one fetch for each group under four sort orders, then
// again after moving store positions, changing the user's order, naming other containers and
// forcing failures.
TEST_F(DevBulkReadTest, GroupMembersInOneReadMatchTheFetchOfEachGroup) {
    std::string other;
    // A second container, whose group and contact must not show up in the default container's
    // read.
    ASSERT_EQ(store_->addContainerForTesting({"", "Work", DevContainerType::CardDAV}, &other),
              kDevContactsOk);
    // Equal names (ties go by insertion), names that sort differently by given
    // and by family name, an organisation and a contact without any name.
    struct Person {
        const char* given;
        const char* family;
    } people[] = {{"Carl", "Adams"}, {"Anna", "Zorn"},   {"", ""},         {"Anna", "Zorn"},
                  {"bea", "Young"},  {"Émile", "Baker"}, {"Carl", "Adams"}};
    std::vector<std::string> ids;
    for (const Person& p : people) ids.push_back(addPerson(p.given, p.family));
    std::string foreigner = addPerson("Dora", "Other", other);

    DevSaveRequest request;
    DevGroup g;
    g.name = "All";
    std::string all = request.addGroup(g, "");
    g.name = "Empty";
    std::string empty = request.addGroup(g, "");
    g.name = "Some";
    std::string some = request.addGroup(g, "");
    g.name = "Elsewhere";
    std::string elsewhere = request.addGroup(g, other);
    // Members join from last to first, so a read that listed them by when they joined would differ
    // from the contacts' own order, which DevSortOrder::None asks for.
    for (size_t i = ids.size(); i-- > 0;) request.addMember(ids[i], all);
    // A subset in mixed order, including both ids[0] and ids[6], which share the name Carl Adams
    // and so need the tie rule.
    for (size_t i : {6, 0, 3, 2}) request.addMember(ids[i], some);
    request.addMember(foreigner, elsewhere);
    save(request);
    // A member deleted afterwards leaves its groups.
    DevSaveRequest removal;
    // ids[4] is a member of "All" only, so that group shrinks from seven to six and "Some" keeps
    // its four.
    removal.deleteContact(ids[4]);
    save(removal);

    std::string local = store_->defaultContainerIdentifier();
    for (DevSortOrder order : {DevSortOrder::None, DevSortOrder::GivenName,
                               DevSortOrder::FamilyName, DevSortOrder::UserDefault}) {
        std::vector<DevContactStore::GroupMembers> groups;
        ASSERT_EQ(store_->fetchGroupMembersInContainer(local, order, groups), kDevContactsOk);
        // Three, not four: "Elsewhere" lies in the other container, while "Empty" is listed
        // although it has no members. The groups keep one order whatever order their members are
        // sorted in.
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_EQ(groups[0].groupIdentifier, all);
        EXPECT_EQ(groups[1].groupIdentifier, empty);
        EXPECT_EQ(groups[2].groupIdentifier, some);
        for (const auto& group : groups)
            EXPECT_EQ(group.contactIdentifiers, perGroupFetch(group.groupIdentifier, order))
                << static_cast<int>(order);
        EXPECT_EQ(groups[0].contactIdentifiers.size(), 6u);
        EXPECT_TRUE(groups[1].contactIdentifiers.empty());
    }
    // Store positions far apart (a store that has seen many deletions) give
    // the same orders.
    {
        // Changes the positions through a connection of its own, behind the store's back, and
        // closes it before the store reads again. A position of 4, say, becomes 400000, so ids[0]
        // and ids[3] end up far from their neighbours.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        std::string spread = "UPDATE contacts SET seq = seq * 100000 WHERE identifier IN ('" +
                             ids[0] + "', '" + ids[3] + "')";
        ASSERT_EQ(sqlite3_exec(db, spread.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        for (DevSortOrder order : {DevSortOrder::None, DevSortOrder::GivenName}) {
            std::vector<DevContactStore::GroupMembers> groups;
            ASSERT_EQ(store_->fetchGroupMembersInContainer(local, order, groups), kDevContactsOk);
            for (const auto& group : groups)
                EXPECT_EQ(group.contactIdentifiers, perGroupFetch(group.groupIdentifier, order));
        }
    }
    ASSERT_EQ(store_->setUserSortOrder(DevSortOrder::GivenName), kDevContactsOk);
    std::vector<DevContactStore::GroupMembers> groups;
    ASSERT_EQ(store_->fetchGroupMembersInContainer(local, DevSortOrder::UserDefault, groups),
              kDevContactsOk);
    // UserDefault must follow the setting just made. The second check has force because the orders
    // differ for these people: by given name an Anna comes before both Carls, by family name Adams
    // comes before Zorn.
    EXPECT_EQ(groups[0].contactIdentifiers, perGroupFetch(all, DevSortOrder::GivenName));
    EXPECT_NE(groups[0].contactIdentifiers, perGroupFetch(all, DevSortOrder::FamilyName));

    // groups still holds the three groups of the previous read; a size of 1 afterwards shows that
    // a read replaces the list and does not append to it.
    ASSERT_EQ(store_->fetchGroupMembersInContainer(other, DevSortOrder::None, groups),
              kDevContactsOk);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].contactIdentifiers, std::vector<std::string>{foreigner});
    // An unknown container counts as one without groups: the read succeeds and empties the list.
    ASSERT_EQ(store_->fetchGroupMembersInContainer("no-such-container", DevSortOrder::None, groups),
              kDevContactsOk);
    EXPECT_TRUE(groups.empty());

    // Failures leave the list alone.
    groups.resize(1);
    // The list was given one blank entry first, so that a failed read which clears it can be told
    // from one that leaves it alone. The size must still be 1 after both failures.
    store_->failNextFetchForTesting({kDevContactsErrStorage, "unreadable"});
    DevContactError error;
    EXPECT_EQ(store_->fetchGroupMembersInContainer(local, DevSortOrder::None, groups, &error),
              kDevContactsErrStorage);
    EXPECT_EQ(error.text, "unreadable");
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    EXPECT_EQ(store_->fetchGroupMembersInContainer(local, DevSortOrder::None, groups),
              kDevContactsErrNotAuthorized);
    EXPECT_EQ(groups.size(), 1u);
}

// Compares enumerateContactBatches with a single fetchContacts of the same request, then checks
// early stopping, a damaged record and refused requests.
TEST_F(DevBulkReadTest, BatchesHandOutTheWholeReadInOrder) {
    // The family names alternate, so sorting by family name gives an order other than the one of
    // insertion, and batches in insertion order would not match.
    for (int i = 0; i < 7; ++i) addPerson("P" + std::to_string(i), i % 2 ? "Odd" : "Even");
    DevContact full = makeFullContact();
    DevSaveRequest request;
    request.addContact(full, "");
    save(request);
    DevFetchRequest fetch{DevContactPredicate::all(), kDevKeysAll, DevSortOrder::FamilyName};
    std::vector<DevContact> expected;
    ASSERT_EQ(store_->fetchContacts(fetch, expected), kDevContactsOk);
    ASSERT_EQ(expected.size(), 8u);

    // Eight contacts in batches of 3 come as 3, 3 and 2; a batch size above the total gives a
    // single batch, and a size of 0 works like 1.
    struct Case {
        size_t batchSize;
        std::vector<size_t> sizes;
    } cases[] = {{3, {3, 3, 2}}, {8, {8}}, {100, {8}}, {0, {1, 1, 1, 1, 1, 1, 1, 1}}};
    for (const Case& c : cases) {
        std::vector<size_t> sizes;
        std::vector<DevContact> got;
        ASSERT_EQ(store_->enumerateContactBatches(fetch, c.batchSize,
                                                  [&](std::vector<DevContact>& batch, bool&) {
                                                      // The size is noted before the block takes anything
                                                      // out of the batch.
                                                      sizes.push_back(batch.size());
                                                      // The block may take the contacts.
                                                      for (DevContact& contact : batch)
                                                          got.push_back(std::move(contact));
                                                      // Here the block also empties the vector, while in
                                                      // the other cases it leaves moved-from contacts
                                                      // behind; the read must cope with both.
                                                      if (c.batchSize == 8) batch.clear();
                                                  }),
                  kDevContactsOk);
        EXPECT_EQ(sizes, c.sizes) << c.batchSize;
        EXPECT_EQ(got, expected) << c.batchSize;
    }

    // Stopping ends the read after that batch.
    size_t calls = 0;
    // Eight contacts would fill three batches, so a single call shows that stop was heeded.
    // Stopping still counts as success.
    ASSERT_EQ(store_->enumerateContactBatches(fetch, 3,
                                              [&](std::vector<DevContact>&, bool& stop) {
                                                  ++calls;
                                                  stop = true;
                                              }),
              kDevContactsOk);
    EXPECT_EQ(calls, 1u);

    // A damaged record ends the read with an error after the contacts before it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Hits the fifth contact in fetch order. The first batch holds three, so the contact just
    // before the damaged one sits in an unfinished second batch, which must still be handed out:
    // four seen in all.
    std::string damage =
        "UPDATE contacts SET details = x'07' WHERE identifier = '" + expected[4].identifier + "'";
    ASSERT_EQ(sqlite3_exec(db, damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::vector<std::string> seen;
    DevContactError error;
    EXPECT_EQ(store_->enumerateContactBatches(
                  fetch, 3,
                  [&](std::vector<DevContact>& batch, bool&) {
                      for (const DevContact& contact : batch) seen.push_back(contact.identifier);
                  },
                  &error),
              kDevContactsErrCorrupt);
    // The error text names the damaged contact.
    EXPECT_NE(error.text.find(expected[4].identifier), std::string::npos);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), expected[3].identifier);

    // An unknown predicate shape and a missing permission are refused.
    DevFetchRequest bad{{DevContactPredicate::Kind::InGroup, {}}, kDevKeysAll};
    // InGroup needs an identifier and has none here. The null block does not matter, as both
    // requests are refused before there is a batch to hand out.
    EXPECT_EQ(store_->enumerateContactBatches(bad, 3, nullptr), kDevContactsErrInvalidArgument);
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    EXPECT_EQ(store_->enumerateContactBatches(fetch, 3, nullptr), kDevContactsErrNotAuthorized);
}

}  // namespace
