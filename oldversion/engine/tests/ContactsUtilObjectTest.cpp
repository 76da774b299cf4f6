/*
 * Tests an engine that reads contacts and groups from the device store into memory, sorts them,
 * converts records in both directions and writes additions back. The tests that read stored data
 * seed the store through the fixture's helpers before building the engine, because loading happens
 * during construction. Adding a contact writes it to the store at once but queues its group
 * memberships until saveToAddressBook(), so checks compare three things: the lists the engine
 * holds, its queue and counters, and the store itself. The access prompt and the global settings
 * are shared by the whole process, so the tests that set them also clear them.
 */
#include <stdlib.h>
#include <time.h>

#include <algorithm>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/tests/DeviceEngineTestSupport.h"
#include "platform/native/util_log.h"

namespace {

using Engine = ContactsUtilObject;

// Adds nothing to the base fixture. It exists to give these tests their own suite name, while
// store_, home_ and the seeding helpers are inherited.
class ContactsUtilObjectTest : public DeviceEngineTest {};

// Walks positions upward from 0 until the engine returns no record, so it also relies on nullopt
// being returned just past the end; without that the loop would not stop. An empty engine gives an
// empty list.
std::vector<std::string> firstNamesInOrder(Engine& engine) {
    std::vector<std::string> names;
    for (int32_t n = 0;; ++n) {
        std::optional<ContactsObject> record = engine.getASortedContact(n);
        if (!record) break;
        names.push_back(record->firstName);
    }
    return names;
}

TEST_F(ContactsUtilObjectTest, LoadsContactsAndGroupsWithGroupNamesInGroupOrder) {
    std::string john = person("John", "Smith");
    std::string anna = person("Anna", "Zed");
    person("bob", "Adams");
    group("Zoo", {john});
    group("Alpha", {john, anna});
    group("", {});

    // Built after the seeding, since the constructor does the loading: anything seeded later would
    // not be counted here.
    Engine engine;
    EXPECT_EQ(engine.getCount(), 3);
    ASSERT_EQ(engine.groups.size(), 3u);
    EXPECT_EQ(engine.getGroupName(0), "Zoo");
    // The third group really has an empty name, so "" is a valid answer for position 2, while
    // positions outside 0 to 2 give nullopt. Callers must keep the two apart.
    EXPECT_EQ(engine.getGroupName(2), "");
    EXPECT_EQ(engine.getGroupName(3), std::nullopt);
    EXPECT_EQ(engine.getGroupName(-1), std::nullopt);
    // Group lookup by name ignores case: "ALPHA" and "alpha" both find the stored "Alpha", at
    // zero-based position 1. A name that is not there gives -1.
    EXPECT_TRUE(engine.groupNameIsExist("ALPHA"));
    EXPECT_EQ(engine.getGroupIndex("alpha"), 1);
    EXPECT_EQ(engine.getGroupIndex("Beta"), -1);
    // Group order, not alphabetical order.
    EXPECT_EQ(engine.contactGroupName(0), "Zoo\nAlpha");
    EXPECT_EQ(engine.contactGroupName(1), "Alpha");
    // Bob, at position 2, is in no group and gives "". Position 3 is past the end and gives "" as
    // well, so this method cannot tell the two apart; getAContact() can, by returning nullopt.
    EXPECT_EQ(engine.contactGroupName(2), "");
    EXPECT_EQ(engine.contactGroupName(3), "");
    EXPECT_EQ(engine.contactGroupCountFromRecord(engine.peoples[0]), 2);
    EXPECT_EQ(engine.getAContact(0)->groupName, "Zoo\nAlpha");
    EXPECT_EQ(engine.getAContact(0)->indexInPeoples, 0);
    EXPECT_EQ(engine.getAContact(3), std::nullopt);
    EXPECT_EQ(engine.allProperties.size(), 24u);
    EXPECT_EQ(engine.allDetailedProperties.size(), 32u);
    EXPECT_EQ(engine.outlookProperties.size(), 50u);
    EXPECT_EQ(engine.outlookPropertiesForLanguage.size(), 11u);
    // The translated lists are read by position, so an entry inserted or moved before index 44
    // breaks this lookup. The size checks above would not notice a mere reordering.
    EXPECT_EQ(engine.outlookPropertiesForLanguage["de"][44], "Geburtstag");
}

TEST_F(ContactsUtilObjectTest, WithoutPermissionTheEngineIsEmpty) {
    person("John", "Smith");
    group("Friends");
    // The store holds a contact and a group at this point, so the empty results below come from
    // the denied status and not from a lack of data.
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    EXPECT_FALSE(Engine::canAccessContacts());
    Engine engine;
    EXPECT_EQ(engine.getCount(), 0);
    EXPECT_TRUE(engine.groups.empty());
    EXPECT_EQ(engine.getASortedContact(0), std::nullopt);
    // Sorting with nothing loaded must still leave an engine that answers nullopt at position 0.
    engine.genSortedContacts("lastName");
    EXPECT_EQ(engine.getASortedContact(0), std::nullopt);
    EXPECT_TRUE(engine.getAllSourcesAndGroups().sources.empty());
}

// Where the interface asks the person (its prompt installed), the engine's
// start asks too and is not granted silently: it stays empty until the answer.
TEST_F(ContactsUtilObjectTest, TheStartAsksThePersonAndIsNotGrantedSilently) {
    person("John", "Smith");
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
    int asked = 0;
    DevContactStore::setAccessPrompt([&] { ++asked; });
    {
        // Construction alone triggers the prompt, exactly once. The status must stay NotDetermined
        // afterwards, because the person has not answered yet.
        Engine engine;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::NotDetermined);
        EXPECT_EQ(engine.getCount(), 0);
    }
    store_->setAuthorizationStatus(DevAuthorizationStatus::Authorized);  // the person allowed it
    // A new engine is built because loading happens at construction. With the status already
    // decided it reads the contact without prompting, so the counter stays at 1.
    Engine engine;
    EXPECT_EQ(engine.getCount(), 1);
    EXPECT_EQ(asked, 1);
    // The prompt is static and its lambda refers to the local counter. Left installed, it could be
    // called by a later test after that counter is gone.
    DevContactStore::setAccessPrompt({});
}

