// The phone copy: rebuilt from the accounts, kept in step from the change
// history, removed; with failures of the device store on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/tests/dev_test_support.h"

namespace {

// Checks that QXDevContactManager brings the local phone copies in line with the device store and
// leaves them alone when that store fails. Apart from the check of the token text, the tests seed
// the device store, build the copy with recreatePhoneContactsCopy, change the device or make a
// request fail, and compare what the local store then holds. The stored history token ties the
// runs together: pending events are counted from it, so a run that fails must leave both the copy
// and the token as they were. Expected names are written sorted, because namesIn sorts what it
// reads.
class DevSync : public DevBridgeTest {
  protected:
    // Full names of a phone copy's contacts, sorted.
    std::vector<std::string> namesIn(const std::string& sourceId) {
        std::vector<std::string> names;
        for (const auto& c : loadLocal(sourceId)->getAllContacts(""))
            names.push_back(c->fullName());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Matches on the device container's identifier, since a rebuild may give the copy another
    // local one. Gives null when the account has no copy, which is how a test sees that a vanished
    // account was dropped.
    std::shared_ptr<QXContactSource> copyOf(const std::string& container) {
        for (const auto& s : phoneCopies())
            if (s->devSourceId() == container) return s;
        return nullptr;
    }
    // An absent token reads as an empty text, so tests can compare tokens without handling the
    // optional.
    std::string storedToken() { return QXPrefs::getPhoneContactsLastSyncToken().value_or(""); }
};

TEST_F(DevSync, TokenTextIsBase64) {
    // The last case needs its explicit length, as a plain literal would end at the zero byte. Its
    // 24 bits, ff 00 10, split into the six-bit values 63, 48, 0 and 16, which are "/", "w", "A"
    // and "Q" in the standard alphabet.
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {std::string("\xff\0\x10", 3), "/wAQ"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(QXDevContactManager::encodeToken(bytes), text);
        std::string back;
        ASSERT_TRUE(QXDevContactManager::decodeToken(text, back)) << text;
        EXPECT_EQ(back, bytes);
    }
    std::string ignored;
    // In turn: a length that is no multiple of four, one character carrying only six bits and so
    // no whole byte, a character outside the alphabet, padding in front, and padding followed by
    // more text.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!", "=Zm9", "Zg==Zg=="})
        EXPECT_FALSE(QXDevContactManager::decodeToken(bad, ignored)) << bad;
}

TEST_F(DevSync, RebuildCopiesEveryAccountAndStoresTheToken) {
    auto ids = addContacts({devPerson("Anna", "Young", "1"), devPerson("Bob", "Smith", "2")});
    addGroup("Friends", ids);
    DevContainer cloud;
    cloud.name = "Cloud";
    std::string other;
    ASSERT_EQ(store->addContainerForTesting(cloud, &other), kDevContactsOk);
    addContact(devPerson("Carl", "Other"), other);

    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    auto copies = phoneCopies();
    ASSERT_EQ(copies.size(), 2u);
    // The checks by index rely on phoneCopies keeping store order, with the default account's copy
    // before that of the added container.
    EXPECT_EQ(copies[0]->devSourceId(), account);
    EXPECT_EQ(copies[1]->title(), "Cloud");
    EXPECT_EQ(namesIn(copies[0]->identifier()),
              (std::vector<std::string>{"Anna Young", "Bob Smith"}));
    EXPECT_EQ(namesIn(copies[1]->identifier()), (std::vector<std::string>{"Carl Other"}));
    auto container = loadLocal(copies[0]->identifier());
    auto groups = container->getAllGroups("");
    ASSERT_EQ(groups.size(), 1u);
    // Both seeded contacts were put in the group, so a count of 2 shows that memberships were
    // copied along with the group itself.
    EXPECT_EQ(container->getGroupContactsCount(groups[0]->index()), 2);
    // Display order sorted and stored.
    EXPECT_EQ(container->getAllContacts("")[0]->fullName(), "Anna Young");
    // The store gives raw bytes and the preferences hold base64 text, so the present token is
    // encoded before the two are compared.
    EXPECT_EQ(QXDevContactManager::encodeToken(store->currentHistoryToken()), storedToken());
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 0);

