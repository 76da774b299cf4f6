/*
 * Exercises DevContactStore through its public calls: save requests collect additions, edits and
 * memberships, the store executes each as one batch, and fetches, counts and the change history
 * read the result back. Many tests work on the fixture's store_, while those on permission, the
 * prompt and the shared store open further stores under the fixture's folder. Some write to the
 * database file with SQLite directly to produce damage that the store's own calls would not. The
 * shared store, the access prompt and TABULON_HOME belong to the whole process, so tests that set
 * them put them back before they end.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/contacts/tests/DevStoreTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Keeps order and duplicates, so a comparison with an expected list also checks the order of the
// read and that nothing came twice.
std::vector<std::string> identifiersOf(const std::vector<DevContact>& contacts) {
    std::vector<std::string> ids;
    for (const DevContact& c : contacts) ids.push_back(c.identifier);
    return ids;
}

// Falls back to the organization name, and a contact with neither gives an empty string. That
// empty string is how the nameless contact appears in the expected lists of the sort test.
std::vector<std::string> givenNames(const std::vector<DevContact>& contacts) {
    std::vector<std::string> names;
    for (const DevContact& c : contacts)
        names.push_back(c.givenName.empty() ? c.organizationName : c.givenName);
    return names;
}

}  // namespace

using DevContactStoreTest = DevStoreFixture;

TEST_F(DevContactStoreTest, ContactWithEveryPropertyComesBackFieldForField) {
    DevContact full = makeFullContact();
    DevSaveRequest request;
    std::string id = request.addContact(full, "");
    save(request);

    DevContact fetched;
    // fetchContact returns how many contacts it found, 1 or 0, and an error code on failure, so
    // success is compared with 1 here and not with kDevContactsOk.
    ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, fetched), 1);
    // The expectation is the contact as saved plus what the store fills in: the identifier handed
    // out by the request, a thumbnail equal to this image, and the flag that an image exists.
    DevContact expected = full;
    expected.identifier = id;
    expected.thumbnailImageData = full.imageData;
    expected.imageDataAvailable = true;
    EXPECT_EQ(fetched, expected);
    EXPECT_FALSE(fetched.birthday->hasYear());
    EXPECT_EQ(fetched.nonGregorianBirthday->calendarIdentifier, "chinese");

    // A narrower fetch fills only its keys and says so.
    DevContact names;
    ASSERT_EQ(store_->fetchContact(id, kDevKeyNames | kDevKeyImageDataAvailable, names), 1);
    EXPECT_EQ(names.familyName, full.familyName);
    // The flag can be fetched without the image bytes, so a list can learn that a photo exists
    // without loading it.
    EXPECT_TRUE(names.imageDataAvailable);
    EXPECT_TRUE(names.imageData.empty());
    EXPECT_TRUE(names.phoneNumbers.empty());
    EXPECT_FALSE(names.birthday.has_value());
    EXPECT_TRUE(names.isKeyAvailable(kDevKeyNames));
    EXPECT_FALSE(names.isKeyAvailable(kDevKeyPhoneNumbers));

    DevContact missing;
    EXPECT_EQ(store_->fetchContact("no-such-id", kDevKeysAll, missing), 0);
}

TEST_F(DevContactStoreTest, UpdateWritesOnlyTheContactsKeys) {
    DevContact full = makeFullContact();
    DevSaveRequest add;
    std::string id = add.addContact(full, "");
    save(add);

    DevContact partial;
    // The fetch leaves its keys in the contact, and updateContact writes just those. Changing a
    // contact read with few keys therefore cannot blank the properties that were not read.
    ASSERT_EQ(store_->fetchContact(id, kDevKeyNames | kDevKeyPhoneNumbers, partial), 1);
    partial.givenName = "Zofia";
    // The list is replaced as a whole, not merged: one number goes in and exactly one is there
    // afterwards.
    partial.phoneNumbers = {{kDevLabelHome, "1"}};
    DevSaveRequest update;
    update.updateContact(partial);
    save(update);

    DevContact after;
    ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, after), 1);
    EXPECT_EQ(after.givenName, "Zofia");
    ASSERT_EQ(after.phoneNumbers.size(), 1u);
    EXPECT_EQ(after.emailAddresses, full.emailAddresses);  // not in the keys: kept
    EXPECT_EQ(after.imageData, full.imageData);
    EXPECT_EQ(after.note, full.note);

    // Writing the image key with no data removes the photo.
    DevContact noPhoto;
    // Built by hand, without a fetch, so the keys have to be set here. The empty given name is not
    // written because its key is missing, and "Zofia" is still there at the end.
    noPhoto.identifier = id;
    noPhoto.keys = kDevKeyImageData;
    DevSaveRequest removePhoto;
    removePhoto.updateContact(noPhoto);
    save(removePhoto);
    ASSERT_EQ(store_->fetchContact(id, kDevKeysAll, after), 1);
    EXPECT_FALSE(after.imageDataAvailable);
    EXPECT_EQ(after.givenName, "Zofia");
}

TEST_F(DevContactStoreTest, IdentifiersAreUuidLikeAndSafeAsFileNames) {
    // This is the form of a random UUID in upper case: the third group starts with the version
    // digit 4 and the fourth with 8, 9, A or B. Only hex digits and hyphens occur, so no path
    // separator or dot can get into a file name.
    std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    DevSaveRequest request;
    // Identifiers are handed out while the request is built, before anything is saved, so later
    // operations of the same request can refer to them. Fifty contacts and one group must give 51
    // different ones.
    for (int i = 0; i < 50; ++i) seen.insert(request.addContact(DevContact(), ""));
    seen.insert(request.addGroup(DevGroup{"", "g", ""}, ""));
    save(request);
    EXPECT_EQ(seen.size(), 51u);
    for (const std::string& id : seen) EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    // A new store already has one container of type Local, and that one is the default.
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_TRUE(std::regex_match(containers[0].identifier, uuid));
    EXPECT_EQ(containers[0].type, DevContainerType::Local);
    EXPECT_EQ(store_->defaultContainerIdentifier(), containers[0].identifier);
}

TEST_F(DevContactStoreTest, LabelConstantsAreWrappedWords) {
    // Pairs each constant with the bare word inside it; the fax labels keep FAX in capitals.
    const std::pair<const char*, const char*> labels[] = {
        {kDevLabelHome, "Home"},
        {kDevLabelWork, "Work"},
        {kDevLabelOther, "Other"},
        {kDevLabelSchool, "School"},
        {kDevLabelPhoneNumberMobile, "Mobile"},
        {kDevLabelPhoneNumberiPhone, "iPhone"},
        {kDevLabelPhoneNumberMain, "Main"},
        {kDevLabelPhoneNumberHomeFax, "HomeFAX"},
        {kDevLabelPhoneNumberWorkFax, "WorkFAX"},
        {kDevLabelPhoneNumberOtherFax, "OtherFAX"},
        {kDevLabelPhoneNumberPager, "Pager"},
        {kDevLabelEmailiCloud, "iCloud"},
        {kDevLabelURLAddressHomePage, "HomePage"},
        {kDevLabelDateAnniversary, "Anniversary"},
        {kDevLabelContactRelationFather, "Father"},
        {kDevLabelContactRelationAssistant, "Assistant"},
    };
    // The wrapping is the same for every label: "Home" becomes "_$!<Home>!$_".
    for (const auto& [constant, word] : labels)
        EXPECT_EQ(std::string(constant), std::string("_$!<") + word + ">!$_");
}

TEST_F(DevContactStoreTest, GroupsAndMembershipsPerContainer) {
    std::string local = store_->defaultContainerIdentifier();
    std::string other;
    // A new store has a single container, so a second one is added to show that groups, members
    // and counts stay apart.
    ASSERT_EQ(store_->addContainerForTesting({"", "Card", DevContainerType::CardDAV}, &other),
              kDevContactsOk);

    DevSaveRequest request;
    DevContact a, b, c;
    a.givenName = "Ann";
    b.givenName = "Bob";
    c.givenName = "Cid";
    std::string ida = request.addContact(a, local);
    std::string idb = request.addContact(b, local);
    std::string idc = request.addContact(c, other);
    std::string friends = request.addGroup({"", "Friends", ""}, local);
    // Groups are told apart by identifier, so two with the same name can exist side by side.
    std::string twin = request.addGroup({"", "Friends", ""}, other);  // same name, other account
    request.addMember(ida, friends);
    request.addMember(idb, friends);
    request.addMember(idb, friends);  // twice: one membership
    request.addMember(idc, twin);
    save(request);

    std::vector<DevGroup> groups;
    ASSERT_EQ(store_->fetchGroupsInContainer(local, groups), kDevContactsOk);
    ASSERT_EQ(groups.size(), 1u);
    // The group was added with an empty identifier and container field; the read gives both, the
    // identifier being the one the request returned.
    EXPECT_EQ(groups[0], (DevGroup{friends, "Friends", local}));
    ASSERT_EQ(store_->fetchGroups(groups), kDevContactsOk);
    EXPECT_EQ(groups.size(), 2u);
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainersOfGroup(twin, containers), kDevContactsOk);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].identifier, other);
    ASSERT_EQ(store_->fetchContainersOfContact(ida, containers), kDevContactsOk);
    EXPECT_EQ(containers[0].identifier, local);
    // An unknown group is not an error: the call succeeds and empties the vector, which still held
    // the result of the call before.
    ASSERT_EQ(store_->fetchContainersOfGroup("unknown", containers), kDevContactsOk);
    EXPECT_TRUE(containers.empty());

    // Three memberships were requested for this group, but the repeated one for Bob counts once.
    EXPECT_EQ(count(DevContactPredicate::inGroup(friends)), 2);
    EXPECT_EQ(count(DevContactPredicate::inContainer(local)), 2);
    EXPECT_EQ(count(DevContactPredicate::inContainer(other)), 1);

    // A contact cannot join a group of another container; the batch is refused.
    DevSaveRequest cross;
    cross.addMember(idc, friends);
    DevContactError error;
    EXPECT_EQ(store_->executeSaveRequest(cross, &error), kDevContactsErrInvalidArgument);

    DevSaveRequest change;
    change.removeMember(ida, friends);
    // The container field is left empty in a rename; the identifier alone says which group is
    // meant.
    change.updateGroup({friends, "Best friends", ""});
    change.deleteContact(idc);  // takes its membership with it
    save(change);
    ASSERT_EQ(store_->fetchGroupsOfContact(idb, groups), kDevContactsOk);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Best friends");
    EXPECT_EQ(count(DevContactPredicate::inGroup(friends)), 1);
    // Cid was the only member of this group, so deleting the contact leaves it empty while the
    // group itself was not touched.
    EXPECT_EQ(count(DevContactPredicate::inGroup(twin)), 0);

    DevSaveRequest drop;
    drop.deleteGroup(friends);
    save(drop);
    ASSERT_EQ(store_->fetchGroupsOfContact(idb, groups), kDevContactsOk);
    EXPECT_TRUE(groups.empty());
    // Three contacts were added and one was deleted, so two remain after the group is gone.
    EXPECT_EQ(count(), 2);  // the group's contacts stay
}

// Each case ends a valid request with one operation that must fail, then checks that contacts,
// groups and history are exactly as before.
TEST_F(DevContactStoreTest, FailingOperationLeavesTheWholeBatchUnwritten) {
    std::string kept = addPerson("Kept", "One");
    // Taken before the failing requests: an unchanged token afterwards shows that they left no
    // entry in the history either.
    std::string token = store_->currentHistoryToken();
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; whatever they
        // need comes in as an argument.
        void (*spoil)(DevSaveRequest&, const std::string& kept);
        int32_t code;
    } cases[] = {
        {"update of unknown contact",
         [](DevSaveRequest& r, const std::string&) {
             DevContact ghost;
             ghost.identifier = "ghost";
             r.updateContact(ghost);
         },
         kDevContactsErrNotFound},
        {"delete of unknown contact",
         [](DevSaveRequest& r, const std::string&) { r.deleteContact("ghost"); },
         kDevContactsErrNotFound},
        {"member of unknown group",
         [](DevSaveRequest& r, const std::string& k) { r.addMember(k, "ghost-group"); },
         kDevContactsErrNotFound},
        {"rename of unknown group",
         [](DevSaveRequest& r, const std::string&) {
             r.updateGroup({"ghost", "x", ""});
         },
         kDevContactsErrNotFound},
        {"add to unknown container",
         [](DevSaveRequest& r, const std::string&) { r.addContact(DevContact(), "nowhere"); },
         kDevContactsErrNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevSaveRequest request;
        DevContact fresh;
        fresh.givenName = "Fresh";
        // Four good operations go first: a new contact, a new group, a membership and the deletion
        // of the one existing contact. The failing one comes last, so the store has work to undo
        // and not merely a request to turn down at the start.
        std::string added = request.addContact(fresh, "");
        std::string group = request.addGroup({"", "New", ""}, "");
        request.addMember(added, group);
        request.deleteContact(kept);
        c.spoil(request, kept);
        DevContactError error;
        EXPECT_EQ(store_->executeSaveRequest(request, &error), c.code);
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(error.text.empty());

        std::vector<DevContact> all;
        ASSERT_EQ(store_->fetchContacts({DevContactPredicate::all(), kDevKeyNames}, all),
                  kDevContactsOk);
        // One comparison covers both directions: "Fresh" must not have appeared and "Kept" must
        // not have been deleted.
        EXPECT_EQ(identifiersOf(all), std::vector<std::string>{kept});
        std::vector<DevGroup> groups;
        ASSERT_EQ(store_->fetchGroups(groups), kDevContactsOk);
        EXPECT_TRUE(groups.empty());
        EXPECT_EQ(store_->currentHistoryToken(), token);
    }
    // A request already executed cannot add its contacts a second time.
    DevSaveRequest once;
    once.addContact(DevContact(), "");
    save(once);
    // The request still holds the identifiers it gave out the first time, and a second run is
    // turned down as an invalid argument.
    EXPECT_EQ(store_->executeSaveRequest(once), kDevContactsErrInvalidArgument);
}

TEST_F(DevContactStoreTest, SortOrders) {
    struct Person {
        const char* given;
        const char* family;
        const char* organization;
    } people[] = {
        {"Carl", "Adams", ""}, {"Anna", "Zorn", ""}, {"", "", ""},
        {"", "", "Bakery"},    {"bea", "Young", ""}, {"Émile", "Baker", ""},
    };
    // Each contact is saved by a request of its own, so the order without sorting is simply the
    // order of the table.
    for (const Person& p : people) {
        DevContact c;
        c.givenName = p.given;
        c.familyName = p.family;
        c.organizationName = p.organization;
        DevSaveRequest r;
        r.addContact(c, "");
        save(r);
    }
    // The expected lists show the rules. Case does not count, so "bea" comes before "Carl"; "É"
    // sorts as a letter E; a contact without personal names is placed by its organization, so by
    // family name "Baker" comes before "Bakery" and "Bakery" before "Young"; the contact with no
    // name at all goes last.
    struct Case {
        DevSortOrder order;
        std::vector<std::string> expected;
    } cases[] = {
        {DevSortOrder::None, {"Carl", "Anna", "", "Bakery", "bea", "Émile"}},
        {DevSortOrder::GivenName, {"Anna", "Bakery", "bea", "Carl", "Émile", ""}},
        {DevSortOrder::FamilyName, {"Carl", "Émile", "Bakery", "bea", "Anna", ""}},
    };
    for (const Case& c : cases) {
        std::vector<DevContact> contacts;
        ASSERT_EQ(
            store_->fetchContacts({DevContactPredicate::all(), kDevKeyNames, c.order}, contacts),
            kDevContactsOk);
        EXPECT_EQ(givenNames(contacts), c.expected) << static_cast<int>(c.order);
    }
    // Reads without an order may come by name instead, the batched read too;
    // asked-for orders stay as they are.
    store_->setUnsortedReadsInNameOrder(true);
    // Collected across batches, since six contacts in batches of four take more than one call and
    // the order has to hold over the boundary.
    std::vector<std::string> batched;
    ASSERT_EQ(store_->enumerateContactBatches({DevContactPredicate::all(), kDevKeyNames},
                                              4,
                                              [&](std::vector<DevContact>& batch, bool&) {
                                                  for (const std::string& name : givenNames(batch))
                                                      batched.push_back(name);
                                              }),
              kDevContactsOk);
    // The name order used for unsorted reads is the one by family name here, which is cases[2].
    EXPECT_EQ(batched, cases[2].expected);
    std::vector<DevContact> byGiven;
    ASSERT_EQ(store_->fetchContacts(
                  {DevContactPredicate::all(), kDevKeyNames, DevSortOrder::GivenName}, byGiven),
              kDevContactsOk);
    EXPECT_EQ(givenNames(byGiven), cases[1].expected);
    store_->setUnsortedReadsInNameOrder(false);
    // UserDefault follows the user's choice, which persists.
    EXPECT_EQ(store_->userSortOrder(), DevSortOrder::FamilyName);
    ASSERT_EQ(store_->setUserSortOrder(DevSortOrder::GivenName), kDevContactsOk);
    // None is not a choice the user can make. The refused call must also leave the earlier choice
    // in place, which the check after reopening confirms.
    EXPECT_EQ(store_->setUserSortOrder(DevSortOrder::None), kDevContactsErrInvalidArgument);
    reopen();
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_EQ(store_->userSortOrder(), DevSortOrder::GivenName);
    std::vector<std::string> order;
    ASSERT_EQ(store_->enumerateContacts(
                  {DevContactPredicate::all(), kDevKeyNames, DevSortOrder::UserDefault},
                  [&](const DevContact& c, bool& stop) {
                      order.push_back(c.givenName.empty() ? c.organizationName : c.givenName);
                      // Setting stop on the third contact ends the read without an error: three of
                      // the six names arrive and the call still returns kDevContactsOk.
                      stop = order.size() == 3;
                  }),
              kDevContactsOk);
    EXPECT_EQ(order, (std::vector<std::string>{"Anna", "Bakery", "bea"}));
}

// Identifiers come from callers, so quotes, path parts, an empty string, a backslash with a
// newline and bytes that are not UTF-8 must all be treated as plain values that match nothing.
TEST_F(DevContactStoreTest, FetchByIdentifiersSkipsUnknownAndOddIdentifiers) {
    std::string a = addPerson("A", "One");
    std::string b = addPerson("B", "Two");
    std::vector<DevContact> found;
    ASSERT_EQ(store_->fetchContacts({DevContactPredicate::withIdentifiers(
                                         {b, "x\"y", "../..", "", a, "back\\slash\n", "\xff\xfe"}),
                                     kDevKeyNames},
                                    found),
              kDevContactsOk);
    // b was asked for first, yet a comes first: the list of identifiers selects contacts but does
    // not order them.
    EXPECT_EQ(identifiersOf(found), (std::vector<std::string>{a, b}));  // store order
    // An empty list selects nothing; it must not be taken for a missing condition that would
    // return every contact.
    ASSERT_EQ(
        store_->fetchContacts({DevContactPredicate::withIdentifiers({}), kDevKeyNames}, found),
        kDevContactsOk);
    EXPECT_TRUE(found.empty());
}

TEST_F(DevContactStoreTest, PermissionFlow) {
    std::shared_ptr<DevContactStore> fresh;
    std::string path = folder_ + "/permission.db";
    ASSERT_EQ(DevContactStore::open(path, fresh), kDevContactsOk);
    // A new store starts undecided, and until access is granted reads are refused and the history
    // token is empty.
    EXPECT_EQ(fresh->authorizationStatus(), DevAuthorizationStatus::NotDetermined);
    std::vector<DevContainer> containers;
    DevContactError error;
    EXPECT_EQ(fresh->fetchContainers(containers, &error), kDevContactsErrNotAuthorized);
    EXPECT_EQ(fresh->currentHistoryToken(), "");

    fresh->setAccessRequestAnswerForTesting(false);
    int calls = 0;
    fresh->requestAccess([&](bool granted, const DevContactError& e) {
        ++calls;
        EXPECT_FALSE(granted);
        EXPECT_EQ(e.code, kDevContactsErrNotAuthorized);
    });
    // The callback has already run when requestAccess returns, so the count can be checked without
    // waiting.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fresh->authorizationStatus(), DevAuthorizationStatus::Denied);
    // Once answered, asking again does not change the answer.
    fresh->setAccessRequestAnswerForTesting(true);
    // The test answer is now yes, but the recorded refusal wins, because an answer is only worked
    // out while the status is undetermined.
    fresh->requestAccess([&](bool granted, const DevContactError&) { EXPECT_FALSE(granted); });
    DevSaveRequest request;
    request.addContact(DevContact(), "");
    EXPECT_EQ(fresh->executeSaveRequest(request), kDevContactsErrNotAuthorized);

    // The answer persists; a store asked for the first time with a yes is usable.
    fresh.reset();
    ASSERT_EQ(DevContactStore::open(path, fresh), kDevContactsOk);
    EXPECT_EQ(fresh->authorizationStatus(), DevAuthorizationStatus::Denied);
    // Going back to undetermined is what lets requestAccess decide again; with the stored refusal
    // it would keep saying no.
    fresh->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
    fresh->requestAccess([&](bool granted, const DevContactError& e) {
        EXPECT_TRUE(granted);
        EXPECT_FALSE(e.isSet());
    });
    EXPECT_EQ(fresh->authorizationStatus(), DevAuthorizationStatus::Authorized);
    // This is the request refused above for lack of permission. That refusal did not use it up,
    // unlike a successful save, after which the same request is rejected.
    EXPECT_EQ(fresh->executeSaveRequest(request), kDevContactsOk);
}

// With the interface's prompt installed, the process's store asks the person
// instead of deciding: the request is not granted until the prompt records an
// answer; any other store still decides by itself.
TEST_F(DevContactStoreTest, ThePromptAsksForTheSharedStoreOnly) {
    std::shared_ptr<DevContactStore> shared, other;
    ASSERT_EQ(DevContactStore::open(folder_ + "/shared.db", shared), kDevContactsOk);
    ASSERT_EQ(DevContactStore::open(folder_ + "/other.db", other), kDevContactsOk);
    // Only this store counts as the process's own; the other one is just open in the same process.
    DevContactStore::setSharedForTesting(shared);
    int asked = 0;
    DevAuthorizationStatus answer = DevAuthorizationStatus::NotDetermined;
    // The prompt records an answer only when the test has one ready. While answer is undetermined
    // it merely counts the call, like a prompt that is on screen and not yet answered.
    DevContactStore::setAccessPrompt([&] {
        ++asked;
        if (answer != DevAuthorizationStatus::NotDetermined) shared->setAuthorizationStatus(answer);
    });
    // The defaults are the opposite of what the first request must give, no calls and granted, so
    // a callback that never ran cannot pass for a refusal.
    struct Seen {
        int calls = 0;
        bool granted = true;
        int32_t code = 0;
    };
    // Returning seen by value works because the callback runs inside requestAccess; nothing may
    // write to it after the lambda has returned.
    auto request = [](DevContactStore& store) {
        Seen seen;
        store.requestAccess([&](bool granted, const DevContactError& e) {
            ++seen.calls;
            seen.granted = granted;
            seen.code = e.code;
        });
        return seen;
    };
    Seen first = request(*shared);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.granted) << "nobody answered yet";
    EXPECT_EQ(first.code, kDevContactsErrNotAuthorized);
    EXPECT_EQ(shared->authorizationStatus(), DevAuthorizationStatus::NotDetermined) << "not decided silently";

    answer = DevAuthorizationStatus::Authorized;  // a decision at hand: it stands at once
    // The prompt sets the status before requestAccess reports, so this same request is already
    // granted and asked rises from 1 to 2.
    EXPECT_TRUE(request(*shared).granted);
    EXPECT_EQ(asked, 2);
    request(*shared);
    EXPECT_EQ(asked, 2) << "decided: nobody is asked again";

    // This store was given neither a prompt nor a test answer, and a plain store then decides with
    // yes.
    EXPECT_TRUE(request(*other).granted) << "a store of its own decides by itself";
    EXPECT_EQ(other->authorizationStatus(), DevAuthorizationStatus::Authorized);
    EXPECT_EQ(asked, 2);
    // The prompt refers to local variables of this test, so it has to be removed before they go
    // out of scope. The shared store is dropped for the same process-wide reason.
    DevContactStore::setAccessPrompt({});
    DevContactStore::setSharedForTesting(nullptr);
}

// What observers on the process's notification centre heard from one store.
struct HeardNotices {
    std::vector<std::string> names;
    std::vector<int64_t> statuses;
    NotificationCenter::Registration changed, authorization;

    // Both observers are limited to notices from the given store. The callbacks hold this, so the
    // object must stay where it was built and not be copied or moved.
    explicit HeardNotices(const DevContactStore* store) {
        NotificationCenter& center = NotificationCenter::defaultCenter();
        changed = center.observe(DevContactStore::kDidChangeNotification, store,
                                 [this](const Notification& n) { names.push_back(n.name); });
        authorization = center.observe(
            DevContactStore::kAuthorizationDidChangeNotification, store,
            [this](const Notification& n) {
                names.push_back(n.name);
                statuses.push_back(n.integerValue(DevContactStore::kStatusKey));
            });
    }
    // Drains the main queue first, so notices still waiting there have reached the observers, then
    // returns the names and leaves the list empty for the next step. The statuses are not reset
    // and pile up over the whole test.
    std::vector<std::string> take() {
        MainQueue::main().runUntilIdle();
        std::vector<std::string> out;
        out.swap(names);
        return out;
    }
};

TEST_F(DevContactStoreTest, ChangesAndPermissionMovesAreAnnounced) {
    HeardNotices heard(store_.get());
    const std::string changed = DevContactStore::kDidChangeNotification;
    const std::string moved = DevContactStore::kAuthorizationDidChangeNotification;

    std::string id = addPerson("Ann", "Lee");
    // Adding one person is one save, hence one notice, however many rows it writes.
    EXPECT_EQ(heard.take(), std::vector<std::string>{changed});
    // A failed save, an empty request and seeding announce nothing.
    store_->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    DevSaveRequest remove;
    remove.deleteContact(id);
    // The injected failure is used up here, so the empty request after it is judged on its own and
    // succeeds.
    EXPECT_EQ(store_->executeSaveRequest(remove), kDevContactsErrStorage);
    EXPECT_EQ(store_->executeSaveRequest(DevSaveRequest()), kDevContactsOk);
    DevSaveRequest seed;
    seed.addContact(DevContact(), "");
    ASSERT_EQ(store_->seedForTesting(seed), kDevContactsOk);
    EXPECT_TRUE(heard.take().empty());

    // The permission notice comes once per move, with the new state.
    store_->setAuthorizationStatus(DevAuthorizationStatus::Denied);
    // Setting the state it already has is no move and must stay silent.
    store_->setAuthorizationStatus(DevAuthorizationStatus::Denied);
    store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::NotDetermined);
    store_->setAccessRequestAnswerForTesting(true);
    // A null callback is accepted, and the decision is still made and announced.
    store_->requestAccess(nullptr);
    store_->requestAccess(nullptr);  // already decided: no move
    // Five calls give three notices: the second denial and the second request change nothing.
    EXPECT_EQ(heard.take(), (std::vector<std::string>{moved, moved, moved}));
    // The numbers are the states in the order of the moves: Denied is 2, NotDetermined is 0 and
    // Authorized is 3.
    EXPECT_EQ(heard.statuses, (std::vector<int64_t>{2, 0, 3}));
    // The user's decision persists.
    store_->setAuthorizationStatus(DevAuthorizationStatus::Denied);
    reopen();
    EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::Denied);
}

TEST_F(DevContactStoreTest, InjectedFailuresHitTheNextCallOnly) {
    std::string id = addPerson("Ann", "Lee");
    // A code of its own, so the check can tell that the injected error reaches the caller
    // unchanged and is not replaced by one of the store's errors.
    const DevContactError injected{-999, "simulated failure"};
    std::vector<DevContact> contacts;
    std::vector<DevHistoryEvent> events;
    std::string token;
    // arm sets up the failure and call makes the request that must hit it. Both hold references to
    // the locals, so the delete uses the current value of id.
    struct Case {
        const char* name;
        std::function<void()> arm;
        std::function<int32_t(DevContactError*)> call;
    } cases[] = {
        {"fetch", [&] { store_->failNextFetchForTesting(injected); },
         [&](DevContactError* e) {
             return store_->fetchContacts({DevContactPredicate::all()}, contacts, e);
         }},
        {"save", [&] { store_->failNextSaveForTesting(injected); },
         [&](DevContactError* e) {
             DevSaveRequest r;
             r.deleteContact(id);
             return store_->executeSaveRequest(r, e);
         }},
        {"history", [&] { store_->failNextHistoryRequestForTesting(injected); },
         [&](DevContactError* e) { return store_->fetchChangeHistory("", events, token, e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arm();
        DevContactError error;
        EXPECT_EQ(c.call(&error), -999);
        EXPECT_EQ(error.text, "simulated failure");
        // Counting also reads the store, so it comes after the failing call and not between arming
        // and calling.
        EXPECT_EQ(count(), 1);  // the failed save wrote nothing
        DevContactError second;
        EXPECT_EQ(c.call(&second), kDevContactsOk) << second.text;
        // The second delete really removed the contact. A new one is added so that the next case
        // again finds a count of 1.
        if (std::string(c.name) == "save") id = addPerson("Ann", "Lee");
    }
}

TEST_F(DevContactStoreTest, EverythingSurvivesReopening) {
    std::string id = addPerson("Ann", "Lee");
    DevSaveRequest r;
    std::string g = r.addGroup({"", "Team", ""}, "");
    r.addMember(id, g);
    save(r);
    // Both values are noted before closing, to be compared with what the reopened store reports.
    std::string token = store_->currentHistoryToken();
    std::string container = store_->defaultContainerIdentifier();
    reopen();
    EXPECT_EQ(store_->authorizationStatus(), DevAuthorizationStatus::Authorized);
    EXPECT_EQ(store_->defaultContainerIdentifier(), container);
    EXPECT_EQ(count(DevContactPredicate::inGroup(g)), 1);
    EXPECT_EQ(store_->currentHistoryToken(), token);
    addPerson("Bob", "Ray");
    std::vector<DevHistoryEvent> events;
    std::string now;
    // A token from before the reopening still works as a starting point: it yields the one event
    // since then, Bob's addition, and nothing older.
    ASSERT_EQ(store_->fetchChangeHistory(token, events, now), kDevContactsOk);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DevHistoryEventKind::AddContact);
}

// The store's file and its write-ahead log are the owner's alone, also
// those an older run left readable by others.
TEST_F(DevContactStoreTest, TheFileAndItsLogAreOwnerOnly) {
    // Gives the permission bits of a file, or 01000 when there is none. That value lies outside
    // the 0777 mask, so a missing file can never equal an expected mode.
    auto mode = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 01000u;
    };
    addPerson("Ann", "Lee");
    EXPECT_EQ(mode(path_), 0600u);
    EXPECT_EQ(mode(path_ + "-wal"), 0600u);

    // The store is closed first, so that the reopening below has to deal with files that already
    // exist with wider permissions.
    store_.reset();
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    // SQLite normally removes the log when the last connection closes, so an empty one is created
    // to play the part of a leftover.
    std::ofstream(path_ + "-wal", std::ios::binary).flush();
    ASSERT_EQ(chmod((path_ + "-wal").c_str(), 0644), 0);
    reopen();
    // Reads the contact back before the modes are checked, to show that tightening the permissions
    // and the empty log cost no data.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(mode(path_), 0600u);
    EXPECT_EQ(mode(path_ + "-wal"), 0600u);

    // A store in memory leaves no file of that name behind.
    std::shared_ptr<DevContactStore> memory;
    ASSERT_EQ(DevContactStore::open(":memory:", memory), kDevContactsOk);
    // Checks that the special name went to SQLite as such and was not also used to create a file
    // in the working directory.
    EXPECT_FALSE(util_file_exists(":memory:"));
}

TEST_F(DevContactStoreTest, DamagedFilesAndRecordsGiveErrors) {
    // A file that is not a database.
    std::string junk = folder_ + "/junk.db";
    {
        // The inner scope closes the stream, so all 4096 bytes are in the file before the store
        // opens it.
        std::ofstream out(junk, std::ios::binary);
        out << std::string(4096, 'x');
    }
    std::shared_ptr<DevContactStore> bad;
    DevContactError error;
    EXPECT_EQ(DevContactStore::open(junk, bad, &error), kDevContactsErrStorage);
    // On failure the caller is left without a store and with a text for the error; the next call
    // shows that a missing parent folder counts as a storage error too.
    EXPECT_FALSE(bad);
    EXPECT_FALSE(error.text.empty());
    EXPECT_EQ(DevContactStore::open(folder_ + "/missing/dir/x.db", bad), kDevContactsErrStorage);

    // A record whose details were damaged outside the store.
    std::string id = addPerson("Ann", "Lee");
    // A second connection next to the open store writes the damage, because the store's own saves
    // would encode the details properly.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    const char* damages[] = {"UPDATE contacts SET details = x'01050000'",
                             "UPDATE contacts SET details = x'01000003ffffffff0f'",
                             "UPDATE contacts SET details = x'07'"};
    for (const char* damage : damages) {
        ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK);
        DevContact c;
        // The damage is reported only by a read that needs the details. The names can be read
        // without them, so a damaged contact can still be listed.
        EXPECT_EQ(store_->fetchContact(id, kDevKeysAll, c, &error), kDevContactsErrCorrupt);
        EXPECT_EQ(store_->fetchContact(id, kDevKeyNames, c), 1);  // names are still readable
    }
    sqlite3_close(db);
}

// Writers save batches while readers check what they see, and the totals at the end show whether
// anything was lost or doubled. The threads only count failures in an atomic, and the assertions
// are left to the main thread.
TEST_F(DevContactStoreTest, SeveralThreadsReadAndSaveAtOnce) {
    constexpr int kWriters = 4, kReaders = 3, kBatches = 20, kPerBatch = 10;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::string startToken = store_->currentHistoryToken();
    std::vector<std::thread> threads;
    // Each writer saves 20 batches, and each batch holds one new group with ten new contacts as
    // its members.
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int b = 0; b < kBatches; ++b) {
                DevSaveRequest r;
                std::string group = r.addGroup({"", "g" + std::to_string(w), ""}, "");
                for (int i = 0; i < kPerBatch; ++i) {
                    DevContact c;
                    c.givenName = "W" + std::to_string(w);
                    // Numbers the contacts of one writer from 0 to 199 without repeats: batch 3,
                    // index 4 gives 34.
                    c.familyName = std::to_string(b * kPerBatch + i);
                    r.addMember(r.addContact(c, ""), group);
                }
                if (store_->executeSaveRequest(r) != kDevContactsOk) ++failures;
            }
        });
    for (int rd = 0; rd < kReaders; ++rd)
        threads.emplace_back([&] {
            while (!done) {
                std::vector<DevContact> all;
                if (store_->fetchContacts(
                        {DevContactPredicate::all(), kDevKeysAll, DevSortOrder::FamilyName}, all) !=
                    kDevContactsOk)
                    ++failures;
                std::vector<DevGroup> groups;
                if (store_->fetchGroups(groups) != kDevContactsOk) ++failures;
                // Groups and their members are written together.
                for (const DevGroup& g : groups) {
                    int64_t n = 0;
                    // A nonzero return code already counts as a failure. Otherwise the group must
                    // have exactly ten members, since fewer would mean that a reader saw half of a
                    // batch.
                    if (store_->countContacts(DevContactPredicate::inGroup(g.identifier), n) ||
                        n != kPerBatch)
                        ++failures;
                }
            }
        });
    // The writers are the first four threads and are joined first. Setting done before that would
    // let the readers stop while saves are still running, and without it they would never end.
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    done = true;
    for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(failures, 0);
    // 4 writers with 20 batches of 10 contacts make 800.
    EXPECT_EQ(count(), kWriters * kBatches * kPerBatch);
    std::vector<DevHistoryEvent> events;
    std::string now;
    ASSERT_EQ(store_->fetchChangeHistory(startToken, events, now), kDevContactsOk);
    // A batch leaves 21 events: one for the group, ten for the contacts and ten for the
    // memberships. 80 batches make 1680.
    EXPECT_EQ(events.size(), size_t(kWriters * kBatches * (1 + 2 * kPerBatch)));
}

TEST_F(DevContactStoreTest, SharedStoreLivesInTheHomeAndFailsCleanlyWithoutOne) {
    const char* old = getenv("TABULON_HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after the setenv
    // calls below.
    std::string saved = old ? old : "";
    // Puts the environment back in its destructor, so it also runs when a failed ASSERT leaves the
    // test early. had keeps a variable that was not set apart from one that was set to nothing.
    struct Restore {
        std::string saved;
        bool had;
        ~Restore() {
            if (had)
                setenv("TABULON_HOME", saved.c_str(), 1);
            else
                unsetenv("TABULON_HOME");
            DevContactStore::setSharedForTesting(nullptr);
        }
    } restore{saved, old != nullptr};

    setenv("TABULON_HOME", (folder_ + "/home").c_str(), 1);
    // Forgets the shared store made so far, so the next call to shared() opens one under the new
    // home.
    DevContactStore::setSharedForTesting(nullptr);
    std::shared_ptr<DevContactStore> shared = DevContactStore::shared();
    EXPECT_EQ(shared->path(), folder_ + "/home/Library/device-contacts.db");
    // Later calls return the same object and do not open the file a second time.
    EXPECT_EQ(DevContactStore::shared(), shared);
    EXPECT_FALSE(shared->defaultContainerIdentifier().empty());

    // A home that cannot be made: the store is there but every call fails.
    { std::ofstream(folder_ + "/file") << "x"; }
    // The path leads through a regular file, so no folder can be created below it.
    setenv("TABULON_HOME", (folder_ + "/file/home").c_str(), 1);
    DevContactStore::setSharedForTesting(nullptr);
    std::shared_ptr<DevContactStore> broken = DevContactStore::shared();
    ASSERT_TRUE(broken);
    // Access is granted first, so the errors that follow come from the storage and not from a
    // missing permission.
    broken->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    std::vector<DevContainer> containers;
    EXPECT_EQ(broken->fetchContainers(containers), kDevContactsErrStorage);
    DevSaveRequest r;
    r.addContact(DevContact(), "");
    EXPECT_EQ(broken->executeSaveRequest(r), kDevContactsErrStorage);
    // The token has no return code to carry an error, so an unusable store reports it as empty.
    EXPECT_EQ(broken->currentHistoryToken(), "");
    EXPECT_EQ(broken->seedForTesting(r), kDevContactsErrStorage);
}

TEST_F(DevContactStoreTest, EnumerationBlockMayCallBackIntoTheStore) {
    std::string a = addPerson("Zed", "Adams");
    std::string b = addPerson("Amy", "Brown");
    DevSaveRequest r;
    std::string g = r.addGroup({"", "Team", ""}, "");
    r.addMember(a, g);
    r.addMember(b, g);
    save(r);
    // Zed was added first and also leads by family name, so only the order by given name puts Amy
    // in front. The result therefore shows that UserDefault was applied.
    ASSERT_EQ(store_->setUserSortOrder(DevSortOrder::GivenName), kDevContactsOk);
    std::vector<std::string> seen;
    ASSERT_EQ(
        store_->enumerateContacts(
            {DevContactPredicate::inGroup(g), kDevKeyIdentifierOnly, DevSortOrder::UserDefault},
            [&](const DevContact& c, bool&) {
                seen.push_back(c.identifier);
                DevContact renamed;
                // An ASSERT that fails here only leaves the callback, and the enumeration goes on;
                // the check of seen after it still runs.
                ASSERT_EQ(store_->fetchContact(c.identifier, kDevKeyNames, renamed), 1);
                renamed.nickname = "seen";
                DevSaveRequest update;
                update.updateContact(renamed);
                // Reading and saving on the same store from inside the block must neither block
                // nor fail, so the enumeration may not hold anything these calls wait for.
                EXPECT_EQ(store_->executeSaveRequest(update), kDevContactsOk);
            }),
        kDevContactsOk);
    // Both contacts are rewritten during the read, yet each must come exactly once and in the
    // order asked for.
    EXPECT_EQ(seen, (std::vector<std::string>{b, a}));  // Amy before Zed
    DevContact after;
    ASSERT_EQ(store_->fetchContact(a, kDevKeyNames, after), 1);
    EXPECT_EQ(after.nickname, "seen");
    // The update wrote all name keys, but the given name had been fetched with them and so went
    // back unchanged.
    EXPECT_EQ(after.givenName, "Zed");
}
