// Loading an account decodes the stored rows on the conversion threads and
// finds group members by the store's row ids. What a load gives must still
// be what a contact-by-contact read and an identifier lookup per member give:
// with a damaged record in the middle of the account (the contacts before it,
// the error reported) and with ill-formed identifiers, whose texts may meet.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "services/tests/dev_test_support.h"

namespace {

class DevRowLoad : public DevBridgeTest {
  protected:
    std::shared_ptr<QXContactSource> accountSource(QXDevContactManager& bridge) {
        for (const auto& s : bridge.loadSources())
            if (s->devSourceId() == account) return s;
        return nullptr;
    }

    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "device.db").c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // Each group's members must be the contacts that the per-group read and
    // getIndexByDevContactId find, in that order.
    void expectMembersAsLookedUp(QXDevContactManager& bridge, QXSourceContainer& container) {
        QXCSourceContainer& core = *container.getQXCSourceContainer();
        for (const auto& group : container.getAllGroups("")) {
            std::vector<int32_t> expected;
            for (const std::string& id : bridge.loadGroupDevContactIds(*group)) {
                int32_t index = container.getIndexByDevContactId(id);
                if (index >= 0 &&
                    std::find(expected.begin(), expected.end(), index) == expected.end())
                    expected.push_back(index);
            }
            std::vector<int32_t> got = core.groupMembers[group->index()];
            EXPECT_EQ(got, expected) << group->name();
        }
    }
};

TEST_F(DevRowLoad, DamagedRecordEndsTheAccountWithTheContactsBeforeIt) {
    std::vector<DevContact> contacts;
    for (int i = 0; i < 1500; ++i) {
        DevContact c = devPerson("Given" + std::to_string(i % 50), "Family" + std::to_string(i),
                                 "+1 555 " + std::to_string(i % 400));
        if (i % 6 == 0) c.imageData = "photo " + std::to_string(i);
        contacts.push_back(std::move(c));
    }
    std::vector<std::string> ids = addContacts(contacts);
    std::vector<std::string> some;
    for (size_t i = 0; i < ids.size(); i += 3) some.push_back(ids[i]);
    addGroup("Every third", some);
    std::vector<DevContact> stored = deviceContacts();
    const size_t damagedAt = 900;  // several batches in
    const std::string damagedId = stored[damagedAt].identifier;
    exec("UPDATE contacts SET details = x'07' WHERE identifier = '" + damagedId + "'");

    QXDevContactManager bridge;
    auto source = accountSource(bridge);
    ASSERT_TRUE(source);
    for (int round = 0; round < 3; ++round) {  // the thread timing differs from run to run
        std::shared_ptr<QXSourceContainer> container;
        bridge.loadSource(source, container, round == 1);
        ASSERT_TRUE(container);
        ASSERT_EQ(container->getContactsCount(), static_cast<int32_t>(damagedAt));
        for (size_t i = 0; i < damagedAt; i += 97) {
            QXSourceContainer::ContactObjPtr c;
            ASSERT_EQ(container->getContactByIndex(static_cast<int32_t>(i), c), 1);
            EXPECT_EQ(c->devContactId(), stored[i].identifier);
        }
        EXPECT_EQ(container->getIndexByDevContactId(damagedId), -1);
        EXPECT_EQ(container->getGroupsCount(), 1);
        expectMembersAsLookedUp(bridge, *container);
        EXPECT_FALSE(bridge.error()) << "a read leaves the last error alone";
    }
    EXPECT_EQ(bridge.loadContactsFromSource(*source, false).size(), damagedAt);

    // A rebuild stops at the damage, reports it, and stores nothing.
    EXPECT_EQ(bridge.recreatePhoneContactsCopy(), QXDevContactManager::kErrDeviceStore);
    ASSERT_TRUE(bridge.error());
    EXPECT_EQ(bridge.error()->code, kDevContactsErrCorrupt);
    EXPECT_NE(bridge.error()->text.find(damagedId), std::string::npos);
    EXPECT_TRUE(phoneCopies().empty());
}

TEST_F(DevRowLoad, IllFormedIdentifiersFindMembersAsTheirTextsDo) {
    std::vector<std::string> ids =
        addContacts({devPerson("Ann", "A"), devPerson("Bob", "B"), devPerson("Cid", "C"),
                     devPerson("Dee", "D"), devPerson("Eve", "E")});
    addGroup("All", ids);
    addGroup("Two", {ids[1], ids[3]});
    // Contacts 1 and 3 get identifiers that differ only in ill-formed bytes,
    // which become the same well-formed text; contact 4 an empty one.
    const char* renamed[][2] = {{"x'FF41'", "1"}, {"x'FE41'", "3"}, {"x''", "4"}};
    for (const auto& r : renamed) {
        const std::string& old = ids[static_cast<size_t>(std::stoi(r[1]))];
        exec(std::string("UPDATE contacts SET identifier = CAST(") + r[0] +
             " AS TEXT) WHERE identifier = '" + old +
             "'; UPDATE memberships SET contact_id = CAST(" + r[0] +
             " AS TEXT) WHERE contact_id = '" + old + "'");
    }

    QXDevContactManager bridge;
    auto source = accountSource(bridge);
    ASSERT_TRUE(source);
    std::shared_ptr<QXSourceContainer> container;
    bridge.loadSource(source, container, false);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->getContactsCount(), 5);
    expectMembersAsLookedUp(bridge, *container);
    // Both ill-formed members lead to the first contact with their text.
    QXCSourceContainer& core = *container->getQXCSourceContainer();
    for (const auto& group : container->getAllGroups("")) {
        if (group->name() != "Two") continue;
        EXPECT_EQ(core.groupMembers[group->index()], (std::vector<int32_t>{1}));
    }
}

}  // namespace
