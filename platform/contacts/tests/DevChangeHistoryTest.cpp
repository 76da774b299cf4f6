/*
 * Checks the change history the store hands out for a token. The tests take a token, change the
 * store and compare the events that follow it, mostly through since(), which also demands that the
 * read succeeds. They cover the order of events, the history built without a token, tokens that
 * must be refused, and the removal of a container.
 */
#include "platform/contacts/tests/DevStoreTestSupport.h"

namespace {

using K = DevHistoryEventKind;

// Drops the identifiers, so a whole sequence of events can be compared as one list.
std::vector<DevHistoryEventKind> kindsOf(const std::vector<DevHistoryEvent>& events) {
    std::vector<DevHistoryEventKind> kinds;
    for (const DevHistoryEvent& e : events) kinds.push_back(e.kind);
    return kinds;
}

}  // namespace

class DevChangeHistoryTest : public DevStoreFixture {
  protected:
    // Reads the events after token and checks that the token returned with them is the store's
    // current one, so the next read can go on from there. An empty token is allowed; a refused one
    // fails the test, so refusals are tested with fetchChangeHistory directly.
    std::vector<DevHistoryEvent> since(const std::string& token, std::string* now = nullptr) {
        std::vector<DevHistoryEvent> events;
        std::string current;
        DevContactError error;
        EXPECT_EQ(store_->fetchChangeHistory(token, events, current, &error), kDevContactsOk)
            << error.text;
        EXPECT_EQ(current, store_->currentHistoryToken());
        if (now) *now = current;
        return events;
    }
};

TEST_F(DevChangeHistoryTest, EventsFollowEveryChangeInOrder) {
    std::string container = store_->defaultContainerIdentifier();
    std::string t0 = store_->currentHistoryToken();
    EXPECT_TRUE(since(t0).empty());

    DevSaveRequest r1;
    DevContact c;
    c.givenName = "Ann";
    std::string id = r1.addContact(c, "");
    std::string g = r1.addGroup({"", "Team", ""}, "");
    r1.addMember(id, g);
    save(r1);
    std::string t1;
    std::vector<DevHistoryEvent> events = since(t0, &t1);
    ASSERT_EQ(events.size(), 3u);
    // Whole events are compared here: a contact event leaves the group empty, a group event the
    // contact, and the membership event names both along with the container.
    EXPECT_EQ(events[0], (DevHistoryEvent{K::AddContact, id, "", container}));
    EXPECT_EQ(events[1], (DevHistoryEvent{K::AddGroup, "", g, container}));
    EXPECT_EQ(events[2], (DevHistoryEvent{K::AddMemberToGroup, id, g, container}));

    DevSaveRequest r2;
    // addContact() gave the identifier to its own copy, so c needs it set before it can name the
    // contact to update.
    c.identifier = id;
    c.givenName = "Anna";
    r2.updateContact(c);
    r2.updateGroup({g, "Crew", ""});
    r2.removeMember(id, g);
    r2.removeMember(id, g);  // no membership left: no event
    r2.deleteGroup(g);
    r2.deleteContact(id);
    save(r2);
    // Six operations give five events, because the second removeMember finds nothing to remove.
    EXPECT_EQ(kindsOf(since(t1)),
              (std::vector<K>{K::UpdateContact, K::UpdateGroup, K::RemoveMemberFromGroup,
                              K::DeleteGroup, K::DeleteContact}));
    // Reading does not use up a token: t0 still gives all the events, 3 from the first request and
    // 5 from the second.
    EXPECT_EQ(since(t0).size(), 8u);
    EXPECT_TRUE(since(store_->currentHistoryToken()).empty());

    // Seeding writes no events.
    DevSaveRequest seed;
    seed.addContact(DevContact(), "");
    std::string t2 = store_->currentHistoryToken();
    ASSERT_EQ(store_->seedForTesting(seed), kDevContactsOk);
    EXPECT_TRUE(since(t2).empty());
}