    // Removal keeps the token; a later rebuild replaces it with the present one.
    std::string token = storedToken();
    ASSERT_EQ(bridge.deletePhoneContactsCopy(), 0);
    EXPECT_TRUE(phoneCopies().empty());
    EXPECT_EQ(storedToken(), token);
    // This write moves the device history on; without it the token of the second rebuild would
    // have no reason to differ from the first.
    addContact(devPerson("Dan", "New"));
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    EXPECT_NE(storedToken(), token);
    EXPECT_EQ(namesIn(copyOf(account)->identifier()).size(), 3u);
}

TEST_F(DevSync, SyncFollowsAddsUpdatesDeletesGroupsAndAccounts) {
    auto ids = addContacts({devPerson("Anna", "Young", "1"), devPerson("Bob", "Smith", "2"),
                            devPerson("Carl", "Gone", "3")});
    std::string friends = addGroup("Friends", {ids[0], ids[1]});
    std::string family = addGroup("Family", {ids[1]});
    DevContainer old;
    old.name = "Old account";
    std::string oldId;
    ASSERT_EQ(store->addContainerForTesting(old, &oldId), kDevContactsOk);
    addContact(devPerson("Olga", "Old"), oldId);
    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    auto copy = copyOf(account);
    ASSERT_TRUE(copy);
    auto before = loadLocal(copy->identifier());
    // Display order puts Anna Young first, so index 0 is her copy. Her local identifier is kept to
    // show later that the update changed the copy in place.
    std::string annaLocalId = before->getAllContacts("")[0]->identifier();

    // On the phone: one added (into Friends), one changed, one deleted, one
    // added and deleted again, a group renamed, one deleted, one made with a
    // member; an account appears, one goes.
    DevSaveRequest request;
    // The request hands out an identifier before it is executed, so later steps of the same
    // request can already refer to the new contact or group.
    std::string dora = request.addContact(devPerson("Dora", "Added", "4"), account);
    request.addMember(dora, friends);
    // Read with all keys, so the update carries her name along with the two changed fields.
    DevContact anna = fetch(ids[0]);
    anna.phoneNumbers = {{kDevLabelWork, "100"}};
    anna.jobTitle = "Chief";
    request.updateContact(anna);
    request.deleteContact(ids[2]);
    std::string ghost = request.addContact(devPerson("Ghost", "Short"), account);
    request.deleteContact(ghost);
    DevGroup renamed;
    renamed.identifier = friends;
    renamed.name = "Best friends";
    request.updateGroup(renamed);
    request.deleteGroup(family);
    DevGroup club;
    club.name = "Club";
    std::string clubId = request.addGroup(club, account);
    // Bob's old group goes in the same request, so he must lose Family, stay in the renamed group
    // and join Club.
    request.addMember(ids[1], clubId);
    save(request);
    DevContainer fresh;
    fresh.name = "New account";
    std::string freshId;
    ASSERT_EQ(store->addContainerForTesting(fresh, &freshId), kDevContactsOk);
    addContact(devPerson("Nina", "Fresh"), freshId);
    ASSERT_EQ(store->removeContainerForTesting(oldId), kDevContactsOk);

    // Makes sure the changes above fit an incremental run; beyond the limit this would no longer
    // be a test of synchronising.
    ASSERT_LE(bridge.getContactsChangeHistoryEventCount(),
              QXDevContactManager::kMaxIncrementalSyncEvents);
    ASSERT_EQ(bridge.syncPhoneContacts(), 0) << bridge.errorMessage().value_or("");

    EXPECT_EQ(copyOf(account)->identifier(), copy->identifier()) << "synchronised, not rebuilt";
    EXPECT_EQ(namesIn(copy->identifier()),
              (std::vector<std::string>{"Anna Young", "Bob Smith", "Dora Added"}));
    auto after = loadLocal(copy->identifier());
    // Looks the copy up by device identifier, because added and deleted contacts may have shifted
    // the positions in the list.
    int32_t annaIndex = after->getIndexByDevContactId(ids[0]);
    std::shared_ptr<QXContactObj> annaCopy;
    ASSERT_EQ(after->getContactByIndex(annaIndex, annaCopy), 1);
    EXPECT_EQ(annaCopy->identifier(), annaLocalId) << "an updated copy keeps its local id";
    EXPECT_EQ(annaCopy->jobTitle(), "Chief");
    // One number with the value "100" shows that the old number "1" was replaced and not kept
    // beside the new one.
    ASSERT_EQ(annaCopy->phoneNumbers().size(), 1u);
    EXPECT_EQ(annaCopy->phoneNumbers()[0].value(), "100");

    // Each group becomes one text of its name and sorted first names, so a single comparison
    // covers the rename, the deletion and the memberships. Friends held Anna and Bob and gained
    // Dora, giving "Best friends: Anna Bob Dora"; Family must not appear.
    std::vector<std::string> groupLines;
    for (const auto& g : after->getAllGroups("")) {
        std::vector<std::string> names;
        for (const auto& c : after->getAllGroupContacts(g->index(), ""))
            names.push_back(c->firstName());
        std::sort(names.begin(), names.end());
        std::string line = g->name() + ":";
        for (const auto& n : names) line += " " + n;
        groupLines.push_back(line);
    }
    std::sort(groupLines.begin(), groupLines.end());
    EXPECT_EQ(groupLines, (std::vector<std::string>{"Best friends: Anna Bob Dora", "Club: Bob"}));

    EXPECT_FALSE(copyOf(oldId)) << "the vanished account lost its copy";
    auto nina = copyOf(freshId);
    ASSERT_TRUE(nina);
    EXPECT_EQ(namesIn(nina->identifier()), (std::vector<std::string>{"Nina Fresh"}));
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 0);