TEST_F(ContactsUtilObjectTest, LabelsAreUnwrappedAndWrappedBack) {
    // Pairs of stored label and expected word. Text before the opening marker is dropped
    // ("x_$!<Home>!$_" gives "Home") and a missing closing marker is tolerated, but a label with
    // two opening markers comes back whole.
    const std::pair<const char*, const char*> unwrap[] = {
        {"_$!<Mobile>!$_", "Mobile"},
        {"Boat phone", "Boat phone"},
        {"_$!<a_$!<b>!$_", "_$!<a_$!<b>!$_"},  // the opening marker twice
        {"x_$!<Home>!$_", "Home"},
        {"_$!<NoClose", "NoClose"},
        {"", ""}};
    for (const auto& [label, word] : unwrap) {
        EXPECT_EQ(Engine::unwrapPropertyLabel(label), word) << label;
    }
    // Wrapping ignores case and depends on the kind of field. "mobile" becomes the standard label
    // for a phone, while for an email "Mobile" has no standard form and passes through unchanged,
    // as the custom word "Boat" does for a phone.
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelPhone, "mobile"), kDevLabelPhoneNumberMobile);
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelPhone, "Homefax"),
              kDevLabelPhoneNumberHomeFax);
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelEmail, "Mobile"), "Mobile");
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelEmail, "home"), kDevLabelHome);
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelURL, "HomePage"),
              kDevLabelURLAddressHomePage);
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelRelation, "spouse"),
              kDevLabelContactRelationSpouse);
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelDate, "Anniversary"),
              kDevLabelDateAnniversary);
    EXPECT_EQ(Engine::wrapPropertyLabel(Engine::kLabelPhone, "Boat"), "Boat");
    // Every standard phone label read from the phone goes back as itself.
    for (const char* label :
         {kDevLabelPhoneNumberMobile, kDevLabelPhoneNumberiPhone, kDevLabelPhoneNumberMain,
          kDevLabelPhoneNumberHomeFax, kDevLabelPhoneNumberWorkFax, kDevLabelPhoneNumberPager,
          kDevLabelWork, kDevLabelHome, kDevLabelOther}) {
        // Guards against a lossy round trip: if two standard labels unwrapped to the same word, or
        // a word were missing from the wrapping table, a contact read and written back would
        // change its label.
        EXPECT_EQ(
            Engine::wrapPropertyLabel(Engine::kLabelPhone, Engine::unwrapPropertyLabel(label)),
            label);
    }
}

