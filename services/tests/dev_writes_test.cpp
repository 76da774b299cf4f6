// Single writes to the device store and the temporary contact.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/native/util.h"
#include "services/tests/dev_test_support.h"

namespace {

class DevWrites : public DevBridgeTest {
  protected:
    std::vector<std::string> groupsOf(const std::string& contactId) {
        std::vector<DevGroup> groups;
        EXPECT_EQ(store->fetchGroupsOfContact(contactId, groups), kDevContactsOk);
        std::vector<std::string> ids;
        for (const auto& g : groups) ids.push_back(g.identifier);
        return ids;
    }
    std::string historyToken() { return store->currentHistoryToken(); }
};

TEST_F(DevWrites, ContactsAndLookups) {
    QXDevContactManager bridge;
    auto c = std::make_shared<QXContactObj>();
    c->setFirstName("Anna");
    c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "home"), "1"),
                        QXLabeledString(QXLabel::initWithTypeLabel(0, "home"), "1"),
                        QXLabeledString(QXLabel::initWithTypeLabel(0, "home"), "")});
    ASSERT_TRUE(bridge.addContact(c, account));
    ASSERT_TRUE(c->devContact());
    EXPECT_EQ(c->devContactId(), c->devContact()->identifier);
    EXPECT_EQ(c->phoneNumbers().size(), 1u) << "cleaned before the save";
    EXPECT_EQ(fetch(c->devContactId()).phoneNumbers.size(), 1u);

    // Deleting what is not there: success without a request.
    std::string token = historyToken();
    EXPECT_TRUE(bridge.deleteContactWithDevId("no-such-contact"));
    EXPECT_TRUE(bridge.deleteContact(QXContactObj()));
    EXPECT_EQ(historyToken(), token);
    // Nothing recorded on the bridge: its text is only what the local store's
    // last failure on this thread gives (none unless an earlier test of the
    // process met one there, which the store keeps).
    const std::optional<QXError> local = QXContactManager::shared().qxError();
    EXPECT_EQ(bridge.errorMessage(), local ? std::optional<std::string>(local->localizedMessage()) : std::nullopt);

    // A failed lookup: failure, and its text for the alert.
    store->failNextFetchForTesting({kDevContactsErrStorage, "lookup failed"});
    EXPECT_FALSE(bridge.deleteContactWithDevId(c->devContactId()));
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("lookup failed"));
    EXPECT_EQ(deviceContacts().size(), 1u);
    EXPECT_TRUE(bridge.deleteContactWithDevId(c->devContactId()));
    EXPECT_TRUE(deviceContacts().empty());
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("lookup failed"));
}

TEST_F(DevWrites, GroupsAndMemberships) {
    QXDevContactManager bridge;
    auto ids = addContacts({devPerson("Anna", "Young"), devPerson("Bob", "Smith")});
    auto group = QXContactGroup::initWithName("Friends");
    ASSERT_TRUE(bridge.addGroup(group, account));
    ASSERT_TRUE(group->devGroup());
    std::string friends = group->devGroupId();
    EXPECT_EQ(group->devGroup()->identifier, friends);
    std::string family = addGroup("Family", {ids[0]});

    EXPECT_TRUE(bridge.addGroupMemberWithDevId(friends, ids[0]));
    EXPECT_EQ(memberIds(friends), (std::vector<std::string>{ids[0]}));
    EXPECT_TRUE(bridge.addGroupMemberWithDevId(friends, "no-such-contact"));
    EXPECT_TRUE(bridge.addGroupMemberWithDevId("no-such-group", ids[0]));
    EXPECT_TRUE(bridge.removeGroupMemberWithDevId(friends, ids[0]));
    EXPECT_TRUE(memberIds(friends).empty());

    // Members replaced; an unknown identifier passed over.
    EXPECT_TRUE(bridge.setGroupMembersWithDevId(family, {ids[1], "no-such-contact"}));
    EXPECT_EQ(memberIds(family), (std::vector<std::string>{ids[1]}));

    // A contact's groups made exactly the listed ones, then none.
    EXPECT_TRUE(bridge.setContactGroupsWithDevId(ids[1], {friends}));
    EXPECT_EQ(groupsOf(ids[1]), (std::vector<std::string>{friends}));
    EXPECT_TRUE(bridge.setContactGroupsWithDevId(ids[1], {}));
    EXPECT_TRUE(groupsOf(ids[1]).empty());

    EXPECT_TRUE(bridge.updateGroupWithIdentifier(friends, "Best friends"));
    std::vector<DevGroup> found;
    ASSERT_EQ(store->fetchGroupsWithIdentifiers({friends}, found), kDevContactsOk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Best friends");
    EXPECT_TRUE(bridge.updateGroupWithIdentifier("no-such-group", "x"));

    store->failNextSaveForTesting({kDevContactsErrStorage, "rename refused"});
    EXPECT_FALSE(bridge.updateGroupWithIdentifier(friends, "Other"));
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("rename refused"));
    EXPECT_TRUE(bridge.deleteGroupWithIdentifier(friends));
    ASSERT_EQ(store->fetchGroups(found), kDevContactsOk);
    EXPECT_EQ(found.size(), 1u);

    // Clearing an account: groups, then contacts.
    EXPECT_TRUE(bridge.deleteAllGroupsFromSource(account));
    ASSERT_EQ(store->fetchGroups(found), kDevContactsOk);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(bridge.deleteAllContactsFromSource(account));
    EXPECT_TRUE(deviceContacts().empty());
}