TEST_F(DevChangeHistoryTest, WithoutTokenTheHistoryStartsOverFromTheStoresContents) {
    DevSaveRequest r;
    std::string a = r.addContact(DevContact(), "");
    std::string b = r.addContact(DevContact(), "");
    std::string g = r.addGroup({"", "Team", ""}, "");
    r.addMember(b, g);
    // a is added and deleted in one request, so the history without a token must mention neither
    // change: it lists what the store holds now, with the group and the contact ahead of the
    // membership that refers to them.
    r.deleteContact(a);
    save(r);
    std::vector<DevHistoryEvent> events = since("");
    EXPECT_EQ(kindsOf(events),
              (std::vector<K>{K::DropEverything, K::AddGroup, K::AddContact, K::AddMemberToGroup}));
    EXPECT_EQ(events[2].contactIdentifier, b);
}

TEST_F(DevChangeHistoryTest, UnknownAndExpiredTokensAreRefused) {
    std::string t0 = store_->currentHistoryToken();
    addPerson("A", "B");

    std::shared_ptr<DevContactStore> other;
    // A second database, whose token is well formed but belongs to another history.
    ASSERT_EQ(DevContactStore::open(folder_ + "/other.db", other), kDevContactsOk);
    other->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);

    std::string valid = store_->currentHistoryToken();
    // Besides the foreign token, these are plain text, valid tokens with something appended, bytes
    // that include a zero (hence the explicit length) and a run of digits too large for a 64-bit
    // integer.
    const std::string bad[] = {
        "garbage",
        other->currentHistoryToken(),
        valid + "0",
        valid + "x",
        std::string("\0\xff\x01", 3),
        valid.substr(0, valid.size() - 1) + "99999999999999999999",
    };
    for (const std::string& token : bad) {
        std::vector<DevHistoryEvent> events;
        std::string now;
        DevContactError error;
        EXPECT_EQ(store_->fetchChangeHistory(token, events, now, &error),
                  kDevContactsErrHistoryTokenExpired)
            << token;
        EXPECT_FALSE(error.text.empty());
    }

    // Events beyond the limit are dropped and tokens before them expire.
    store_->setHistoryLimitForTesting(3);
    // Four contacts are added after t0 but only three after t1. With three events kept, the first
    // one after t0 is gone and t0 expires, while t1 sits exactly at the limit and still gets all
    // three.
    std::string t1 = store_->currentHistoryToken();
    for (int i = 0; i < 3; ++i) addPerson("P", std::to_string(i));
    std::vector<DevHistoryEvent> events;
    std::string now;
    EXPECT_EQ(store_->fetchChangeHistory(t0, events, now), kDevContactsErrHistoryTokenExpired);
    EXPECT_EQ(since(t1).size(), 3u);

    // Forgetting the history expires every token handed out.
    store_->resetHistoryForTesting();
    // t1 was accepted just before the reset, so its refusal comes from the reset alone. A token
    // taken afterwards works and has no events yet.
    EXPECT_EQ(store_->fetchChangeHistory(t1, events, now), kDevContactsErrHistoryTokenExpired);
    EXPECT_TRUE(since(store_->currentHistoryToken()).empty());
}

TEST_F(DevChangeHistoryTest, RemovedContainerRecordsTheDeletesOfItsContents) {
    std::string card;
    ASSERT_EQ(store_->addContainerForTesting({"", "Card", DevContainerType::CardDAV}, &card),
              kDevContactsOk);
    DevSaveRequest r;
    std::string id = r.addContact(DevContact(), card);
    std::string g = r.addGroup({"", "G", ""}, card);
    r.addMember(id, g);
    save(r);
    std::string t = store_->currentHistoryToken();
    ASSERT_EQ(store_->removeContainerForTesting(card), kDevContactsOk);
    // The group goes before the contact, and the lost membership gets no event of its own.
    EXPECT_EQ(kindsOf(since(t)), (std::vector<K>{K::DeleteGroup, K::DeleteContact}));
    std::vector<DevContainer> containers;
    ASSERT_EQ(store_->fetchContainers(containers), kDevContactsOk);
    EXPECT_EQ(containers.size(), 1u);
    EXPECT_EQ(count(), 0);
}