TEST_F(ContactsUtilObjectTest, RecordsFromThePhone) {
    DevContact c;
    c.givenName = "Zoë";
    c.familyName = "Nowak";
    c.organizationName = "Acme";
    c.birthday = DevDateComponents(1980, 5, 17, kDevCalendarGregorian);
    // Four label cases: a standard one, an empty one, one made only of spaces, and one with the
    // opening marker twice. The first unwraps, the two blank ones take the default word, and the
    // last is kept as it is.
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "6502530000"},
                      {"", "555-0100"},
                      {"  ", "555-0101"},
                      {"_$!<a_$!<b>!$_", "1"}};
    c.emailAddresses = {{"", "a@x.test"}, {kDevLabelWork, "b@x.test"}};
    // The address parts are given by position: the city is third and the country code last, which
    // the part("City") and part("CountryCode") checks below confirm.
    c.postalAddresses = {{"", {"1 Main St", "", "Kraków", "", "MP", "30-001", "Poland", "pl"}}};
    c.dates = {{"", DevDateComponents(2010, 6, 1)}};
    c.instantMessageAddresses = {{"", {"zoe.s", "Skype"}}};
    c.urlAddresses = {{"", "https://example.com"}};
    c.socialProfiles = {{"", {"https://x.test/z", "zoe", "42", "twitter"}}};
    c.contactRelations = {{"", "Adam"}, {kDevLabelContactRelationSpouse, "Eve"}};
    c.imageData = "photo";
    seedContact(c);
    // Two contacts on either side of the email limit, seeded second and third so that they load at
    // positions 1 and 2.
    DevContact thirty, twentyNine;
    for (int i = 0; i < 30; ++i) thirty.emailAddresses.push_back({"", std::to_string(i) + "@x"});
    for (int i = 0; i < 29; ++i)
        twentyNine.emailAddresses.push_back({"", std::to_string(i) + "@x"});
    seedContact(thirty);
    seedContact(twentyNine);

    Engine engine;
    ASSERT_EQ(engine.getCount(), 3);
    ContactsObject r = *engine.getAContact(0);
    EXPECT_EQ(r.recordId, engine.peoples[0].identifier);
    EXPECT_EQ(r.firstName, "Zoë");
    EXPECT_EQ(r.company, "Acme");
    EXPECT_EQ(r.middleName, "");
    // The birthday is held as a GMT instant, so its day has to be read back in GMT; a local
    // reading could be off by one day.
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(r.birthday), "1980-05-17");
    ASSERT_EQ(r.phoneNumbers.size(), 4u);
    EXPECT_EQ(r.phoneNumbers[0].label, "Mobile");
    EXPECT_EQ(r.phoneNumbers[0].value, "6502530000");  // formatting is off by default
    EXPECT_EQ(r.phoneNumbers[1].label, "Other");
    EXPECT_EQ(r.phoneNumbers[2].label, "Other");
    EXPECT_EQ(r.phoneNumbers[3].label, "_$!<a_$!<b>!$_");
    // The word for an empty label depends on the field: phones and postal addresses take "Other",
    // emails "email", dates "anniversary", websites "home page", and related names stay empty.
    EXPECT_EQ(r.emailAddresses[0].label, "email");
    EXPECT_EQ(r.emailAddresses[1].label, "Work");
    EXPECT_EQ(r.addresses[0].label, "Other");
    EXPECT_EQ(r.addresses[0].part("City"), "Kraków");
    EXPECT_EQ(r.addresses[0].part("CountryCode"), "pl");
    EXPECT_EQ(r.associatedDates[0].label, "anniversary");
    EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(r.associatedDates[0].valueDate), "2010-06-01");
    EXPECT_EQ(r.IMIDs[0].label, "instant message");
    EXPECT_EQ(r.websiteURLs[0].label, "home page");
    EXPECT_EQ(r.socialProfiles[0].label, "Service");
    EXPECT_EQ(r.socialProfiles[0].part("identifier"), "42");
    EXPECT_EQ(r.relatedNames[0].label, "");
    EXPECT_EQ(r.relatedNames[1].label, "Spouse");
    EXPECT_EQ(r.imageData, "photo");
    // Counts photo bytes handed out so far: one record with the five bytes of "photo" has been
    // read.
    EXPECT_EQ(engine.accessedImagesSize, 5);
    // Kept as it stands: 30 addresses or more give none, 29 give all.
    EXPECT_TRUE(engine.getAContact(1)->emailAddresses.empty());
    EXPECT_EQ(engine.getAContact(2)->emailAddresses.size(), 29u);

    // The setting formats numbers for the device's region.
    auto params = std::make_shared<ParamsObject>();
    params->loadFromFile(ParamsObject::kFileName);
    params->setAParam("Format_PhoneNumber", "Yes");
    // The engine was built before this setting existed, yet the next read is formatted. The
    // setting is therefore looked up when a record is converted, not when the engine loads.
    setGlobalParams(params);
    EXPECT_EQ(engine.getAContact(0)->phoneNumbers[0].value, "(650) 253-0000");
    // Clears the process-wide settings so that later tests see unformatted numbers again.
    setGlobalParams(nullptr);
}