TEST_F(DevWrites, TemporaryContact) {
    QXDevContactManager bridge;
    UserDefaults& defaults = UserDefaults::standard();
    DevContainer card;
    card.name = "card";
    card.type = DevContainerType::CardDAV;
    std::string cardId;
    ASSERT_EQ(store->addContainerForTesting(card, &cardId), kDevContactsOk);

    QXContactObj shown;
    shown.setFirstName("Shown");
    auto first = bridge.createTempContactFrom(shown);
    ASSERT_TRUE(first);
    EXPECT_EQ(defaults.stringForKey(QXDevContactManager::kTempContactIdentifierKey),
              first->identifier);
    EXPECT_EQ(fetch(first->identifier).givenName, "Shown");
    EXPECT_EQ(deviceContacts(account).size(), 1u) << "the local container is chosen";

    // One left over from an earlier opening goes when the next is made.
    auto second = bridge.createTempContactFrom(shown);
    ASSERT_TRUE(second);
    DevContact gone;
    EXPECT_EQ(store->fetchContact(first->identifier, kDevKeyIdentifierOnly, gone), 0);
    EXPECT_EQ(deviceContacts(account).size(), 1u);

    // A refused deletion keeps the key; a successful one removes it.
    store->failNextSaveForTesting({kDevContactsErrStorage, "busy"});
    EXPECT_FALSE(bridge.deleteTempContact(second));
    EXPECT_EQ(defaults.stringForKey(QXDevContactManager::kTempContactIdentifierKey),
              second->identifier);
    EXPECT_TRUE(bridge.deleteTempContact(second));
    EXPECT_FALSE(defaults.hasKey(QXDevContactManager::kTempContactIdentifierKey));
    EXPECT_TRUE(deviceContacts(account).empty());
    EXPECT_TRUE(bridge.deleteTempContact(nullptr));

    // A refused save gives nothing and no key, and keeps the account's own
    // refusal for the person to be told.
    store->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    QXDevContactManager refused;
    EXPECT_EQ(refused.createTempContactFrom(shown), nullptr);
    EXPECT_FALSE(defaults.hasKey(QXDevContactManager::kTempContactIdentifierKey));
    ASSERT_TRUE(refused.error().has_value());
    EXPECT_EQ(refused.error()->text, "disk full");

    // The note of the temporary contact is written before the contact is
    // made: a settings file that cannot take it makes none (none would be
    // found after a crash), and says so.
    const std::string preferences = defaults.filePath().substr(0, defaults.filePath().rfind('/'));
    const std::string aside = preferences + ".aside";
    ASSERT_EQ(std::rename(preferences.c_str(), aside.c_str()), 0);
    ASSERT_TRUE(util_write_file(preferences, "not a folder"));
    QXDevContactManager unnoted;
    EXPECT_EQ(unnoted.createTempContactFrom(shown), nullptr);
    EXPECT_TRUE(unnoted.error().has_value());
    EXPECT_TRUE(deviceContacts(account).empty());
    ASSERT_EQ(std::remove(preferences.c_str()), 0);
    ASSERT_EQ(std::rename(aside.c_str(), preferences.c_str()), 0);
}

}  // namespace
