/*
 * Checks how an import finds the stored contacts that match an incoming record and what it then
 * does to them. A test typically seeds the store, builds an engine, which loads the contacts,
 * calls initKeyContacts to index them by name, mobile number or e-mail, marks the fields present
 * in the file, and passes records to updateDuplicateRecord. A true answer means the record was
 * dealt with, false that the caller should add it as new. Results are read back from the store
 * rather than from the engine, and an unchanged history token proves that nothing was written. The
 * last tests cover the comparison functions directly.
 */
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <initializer_list>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/tests/DeviceEngineTestSupport.h"
#include "platform/native/util_log.h"

namespace {

using Engine = ContactsUtilObject;

// These index the engine's fieldImported flags, one flag per kind of column in the imported file.
constexpr size_t kGroups = Engine::kImportedGroups;
constexpr size_t kNames = Engine::kImportedNames;
constexpr size_t kNickname = Engine::kImportedNickname;
constexpr size_t kPhones = Engine::kImportedPhoneNumbers;
constexpr size_t kEmails = Engine::kImportedEmailAddresses;
constexpr size_t kAddresses = Engine::kImportedAddresses;
constexpr size_t kDates = Engine::kImportedAssociatedDates;
constexpr size_t kBirthday = Engine::kImportedBirthday;
constexpr size_t kNote = Engine::kImportedNote;
constexpr size_t kPhoto = Engine::kImportedPhoto;

// Contacts have to be seeded before an engine is built, or its loaded list and key table will not
// hold them.
class ContactsUtilDuplicatesTest : public DeviceEngineTest {
  protected:
    std::string phoneContact(const std::string& given, const std::string& family,
                             std::vector<DevLabeledValue<std::string>> phones,
                             const std::string& note = std::string()) {
        DevContact c;
        c.givenName = given;
        c.familyName = family;
        c.phoneNumbers = std::move(phones);
        c.note = note;
        return seedContact(c);
    }
    // Reads the contact afresh with all its keys, so that it shows what was saved and not what an
    // engine has in memory. If the fetch fails, the check is reported and an empty contact is
    // returned.
    DevContact stored(const std::string& id) {
        DevContact c;
        EXPECT_EQ(store_->fetchContact(id, kDevKeysAll, c), 1);
        return c;
    }
    // Clears the flags first, so a second call replaces the set instead of adding to it. An
    // unmarked field counts as missing from the file and its stored value is left alone, while a
    // marked but empty one can clear it.
    static void mark(Engine& engine, std::initializer_list<size_t> fields) {
        engine.fieldImported.fill(false);
        for (size_t f : fields) engine.fieldImported[f] = true;
    }
};

// The record has no name. A test that marks kNames has to add the names itself, since marked
// single fields take the record's value even when it is empty.
ContactsObject recordWithMobile(const std::string& number, const std::string& note = "") {
    ContactsObject r;
    r.addPhoneNumber(number, "Mobile");
    r.note = note;
    return r;
}

// Fills the entry directly instead of going through the record's add calls, so tests can build
// values those calls would reject, such as an empty e-mail address.
LabelValueObject text(const std::string& label, const std::string& value) {
    LabelValueObject v;
    v.label = label;
    v.valueType = LabelValueObject::kText;
    v.value = value;
    return v;
}

LabelValueObject dictionary(const std::string& label, std::map<std::string, std::string> parts) {
    LabelValueObject v;
    v.label = label;
    v.valueType = LabelValueObject::kDictionary;
    v.valueDictionary = std::move(parts);
    return v;
}

// Keeps the stored order, because a merge moves a relabelled number and the tests check where it
// ends up.
std::vector<std::pair<std::string, std::string>> phonesOf(const DevContact& c) {
    std::vector<std::pair<std::string, std::string>> phones;
    for (const auto& p : c.phoneNumbers) phones.emplace_back(p.label, p.value);
    return phones;
}

// Names match without regard to case or surrounding blanks, numbers without regard to separators,
// e-mail addresses without regard to case. The key type itself may be written in any case, and an
// unknown or empty one matches nothing.
TEST_F(ContactsUtilDuplicatesTest, KeyTypesFindTheirMatches) {
    DevContact jane;
    jane.givenName = "Jane";
    jane.familyName = "Doe";
    jane.phoneNumbers = {{kDevLabelPhoneNumberMobile, "(555) 123-4567"},
                         {kDevLabelWork, "555 999"},
                         {"", "555 000"}};
    jane.emailAddresses = {{kDevLabelHome, "jane@doe.test"}};
    const std::string janeId = seedContact(jane);
    // This contact has no personal name, so its organisation becomes its name key. It also holds
    // the number with the iPhone label.
    DevContact acme;
    acme.organizationName = "Acme";
    acme.phoneNumbers = {{kDevLabelPhoneNumberiPhone, "777"}};
    seedContact(acme);

    auto named = [](const std::string& given, const std::string& family,
                    const std::string& company) {
        ContactsObject r;
        r.firstName = given;
        r.lastName = family;
        r.company = company;
        return r;
    };
    // Without separators this equals Jane's "555 999", so only its work label keeps it from
    // matching. The next record does the same for her number without a label.
    ContactsObject workNumber;
    workNumber.addPhoneNumber("555999", "Work");
    ContactsObject unlabelled;
    unlabelled.addPhoneNumber("555000", "Other");
    ContactsObject email;
    email.addEmailAddress("jane@doe.test", "Work");
    ContactsObject emailOtherCase;
    emailOtherCase.addEmailAddress("JANE@DOE.TEST", "Work");
    struct Case {
        const char* keyType;
        ContactsObject record;
        bool duplicate;
    } cases[] = {
        {"fullName", named(" jane ", "DOE", "Other Corp"), true},
        {"FULLNAME", named("Jane", "Doe", ""), true},
        {"fullName", named("Jane", "Roe", ""), false},
        {"fullName", named("", "", "acme"), true},  // no name: the organisation counts
        {"fullName", named("", "", "Acme Ltd"), false},
        {"mobile", recordWithMobile("555-123 4567"), true},
        {"mobile", recordWithMobile("777"), true},  // the iPhone label is a mobile too
        {"mobile", workNumber, false},              // only mobile numbers are keys
        {"mobile", unlabelled, false},
        {"emailAddress", email, true},
        {"emailAddress", emailOtherCase, true},
        {"none", named("Jane", "Doe", ""), false},
        {"", named("Jane", "Doe", ""), false},
    };
    for (const Case& c : cases) {
        // Skip answers whether there is a match without writing, so the cases can share the same
        // two contacts.
        Engine engine;
        engine.initKeyContacts(c.keyType);
        engine.duplicatesMergeOption = Engine::kMergeOptionSkip;
        EXPECT_EQ(engine.updateDuplicateRecord(c.record), c.duplicate)
            << c.keyType << " " << c.record.firstName << c.record.company;
    }

    // The merge takes the record's letter case for the names.
    Engine engine;
    // No option is set here, so this relies on a new engine starting out with the merge option.
    engine.initKeyContacts("fullName");
    mark(engine, {kNames});
    EXPECT_TRUE(engine.updateDuplicateRecord(named("jane", "doe", "")));
    EXPECT_EQ(stored(janeId).givenName, "jane");
    EXPECT_EQ(stored(janeId).familyName, "doe");
    // Still two contacts: the match was updated in place and nothing was added.
    EXPECT_EQ(storeCount(), 2);
}

// A key that is empty after its separators or blanks are removed must not enter the table.
// Otherwise all contacts without a usable number or address would share one key, and a record
// without one would overwrite a stranger.
TEST_F(ContactsUtilDuplicatesTest, EmptyKeyPartsGiveNoKey) {
    phoneContact("", "", {{kDevLabelPhoneNumberMobile, " - ( ) "}});
    DevContact blankMail;
    blankMail.givenName = "Blank";
    blankMail.emailAddresses = {{kDevLabelHome, ""}, {kDevLabelWork, "  "}};
    seedContact(blankMail);
    for (const char* keyType : {"fullName", "mobile", "emailAddress"}) {
        Engine engine;
        engine.initKeyContacts(keyType);
        // Only Blank's name is a key.
        EXPECT_EQ(engine.keyContacts.size(), std::string(keyType) == "fullName" ? 1u : 0u)
            << keyType;
        engine.duplicatesMergeOption = Engine::kMergeOptionSkip;
        // The record has no name either, so it yields no key for any of the three types.
        ContactsObject empty;
        empty.phoneNumbers.push_back(text("Mobile", "--()"));
        empty.emailAddresses.push_back(text("Work", ""));
        EXPECT_FALSE(engine.updateDuplicateRecord(empty)) << keyType;
    }
}

// Contacts with the same key are used up in order, one per record, so that several rows with the
// same number do not all land on one contact. Here "555 0100", "5550100" and "555-0100" all reduce
// to 5550100. Records 1 to 3 go to A, B and C, and record 4 finds none left.
TEST_F(ContactsUtilDuplicatesTest, NthRecordUpdatesNthMatchAndFurtherOnesAreNew) {
    const std::string ids[] = {
        phoneContact("A", "One", {{kDevLabelPhoneNumberMobile, "555 0100"}}),
        phoneContact("B", "Two", {{kDevLabelWork, "1"}, {kDevLabelPhoneNumberMobile, "5550100"}}),
        phoneContact("C", "Three", {{kDevLabelPhoneNumberMobile, "555-0100"}}),
    };
    // One digit off, so this contact must not be taken as the fourth match.
    phoneContact("D", "Other", {{kDevLabelPhoneNumberMobile, "555 0101"}});
    Engine engine;
    engine.initKeyContacts("mobile");
    mark(engine, {kNote});
    std::vector<bool> answers;
    for (int n = 1; n <= 4; ++n) {
        // A file of numbers and notes: the names of the matches stay.
        ContactsObject r = recordWithMobile("(555) 0100", "record " + std::to_string(n));
        answers.push_back(engine.updateDuplicateRecord(r, false));
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false}));
    const char* names[] = {"A", "B", "C"};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(stored(ids[n]).note, "record " + std::to_string(n + 1));
        EXPECT_EQ(stored(ids[n]).givenName, names[n]);
    }
    // The count under the shared key is what picks the next match. It stops at 3 because the
    // fourth record updates nothing.
    EXPECT_EQ(engine.keyContacts.begin()->second.updatedCount, 3);
    // One for each updated match. The notes read above were already in the store, without a call
    // to saveToAddressBook.
    EXPECT_EQ(engine.unSavedCount, 3);
    EXPECT_EQ(storeCount(), 4);  // the caller adds the fourth
}