TEST_F(ContactsUtilObjectTest, SortOrders) {
    std::string john = person("John", "Smith");
    std::string anna = person("Anna", "Zed");
    person("bob", "Adams");
    // Work is created before Friends on purpose. Group orders compare names, so Bob without a
    // group comes first, then John in Friends, then Anna in Work, although the store lists Work
    // first.
    group("Work", {anna});
    group("Friends", {john});

    Engine engine;
    using Names = std::vector<std::string>;
    // Order names ignore case, and so does name comparison: "bob" lands between Anna and John,
    // where a plain byte comparison would put it last. An unknown order such as "shuffled" keeps
    // the load order.
    const std::pair<const char*, Names> cases[] = {
        {"default", {"John", "Anna", "bob"}},
        {"lastName", {"bob", "John", "Anna"}},
        {"LASTNAME", {"bob", "John", "Anna"}},
        {"firstName", {"Anna", "bob", "John"}},
        {"groupAndLastName", {"bob", "John", "Anna"}},
        {"groupAndFirstName", {"bob", "John", "Anna"}},
        {"shuffled", {"John", "Anna", "bob"}},
    };
    for (const auto& [order, names] : cases) {
        engine.genSortedContacts(order);
        EXPECT_EQ(firstNamesInOrder(engine), names) << order;
        // "default" holds no sorted list at all, whereas an unknown order still builds one, even
        // though both give the same sequence.
        EXPECT_EQ(engine.sortedContacts.has_value(), std::string(order) != "default") << order;
    }
    engine.genSortedContacts("lastName");
    // A sorted record keeps its position in the loaded list: Bob sorts first by last name but was
    // loaded third, hence 2.
    EXPECT_EQ(engine.getASortedContact(0)->indexInPeoples, 2);
    EXPECT_EQ(engine.getASortedContactName(1), "John Smith");
    EXPECT_EQ(engine.getASortedContactName(3), std::nullopt);

    // A chosen working set: positions within it.
    engine.selectPersons({engine.peoples[2], engine.peoples[0], engine.peoples[1]});
    engine.genSortedContacts("default");
    EXPECT_EQ(firstNamesInOrder(engine), (Names{"bob", "John", "Anna"}));
    // indexInPeoples now refers to the chosen set. Bob, loaded at position 2, reports 0 because he
    // was selected first, and "default" follows the selection order.
    for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(engine.getASortedContact(n)->indexInPeoples, n);
    EXPECT_EQ(engine.getASortedContact(3), std::nullopt);
    EXPECT_EQ(engine.getASortedContact(1)->groupName, "Friends");
    engine.genSortedContacts("firstName");
    EXPECT_EQ(firstNamesInOrder(engine), (Names{"Anna", "bob", "John"}));
}