    // Nothing pending: a second run writes nothing.
    std::string snapshot = localSnapshot();
    ASSERT_EQ(bridge.syncPhoneContacts(), 0);
    EXPECT_EQ(localSnapshot(), snapshot);
}

TEST_F(DevSync, HundredEventsSynchroniseAHundredAndOneRebuild) {
    addContact(devPerson("Anna", "Young"));
    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    std::string sourceId = phoneCopies().at(0)->identifier();
    // A local mark that a synchronisation keeps and a rebuild does not.
    ASSERT_EQ(QXContactManager::shared().updateContactSourceTitle(sourceId, "Marked"), 0);

    // Numbers the family names from 0, so each contact of a batch has a name of its own, such as
    // "Hundred 0" to "Hundred 99".
    auto batch = [](int count, const std::string& prefix) {
        std::vector<DevContact> contacts;
        for (int i = 0; i < count; ++i) contacts.push_back(devPerson(prefix, std::to_string(i)));
        return contacts;
    };
    // Events are counted per contact and not per save: one request with 100 contacts gives 100
    // events, the largest number still synchronised.
    addContacts(batch(100, "Hundred"));
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 100);
    // Starts as true, so that false afterwards proves the call wrote its answer.
    bool rebuilt = true;
    ASSERT_EQ(bridge.updatePhoneContactsCopy(&rebuilt), 0);
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(phoneCopies().at(0)->title(), "Marked");
    // Anna and the batch of 100 make 101.
    EXPECT_EQ(namesIn(sourceId).size(), 101u);

    // One event more than the limit, counted from the token that the run before has just stored.
    addContacts(batch(101, "More"));
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 101);
    ASSERT_EQ(bridge.updatePhoneContactsCopy(&rebuilt), 0);
    EXPECT_TRUE(rebuilt);
    auto copies = phoneCopies();
    // The rebuild replaces the old copy instead of adding a second beside it. All contacts come
    // over: 101 from before and 101 new ones make 202.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0]->title(), "Marked");
    EXPECT_EQ(namesIn(copies[0]->identifier()).size(), 202u);
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 0);
}

TEST_F(DevSync, ChangesDuringARebuildComeWithTheNextSync) {
    addContact(devPerson("Anna", "Young"));
    QXDevContactManager bridge;
    // A contact added after the accounts were copied, before the token is stored.
    bridge.setRebuildHookForTesting([this] { addContact(devPerson("Late", "Comer")); });
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    bridge.setRebuildHookForTesting(nullptr);
    std::string sourceId = phoneCopies().at(0)->identifier();
    EXPECT_EQ(namesIn(sourceId), (std::vector<std::string>{"Anna Young"}));
    // The rebuild has to store a token from before the late change. A token that already covered
    // it would hide the contact from every later synchronisation, as the copy was made without it.
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 1) << "the change is still pending";
    ASSERT_EQ(bridge.syncPhoneContacts(), 0);
    EXPECT_EQ(namesIn(sourceId), (std::vector<std::string>{"Anna Young", "Late Comer"}));
}