// Both options leave the store alone and differ in the answer. Skip returns true, so the row is
// dropped; New returns false, so the caller adds it as a further contact.
TEST_F(ContactsUtilDuplicatesTest, SkipTouchesNothingAndNewNeverMatches) {
    const std::string id = phoneContact("Jane", "Doe", {}, "kept");
    const DevContact before = stored(id);
    ContactsObject r;
    r.firstName = "Jane";
    r.lastName = "Doe";
    r.note = "changed";
    for (int32_t option : {Engine::kMergeOptionSkip, Engine::kMergeOptionNew}) {
        Engine engine;
        engine.initKeyContacts("fullName");
        engine.duplicatesMergeOption = option;
        mark(engine, {kNames, kNote});
        // Taken after the engine is built and just before the call, so that a write by the call
        // alone would change it.
        const std::string token = store_->currentHistoryToken();
        EXPECT_EQ(engine.updateDuplicateRecord(r), option == Engine::kMergeOptionSkip);
        EXPECT_EQ(store_->currentHistoryToken(), token) << option;
        EXPECT_EQ(stored(id), before);
        // Neither option uses up the match, though the key table is filled in both cases.
        EXPECT_EQ(engine.keyContacts.begin()->second.updatedCount, 0);
    }
}

// An entry that is the same apart from its label or letter case is replaced by the record's
// version, and an unknown entry is appended. Existing entries that the record lacks would stay.
TEST_F(ContactsUtilDuplicatesTest, MergeRelabelsAndAppends) {
    DevContact c;
    c.givenName = "Jane";
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "555"}, {kDevLabelHome, "(01) 23"}};
    c.emailAddresses = {{kDevLabelHome, "a@x.test"}};
    c.postalAddresses = {{kDevLabelHome, {"1 Main St", "", "Springfield", "", "", "", "", "us"}}};
    const std::string id = seedContact(c);
    Engine engine;
    engine.initKeyContacts("fullName");
    mark(engine, {kNames, kPhones, kEmails, kAddresses});
    ContactsObject r;
    r.firstName = "Jane";
    r.addPhoneNumber("555", "Work");        // same number, another label: relabelled
    r.addPhoneNumber("0123", "Home");       // already there, written otherwise
    r.addPhoneNumber("777", "Home");        // new: appended
    r.addEmailAddress("A@X.TEST", "Work");  // the same address in another case
    // Built by hand, so it holds just a street and a city. The record's own add call would also
    // fill in a country code.
    r.addresses.push_back(dictionary("Work", {{"Street", "1 MAIN ST"}, {"City", "Springfield"}}));
    EXPECT_TRUE(engine.updateDuplicateRecord(r));
    DevContact after = stored(id);
    // The relabelled 555 was taken out and put back after the home number, hence the changed
    // order. The home number keeps its stored spelling "(01) 23", although the record has it as
    // "0123".
    EXPECT_EQ(phonesOf(after),
              (std::vector<std::pair<std::string, std::string>>{
                  {kDevLabelHome, "(01) 23"}, {kDevLabelWork, "555"}, {kDevLabelHome, "777"}}));
    ASSERT_EQ(after.emailAddresses.size(), 1u);
    EXPECT_EQ(after.emailAddresses[0].label, kDevLabelWork);
    EXPECT_EQ(after.emailAddresses[0].value, "A@X.TEST");
    ASSERT_EQ(after.postalAddresses.size(), 1u);
    EXPECT_EQ(after.postalAddresses[0].label, kDevLabelWork);
    EXPECT_EQ(after.postalAddresses[0].value.street, "1 MAIN ST");

    // A record whose lists are already held changes nothing and saves nothing.
    Engine again;
    // A new engine loads the contact as the first one left it. Everything in the record is now
    // contained there, so the record still counts as handled but causes no save.
    again.initKeyContacts("fullName");
    mark(again, {kNames, kPhones, kEmails, kAddresses});
    const std::string token = store_->currentHistoryToken();
    EXPECT_TRUE(again.updateDuplicateRecord(r));
    EXPECT_EQ(store_->currentHistoryToken(), token);
    EXPECT_EQ(again.unSavedCount, 0);
}