TEST_F(ContactsUtilObjectTest, AddedContactsJoinTheirGroupsOnSave) {
    group("Friends");
    Engine engine;
    ContactsObject a;
    a.firstName = "A";
    a.groupName = "friends\n  Club  \n \n";  // existing group in other case, blanks, empty pieces
    ContactsObject b;
    b.firstName = "B";
    b.groupName = "CLUB";
    ContactsObject c;
    c.firstName = "C";
    c.groupName = "club";
    ContactsObject none;
    none.firstName = "N";
    for (const ContactsObject* record : {&a, &b, &c, &none}) {
        EXPECT_EQ(engine.addAContact(*record), 0);
    }
    EXPECT_EQ(engine.unSavedCount, 4);
    // Names are split at line breaks, trimmed, and blank pieces dropped. The first contact queues
    // two memberships, the next two contacts one each and the last none: 2 + 1 + 1 + 0 = 4.
    ASSERT_EQ(engine.unsavedGroupMembers.size(), 4u);
    EXPECT_EQ(engine.unsavedGroupMembers[1].groupName, "Club");
    // Not reloaded by writes.
    EXPECT_EQ(engine.getCount(), 0);
    EXPECT_TRUE(engine.saveToAddressBook());
    EXPECT_EQ(engine.unSavedCount, 0);
    EXPECT_TRUE(engine.unsavedGroupMembers.empty());

    std::vector<DevGroup> groups = storeGroups();
    ASSERT_EQ(groups.size(), 2u);  // "Club" made once, "Friends" reused
    EXPECT_EQ(groups[0].name, "Friends");
    EXPECT_EQ(groups[1].name, "Club");
    EXPECT_EQ(membersOf(groups[0].identifier).size(), 1u);
    // Three spellings, "Club", "CLUB" and "club", end in one group that keeps the spelling queued
    // first.
    EXPECT_EQ(membersOf(groups[1].identifier).size(), 3u);
    EXPECT_EQ(storeCount(), 4);
    // Groups and members were read again.
    ASSERT_EQ(engine.groupMembers.size(), 2u);
    EXPECT_EQ(engine.groupMembers[1].size(), 3u);

    const std::string saved = membersOf(groups[1].identifier).back();  // not in Friends
    EXPECT_EQ(engine.addContact("no such contact", 0), -1);
    EXPECT_EQ(engine.addContact(saved, 2), -1);  // past the last group
    // Unlike queued memberships, this one reaches the store at once: Friends grows from one member
    // to two without a call to saveToAddressBook().
    EXPECT_EQ(engine.addContact(saved, 0), 0);
    EXPECT_EQ(membersOf(groups[0].identifier).size(), 2u);
}

