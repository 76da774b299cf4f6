/*
 * Seeds a device store with contacts and groups, builds the group model over it, and checks the
 * model's counts, sorted lists and result codes. Seeding comes before the model is constructed,
 * because the tests read its counts straight afterwards with no separate load call. Changes
 * address contacts by their index in the model and groups by name, and the store is read back
 * separately to confirm that a change reached it.
 */
#include "oldversion/engine/GroupContactsUtilObject.h"

#include <functional>

#include "oldversion/engine/tests/DeviceEngineTestSupport.h"

namespace {

class GroupContactsUtilObjectTest : public DeviceEngineTest {};

// Joins group name, full name and group count in the model's current order, so one comparison
// covers rows, order and counts. The result reflects the latest genSortedContacts call.
std::vector<std::string> entryTexts(const GroupContactsUtilObject& model) {
    std::vector<std::string> texts;
    for (const BriefContactObject& entry : model.sortedContacts) {
        texts.push_back(entry.groupName + "/" + entry.fullName + "/" +
                        std::to_string(entry.groupCount));
    }
    return texts;
}

TEST_F(GroupContactsUtilObjectTest, EmptyStoreAndStoreWithoutGroups) {
    GroupContactsUtilObject empty;
    EXPECT_EQ(empty.getGroupCount(), 0);
    EXPECT_EQ(empty.getGroupName(0), std::nullopt);
    empty.genSortedGroups(true);
    // With no groups at all the sorted list still holds one row, and its index of -1 refers to no
    // entry of the group list.
    ASSERT_EQ(empty.getSortedGroupsCount(), 1);
    EXPECT_EQ(empty.getASortedBriefGroup(0)->indexInGroups, -1);

    person("John", "Smith");
    GroupContactsUtilObject model;
    EXPECT_EQ(model.getGroupCount(), 1);  // the nameless group
    EXPECT_EQ(model.getGroupName(0), "");
    EXPECT_EQ(model.emptyGroupMembers.size(), 1u);
}

TEST_F(GroupContactsUtilObjectTest, ContactListsUnderNameAndGroupOrders) {
    std::string john = person("John", "Smith");
    std::string anna = person("Anna", "Zed");
    person("", "", "");
    DevContact acme;
    acme.organizationName = "Acme";
    seedContact(acme);
    group("Work", {john});
    group("Club", {john, anna});
    group("Band", {john});
    group("Empty");

    GroupContactsUtilObject model;
    EXPECT_EQ(model.getCount(), 4);
    // Four seeded groups plus the nameless one, which stands for the two contacts in no group: the
    // blank one and Acme.
    EXPECT_EQ(model.getGroupCount(), 5);
    EXPECT_EQ(model.contactGroupNames(0), (std::vector<std::string>{"Work", "Club", "Band"}));
    EXPECT_TRUE(model.contactGroupNames(9).empty());
    EXPECT_EQ(model.emptyGroupMembers.size(), 2u);

    model.genSortedContacts("lastName", true);
    EXPECT_EQ(model.getSortedContactsCount(), 4);  // once each, under the first group
    model.genSortedContacts("groupAndLastName", true);
    // John is in three groups and gets three rows, each with the count 3. Anna adds one row and
    // the two ungrouped contacts one each, so 4 contacts give 3 + 1 + 2 = 6 rows.
    EXPECT_EQ(entryTexts(model),
              (std::vector<std::string>{"//0", "/Acme/0", "Band/John Smith/3", "Club/Anna Zed/1",
                                        "Club/John Smith/3", "Work/John Smith/3"}));
    model.genSortedContacts("LASTNAME", false);
    EXPECT_EQ(model.getASortedBriefContact(0)->fullName, "");
    EXPECT_EQ(model.getASortedBriefContact(99), nullptr);

    model.genSortedGroups(true);
    std::vector<std::string> names;
    for (const BriefGroupObject& g : model.sortedGroups) names.push_back(g.groupName);
    // The nameless group sorts first, and a group without members is still listed.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Band", "Club", "Empty", "Work"}));
}

TEST_F(GroupContactsUtilObjectTest, RenameCodesAndGroupChanges) {
    std::string john = person("John", "Smith");
    group("Friends", {john});
    group("Work", {john});

    GroupContactsUtilObject model;
    // An unknown source name gives -1 and a new name already in use gives -2. Both are matched
    // without regard to case.
    EXPECT_EQ(model.renameAGroup("Nobody", "X"), -1);
    EXPECT_EQ(model.renameAGroup("friends", "WORK"), -2);
    EXPECT_EQ(model.renameAGroup("Friends", "friends"), -2);  // differs only in case
    EXPECT_EQ(model.renameAGroup("FRIENDS", "Pals"), 0);
    EXPECT_EQ(storeGroups()[0].name, "Pals");
    EXPECT_EQ(model.getGroupName(0), "Pals");

    EXPECT_EQ(model.addAGroup("pals"), 0);  // exists: nothing made
    EXPECT_EQ(model.addAGroup("Band"), 0);
    EXPECT_EQ(storeGroups().size(), 3u);
    EXPECT_EQ(model.getGroupIndex("band"), 2);

    // The model holds one contact, so getCount() is 1, the first index past the end.
    EXPECT_EQ(model.addContactTo("Band", model.getCount()), -1);
    EXPECT_EQ(model.addContactTo("Band", 0), 0);
    EXPECT_EQ(membersOf(storeGroups()[2].identifier).size(), 1u);
    // An unknown group gives 0 but is not created: the group count of 2 at the end leaves no room
    // for it.
    EXPECT_EQ(model.addContactTo("No such group", 0), 0);
    // Taking John out of Band here matters later: once Pals and Work are removed, he is in no
    // group.
    EXPECT_EQ(model.removeContactFrom("band", 0), 0);
    EXPECT_TRUE(membersOf(storeGroups()[2].identifier).empty());
    EXPECT_EQ(model.removeContactFrom("band", -1), -1);

    // Removing a group keeps its contacts; one left without groups shows so.
    EXPECT_EQ(model.removeAGroup("Pals"), 0);
    EXPECT_EQ(model.removeAGroup("Work"), 0);
    EXPECT_EQ(storeCount(), 1);
    EXPECT_EQ(model.emptyGroupMembers, std::vector<std::string>{john});
    EXPECT_EQ(model.getGroupCount(), 2);  // Band and the nameless group
}

}  // namespace