// The options differ for lists the file has but the row leaves empty: Overwrite empties the stored
// list, Merge keeps both numbers. Lists that are not marked survive under either option.
TEST_F(ContactsUtilDuplicatesTest, OverwriteReplacesMarkedListsOnly) {
    DevContact c;
    c.givenName = "Jane";
    c.nickname = "JD";
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "555"}, {kDevLabelHome, "777"}};
    c.emailAddresses = {{kDevLabelHome, "a@x.test"}};
    c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2000, 2, 29)}};
    ContactsObject r;
    r.firstName = "Jane";  // this row's phone, e-mail and nickname cells are empty
    for (int32_t option : {Engine::kMergeOptionOverwrite, Engine::kMergeOptionMerge}) {
        const std::string id = seedContact(c);
        Engine engine;
        engine.initKeyContacts("fullName");
        engine.duplicatesMergeOption = option;
        mark(engine, {kNames, kPhones, kNickname});
        EXPECT_TRUE(engine.updateDuplicateRecord(r));
        DevContact after = stored(id);
        const bool overwrite = option == Engine::kMergeOptionOverwrite;
        EXPECT_EQ(after.phoneNumbers.size(), overwrite ? 0u : 2u) << option;
        EXPECT_EQ(after.nickname, "") << option;     // single fields follow the file either way
        EXPECT_EQ(after.emailAddresses.size(), 1u);  // not in the file: untouched
        EXPECT_EQ(after.dates.size(), 1u);
        // The contact goes before the next round. Two contacts named Jane would share the key, and
        // the left-over one could take the update meant for the new one.
        DevSaveRequest remove;
        remove.deleteContact(id);
        ASSERT_EQ(store_->seedForTesting(remove), kDevContactsOk);
    }

    // Overwrite with a list in another order but the same entries leaves it.
    const std::string id = seedContact(c);
    Engine engine;
    engine.initKeyContacts("fullName");
    engine.duplicatesMergeOption = Engine::kMergeOptionOverwrite;
    mark(engine, {kNames, kPhones, kDates});
    // The order, the case of a label and the separators in "5-5-5" all differ from the store, yet
    // the lists hold the same entries. Overwrite must see them as equal and skip the save.
    ContactsObject same;
    same.firstName = "Jane";
    same.nickName = "other";  // not marked: ignored
    same.addPhoneNumber("777", "home");
    same.addPhoneNumber("5-5-5", "Mobile");
    same.addAssociatedDate(CommonUtilObject::gmtDate(2000, 2, 29), "Anniversary");
    const std::string token = store_->currentHistoryToken();
    EXPECT_TRUE(engine.updateDuplicateRecord(same));
    EXPECT_EQ(store_->currentHistoryToken(), token);
    EXPECT_EQ(stored(id).nickname, "JD");
}

