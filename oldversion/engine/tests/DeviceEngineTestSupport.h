// A fresh home with an authorised device store installed as the process's
// store, and helpers that seed it, for the tests of the engine, the group
// model and the pickers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"

// Tests reach the same store in two ways: through store_ to seed and inspect it, and through the
// process's shared store, which is what code under test sees. The helpers write with
// seedForTesting and check with EXPECT, not ASSERT, because googletest's ASSERT macros need a
// function that returns void. After a failed seed the returned id therefore names nothing stored,
// although the test goes on.
class DeviceEngineTest : public OldEngineTest {
  protected:
    void SetUp() override {
        OldEngineTest::SetUp();
        // The base SetUp has to come first, since the path is built from home_. A failure here
        // ends SetUp, and googletest then skips the test body but still runs TearDown, where
        // resetting an empty store_ does no harm.
        ASSERT_EQ(DevContactStore::open(home_ + "/Library/" + DevContactStore::kFileName, store_),
                  kDevContactsOk);
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(store_);
        CommonUtilObject::setDeviceRegionCode("US");
    }
    // Undoes SetUp in reverse order: the shared slot is emptied before this fixture's reference
    // goes, and the base cleans up last.
    void TearDown() override {
        DevContactStore::setSharedForTesting(nullptr);
        store_.reset();
        CommonUtilObject::setDeviceRegionCode(std::nullopt);
        OldEngineTest::TearDown();
    }

    std::string seedContact(DevContact contact, const std::string& container = std::string()) {
        DevSaveRequest request;
        std::string id = request.addContact(std::move(contact), container);
        EXPECT_EQ(store_->seedForTesting(request), kDevContactsOk);
        return id;
    }
    std::string person(const std::string& given, const std::string& family,
                       const std::string& container = std::string()) {
        DevContact c;
        c.givenName = given;
        c.familyName = family;
        return seedContact(c, container);
    }
    // The id from addGroup is used for the memberships of the same request, so group and members
    // are seeded in one save. The members are contact ids, as seedContact and person return them.
    std::string group(const std::string& name, const std::vector<std::string>& members = {},
                      const std::string& container = std::string()) {
        DevSaveRequest request;
        DevGroup g;
        g.name = name;
        std::string id = request.addGroup(g, container);
        for (const std::string& member : members) request.addMember(member, id);
        EXPECT_EQ(store_->seedForTesting(request), kDevContactsOk);
        return id;
    }
    // The next save of the store fails as a full disk does.
    void failNextSave() {
        DevContactError injected;
        injected.code = kDevContactsErrStorage;
        injected.text = "disk full";
        store_->failNextSaveForTesting(injected);
    }
    int64_t storeCount() {
        // Starts at a value that no real count can have, so an untouched result does not pass for
        // an empty store.
        int64_t n = -1;
        EXPECT_EQ(store_->countContacts(DevContactPredicate::all(), n), kDevContactsOk);
        return n;
    }
    std::vector<DevGroup> storeGroups() {
        std::vector<DevGroup> groups;
        EXPECT_EQ(store_->fetchGroups(groups), kDevContactsOk);
        return groups;
    }
    std::vector<std::string> membersOf(const std::string& groupId) {
        std::vector<std::string> ids;
        DevFetchRequest request;
        request.predicate = DevContactPredicate::inGroup(groupId);
        // Identifiers are all that is asked for, so the callback should read no other field of the
        // contact.
        request.keys = kDevKeyIdentifierOnly;
        EXPECT_EQ(store_->enumerateContacts(
                      request, [&](const DevContact& c, bool&) { ids.push_back(c.identifier); }),
                  kDevContactsOk);
        return ids;
    }

    std::shared_ptr<DevContactStore> store_;
};