TEST_F(DevSync, HistoryFailureIsReportedAndWritesNothing) {
    auto ids = addContacts({devPerson("Anna", "Young"), devPerson("Bob", "Smith")});
    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    DevContact anna = fetch(ids[0]);
    anna.jobTitle = "Chief";
    DevSaveRequest request;
    request.updateContact(anna);
    request.deleteContact(ids[1]);
    save(request);
    DevContainer fresh;
    fresh.name = "New account";
    // An empty new account is pending too, so a failing run would also show itself by creating a
    // copy for it.
    ASSERT_EQ(store->addContainerForTesting(fresh), kDevContactsOk);
    std::string snapshot = localSnapshot();
    std::string token = storedToken();

    const DevContactError broken{kDevContactsErrStorage, "history unreadable"};
    // The failure is spent on one history request, so it is set again before each call that should
    // meet it.
    store->failNextHistoryRequestForTesting(broken);
    // A failed count gives 0, the same as having nothing pending, so 0 alone does not prove that
    // the copy is up to date.
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 0);
    EXPECT_FALSE(bridge.error().has_value()) << "the count reports nothing";
    store->failNextHistoryRequestForTesting(broken);
    EXPECT_EQ(bridge.syncPhoneContacts(), -1);
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("history unreadable"));
    EXPECT_EQ(localSnapshot(), snapshot);
    EXPECT_EQ(storedToken(), token);

    // A second manager starts without the error recorded on the first, so the message checked
    // below comes from its own calls.
    QXDevContactManager other;
    store->failNextHistoryRequestForTesting(broken);
    EXPECT_EQ(other.updateContactsAfterLastSync(), -1);
    store->failNextHistoryRequestForTesting(broken);
    // A rebuild needs the history as well, and must find out that it is unreadable before it
    // removes the old copy.
    EXPECT_EQ(other.recreatePhoneContactsCopy(), -1);
    EXPECT_EQ(other.errorMessage(), std::optional<std::string>("history unreadable"));
    EXPECT_EQ(localSnapshot(), snapshot);
    EXPECT_EQ(storedToken(), token);

    // Once the history answers again, the run catches up.
    ASSERT_EQ(bridge.syncPhoneContacts(), 0);
    // The default account and the new, still empty one each have a copy now; Bob's deletion,
    // pending since before the failures, is applied too.
    EXPECT_EQ(phoneCopies().size(), 2u);
    EXPECT_EQ(namesIn(copyOf(account)->identifier()), (std::vector<std::string>{"Anna Young"}));
}

TEST_F(DevSync, FetchFailureIsReportedAndWritesNothing) {
    addContacts({devPerson("Anna", "Young"), devPerson("Bob", "Smith")});
    addGroup("Friends", {});
    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    // Leaves a change pending, so that the failing runs have something they could wrongly write.
    addContact(devPerson("Carl", "New"));
    std::string snapshot = localSnapshot();
    std::string token = storedToken();

    // An unreadable account list must not look like every account gone.
    store->failNextFetchForTesting({kDevContactsErrStorage, "containers unreadable"});
    EXPECT_EQ(bridge.syncPhoneContacts(), -1);
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("containers unreadable"));
    EXPECT_EQ(localSnapshot(), snapshot);
    EXPECT_EQ(storedToken(), token);

    // A rebuild that cannot read the accounts keeps the old copy.
    store->failNextFetchForTesting({kDevContactsErrStorage, "still unreadable"});
    EXPECT_EQ(bridge.recreatePhoneContactsCopy(), -1);
    EXPECT_EQ(bridge.errorMessage(), std::optional<std::string>("still unreadable"));
    EXPECT_EQ(localSnapshot(), snapshot);
    EXPECT_EQ(storedToken(), token);

    // The kept token still lies before Carl's addition, so this run brings him in: two contacts
    // and one make three.
    ASSERT_EQ(bridge.syncPhoneContacts(), 0);
    EXPECT_EQ(namesIn(copyOf(account)->identifier()).size(), 3u);
}

TEST_F(DevSync, AnExpiredTokenCallsForARebuild) {
    addContact(devPerson("Anna", "Young"));
    QXDevContactManager bridge;
    ASSERT_EQ(bridge.recreatePhoneContactsCopy(), 0);
    addContact(devPerson("Bob", "Smith"));
    store->resetHistoryForTesting();
    // With a token the history no longer knows, the count is put above the limit. That steers
    // updatePhoneContactsCopy to a rebuild, while syncPhoneContacts by itself fails and does not
    // rebuild.
    EXPECT_GT(bridge.getContactsChangeHistoryEventCount(),
              QXDevContactManager::kMaxIncrementalSyncEvents);
    EXPECT_EQ(bridge.syncPhoneContacts(), -1);
    bool rebuilt = false;
    ASSERT_EQ(bridge.updatePhoneContactsCopy(&rebuilt), 0);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(namesIn(copyOf(account)->identifier()).size(), 2u);
    EXPECT_EQ(bridge.getContactsChangeHistoryEventCount(), 0);
}

}  // namespace