// With the photo column marked, a record without any photo removes the stored one under both Merge
// and Overwrite. Without the column, the stored photo stays even if the record carries one.
TEST_F(ContactsUtilDuplicatesTest, PhotoIsReplacedOrRemovedOnlyFromAFileWithPhotos) {
    DevContact c;
    c.givenName = "Jane";
    c.imageData = "old photo";
    ContactsObject noPhoto;
    noPhoto.firstName = "Jane";
    ContactsObject newPhoto = noPhoto;
    newPhoto.imageData = "new photo!";
    ContactsObject photoFile = noPhoto;
    photoFile.imageFilePath = home_ + "/photo.jpg";
    {
        // The inner block closes the stream, so the bytes are in the file before the engine reads
        // it.
        std::ofstream out(photoFile.imageFilePath, std::ios::binary);
        out << "file photo";
    }
    struct Case {
        int32_t option;
        bool photoColumn;
        const ContactsObject* record;
        const char* expected;
        // Bytes of photo data written and counted towards the unsaved size. "new photo!" and "file
        // photo" are 10 bytes each; removing a photo or leaving it counts 0.
        int64_t counted;
    } cases[] = {
        {Engine::kMergeOptionMerge, true, &noPhoto, "", 0},
        {Engine::kMergeOptionOverwrite, true, &noPhoto, "", 0},
        {Engine::kMergeOptionMerge, false, &noPhoto, "old photo", 0},
        {Engine::kMergeOptionMerge, true, &newPhoto, "new photo!", 10},
        {Engine::kMergeOptionOverwrite, false, &newPhoto, "old photo", 0},
        // A photo known by its file only is taken from the file, not removed.
        {Engine::kMergeOptionMerge, true, &photoFile, "file photo", 10},
    };
    for (const Case& k : cases) {
        const std::string id = seedContact(c);
        Engine engine;
        engine.initKeyContacts("fullName");
        engine.duplicatesMergeOption = k.option;
        mark(engine, {kNames});
        // Has to follow mark(), which clears all flags, this one included.
        engine.fieldImported[kPhoto] = k.photoColumn;
        EXPECT_TRUE(engine.updateDuplicateRecord(*k.record));
        EXPECT_EQ(stored(id).imageData, k.expected) << k.option << k.photoColumn;
        EXPECT_EQ(engine.unSavedImagesSize, k.counted);
        DevSaveRequest remove;
        remove.deleteContact(id);
        ASSERT_EQ(store_->seedForTesting(remove), kDevContactsOk);
    }
}

