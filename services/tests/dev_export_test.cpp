// Export of address-book contacts into a phone account under the skip,
// overwrite and merge policies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/tests/dev_test_support.h"

namespace {

using ContactPtr = std::shared_ptr<QXContactObj>;

// Holds both ends of an export: `source` is the address book in memory, while the base fixture
// gives the device store and the account written to. A test fills the device first, then calls
// destination(), because the loaded container is a picture of the account at that moment and later
// saves are expected to keep it in step.
class DevExport : public DevBridgeTest {
  protected:
    void SetUp() override {
        DevBridgeTest::SetUp();
        source = std::make_shared<QXSourceContainer>();
    }

    // A contact of the address book being exported, member of the named groups
    // (made in the address book on first use).
    ContactPtr local(const std::string& first, const std::string& last,
                     const std::vector<std::string>& groups = {},
                     const std::string& phone = std::string()) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(first);
        c->setLastName(last);
        if (!phone.empty())
            c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), phone)});
        // Membership is stored as a pair of container indexes, so the contact, and below it a new
        // group, must be in the container before addGroupMember can be given their index().
        source->addContact(c);
        for (const std::string& name : groups) {
            std::vector<std::shared_ptr<QXContactGroup>> found;
            source->getGroupsByName(name, found);
            // With several groups of one name the first is used, so repeated calls naming the same
            // group share one record.
            std::shared_ptr<QXContactGroup> group = found.empty() ? nullptr : found.front();
            if (!group) {
                group = QXContactGroup::initWithName(name);
                source->addGroup(group);
            }
            source->addGroupMember(group->index(), c->index());
        }
        return c;
    }

    // The account as the export-to-phone screen loads it.
    std::shared_ptr<QXSourceContainer> destination() {
        QXDevContactManager bridge;
        for (const auto& s : bridge.loadSources()) {
            if (s->devSourceId() != account) continue;
            std::shared_ptr<QXSourceContainer> container;
            // The last argument asks for the device's own contact objects too; the tests read them
            // back through devContact().
            bridge.loadSource(s, container, true);
            container->sortContacts();
            return container;
        }
        // Null when the account is not among the loaded sources.
        return nullptr;
    }

    // Every contact, group and membership of the device store.
    std::string deviceSnapshot() {
        // The whole store becomes one string, so a test that expects no write takes it before and
        // after and compares the two. Identifiers are included, so a contact deleted and made
        // again under a new identifier would show as a change.
        std::ostringstream out;
        DevFetchRequest all;
        std::vector<DevContact> contacts;
        EXPECT_EQ(store->fetchContacts(all, contacts), kDevContactsOk);
        for (const DevContact& c : contacts) {
            out << c.identifier << " " << c.givenName << " " << c.familyName << " "
                << c.organizationName;
            for (const auto& p : c.phoneNumbers) out << " " << p.value;
            for (const auto& e : c.emailAddresses) out << " " << e.value;
            out << "\n";
        }
        std::vector<DevGroup> groups;
        EXPECT_EQ(store->fetchGroups(groups), kDevContactsOk);
        for (const DevGroup& g : groups) {
            out << "group " << g.identifier << " " << g.name << ":";
            for (const auto& m : memberIds(g.identifier)) out << " " << m;
            out << "\n";
        }
        return out.str();
    }

    // Names are sorted so that expectations do not depend on the order in which the groups were
    // made or joined.
    std::vector<std::string> groupNamesOf(const std::shared_ptr<QXSourceContainer>& container,
                                          int32_t index) {
        std::vector<std::string> names;
        for (const auto& g : container->getContactGroups(index)) names.push_back(g->name());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The same list as groupNamesOf, but read from the device store, so that the store and the
    // loaded container can be checked against each other.
    std::vector<std::string> deviceGroupNamesOf(const std::string& contactId) {
        std::vector<DevGroup> groups;
        EXPECT_EQ(store->fetchGroupsOfContact(contactId, groups), kDevContactsOk);
        std::vector<std::string> names;
        for (const auto& g : groups) names.push_back(g.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<QXSourceContainer> source;
};

// Anna has no namesake in the account, so she is added as a new contact. The test then looks at
// three places in turn: the device store, the loaded destination and the address book she came
// from.
TEST_F(DevExport, NewContactGoesInAsACopyWithItsGroups) {
    std::string bob = addContact(devPerson("Bob", "Smith", "111"));
    addGroup("Friends", {bob});
    addGroup("Family", {});
    // The address book's "New" group has the index the account's "Friends" has.
    ContactPtr anna = local("Anna", "Young", {"New", "Friends"}, "222");
    // Indexes count within one container: 0 is "New" here and "Friends" in the account. An export
    // that carried the index over instead of matching by name would take one group for the other.
    ASSERT_EQ(source->getAllGroups("")[0]->index(), 0);
    auto dest = destination();
    ASSERT_EQ(dest->getAllGroups("")[0]->name(), "Friends");
    ASSERT_EQ(dest->getAllGroups("")[0]->index(), 0);

    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;
    ASSERT_TRUE(bridge.saveContactFromContainer(source, anna->index(), dest, "MERGE", merged));
    // A merged contact is handed back when the user has a conflict to settle; here there is none.
    EXPECT_FALSE(merged);

    // The phone has Anna in the existing Friends and in a new group New.
    auto contacts = deviceContacts();
    ASSERT_EQ(contacts.size(), 2u);
    // Bob was stored first, so the new contact is the second one fetched.
    const DevContact& added = contacts[1];
    EXPECT_EQ(added.givenName, "Anna");
    ASSERT_EQ(added.phoneNumbers.size(), 1u);
    EXPECT_EQ(added.phoneNumbers[0].value, "222");
    EXPECT_EQ(deviceGroupNamesOf(added.identifier), (std::vector<std::string>{"Friends", "New"}));
    std::vector<DevGroup> groups;
    ASSERT_EQ(store->fetchGroups(groups), kDevContactsOk);
    // Friends and Family were there already and New was made; Friends was joined, not made a
    // second time.
    EXPECT_EQ(groups.size(), 3u);

    // The destination holds the same, with the device objects.
    EXPECT_EQ(dest->getContactsCount(), 2);
    // The lookup gives -1 for an identifier the container does not hold, so the index is checked
    // before it is used.
    int32_t index = dest->getIndexByDevContactId(added.identifier);
    ASSERT_GE(index, 0);
    EXPECT_EQ(groupNamesOf(dest, index), (std::vector<std::string>{"Friends", "New"}));
    ContactPtr copy;
    ASSERT_EQ(dest->getContactByIndex(index, copy), 1);
    ASSERT_TRUE(copy->devContact());
    EXPECT_EQ(copy->devContact()->identifier, added.identifier);
    std::vector<std::shared_ptr<QXContactGroup>> made;
    dest->getGroupsByName("New", made);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0]->devGroup());

    // The address book keeps its own records under their own indexes.
    EXPECT_EQ(source->getContactsCount(), 1);
    EXPECT_EQ(anna->index(), 0);
    EXPECT_EQ(anna->devContactId(), "");
    EXPECT_EQ(source->getAllGroups("")[0]->index(), 0);
    EXPECT_EQ(source->getAllGroups("")[0]->devGroupId(), "");
    // Changing the destination's copy shows that the two containers do not share one record:
    // Anna's name in the address book must stay.
    copy->setFirstName("Changed");
    EXPECT_EQ(anna->firstName(), "Anna");
    EXPECT_EQ(groupNamesOf(source, anna->index()), (std::vector<std::string>{"Friends", "New"}));

    // A second contact of the group New joins the group made for the first.
    ContactPtr carl = local("Carl", "Young", {"New"});
    // The same `dest` is passed again, now holding New with its device group. Carl therefore joins
    // that group: still three groups, and New has two members, Anna and Carl.
    ASSERT_TRUE(bridge.saveContactFromContainer(source, carl->index(), dest, "skip", merged));
    ASSERT_EQ(store->fetchGroups(groups), kDevContactsOk);
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(memberIds(made[0]->devGroupId()).size(), 2u);
}

