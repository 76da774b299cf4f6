/*
 * Checks the container that holds imported contacts and groups: lookup by index and by position,
 * device objects, duplicates, membership, selection, sorting and the name index built beside it.
 * The contact objects it hands out are thin wrappers, so several of them can stand for one stored
 * record, and a change through one shows in the others. Indexes are given out when a contact is
 * added and name it from then on, which is why the tests pass them between the container, its
 * device object maps and the namesake index. That index has to be told of each change after the
 * container has made it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/IndexedCollation.h"
#include "services/model/QXNamesakeIndex.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

// Without a last name the full name is just the first name, which the sorting tests rely on when
// they compare displayed names.
std::shared_ptr<QXContactObj> sourcePerson(const std::string& first, const std::string& last = "") {
    auto contact = std::make_shared<QXContactObj>();
    contact->setFirstName(first);
    contact->setLastName(last);
    return contact;
}

std::vector<std::string> displayedNames(const QXSourceContainer& container) {
    std::vector<std::string> names;
    for (const auto& contact : container.getAllContacts("")) names.push_back(contact->fullName());
    return names;
}

TEST(QXSourceContainer, AddedObjectSharesItsContactWithTheContainer) {
    auto container = std::make_shared<QXSourceContainer>();
    auto first = sourcePerson("Ann");
    auto second = sourcePerson("Bob");
    container->addContacts({first, second});
    // Adding writes the new index into the caller's own object, counting up from 0.
    EXPECT_EQ(first->index(), 0);
    EXPECT_EQ(second->index(), 1);

    std::shared_ptr<QXContactObj> found;
    // The lookup returns the number of contacts found, 1 or 0, and hands the contact over through
    // the second argument.
    ASSERT_EQ(container->getContactByIndex(1, found), 1);
    EXPECT_NE(found.get(), second.get()) << "a new object";
    found->setFirstName("Robert");
    EXPECT_EQ(second->firstName(), "Robert") << "on the same record";

    // A copy of the core contact does not follow.
    QXContactObj copy;
    // copyFrom takes the values as they are now, so the copy keeps Robert when the shared record
    // becomes Rob on the next line.
    copy.copyFrom(second->getPtrQXCContact());
    second->setFirstName("Rob");
    EXPECT_EQ(copy.firstName(), "Robert");

    // An object outlives the deletion of its contact.
    container->deleteContact(1);
    EXPECT_EQ(container->getContactsCount(), 1);
    EXPECT_EQ(found->firstName(), "Rob");
}

TEST(QXSourceContainer, DeviceObjectsByIndex) {
    QXSourceContainer container;
    auto plain = sourcePerson("Plain");
    container.addContact(plain);
    EXPECT_TRUE(container.cnContacts().empty());
    EXPECT_EQ(container.getAllContacts("")[0]->devContact(), nullptr);

    auto withDev = sourcePerson("Dev");
    auto dev = std::make_shared<DevContact>();
    dev->identifier = "d1";
    withDev->setDevContact(dev);
    container.addContact(withDev);
    // The map is keyed by the contact's index written as decimal text, and only contacts with a
    // device object have an entry.
    ASSERT_EQ(container.cnContacts().count("1"), 1u);
    std::shared_ptr<QXContactObj> found;
    ASSERT_EQ(container.getContactByIndex(1, found), 1);
    EXPECT_EQ(found->devContact(), dev);

    container.updateDevContactByIndex(1, nullptr);
    EXPECT_EQ(container.cnContacts().count("1"), 1u) << "nil changes nothing";
    // Contact 0 was added without a device object and gets its entry here. Deleting contact 1 then
    // removes only the entry "1", and the other keeps its key.
    container.updateDevContactByIndex(0, std::make_shared<DevContact>());
    container.deleteContact(1);
    EXPECT_EQ(container.cnContacts().count("1"), 0u);
    EXPECT_EQ(container.cnContacts().count("0"), 1u);

    auto group = QXContactGroup::initWithName("G");
    group->setDevGroup(std::make_shared<DevGroup>(DevGroup{"g", "G", "c"}));
    container.addGroup(group);
    EXPECT_EQ(container.getAllGroups("")[0]->devGroup(), group->devGroup());
    container.deleteGroup(group->index());
    EXPECT_TRUE(container.cnGroups().empty());
}

TEST(QXSourceContainer, SourceSharingAndCopying) {
    auto given = QXContactSource::initWithFileName("book.xlsx", "");
    QXSourceContainer container(given);
    // The title "book" was made from the file name without its extension. Changing the caller's
    // source afterwards must not reach the container.
    given->setTitle("Changed outside");
    EXPECT_EQ(container.source()->title(), "book") << "the container took a copy";
    container.source()->setTitle("Renamed");
    EXPECT_EQ(container.source()->title(), "Renamed") << "every source object shares one record";
    EXPECT_EQ(given->title(), "Changed outside");
    // Two calls give two different objects, though both work on the container's one source record.
    EXPECT_NE(container.source().get(), container.source().get());

    auto core = std::make_shared<QXCSourceContainer>();
    // Built from a core container, the object works on that very container instead of a copy, so a
    // contact added here is counted there.
    QXSourceContainer shared(core);
    shared.addContact(sourcePerson("X"));
    EXPECT_EQ(core->getContactsCount(), 1);
    EXPECT_EQ(shared.getQXCSourceContainer(), core.get());
}

TEST(QXSourceContainer, OutOfRangeIndexesAndPositions) {
    QXSourceContainer container;
    container.addContacts({sourcePerson("A"), sourcePerson("B")});
    // Serves as a marker: a failed lookup must leave the caller's pointer as it was, not reset it
    // to null.
    std::shared_ptr<QXContactObj> untouched = sourcePerson("caller");
    std::shared_ptr<QXContactObj> out = untouched;
    // With two contacts the valid indexes are 0 and 1, so 2 is the first one past the end. The
    // extreme values would show an overflow in any arithmetic done on the index.
    for (int32_t bad : {-1, 2, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(container.getContactByIndex(bad, out), 0) << bad;
        EXPECT_EQ(container.getContactByNo(bad, out), 0) << bad;
        EXPECT_EQ(out, untouched);
        container.deleteContact(bad);
        container.deleteGroup(bad);
        container.addGroupMember(bad, bad);
        EXPECT_TRUE(container.getContactGroups(bad).empty());
        EXPECT_TRUE(container.getAllGroupContacts(bad, "").empty());
        EXPECT_FALSE(container.isContactSelected(bad));
    }
    EXPECT_EQ(container.getContactsCount(), 2);
    EXPECT_EQ(container.getIndexByContactId("nope"), -1);
    // Neither contact has a device id, yet an empty id must not match them.
    EXPECT_EQ(container.getIndexByDevContactId(""), -1);
    EXPECT_TRUE(container.getContactsGroups({}).empty());
    container.addContact(nullptr);
    container.addGroup(nullptr);
    EXPECT_EQ(container.getContactsCount(), 2);
}

TEST(QXSourceContainer, DuplicatesMembershipsAndSelection) {
    QXSourceContainer container;
    container.addContacts({sourcePerson("Ann", "Lee"), sourcePerson("Ann", "Lee"), sourcePerson("Bob")});
    auto group = QXContactGroup::initWithName("Club");
    container.addGroup(group);
    // Contact 2 is Bob, the only one put into the group.
    container.addGroupMember(group->index(), 2);
    // The duplicates are worked out here, after the contacts have been added and before they are
    // counted.
    container.regenDupNoContacts();
    // Counts sets of duplicates, not contacts: the two Ann Lees form one set, whose list then
    // holds two entries.
    EXPECT_EQ(container.getDupContactsCount(QXCDupTypeName), 1);
    EXPECT_EQ(container.getDupContactsCount(5), 1) << "an unknown kind acts as the name kind";
    std::vector<std::string> titles;
    std::vector<QXSourceContainer::ContactObjList> lists;
    container.getDupContacts(QXCDupTypeName, titles, lists, "");
    ASSERT_EQ(titles.size(), 1u);
    ASSERT_EQ(lists[0].size(), 2u);
    // Both Ann Lees lack a group and Bob has one, which gives 2.
    EXPECT_EQ(container.getMissingFieldContactsCount(QXCNoFieldTypeGroup), 2);

    EXPECT_TRUE(container.contactHasGroups(2));
    EXPECT_EQ(container.getContactGroups(2)[0]->name(), "Club");
    container.setAllGroupContactsSelected(group->index(), true);
    EXPECT_EQ(container.getSelectedContactsCount(), 1);
    QXSourceContainer::ContactObjList selected;
    container.getSelectedContacts(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->firstName(), "Bob");
}

TEST(QXSourceContainer, SortContactsByCollation) {
    QXSourceContainer container;
    // The literal is split before the letter a because it is a hex digit and would be read as part
    // of the escape.
    for (const char* name : {"zoe", "\xC3\x89mile", "adam", "Zack",
                             "\xC3\xA9"
                             "a",
                             "", "42"}) {
        container.addContact(sourcePerson(name));
    }
    container.sortContacts();
    std::vector<std::string> expected = {"",
                                         "42",
                                         "adam",
                                         "\xC3\xA9"
                                         "a",
                                         "\xC3\x89mile",
                                         "Zack",
                                         "zoe"};
    std::vector<std::string> viaCollation = displayedNames(container);
    // The expected list is put in order by the current collation itself, so the comparison holds
    // whatever that order is. The check after it pins the order of the Latin names and skips the
    // first two entries, the empty name and 42.
    IndexedCollation::current().sortStrings(expected);
    EXPECT_EQ(viaCollation, expected);
    // Letters before accents, case ignored: the Latin names in dictionary order.
    std::vector<std::string> letters(viaCollation.begin() + 2, viaCollation.end());
    EXPECT_EQ(letters, (std::vector<std::string>{"adam",
                                                 "\xC3\xA9"
                                                 "a",
                                                 "\xC3\x89mile", "Zack", "zoe"}));
}

TEST(QXSourceContainer, SortAndSaveLeavesUnstoredContainersAlone) {
    QXSourceContainer container;
    container.addContacts({sourcePerson("b"), sourcePerson("a")});
    // The container was never stored, so the call answers 0 and leaves the order as it was. Plain
    // sortContacts has no such condition and sorts it.
    EXPECT_EQ(container.sortContactsAndSave(QXContactManager::shared()), 0);
    EXPECT_EQ(displayedNames(container), (std::vector<std::string>{"b", "a"}));
    container.sortContacts();
    EXPECT_EQ(displayedNames(container), (std::vector<std::string>{"a", "b"}));
}

TEST(QXSourceContainer, ImportFromBringsNoDeviceObjects) {
    QXSourceContainer from;
    auto contact = sourcePerson("Dev");
    contact->setDevContact(std::make_shared<DevContact>());
    from.addContact(contact);
    QXSourceContainer into;
    // The contact comes across, but the device object attached to it stays behind with the source
    // container.
    into.importFrom(from);
    EXPECT_EQ(into.getContactsCount(), 1);
    EXPECT_TRUE(into.cnContacts().empty());
    into.clearAll();
    EXPECT_EQ(into.getContactsCount(), 0);
}

// The namesake index answers as the container's scan does after each kind of
// change it is told of, and never returns a contact deleted behind its back.
TEST(QXSourceContainer, NamesakeIndexAnswersAsTheScan) {
    auto container = std::make_shared<QXSourceContainer>();
    auto ann = sourcePerson("Ann", "Lee");
    auto bob = sourcePerson("Bob", "Lee");
    auto ann2 = sourcePerson("Ann", "Lee");
    container->addContacts({ann, bob, ann2, sourcePerson("Cy")});
    QXNamesakeIndex index(container);
    // Besides the names in use, the list has one that nobody bears, a first name alone, an empty
    // name and a full name turned round, so wrong matches show up as well as missed ones.
    const std::vector<std::string> names = {"Ann Lee", "Bob Lee", "Cy", "Dee", "Ann", "", "Lee Ann"};
    auto same = [&](const char* step) {
        for (const std::string& name : names) {
            QXSourceContainer::ContactObjList scanned, indexed;
            container->getContactsByFullName(name, scanned);
            index.find(name, indexed);
            // Indexes are compared as ordered lists, so the index must give the contacts in the
            // same order as the scan and not merely the same set.
            std::vector<int32_t> want, got;
            for (const auto& c : scanned) want.push_back(c->index());
            for (const auto& c : indexed) got.push_back(c->index());
            EXPECT_EQ(got, want) << step << ": '" << name << "'";
        }
    };
    same("built at the first lookup");

    auto ann3 = sourcePerson("Ann", "Lee");
    container->addContact(ann3);
    index.added(ann3);
    same("added");

    // Bob, earlier in the display than the later Anns, takes their name in
    // place: he is found among them in his own place.
    bob->setFirstName("Ann");
    // The index is told after the change and is not given the old name. "Ann Lee" now belongs to
    // contacts 0, 1, 2 and 4, with Bob at 1 in the midst of them, and "Bob Lee" to nobody.
    index.renamed(bob);
    same("renamed");

    container->deleteContact(ann->index());
    // Takes the bare index, because the contact has already left the container. The local object
    // still knows its number.
    index.removed(ann->index());
    same("removed");

    container->deleteContact(ann2->index());  // the index is not told
    QXSourceContainer::ContactObjList found;
    index.find("Ann Lee", found);
    // Only the absence of the deleted contact is checked, not which others are found.
    for (const auto& c : found) EXPECT_NE(c->index(), ann2->index());
}

}  // namespace