// A match's groups are not joined at once. They wait in unsavedGroupMembers until
// saveToAddressBook, and each waiting membership adds one to the unsaved count.
TEST_F(ContactsUtilDuplicatesTest, GroupsOfAMatchAreQueuedAndJoinedOnSave) {
    const std::string id = person("Jane", "Doe");
    group("friends");
    Engine engine;
    engine.initKeyContacts("fullName");
    mark(engine, {kNames, kGroups});
    ContactsObject r;
    r.firstName = "Jane";
    r.lastName = "Doe";
    // Split at newlines, trimmed, with the empty last piece dropped, this gives the two names
    // "Friends" and "Work".
    r.groupName = "Friends\n Work \n";
    EXPECT_TRUE(engine.updateDuplicateRecord(r));
    ASSERT_EQ(engine.unsavedGroupMembers.size(), 2u);
    EXPECT_EQ(engine.unsavedGroupMembers[1].groupName, "Work");
    EXPECT_EQ(engine.unSavedCount, 2);  // nothing else changed, nothing saved
    EXPECT_TRUE(engine.saveToAddressBook());
    std::vector<DevGroup> groups = storeGroups();
    // Two groups and not three: "Friends" joined the existing "friends" regardless of case, and
    // only "Work" was created.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(membersOf(groups[0].identifier), std::vector<std::string>{id});
    EXPECT_EQ(membersOf(groups[1].identifier), std::vector<std::string>{id});

    // Without the group column marked, the same record queues no membership.
    Engine withoutGroups;
    withoutGroups.initKeyContacts("fullName");
    mark(withoutGroups, {kNames});
    EXPECT_TRUE(withoutGroups.updateDuplicateRecord(r));
    EXPECT_TRUE(withoutGroups.unsavedGroupMembers.empty());
}

// Contacts come by name on this store, so a contact added during the import
// moves the others down: the matches must follow the contacts, not positions.
TEST_F(ContactsUtilDuplicatesTest, ReloadDuringTheImportUpdatesTheMatchedContact) {
    store_->setUnsortedReadsInNameOrder(true);
    const std::string mike = phoneContact("Mike", "Moss", {{kDevLabelPhoneNumberMobile, "111"}});
    const std::string zed = phoneContact("Zed", "Zorn", {{kDevLabelPhoneNumberMobile, "222"}});
    Engine engine;
    // Mike is at position 0 and Zed at 1. Once Aaron is added they stand at 1 and 2, so a match
    // remembered as position 1 would write Zed's note to Mike.
    ASSERT_EQ(engine.peoples[1].identifier, zed);
    engine.initKeyContacts("mobile");
    mark(engine, {kNames, kNote});

    ContactsObject aaron;
    aaron.firstName = "Aaron";
    aaron.lastName = "Abel";
    // Adding does not reach the store by itself; the save below has to come before the reload for
    // Aaron to show up in the list.
    ASSERT_EQ(engine.addAContact(aaron), 0);
    ASSERT_TRUE(engine.saveToAddressBook());
    // initKeyContacts is not called again, so the keys built before the reload must still lead to
    // the right contacts.
    engine.reloadAddressBook();  // as a long import does to let go of photos
    ASSERT_EQ(engine.peoples[1].identifier, mike);
    ASSERT_EQ(engine.peoples[2].identifier, zed);

    ContactsObject r = recordWithMobile("222", "for Zed");
    // The names are marked, so the record has to carry them or the update would clear Zed's.
    r.firstName = "Zed";
    r.lastName = "Zorn";
    EXPECT_TRUE(engine.updateDuplicateRecord(r));
    EXPECT_EQ(stored(zed).note, "for Zed");
    EXPECT_EQ(stored(mike).note, "");
    EXPECT_EQ(stored(mike).givenName, "Mike");

    // A match that has left the phone is passed over: the record is new.
    DevSaveRequest remove;
    remove.deleteContact(mike);
    ASSERT_EQ(store_->seedForTesting(remove), kDevContactsOk);
    engine.reloadAddressBook();
    // The key for 111 is still in the table but its contact is gone. The answer is false, and the
    // two contacts left are Aaron and Zed.
    EXPECT_FALSE(engine.updateDuplicateRecord(recordWithMobile("111")));
    EXPECT_EQ(storeCount(), 2);
}