TEST_F(DevExport, SkipAndEmptyNames) {
    addContact(devPerson("Bob", "Smith", "111"));
    // A contact with a phone number but no name, put in the account so that the nameless exports
    // below have something they could wrongly be matched with.
    DevContact nameless;
    nameless.phoneNumbers = {{kDevLabelHome, "555"}};
    addContact(nameless);
    auto dest = destination();
    std::string before = deviceSnapshot();
    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;

    ContactPtr bob = local("Bob", "Smith", {"Friends"}, "999");
    // Skipping counts as success: the call gives true though nothing is written. The capital
    // letter in "Skip" makes no difference, and neither the differing number nor the group Friends
    // reaches the phone.
    EXPECT_TRUE(bridge.saveContactFromContainer(source, bob->index(), dest, "Skip", merged));
    EXPECT_EQ(deviceSnapshot(), before);
    EXPECT_EQ(dest->getContactsCount(), 2);

    // An empty full name matches nothing: the contact is added, under any way.
    for (const char* way : {"skip", "overwrite", "merge"}) {
        // The name of the way doubles as the phone number, which makes the three nameless contacts
        // differ.
        auto c = std::make_shared<QXContactObj>();
        c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "home"), way)});
        source->addContact(c);
        EXPECT_TRUE(bridge.saveContactFromContainer(source, c->index(), dest, way, merged));
    }
    // Bob and the nameless contact were there before, and each of the three ways added one: 2 + 3
    // = 5.
    EXPECT_EQ(deviceContacts().size(), 5u);
    EXPECT_EQ(dest->getContactsCount(), 5);
}