// What the engine holds about groups after its saves: the same as a fresh
// read of the store (the group names of every contact, in group order, and
// every group's members), whether a save only added memberships, made a new
// group, or found the groups changed behind it.
TEST_F(ContactsUtilObjectTest, GroupsHeldAfterSavesMatchAFreshRead) {
    const std::string p1 = person("P", "One");
    const std::string p2 = person("P", "Two");
    const std::string p3 = person("P", "Three");
    const std::string zoo = group("Zoo", {p1});
    group("Alpha", {p1, p2});
    const std::string gone = person("Gone", "Away");

    Engine engine;
    // Compares the long-lived engine with a new one that has just read the store. A failed ASSERT
    // leaves this lambda only, and the size checks come first because the loop indexes both lists.
    auto expectAsFreshRead = [&](const char* step) {
        SCOPED_TRACE(step);
        Engine fresh;
        ASSERT_EQ(engine.groups.size(), fresh.groups.size());
        ASSERT_EQ(engine.groupMembers.size(), fresh.groupMembers.size());
        for (size_t i = 0; i < fresh.groups.size(); ++i) {
            EXPECT_EQ(engine.groups[i].identifier, fresh.groups[i].identifier);
            // Groups must match position by position, but the order of members inside a group does
            // not matter. Copies are sorted so that the engine's own lists stay untouched.
            std::vector<std::string> held = engine.groupMembers[i], read = fresh.groupMembers[i];
            std::sort(held.begin(), held.end());
            std::sort(read.begin(), read.end());
            EXPECT_EQ(held, read) << fresh.groups[i].name;
        }
        // Contacts come from the fresh read, so the one added through the engine is covered and
        // the removed one is not asked about.
        for (const DevContact& contact : fresh.peoples) {
            EXPECT_EQ(engine.contactGroupNameFromRecord(contact), fresh.contactGroupNameFromRecord(contact))
                << contact.givenName << " " << contact.familyName;
            EXPECT_EQ(engine.contactGroupCountFromRecord(contact), fresh.contactGroupCountFromRecord(contact));
        }
    };

    // A new contact into an existing group (other case) and a new one; a
    // member already there; an existing contact into a group before its
    // own; the same group twice for one contact; a contact that has left.
    ContactsObject added;
    added.firstName = "New";
    added.groupName = "alpha\nClub";
    ASSERT_EQ(engine.addAContact(added), 0);
    // These entries, a group name and a contact identifier, go straight into the queue, which
    // bypasses addAContact() and allows duplicates and stale identifiers to be tried.
    engine.unsavedGroupMembers.push_back({"Alpha", p1});
    engine.unsavedGroupMembers.push_back({"zoo", p2});
    engine.unsavedGroupMembers.push_back({"Club", p3});
    engine.unsavedGroupMembers.push_back({"CLUB", p3});
    {
        DevSaveRequest removal;
        removal.deleteContact(gone);
        ASSERT_EQ(store_->seedForTesting(removal), kDevContactsOk);
    }
    // The contact was deleted directly in the store, so the engine still has it loaded. Saving
    // must get past this entry and still report success.
    engine.unsavedGroupMembers.push_back({"Zoo", gone});
    EXPECT_TRUE(engine.saveToAddressBook());
    expectAsFreshRead("first batch");
    // This contact joined Zoo after Alpha, yet Zoo is listed first: names follow group order, not
    // the order of joining.
    EXPECT_EQ(engine.contactGroupNameFromRecord(*engine.getContactFromRecordID(p2)), "Zoo\nAlpha");

    // Only memberships of known groups, saved together; when the store
    // refuses that save, each is saved on its own and none is lost.
    engine.unsavedGroupMembers.push_back({"Club", p1});
    engine.unsavedGroupMembers.push_back({"Zoo", p3});
    failNextSave();
    EXPECT_TRUE(engine.saveToAddressBook());
    expectAsFreshRead("memberships only");
    EXPECT_EQ(engine.contactGroupNameFromRecord(*engine.getContactFromRecordID(p3)), "Zoo\nClub");
    EXPECT_EQ(engine.contactGroupNameFromRecord(*engine.getContactFromRecordID(p1)), "Zoo\nAlpha\nClub");

    // A group removed behind the engine, then a batch that makes a group.
    {
        DevSaveRequest removal;
        // Removing the first group shifts the others: the engine still holds Zoo, Alpha, Club,
        // while the store has Alpha, Club and then the new Later. Positions held from before no
        // longer match, so the save has to bring them up to date.
        removal.deleteGroup(zoo);
        ASSERT_EQ(store_->seedForTesting(removal), kDevContactsOk);
    }
    engine.unsavedGroupMembers.push_back({"Later", p2});
    engine.unsavedGroupMembers.push_back({"Alpha", p3});
    EXPECT_TRUE(engine.saveToAddressBook());
    expectAsFreshRead("groups changed behind the engine");
}