// The contacts are loaded once, and an import writes them a step of rows at
// a time while other writes (a card, khard, a sync) run between two steps:
// a match another program changed since the load is updated as the phone
// holds it now (its new number stays beside the record's), and one renamed
// since is no duplicate any more (the record is new).
TEST_F(ContactsUtilDuplicatesTest, AMatchChangedSinceTheLoadIsUpdatedAsItIsNow) {
    struct Case {
        const char* given;  // Jane's first name after the other program's save
        bool handled;
        std::vector<std::string> phones;  // Jane's numbers after the update
    };
    // With the name unchanged, 999 from the other program stays and 555 is appended, and the 111
    // seen at load does not come back. After the rename to Janet nothing is written, so 999 stands
    // alone.
    const Case cases[] = {{"Jane", true, {"999", "555"}}, {"Janet", false, {"999"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string id = phoneContact("Jane", "Doe", {{kDevLabelPhoneNumberMobile, "111"}});
        Engine engine;
        engine.initKeyContacts("fullName");
        mark(engine, {kNames, kPhones});
        // The engine has already loaded Jane with 111, so this save makes its copy out of date.
        DevContact theirs = stored(id);
        theirs.givenName = c.given;
        theirs.phoneNumbers = {{kDevLabelPhoneNumberMobile, "999"}};
        DevSaveRequest request;
        request.updateContact(theirs);
        ASSERT_EQ(store_->executeSaveRequest(request), kDevContactsOk);
        ContactsObject r = recordWithMobile("555");
        r.firstName = "Jane";
        r.lastName = "Doe";
        EXPECT_EQ(engine.updateDuplicateRecord(r), c.handled);
        std::vector<std::string> phones;
        for (const auto& p : stored(id).phoneNumbers) phones.push_back(p.value);
        EXPECT_EQ(phones, c.phones);
        EXPECT_EQ(stored(id).givenName, c.given);
        // A match that no longer fits its key is not an update error, so it must not be counted as
        // one.
        EXPECT_EQ(engine.failedDuplicateUpdates, 0);
        DevSaveRequest gone;
        gone.deleteContact(id);
        ASSERT_EQ(store_->executeSaveRequest(gone), kDevContactsOk);
    }
}

// The answer stays true when the save fails. With false the caller would add the record as new,
// leaving a second Jane beside the one that could not be updated.
TEST_F(ContactsUtilDuplicatesTest, FailedUpdateIsLoggedAndCountedAndStillHandled) {
    const std::string id = person("Jane", "Doe");
    Engine engine;
    engine.initKeyContacts("fullName");
    mark(engine, {kNames, kNote, kGroups});
    ContactsObject r;
    r.firstName = "Jane";
    r.lastName = "Doe";
    r.note = "new";
    r.groupName = "G";
    // Affects the next save, which has to be the update itself, so nothing else may be written in
    // between.
    failNextSave();
    util_log_set_enabled(true);  // the lines checked are diagnostics, quiet by default
    // Capture must start before the call under test, and reading the captured text ends it.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(engine.updateDuplicateRecord(r));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("updateAContact fail"), std::string::npos);
    EXPECT_NE(log.find("updateDuplicateRecord: the update of " + id), std::string::npos);
    EXPECT_EQ(engine.failedDuplicateUpdates, 1);
    EXPECT_FALSE(engine.failedDuplicateReason.empty());
    EXPECT_EQ(engine.unSavedCount, 0);
    // The group is queued only once the contact's own update has succeeded, so a failed one leaves
    // no membership behind.
    EXPECT_TRUE(engine.unsavedGroupMembers.empty());
    EXPECT_EQ(stored(id).note, "");
    // Starting a new key table also resets the failure count, so an import does not report the
    // failures of the one before.
    engine.initKeyContacts("fullName");
    EXPECT_EQ(engine.failedDuplicateUpdates, 0);
}

// Records read from the phone leave out the addresses of a contact with 30 or
// more; a merge must keep them all.
TEST_F(ContactsUtilDuplicatesTest, MergeKeepsEveryAddressOfAContactWithVeryMany) {
    DevContact c;
    c.givenName = "Busy";
    for (int i = 0; i < 31; ++i)
        c.emailAddresses.push_back({kDevLabelWork, std::to_string(i) + "@x"});
    const std::string id = seedContact(c);
    // Both rounds can use the same contact because neither writes to it.
    for (int32_t option : {Engine::kMergeOptionMerge, Engine::kMergeOptionOverwrite}) {
        Engine engine;
        engine.initKeyContacts("fullName");
        engine.duplicatesMergeOption = option;
        mark(engine, {kNames, kEmails});
        ContactsObject r;
        r.firstName = "Busy";
        for (int i = 0; i < 31; ++i) r.addEmailAddress(std::to_string(i) + "@x", "Work");
        const std::string token = store_->currentHistoryToken();
        EXPECT_TRUE(engine.updateDuplicateRecord(r));
        EXPECT_EQ(store_->currentHistoryToken(), token) << option;  // the same list: no save
    }
    Engine engine;
    engine.initKeyContacts("fullName");
    mark(engine, {kNames, kEmails});
    ContactsObject r;
    r.firstName = "Busy";
    r.addEmailAddress("new@x", "Home");
    EXPECT_TRUE(engine.updateDuplicateRecord(r));
    // The 31 stored addresses plus the new one. A merge built on the shortened record would have
    // saved a list with the others missing.
    EXPECT_EQ(stored(id).emailAddresses.size(), 32u);
}

// A contact with two mobile numbers is listed under both: a second record
// reaching it by the other number builds on the first record's update.
TEST_F(ContactsUtilDuplicatesTest, SecondMatchOfOneContactKeepsTheFirstUpdate) {
    const std::string id = phoneContact(
        "Jane", "Doe", {{kDevLabelPhoneNumberMobile, "111"}, {kDevLabelPhoneNumberiPhone, "222"}});
    Engine engine;
    engine.initKeyContacts("mobile");
    mark(engine, {kNames, kEmails});
    ContactsObject first = recordWithMobile("111");
    first.firstName = "Jane";
    first.lastName = "Doe";
    first.addEmailAddress("one@x.test", "Home");
    ContactsObject second = recordWithMobile("222");
    second.firstName = "Jane";
    second.lastName = "Doe";
    second.addEmailAddress("two@x.test", "Work");
    EXPECT_TRUE(engine.updateDuplicateRecord(first));
    EXPECT_TRUE(engine.updateDuplicateRecord(second));
    DevContact after = stored(id);
    ASSERT_EQ(after.emailAddresses.size(), 2u);
    EXPECT_EQ(after.emailAddresses[0].value, "one@x.test");
    EXPECT_EQ(after.emailAddresses[1].value, "two@x.test");
}

// Birthdays are held as midnight GMT. At that moment on 1 January 1980 it is still 31 December
// 1979 in New York, so going through local time would shift the day, cause a needless save or
// store the wrong date.
TEST_F(ContactsUtilDuplicatesTest, DaysCompareAndAreWrittenInGmtInEveryTimeZone) {
    DevContact c;
    c.givenName = "Day";
    c.birthday = DevDateComponents(1980, 1, 1, kDevCalendarGregorian);
    const std::string id = seedContact(c);
    for (const char* zone : {"America/New_York", "Pacific/Kiritimati"}) {
        ScopedTimeZone tz(zone);
        const OldDate newYear = CommonUtilObject::gmtDate(1980, 1, 1);
        EXPECT_TRUE(Engine::dateValueAInB(newYear, CommonUtilObject::gmtDate(1980, 1, 1)));
        EXPECT_FALSE(Engine::dateValueAInB(newYear, CommonUtilObject::gmtDate(1979, 12, 31)));
        // Containment has a direction: a date is not contained in a missing one, while a missing
        // date is contained in a missing one.
        EXPECT_FALSE(Engine::dateValueAInB(newYear, std::nullopt));
        EXPECT_TRUE(Engine::dateValueAInB(std::nullopt, std::nullopt));

        Engine engine;
        engine.initKeyContacts("fullName");
        mark(engine, {kNames, kBirthday});
        ContactsObject r;
        r.firstName = "Day";
        r.birthday = newYear;
        const std::string token = store_->currentHistoryToken();
        EXPECT_TRUE(engine.updateDuplicateRecord(r));
        EXPECT_EQ(store_->currentHistoryToken(), token) << zone;  // the same day: no save
        r.birthday = CommonUtilObject::gmtDate(1980, 12, 31);
        // A fresh engine starts with an unused match for the record whose day does change.
        Engine second;
        second.initKeyContacts("fullName");
        mark(second, {kNames, kBirthday});
        EXPECT_TRUE(second.updateDuplicateRecord(r));
        DevContact after = stored(id);
        ASSERT_TRUE(after.birthday.has_value());
        // Packs the date into one number, 1980 * 10000 + 12 * 100 + 31, so a single check covers
        // year, month and day.
        EXPECT_EQ(after.birthday->year * 10000 + after.birthday->month * 100 + after.birthday->day,
                  19801231)
            << zone;
        DevSaveRequest back;
        // Puts the first birthday back, because the next time zone again begins by expecting no
        // change.
        after.birthday = DevDateComponents(1980, 1, 1, kDevCalendarGregorian);
        back.updateContact(after);
        ASSERT_EQ(store_->seedForTesting(back), kDevContactsOk);
    }
}

// Equal means the same entries in any order, contained means that b has every entry of a. Labels
// count but their case does not, and separators in a value are ignored only when the phone flag is
// set.
TEST_F(ContactsUtilDuplicatesTest, ListComparisons) {
    using List = std::vector<LabelValueObject>;
    const List mails = {text("Work", "a@x.test"), text("Home", "b@x.test")};
    const List mailsOtherCase = {text("HOME", "b@x.test"), text("work", "a@x.test")};
    const List phones = {text("Mobile", "(555) 123-4567")};
    const List phonesPlain = {text("mobile", "5551234567")};
    const LabelValueObject street = dictionary("Home", {{"Street", "1 Main"}, {"City", "X"}});
    const List addresses = {street};
    // Has a part of the full address and nothing that differs, so it is contained in it but not
    // the other way round.
    const List streetOnly = {dictionary("Home", {{"Street", "1 Main"}})};
    struct Case {
        const char* what;
        List a, b;
        bool phone, equal, contained;
    } cases[] = {
        {"labels differing in case", mails, mailsOtherCase, false, true, true},
        {"both empty", {}, {}, false, true, true},
        {"a empty", {}, mails, false, false, true},
        {"b empty", mails, {}, false, false, false},
        {"b shorter", mails, {mails[0]}, false, false, false},
        {"a shorter", {mails[0]}, mails, false, false, true},
        {"other label", {text("Other", "a@x.test")}, {mails[0]}, false, false, false},
        {"phone separators", phones, phonesPlain, true, true, true},
        {"separators without phone comparison", phones, phonesPlain, false, false, false},
        {"dictionary part", streetOnly, addresses, false, false, true},
        {"dictionary whole", addresses, streetOnly, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Engine::mutilValueAEqualToB(c.a, c.b, c.phone), c.equal) << c.what;
        EXPECT_EQ(Engine::mutilValueAInB(c.a, c.b, c.phone), c.contained) << c.what;
        // The third argument picks the question: true asks for containment, false for equality.
        EXPECT_EQ(Engine::mutilValueACompareB(c.a, c.b, true, c.phone), c.contained) << c.what;
        EXPECT_EQ(Engine::mutilValueACompareB(c.a, c.b, false, c.phone), c.equal) << c.what;
        if (!c.phone) {
            // Leaving out the last argument must act like false, so this runs just for the cases
            // without phone comparison.
            EXPECT_EQ(Engine::mutilValueACompareB(c.a, c.b, true), c.contained) << c.what;
        }
    }

    // Single strings are compared after trimming but with regard to case, stricter than the list
    // entries above. An empty string is contained in any other.
    EXPECT_TRUE(Engine::stringValueAInB("", "x"));
    EXPECT_TRUE(Engine::stringValueAInB(" Acme ", "Acme"));
    EXPECT_FALSE(Engine::stringValueAInB("acme", "Acme"));
    EXPECT_FALSE(Engine::stringValueAInB("Acme", ""));
    // These predicates decide whether two entries mean the same thing, not whether they are equal.
    // For addresses the street alone decides, trimmed and in any case. Two addresses without a
    // street therefore match even though their cities differ.
    EXPECT_TRUE(Engine::contactAddress(street, dictionary("Work", {{"Street", " 1 MAIN\n"}})));
    EXPECT_TRUE(Engine::contactAddress(dictionary("Work", {{"City", "A"}}),
                                       dictionary("Work", {{"City", "B"}})));
    EXPECT_FALSE(Engine::contactAddress(street, dictionary("Work", {{"Street", "2 Main"}})));
    // Accounts are the same when service and user name agree in any case. The label does not
    // matter, nor does an extra URL in a profile.
    const LabelValueObject skype = dictionary("x", {{"service", "Skype"}, {"username", "Jo"}});
    EXPECT_TRUE(
        Engine::contactIMID(skype, dictionary("y", {{"service", "skype"}, {"username", "jo"}})));
    EXPECT_FALSE(
        Engine::contactIMID(skype, dictionary("x", {{"service", "ICQ"}, {"username", "Jo"}})));
    EXPECT_TRUE(Engine::contactSocialProfile(
        skype, dictionary("x", {{"service", "SKYPE"}, {"username", "JO"}, {"url", "u"}})));
}

// The argument order is the reverse of the AInB functions: the first record is the one that must
// hold everything in the second.
TEST_F(ContactsUtilDuplicatesTest, ContainmentOfRecords) {
    DevContact c;
    c.givenName = "Jane";
    c.familyName = "Doe";
    c.organizationName = "Acme";
    c.note = "note";
    c.birthday = DevDateComponents(1980, 5, 17, kDevCalendarGregorian);
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "(555) 123"}};
    c.emailAddresses = {{kDevLabelHome, "a@x.test"}, {kDevLabelWork, "b@x.test"}};
    c.postalAddresses = {{kDevLabelHome, {"1 Main", "", "X", "", "", "", "", "us"}}};
    c.instantMessageAddresses = {{kDevLabelHome, {"jo", "Skype"}}};
    c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2000, 1, 2)}};
    c.imageData = "photo";
    seedContact(c);
    Engine engine;
    const ContactsObject full = *engine.getAContact(0);
    ContactsObject copy = full;
    copy.imageData.clear();
    EXPECT_TRUE(Engine::contactContainsContact(full, full));
    // A record without a photo is contained in one that has it, but a record with a photo is not
    // contained in one without.
    EXPECT_TRUE(Engine::contactContainsContact(full, copy));
    EXPECT_FALSE(Engine::contactContainsContact(copy, full));

    // b holding less is contained; anything more, or other names, is not.
    ContactsObject less;
    // The names have to be the same, while the missing company, note, birthday and further lists
    // do not count against containment.
    less.firstName = "Jane";
    less.lastName = "Doe";
    less.phoneNumbers = {text("Mobile", "555123")};
    less.emailAddresses = {text("work", "b@x.test")};
    // The full record is in no group, so this would break containment if groups were compared.
    less.groupName = "Not compared";
    EXPECT_TRUE(Engine::contactContainsContact(full, less));
    EXPECT_FALSE(Engine::contactContainsContact(less, full));
    // Each change is applied to a new copy of the record just shown to be contained, so a false
    // answer comes from that change alone.
    struct Change {
        const char* what;
        void (*apply)(ContactsObject&);
    } changes[] = {
        {"middle name", [](ContactsObject& r) { r.middleName = "M"; }},
        {"company", [](ContactsObject& r) { r.company = "Other"; }},
        {"birthday",
         [](ContactsObject& r) { r.birthday = CommonUtilObject::gmtDate(1980, 5, 18); }},
        {"phone", [](ContactsObject& r) { r.phoneNumbers = {text("Mobile", "999")}; }},
        {"address",
         [](ContactsObject& r) {
             // The street agrees, but the full record has no postal code, and one part it lacks is
             // enough to break containment.
             r.addresses = {dictionary("Home", {{"Street", "1 Main"}, {"Zip", "1"}})};
         }},
        {"photo", [](ContactsObject& r) { r.imageData = "other"; }},
    };
    for (const Change& change : changes) {
        ContactsObject b = less;
        change.apply(b);
        EXPECT_FALSE(Engine::contactContainsContact(full, b)) << change.what;
    }
}

}  // namespace