// Three namesakes differ by phone number, which shows afterwards which of them was written over.
TEST_F(DevExport, OverwriteTakesTheFirstOfSeveral) {
    auto ids = addContacts({devPerson("Bob", "Smith", "1"), devPerson("Bob", "Smith", "2"),
                            devPerson("Bob", "Smith", "3")});
    addGroup("Family", {ids[0]});
    addGroup("Friends", {});
    auto dest = destination();
    ContactPtr bob = local("Bob", "Smith", {"Friends"}, "999");
    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;
    ASSERT_TRUE(bridge.saveContactFromContainer(source, bob->index(), dest, "overwrite", merged));

    DevContact first = fetch(ids[0]);
    ASSERT_EQ(first.phoneNumbers.size(), 1u);
    EXPECT_EQ(first.phoneNumbers[0].value, "999");
    // Overwriting replaces the number but adds to the memberships: Family, which the address
    // book's Bob is not in, stays beside Friends.
    EXPECT_EQ(deviceGroupNamesOf(ids[0]), (std::vector<std::string>{"Family", "Friends"}));
    EXPECT_EQ(fetch(ids[1]).phoneNumbers[0].value, "2");
    EXPECT_EQ(fetch(ids[2]).phoneNumbers[0].value, "3");
    EXPECT_EQ(deviceContacts().size(), 3u);

    // The destination must follow the write in both forms it keeps: the contact's own fields and
    // the device object attached to it. The identifier stays that of the contact written over.
    int32_t index = dest->getIndexByDevContactId(ids[0]);
    ContactPtr f;
    ASSERT_EQ(dest->getContactByIndex(index, f), 1);
    EXPECT_EQ(f->phoneNumbers()[0].value(), "999");
    EXPECT_EQ(f->devContactId(), ids[0]);
    ASSERT_TRUE(f->devContact());
    EXPECT_EQ(f->devContact()->phoneNumbers[0].value, "999");
    EXPECT_EQ(groupNamesOf(dest, index), (std::vector<std::string>{"Family", "Friends"}));
}

