// Shared pieces of the device-bridge tests: a fresh device store per test
// (made the store of the process, access granted), an empty local store, no
// stored change-history token, and helpers that seed the device store and
// read back what the local store holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXPrefs.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "services/tests/ServicesTestSupport.h"

// Gives each test a new device store and an emptied local store, with helpers to fill the one and
// read the other. SetUp makes the device store the shared one, so the code under test works on the
// same store that the helpers write to. Seeding goes through save requests, which give identifiers
// before they run, and an empty container argument means the default account. Helpers that return
// a value note a failure and carry on, so their result may be empty or null after one. A person
// built without a phone gets no phone entry at all, not an empty one.
inline DevContact devPerson(const std::string& given, const std::string& family,
                            const std::string& phone = std::string()) {
    DevContact contact;
    contact.givenName = given;
    contact.familyName = family;
    if (!phone.empty()) contact.phoneNumbers.push_back({kDevLabelPhoneNumberMobile, phone});
    return contact;
}

class DevBridgeTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests may take the store and
    // the account as present.
    void SetUp() override {
        ASSERT_EQ(QXLocalDB::shared().open(), 0);
        std::vector<std::shared_ptr<QXContactSource>> sources;
        // The local store is shared by the whole process, so sources left by an earlier test are
        // deleted before this one starts.
        ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        for (const auto& source : sources)
            ASSERT_EQ(QXContactManager::shared().deleteContactSource(source), 0);
        // A token left from an earlier test would belong to the history of another device store.
        EXPECT_EQ(QXPrefs::setPhoneContactsLastSyncToken(std::nullopt), 0);
        ASSERT_FALSE(dir.path().empty());
        DevContactError error;
        ASSERT_EQ(DevContactStore::open(dir / "device.db", store, &error), kDevContactsOk)
            << error.text;
        // Access is granted before the store is shared, so the code under test does not meet it in
        // an unauthorised state.
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(store);
        account = store->defaultContainerIdentifier();
        ASSERT_FALSE(account.empty());
    }

    // Withdraws this test's store as the shared one, so later code in the process does not go on
    // using it.
    void TearDown() override { DevContactStore::setSharedForTesting(nullptr); }

    // Adds contacts (and optionally a group holding them) in one save request;
    // gives their identifiers.
    std::vector<std::string> addContacts(const std::vector<DevContact>& contacts,
                                         const std::string& container = std::string()) {
        DevSaveRequest request;
        std::vector<std::string> ids;
        // Identifiers are collected in the order of the input, so ids[0] belongs to the first
        // contact. They are returned even if the save fails, which is noted as a test failure.
        for (const DevContact& c : contacts)
            ids.push_back(request.addContact(c, container.empty() ? account : container));
        DevContactError error;
        EXPECT_EQ(store->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
        return ids;
    }
    std::string addContact(const DevContact& contact,
                           const std::string& container = std::string()) {
        // One identifier comes back per contact given, so the list holds exactly one and front()
        // is valid.
        return addContacts({contact}, container).front();
    }
    std::string addGroup(const std::string& name, const std::vector<std::string>& members,
                         const std::string& container = std::string()) {
        DevSaveRequest request;
        DevGroup group;
        group.name = name;
        std::string id = request.addGroup(group, container.empty() ? account : container);
        // Members join in the same request that makes the group, through the identifier it has
        // just given out. An empty list makes a group without members.
        for (const std::string& member : members) request.addMember(member, id);
        DevContactError error;
        EXPECT_EQ(store->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
        return id;
    }
    void save(const DevSaveRequest& request) {
        DevContactError error;
        // A fatal check in a helper ends only the helper; the test is marked as failed but goes on
        // after the call.
        ASSERT_EQ(store->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    }
    DevContact fetch(const std::string& id) {
        DevContact contact;
        // The store answers 1 for a contact found and 0 for one that is absent, so a missing
        // contact fails here too, and an empty one is returned.
        EXPECT_EQ(store->fetchContact(id, kDevKeysAll, contact), 1) << id;
        return contact;
    }
    std::vector<DevContact> deviceContacts(const std::string& container = std::string()) {
        DevFetchRequest request;
        request.predicate =
            DevContactPredicate::inContainer(container.empty() ? account : container);
        std::vector<DevContact> contacts;
        EXPECT_EQ(store->fetchContacts(request, contacts), kDevContactsOk);
        return contacts;
    }
    std::vector<std::string> memberIds(const std::string& groupId) {
        DevFetchRequest request;
        request.predicate = DevContactPredicate::inGroup(groupId);
        // Only the identifiers are compared, so no other fields are asked for.
        request.keys = kDevKeyIdentifierOnly;
        std::vector<DevContact> contacts;
        EXPECT_EQ(store->fetchContacts(request, contacts), kDevContactsOk);
        std::vector<std::string> ids;
        for (const DevContact& c : contacts) ids.push_back(c.identifier);
        // Sorted, so the result does not depend on the order of membership; a test expecting
        // several members must list them sorted as well.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The phone-copy sources of the local store, in store order.
    std::vector<std::shared_ptr<QXContactSource>> phoneCopies() {
        std::vector<std::shared_ptr<QXContactSource>> sources, copies;
        EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        for (const auto& source : sources)
            if (source->isPhoneCopy()) copies.push_back(source);
        return copies;
    }
    std::shared_ptr<QXSourceContainer> loadLocal(const std::string& sourceId) {
        std::shared_ptr<QXSourceContainer> container;
        // Anything but 1 is noted as a failure and the pointer may then be null. localSnapshot
        // checks for that, while callers that use the result directly need a source that exists.
        EXPECT_EQ(QXContactManager::shared().loadSourceContainer(sourceId, container), 1);
        return container;
    }

    // Everything the local store holds, as one text: per source its type,
    // title and device id; per contact its id, device id, full name and
    // phones; per group its name, device id and members' full names.
    std::string localSnapshot() {
        // Local identifiers are part of the text, so a copy that was rebuilt under new ones shows
        // up even when the names are the same. The sync token and fields such as the job title are
        // not, so tests compare those separately.
        std::ostringstream out;
        std::vector<std::shared_ptr<QXContactSource>> sources;
        EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        for (const auto& source : sources) {
            out << "source " << source->identifier() << " type " << source->sourceType() << " "
                << source->title() << " [" << source->devSourceId() << "]\n";
            auto container = loadLocal(source->identifier());
            if (!container) continue;
            // Contact and group lines are gathered per source and sorted together, so their order
            // in the store does not matter. The sources themselves stay in store order.
            std::vector<std::string> lines;
            for (const auto& c : container->getAllContacts("")) {
                std::string line =
                    "  contact " + c->identifier() + " " + c->devContactId() + " " + c->fullName();
                for (const auto& p : c->phoneNumbers()) line += " " + p.value();
                lines.push_back(line);
            }
            for (const auto& g : container->getAllGroups("")) {
                // Members follow the device identifier in sorted order, so a group of two reads
                // like "group Friends [id] Anna Young Bob Smith".
                std::string line = "  group " + g->name() + " [" + g->devGroupId() + "]";
                std::vector<std::string> names;
                for (const auto& c : container->getAllGroupContacts(g->index(), ""))
                    names.push_back(c->fullName());
                std::sort(names.begin(), names.end());
                for (const auto& n : names) line += " " + n;
                lines.push_back(line);
            }
            std::sort(lines.begin(), lines.end());
            for (const auto& line : lines) out << line << "\n";
        }
        return out.str();
    }

    // Declared before the store because members are destroyed in reverse order: the folder object
    // then outlives the pointer to the store whose database file lies in it.
    ScopedTempDir dir;
    std::shared_ptr<DevContactStore> store;
    std::string account;
};
