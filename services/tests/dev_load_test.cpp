// Reading the device store: accounts, counts, groups, contacts, members and a
// whole account loaded into a source container.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "services/tests/dev_test_support.h"

namespace {

// Reads a seeded device store through the bridge manager and compares the results with what was
// put in. The setup fills two accounts and saves the identifiers, and each test picks its account
// by looking up the matching source. From that source the tests count, list or load contacts and
// groups, with or without the device objects attached. The last test makes reads fail and shows
// that the caller then gets empty results and no error.
class DevLoad : public DevBridgeTest {
  protected:
    void SetUp() override {
        DevBridgeTest::SetUp();
        DevContainer cloud;
        cloud.name = "iCloud";
        cloud.type = DevContainerType::CardDAV;
        ASSERT_EQ(store->addContainerForTesting(cloud, &other), kDevContactsOk);
        DevContact withPhoto = devPerson("Carl", "Adams", "333");
        withPhoto.imageData = "photo";
        // Given names and family names sort these people differently: Anna comes before Zoe, but
        // Brown comes before Young. The sort order test depends on that.
        ids = addContacts(
            {devPerson("Zoe", "Brown", "111"), devPerson("Anna", "Young", "222"), withPhoto});
        friends = addGroup("Friends", {ids[0], ids[1]});
        work = addGroup("Work", {ids[2]});
        // Shares its name with the first group and Anna with its members, so groups can only be
        // told apart by identifier.
        friends2 = addGroup("Friends", {ids[1]});
        dora = addContact(devPerson("Dora", "Other"), other);
        foreign = addGroup("Friends", {dora}, other);
    }

    // Loads the source list anew on each call, so accounts added in the middle of a test are found
    // too. Gives null after recording a failure, so callers check the result before using it.
    std::shared_ptr<QXContactSource> sourceOf(const std::string& container) {
        for (const auto& source : QXDevContactManager().loadSources())
            if (source->devSourceId() == container) return source;
        ADD_FAILURE() << "no source for " << container;
        return nullptr;
    }

    std::string other, friends, work, friends2, dora, foreign;
    // In the order added: ids[0] is Zoe, ids[1] is Anna, ids[2] is Carl.
    std::vector<std::string> ids;
};

TEST_F(DevLoad, SourcesAndCounts) {
    QXDevContactManager bridge;
    auto sources = bridge.loadSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->devSourceId(), account);
    EXPECT_EQ(sources[0]->sourceFrom(), 1);
    EXPECT_EQ(sources[0]->sourceType(), 0);
    EXPECT_EQ(sources[1]->devSourceId(), other);
    EXPECT_EQ(sources[1]->title(), "iCloud");
    // The field map stores no photo in a folder that does not exist, so loading the sources has to
    // leave the folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(sources[1]->imageFolder()));
    // Anna belongs to two groups but counts once: Zoe, Anna and Carl make 3.
    EXPECT_EQ(bridge.getContactsCountFromSource(*sources[0]), 3u);
    EXPECT_EQ(bridge.getGroupsCountFromSource(*sources[0]), 3u);
    EXPECT_EQ(bridge.getContactsCountFromSource(*sources[1]), 1u);
    EXPECT_EQ(bridge.getGroupsCountFromSource(*sources[1]), 1u);

    EXPECT_EQ(bridge.getContactWithDevIdentifier("no-such-contact"), nullptr);
    auto found = bridge.getContactWithDevIdentifier(ids[1]);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->givenName, "Anna");
    EXPECT_EQ(found->keys, kDevKeysAll);
}

