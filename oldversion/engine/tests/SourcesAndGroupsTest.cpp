/*
 * Checks how the engine turns the device store into sources and groups that share one record per
 * contact, so that a check mark set through one group is seen wherever else that contact is
 * listed. The main test seeds the store through the fixture, has a ContactsUtilObject load it,
 * then sets and counts checks through groups, sources and the id-keyed allContacts. The other
 * tests cover the titles and type words of directly built sources, and a load during which a store
 * fetch fails.
 */
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/tests/DeviceEngineTestSupport.h"

namespace {

class SourcesAndGroupsTest : public DeviceEngineTest {};

TEST_F(SourcesAndGroupsTest, SharedCheckFlagsAcrossSourcesAndGroups) {
    std::string john = person("John", "Smith");
    std::string anna = person("Anna", "Zed");
    std::string bob = person("Bob", "Adams");
    // Seeded out of name order, so the sorted names asserted below cannot come from insertion
    // order. The group without members must still be listed.
    group("b", {john});
    group("A", {john, anna});
    group("a", {});
    std::string exchange;
    DevContainer other;
    other.name = "Office";
    other.type = DevContainerType::Exchange;
    // The store hands back the new container's id, and a contact created with that id belongs
    // there. The four contacts therefore split into three local and one in the second source.
    ASSERT_EQ(store_->addContainerForTesting(other, &exchange), kDevContactsOk);
    std::string eve = person("Eve", "Young", exchange);

    ContactsUtilObject engine;
    SourcesAndGroups structure = engine.getAllSourcesAndGroups();
    EXPECT_EQ(structure.allContacts.size(), 4u);
    ASSERT_EQ(structure.sources.size(), 2u);
    const SourcesAndGroups::Entry& local = structure.sources[0];
    EXPECT_EQ(local.source->sourceType, 1);
    EXPECT_EQ(local.source->getMemberCount(), 3);
    // The user's sort order (family name): Adams, Smith, Zed.
    EXPECT_EQ(local.source->contacts[0]->contactId, bob);
    std::vector<std::string> names;
    for (const auto& g : local.groups) names.push_back(g->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_EQ(structure.sources[1].source->getLocalizedName(), "Office");
    EXPECT_EQ(structure.sources[1].source->contacts[0]->contactId, eve);

    // One record per contact: checking John in group "b" checks him in "A".
    const auto& groupA = local.groups[0];
    // Indexes follow the sorted names asserted above: 0 is "A", 1 the empty "a", 2 is "b".
    const auto& groupB = local.groups[2];
    // Pointers are compared, not ids: equal copies would each keep their own check flag.
    EXPECT_EQ(groupA->contacts[0].get(), groupB->contacts[0].get());
    EXPECT_EQ(groupA->contacts[0].get(), structure.allContacts.at(john).get());
    groupB->checkAll();
    EXPECT_EQ(groupA->getCheckedCount(), 1);
    EXPECT_EQ(local.source->getCheckedCount(), 1);
    groupA->checkAll();
    // The contact in both groups counts once, so two checked groups with three memberships give 2.
    EXPECT_EQ(engine.getCheckedCountFromSourcesAndGroups(&structure), 2);
    std::vector<DevContact> persons = engine.getPersonsFromSourcesAndGroups(&structure);
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[0].identifier, john);  // load order
    EXPECT_EQ(persons[1].identifier, anna);
    // Unchecking through the source also clears checks that were set through the groups.
    local.source->uncheckAll();
    EXPECT_EQ(engine.getCheckedCountFromSourcesAndGroups(&structure), 0);

    SourcesAndGroups empty;
    EXPECT_EQ(engine.getCheckedCountFromSourcesAndGroups(&empty), 0);
    EXPECT_EQ(engine.getCheckedCountFromSourcesAndGroups(nullptr), 0);
    EXPECT_TRUE(engine.getPersonsFromSourcesAndGroups(nullptr).empty());

    EXPECT_EQ(engine.getContactCompositeNameFromRecordID(john), "John Smith");
    EXPECT_EQ(engine.getContactCompositeNameFromRecordID("nobody"), std::nullopt);
    std::optional<DevContact> found = ContactsUtilObject::getContactFromRecordID(anna);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->givenName, "Anna");
    EXPECT_EQ(ContactsUtilObject::getContactFromRecordID("nobody"), std::nullopt);
}

TEST_F(SourcesAndGroupsTest, SourceTitlesAndTypeWords) {
    // A present name is used even when empty; type 4 turns "Card" into "iCloud", while type 3
    // leaves it alone.
    const struct {
        std::optional<std::string> name;
        int32_t type;
        const char* title;
    } cases[] = {{std::string(""), 1, ""},
                 {std::nullopt, 0, "On My iPhone"},
                 {std::string("Card"), 4, "iCloud"},
                 {std::string("Card"), 3, "Card"},
                 {std::string("Gmail"), 3, "Gmail"}};
    for (const auto& c : cases) {
        QXTBSource source("id", c.name, c.type);
        EXPECT_EQ(source.getLocalizedName(), c.title) << c.type;
    }
    EXPECT_EQ(QXTBSource("id", std::nullopt, 0).getLocalizedType(), "Device");
    EXPECT_EQ(QXTBSource("id", std::nullopt, 4).getLocalizedType(), "iCloud/CardDAV");
    EXPECT_EQ(QXTBSource("id", std::nullopt, 0x1000003).getLocalizedType(), "LDAP");
    EXPECT_EQ(QXTBSource("id", std::nullopt, 3).getLocalizedType(), "");
}

TEST_F(SourcesAndGroupsTest, UnreadableStoreGivesOnlyTheContacts) {
    person("John", "Smith");
    ContactsUtilObject engine;
    DevContactError injected;
    injected.code = kDevContactsErrStorage;
    // Set after seeding, so the failure falls into the load. Callers must cope with contacts
    // present and sources empty.
    store_->failNextFetchForTesting(injected);
    SourcesAndGroups structure = engine.getAllSourcesAndGroups();
    EXPECT_EQ(structure.allContacts.size(), 1u);
    EXPECT_TRUE(structure.sources.empty());
}

}  // namespace