// Just one of the three Bobs names an organisation, so no choice is needed and the merge is
// written at once, with no merged contact handed back.
TEST_F(DevExport, MergeWithoutConflictFoldsTheDuplicates) {
    DevContact first = devPerson("Bob", "Smith", "1");
    first.organizationName = "Acme";
    auto ids = addContacts({first, devPerson("Bob", "Smith", "2")});
    addGroup("Family", {ids[0]});
    addGroup("Friends", {ids[1]});
    auto dest = destination();
    ContactPtr bob = local("Bob", "Smith", {"Work"});
    bob->setEmailAddresses(
        {QXLabeledString(QXLabel::initWithTypeLabel(1, "work"), "bob@x.example")});
    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;
    ASSERT_TRUE(bridge.saveContactFromContainer(source, bob->index(), dest, "merge", merged));
    EXPECT_FALSE(merged);

    auto contacts = deviceContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].identifier, ids[0]);
    EXPECT_EQ(contacts[0].organizationName, "Acme");
    // Numbers 1 and 2 come from the two account contacts and the e-mail address from the address
    // book, all gathered in the first contact, whose identifier survives.
    ASSERT_EQ(contacts[0].phoneNumbers.size(), 2u);
    ASSERT_EQ(contacts[0].emailAddresses.size(), 1u);
    EXPECT_EQ(contacts[0].emailAddresses[0].value, "bob@x.example");
    // One group comes from each of the three contacts: Family from the first, Friends from the
    // second and Work from the address book.
    EXPECT_EQ(deviceGroupNamesOf(ids[0]), (std::vector<std::string>{"Family", "Friends", "Work"}));
    EXPECT_EQ(dest->getContactsCount(), 1);
    // The second namesake was folded into the first, so it must be gone from the loaded container
    // as well as from the device.
    EXPECT_EQ(dest->getIndexByDevContactId(ids[1]), -1);
    EXPECT_EQ(groupNamesOf(dest, dest->getIndexByDevContactId(ids[0])),
              (std::vector<std::string>{"Family", "Friends", "Work"}));
}

// Goes through the two steps of a merge that needs the user: the first save only hands back the
// choices, and the second, given the merged contact and its groups, writes the result.
TEST_F(DevExport, MergeConflictIsHandedBackAndResolved) {
    DevContact first = devPerson("Bob", "Smith", "1");
    first.organizationName = "Acme";
    auto ids = addContacts({first, devPerson("Bob", "Smith", "2")});
    addGroup("Family", {ids[0]});
    auto dest = destination();
    ContactPtr bob = local("Bob", "Smith", {"Work"}, "3");
    // Acme on the phone against Globex here is the conflict; the differing phone numbers are none,
    // since a merge keeps them all.
    bob->setOrganizationName("Globex");
    std::string before = deviceSnapshot();

    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;
    // True does not mean saved here: a caller must also look at `merged`, which is set when a
    // choice is awaited.
    ASSERT_TRUE(bridge.saveContactFromContainer(source, bob->index(), dest, "merge", merged));
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->hasConflict());
    EXPECT_EQ(deviceSnapshot(), before) << "nothing is written before the user chooses";
    EXPECT_EQ(dest->getContactsCount(), 2);
    // The two account contacts come first and the address book's last; that one has no device
    // object, as it was never on the phone.
    ASSERT_EQ(merged->getOrigContacts().size(), 3u);
    EXPECT_EQ(merged->getOrigContacts()[2]->devContact(), nullptr);

    // The user takes the address book's organisation; a fresh bridge completes it.
    ASSERT_EQ(merged->organizationNames(), (std::vector<std::string>{"Acme", "Globex"}));
    // Position 1 in the list of names just checked is Globex.
    merged->setOrganizationNameSelIdx(1);
    QXDevContactManager completion;
    // What the second step needs comes in through its arguments, so a bridge that did not take
    // part in the first step can finish it.
    ASSERT_TRUE(completion.saveContactFromContainer(
        source, bob->index(), dest, merged, merged->getMergedContact(), merged->getMergedGroups()));
    auto contacts = deviceContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].identifier, ids[0]);
    EXPECT_EQ(contacts[0].organizationName, "Globex");
    // Numbers 1, 2 and 3, one from each of the merged contacts.
    EXPECT_EQ(contacts[0].phoneNumbers.size(), 3u);
    EXPECT_EQ(deviceGroupNamesOf(ids[0]), (std::vector<std::string>{"Family", "Work"}));
    EXPECT_EQ(dest->getContactsCount(), 1);
    // The address book's contact is untouched.
    EXPECT_EQ(source->getContactsCount(), 1);
    EXPECT_EQ(bob->organizationName(), "Globex");
    EXPECT_EQ(bob->phoneNumbers().size(), 1u);
}