TEST_F(DevLoad, AccountWithGroupsAndMembers) {
    QXDevContactManager bridge;
    auto source = sourceOf(account);
    ASSERT_TRUE(source);
    std::shared_ptr<QXSourceContainer> container;
    bridge.loadSource(source, container, false);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->source()->devSourceId(), account);
    EXPECT_EQ(container->getContactsCount(), 3);
    // The last argument was false, so the contacts are loaded but no device objects are kept
    // beside them.
    EXPECT_TRUE(container->cnContacts().empty());
    EXPECT_TRUE(container->cnGroups().empty());

    // Three groups of this account (two of one name), none of the other.
    auto groups = container->getAllGroups("");
    ASSERT_EQ(groups.size(), 3u);
    std::vector<std::string> devIds;
    for (const auto& g : groups) devIds.push_back(g->devGroupId());
    EXPECT_EQ(devIds, (std::vector<std::string>{friends, work, friends2}));
    // Sorts the first names, so these checks do not depend on the order in which members are
    // returned.
    auto members = [&](int32_t group) {
        std::vector<std::string> names;
        for (const auto& c : container->getAllGroupContacts(group, ""))
            names.push_back(c->firstName());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(members(groups[0]->index()), (std::vector<std::string>{"Anna", "Zoe"}));
    EXPECT_EQ(members(groups[1]->index()), (std::vector<std::string>{"Carl"}));
    EXPECT_EQ(members(groups[2]->index()), (std::vector<std::string>{"Anna"}));

    // The photo went to the source's folder under the contact's identifier.
    int32_t carl = container->getIndexByDevContactId(ids[2]);
    std::shared_ptr<QXContactObj> contact;
    ASSERT_EQ(container->getContactByIndex(carl, contact), 1);
    EXPECT_TRUE(contact->hasImage());
    // Plain concatenation works only because the image folder ends in "/" and the identifier needs
    // no escaping as a file name.
    EXPECT_EQ(contact->imageFilePath(), source->imageFolder() + ids[2]);
    EXPECT_EQ(readBytes(contact->imageFilePath()), "photo");

    // With the device objects attached.
    std::shared_ptr<QXSourceContainer> attached;
    bridge.loadSource(source, attached, true);
    EXPECT_EQ(attached->cnContacts().size(), 3u);
    EXPECT_EQ(attached->cnGroups().size(), 3u);
    ASSERT_EQ(attached->getContactByIndex(attached->getIndexByDevContactId(ids[0]), contact), 1);
    ASSERT_TRUE(contact->devContact());
    EXPECT_EQ(contact->devContact()->identifier, ids[0]);
    for (const auto& g : attached->getAllGroups("")) {
        ASSERT_TRUE(g->devGroup());
        EXPECT_EQ(g->devGroup()->identifier, g->devGroupId());
    }

    // An account without groups: contacts without memberships.
    std::shared_ptr<QXSourceContainer> empty;
    DevContainer bare;
    bare.name = "Bare";
    std::string bareId;
    ASSERT_EQ(store->addContainerForTesting(bare, &bareId), kDevContactsOk);
    addContact(devPerson("Solo", "Person"), bareId);
    bridge.loadSource(sourceOf(bareId), empty, false);
    EXPECT_EQ(empty->getContactsCount(), 1);
    EXPECT_EQ(empty->getGroupsCount(), 0);
    EXPECT_EQ(empty->getMissingFieldContactsCount(2), 1);
}

TEST_F(DevLoad, MembersFollowTheUsersSortOrder) {
    QXDevContactManager bridge;
    auto group = QXContactGroup::initWithName("Friends");
    // Members are found by this identifier: three groups are called "Friends", but only this one
    // holds both Zoe and Anna.
    group->setDevGroupId(friends);
    ASSERT_EQ(store->setUserSortOrder(DevSortOrder::GivenName), kDevContactsOk);
    // The reverse of the order in which the members were added, so only real sorting gives it.
    EXPECT_EQ(bridge.loadGroupDevContactIds(*group), (std::vector<std::string>{ids[1], ids[0]}));
    ASSERT_EQ(store->setUserSortOrder(DevSortOrder::FamilyName), kDevContactsOk);
    EXPECT_EQ(bridge.loadGroupDevContactIds(*group), (std::vector<std::string>{ids[0], ids[1]}));
}

TEST_F(DevLoad, FailedReadsGiveWhatTheyGotAndLeaveTheErrorAlone) {
    QXDevContactManager bridge;
    // Looked up before a failure is set, because loading the sources is itself a read that would
    // use the failure up.
    auto source = sourceOf(account);
    store->failNextFetchForTesting({kDevContactsErrStorage, "disk on fire"});
    EXPECT_TRUE(bridge.loadContactsFromSource(*source, false).empty());
    store->failNextFetchForTesting({kDevContactsErrStorage, "disk on fire"});
    EXPECT_TRUE(bridge.loadGroupsFromSource(*source, false).empty());
    store->failNextFetchForTesting({kDevContactsErrStorage, "disk on fire"});
    EXPECT_EQ(bridge.getContactsCountFromSource(*source), 0u);
    store->failNextFetchForTesting({kDevContactsErrStorage, "disk on fire"});
    EXPECT_TRUE(bridge.loadSources().empty());
    // Four reads have failed and no error is set, so a caller cannot tell a failed read from an
    // empty account this way.
    EXPECT_FALSE(bridge.error().has_value());
    // Without access every read is empty.
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    std::shared_ptr<QXSourceContainer> container;
    bridge.loadSource(source, container, true);
    // A container is created even when nothing could be read, so a non-null container does not
    // mean that the load succeeded.
    ASSERT_TRUE(container);
    EXPECT_EQ(container->getContactsCount(), 0);
    EXPECT_FALSE(bridge.error().has_value());
}

}  // namespace