TEST_F(ContactsUtilObjectTest, RecordToPhoneContact) {
    ContactsObject r;
    r.firstName = "Zoë";
    r.company = "Acme";
    r.birthday = CommonUtilObject::gmtDate(1980, 5, 17);
    r.addPhoneNumber("555", "Mobile");
    r.addEmailAddress("a@x", "Home");
    r.addRelatedName("Eve", "Spouse");
    // An empty date label is written as the standard anniversary label, the counterpart of the
    // default word used when reading.
    r.addAssociatedDate(CommonUtilObject::gmtDate(2010, 6, 1), "");
    LabelValueObject noDate;
    noDate.valueType = LabelValueObject::kDate;
    noDate.label = "Empty";
    r.associatedDates.push_back(noDate);
    // Only the country code is given; the conversion fills in the country name, so "pl" yields
    // "Poland".
    r.addAddressStreet("1 Main", "", "", "", "", "pl", "Home");
    r.addSocialProfileService("twitter", "zoe", "");
    r.addInstantMessageService("Skype", "zoe.s", "Other");
    r.addWebsiteURL("https://x", "Homepage");

    DevContact c = Engine::abRecordFromAContact(r);
    EXPECT_EQ(c.givenName, "Zoë");
    EXPECT_EQ(c.organizationName, "Acme");
    ASSERT_TRUE(c.birthday.has_value());
    EXPECT_EQ(*c.birthday, DevDateComponents(1980, 5, 17, kDevCalendarGregorian));
    EXPECT_EQ(c.phoneNumbers[0].label, kDevLabelPhoneNumberMobile);
    EXPECT_EQ(c.emailAddresses[0].label, kDevLabelHome);
    EXPECT_EQ(c.contactRelations[0].label, kDevLabelContactRelationSpouse);
    ASSERT_EQ(c.dates.size(), 1u);  // the entry without a date is left out
    EXPECT_EQ(c.dates[0].label, kDevLabelDateAnniversary);
    EXPECT_EQ(c.postalAddresses[0].value.isoCountryCode, "pl");
    EXPECT_EQ(c.postalAddresses[0].value.country, "Poland");
    EXPECT_EQ(c.socialProfiles[0].label, kDevLabelWork);
    EXPECT_EQ(c.instantMessageAddresses[0].value.service, "Skype");
    EXPECT_EQ(c.urlAddresses[0].label, kDevLabelURLAddressHomePage);
    EXPECT_TRUE(c.imageData.empty());

    std::string photo = home_ + "/photo.jpg";
    ASSERT_EQ(foundation_write_file_atomically(photo, "jpeg bytes"), 0);
    r.imageFilePath = photo;
    EXPECT_EQ(Engine::abRecordFromAContact(r).imageData, "jpeg bytes");
    // An unreadable photo file is not an error: the contact is still produced, just without image
    // data.
    r.imageFilePath = home_ + "/missing.jpg";
    EXPECT_TRUE(Engine::abRecordFromAContact(r).imageData.empty());
    // The path still names the missing file, so these bytes must come from the record itself.
    r.imageData = "data";
    EXPECT_EQ(Engine::abRecordFromAContact(r).imageData, "data");
}


TEST_F(ContactsUtilObjectTest, BirthdaysKeepTheirDayThroughTheEngineInEveryTimeZone) {
    DevContact c;
    c.givenName = "Day";
    // The first and last days of a year are chosen because a shift of one day also changes the
    // month and the year. Midnight GMT on 1 January 1980, read as New York time, would be 31
    // December 1979.
    c.birthday = DevDateComponents(1980, 1, 1, kDevCalendarGregorian);
    c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2000, 12, 31)}};
    seedContact(c);
    for (const char* zone : {"America/New_York", "Pacific/Kiritimati"}) {
        // The zone is set before the engine is built, so loading and the conversions in both
        // directions all run under it. One zone lies behind GMT and the other 14 hours ahead, to
        // catch shifts either way.
        ScopedTimeZone tz(zone);
        Engine engine;
        ContactsObject r = *engine.getAContact(0);
        EXPECT_EQ(CommonUtilObject::isoDayOfGmtDate(r.birthday), "1980-01-01") << zone;
        EXPECT_EQ(CommonUtilObject::compareDate(r.birthday,
                                                CommonUtilObject::dateFromString("1980-01-01")),
                  0)
            << zone;
        DevContact back = Engine::abRecordFromAContact(r);
        // Packs the date into one number for a single comparison: 1980 * 10000 + 1 * 100 + 1 =
        // 19800101.
        EXPECT_EQ(back.birthday->year * 10000 + back.birthday->month * 100 + back.birthday->day,
                  19800101)
            << zone;
        EXPECT_EQ(back.dates[0].value.day, 31) << zone;
        std::vector<std::string> words = r.textToIndex();
        EXPECT_NE(std::find(words.begin(), words.end(), "1980-01-01"), words.end()) << zone;
    }
}