// Groups are matched by name, and names need not be unique on either side. The test covers a name
// doubled in the account and one doubled in the address book.
TEST_F(DevExport, GroupsByName) {
    std::string bob = addContact(devPerson("Bob", "Smith"));
    addGroup("Team", {});
    addGroup("Team", {bob});
    auto dest = destination();
    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;

    // A name the account holds twice: the first of them is joined.
    ContactPtr anna = local("Anna", "Young", {"Team"});
    ASSERT_TRUE(bridge.saveContactFromContainer(source, anna->index(), dest, "merge", merged));
    std::vector<DevGroup> groups;
    ASSERT_EQ(store->fetchGroups(groups), kDevContactsOk);
    ASSERT_EQ(groups.size(), 2u);
    std::string annaId;
    for (const DevContact& c : deviceContacts())
        if (c.givenName == "Anna") annaId = c.identifier;
    // The first Team was empty and the second held Bob, so Anna being the sole member of the first
    // shows which one was joined.
    EXPECT_EQ(memberIds(groups[0].identifier), (std::vector<std::string>{annaId}));

    // Two address-book groups of one name the account lacks: two groups made.
    auto g1 = QXContactGroup::initWithName("Club");
    auto g2 = QXContactGroup::initWithName("Club");
    source->addGroup(g1);
    source->addGroup(g2);
    ContactPtr carl = local("Carl", "Young");
    source->addGroupMember(g1->index(), carl->index());
    source->addGroupMember(g2->index(), carl->index());
    ASSERT_TRUE(bridge.saveContactFromContainer(source, carl->index(), dest, "merge", merged));
    ASSERT_EQ(store->fetchGroups(groups), kDevContactsOk);
    // The second Club must not be taken for the one just made for the first, or Carl's two groups
    // would become one on the phone.
    EXPECT_EQ(std::count_if(groups.begin(), groups.end(),
                            [](const DevGroup& g) { return g.name == "Club"; }),
              2);
}

// Saves are refused by the store on request, and the device, the destination and the address book
// must then all be as they were.
TEST_F(DevExport, AFailedSaveChangesNothing) {
    auto ids = addContacts({devPerson("Bob", "Smith", "1")});
    addGroup("Family", {ids[0]});
    auto dest = destination();
    std::string before = deviceSnapshot();
    QXDevContactManager bridge;
    std::shared_ptr<QXMergedContact> merged;

    // A new contact refused by the phone.
    ContactPtr anna = local("Anna", "Young", {"New"}, "222");
    // The refusal holds for the next save alone; Anna's export at the end of the test goes through
    // without any reset.
    store->failNextSaveForTesting({kDevContactsErrStorage, "the phone said no"});
    EXPECT_FALSE(bridge.saveContactFromContainer(source, anna->index(), dest, "merge", merged));
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("the phone said no"));
    EXPECT_EQ(deviceSnapshot(), before);
    EXPECT_EQ(dest->getContactsCount(), 1);
    // Family alone: the group New must not stay in the destination when the contact it was meant
    // for was refused.
    EXPECT_EQ(dest->getGroupsCount(), 1);
    EXPECT_EQ(anna->devContactId(), "");

    // An overwrite refused by the phone leaves the destination's contact as it was.
    ContactPtr bob = local("Bob", "Smith", {"New"}, "999");
    store->failNextSaveForTesting({kDevContactsErrStorage, "still no"});
    EXPECT_FALSE(bridge.saveContactFromContainer(source, bob->index(), dest, "overwrite", merged));
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("still no"));
    EXPECT_EQ(deviceSnapshot(), before);
    ContactPtr f;
    // Both the contact's fields and its device object must still carry number 1, not the 999 that
    // was refused.
    ASSERT_EQ(dest->getContactByIndex(dest->getIndexByDevContactId(ids[0]), f), 1);
    EXPECT_EQ(f->phoneNumbers()[0].value(), "1");
    EXPECT_EQ(f->devContact()->phoneNumbers[0].value, "1");
    EXPECT_EQ(dest->getGroupsCount(), 1);

    // The error stays after later successes.
    EXPECT_TRUE(bridge.saveContactFromContainer(source, anna->index(), dest, "merge", merged));
    // The return value, not errorMessage(), tells whether a save worked: the message of the last
    // failure is still there after this success.
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("still no"));
}

}  // namespace