namespace {

// A change the store refuses still gives 0, and says so in lastChangeFailed
// until the next change.
TEST_F(GroupContactsUtilObjectTest, RefusedChangesAreFlagged) {
    const std::string john = person("John", "Smith");
    group("Friends", {john});
    group("Work");
    GroupContactsUtilObject model;
    // Each entry asks for a real change to the seeded data: Band is new, Work has no members and
    // John is in Friends. The lambdas hold the model by reference and run in the loop below.
    const std::pair<const char*, std::function<int32_t()>> changes[] = {
        {"add", [&] { return model.addAGroup("Band"); }},
        {"rename", [&] { return model.renameAGroup("Work", "Office"); }},
        {"join", [&] { return model.addContactTo("Work", 0); }},
        {"leave", [&] { return model.removeContactFrom("Friends", 0); }},
        {"remove", [&] { return model.removeAGroup("Friends"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Armed again in each pass, directly before the change, because it covers just the next
        // save.
        failNextSave();
        EXPECT_EQ(change(), 0);
        EXPECT_TRUE(model.lastChangeFailed);
        // Clearing the flag here keeps a value left by one pass from satisfying the check in the
        // next.
        EXPECT_EQ(model.addContactTo("", 0), 0);  // an empty request, accepted
        EXPECT_FALSE(model.lastChangeFailed);
    }
}

}  // namespace