TEST_F(ContactsUtilObjectTest, FailedSavesAreLoggedAndReported) {
    Engine engine;
    ContactsObject r;
    r.firstName = "X";
    r.groupName = "G";
    r.imageData = "12345";
    failNextSave();
    util_log_set_enabled(true);  // the lines checked are diagnostics, quiet by default
    testing::internal::CaptureStderr();
    // A refused add must leave nothing pending: the count stays 0 and the membership of "G" is not
    // queued, since there is no stored contact to attach it to.
    EXPECT_EQ(engine.addAContact(r), -1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("addAContact fail"), std::string::npos);
    EXPECT_EQ(engine.unSavedCount, 0);
    EXPECT_TRUE(engine.unsavedGroupMembers.empty());
    EXPECT_EQ(engine.unSavedImagesSize, 5);  // its photo bytes stay counted
    EXPECT_EQ(storeCount(), 0);

    // A failing group save is logged and reported: the membership is dropped.
    EXPECT_EQ(engine.addAContact(r), 0);
    failNextSave();
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.saveToAddressBook());
    log = testing::internal::GetCapturedStderr();
    // Group "G" does not exist yet, so saving has to create it first, and the forced failure
    // strikes that step.
    EXPECT_NE(log.find("addAGroup G fail disk full"), std::string::npos);
    EXPECT_TRUE(storeGroups().empty());
    // The contact was stored by addAContact() before the group save failed, and that failure does
    // not undo it.
    EXPECT_EQ(storeCount(), 1);
}

TEST_F(ContactsUtilObjectTest, RemoveAllContactsAndGroups) {
    for (int i = 0; i < 20; ++i) person("P" + std::to_string(i), "");
    group("A");
    group("B");
    Engine engine;
    util_log_set_enabled(true);
    // One capture spans the refused and the successful calls, so the log is checked for both kinds
    // of line once everything has run.
    testing::internal::CaptureStderr();
    // A refused deletion says so, and leaves the store as it was.
    failNextSave();
    EXPECT_EQ(engine.removeAllContacts(), -1);
    failNextSave();
    EXPECT_EQ(engine.removeAllGroups(), -1);
    failNextSave();
    EXPECT_EQ(engine.addAGroup("C"), -1);
    // failNextSave() refuses a single save, so it is armed again before each call above.
    // Afterwards all 20 contacts and both groups are intact and "C" was not created.
    EXPECT_EQ(storeCount(), 20);
    EXPECT_EQ(storeGroups().size(), 2u);
    EXPECT_EQ(engine.addAGroup("A"), 0);  // there already
    EXPECT_EQ(engine.removeAllContacts(), 0);
    EXPECT_EQ(engine.removeAllGroups(), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("removeAllContacts fail"), std::string::npos);
    EXPECT_NE(log.find("removeAllGroups fail"), std::string::npos);
    EXPECT_NE(log.find("removeAllContacts success"), std::string::npos);
    EXPECT_NE(log.find("removeAllGroups ok"), std::string::npos);
    EXPECT_EQ(storeCount(), 0);
    EXPECT_TRUE(storeGroups().empty());
    EXPECT_EQ(engine.getCount(), 20);  // the loaded lists stay
    // Deleting changes the store but not the loaded contacts; an explicit reload is what brings
    // the count down from 20 to 0.
    engine.reloadAddressBook();
    EXPECT_EQ(engine.getCount(), 0);
}

}  // namespace
