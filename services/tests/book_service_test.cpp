// The book service's writes: each change reaches the device account, the
// local store and the working set, or none of them. With the local store
// refusing every write (SQL triggers) and with the account refusing, the
// three must still describe the same book afterwards.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util.h"
#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/book/jobs/QXLatestJob.h"
#include "services/book/search/QXBookSearch.h"
#include "services/book/search/QXListSearch.h"
#include "services/book/service/QXBookLoads.h"
#include "services/book/service/QXBookService.h"
#include "services/book/service/QXBookWriter.h"
#include "services/model/QXMergedContact.h"
#include "services/model/QXSourceKind.h"
#include "services/tests/dev_test_support.h"

namespace {

class BookServiceTest : public DevBridgeTest {
  protected:
    void SetUp() override {
        DevBridgeTest::SetUp();
        ids = addContacts({devPerson("Ann", "Lee", "111"), devPerson("Bob", "Ray", "222"),
                           devPerson("Cy", "Moe", "333")});
        addGroup("Family", {ids[0], ids[1]});
        addGroup("Work", {});
    }
    // The service's worker may still be closing its queue of writes after
    // delivering the last one: it ends before the service goes.
    ~BookServiceTest() override { GlobalQueue::shared().waitIdle(); }

    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((QXLocalDB::shared().libraryFilePath() + "qxcontacts.db").c_str(), &db),
                  SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
    // Every insert, update and delete of the store's tables is refused, or allowed again.
    void refuseStoreWrites(bool refuse) {
        for (const char* table : {"qx_sources", "qx_contacts", "qx_groups", "qx_group_contacts"})
            for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
                const std::string name = std::string("refuse_") + table + "_" + op;
                exec(refuse ? "CREATE TRIGGER " + name + " BEFORE " + op + " ON " + table +
                                  " BEGIN SELECT RAISE(ABORT, 'refused'); END"
                            : "DROP TRIGGER " + name);
            }
    }

    // A book: a stored local one, or the phone copy of the default account.
    QXBookService::BookPtr openBook(bool phoneCopy) {
        QXBookError error;
        if (phoneCopy) {
            QXDevContactManager bridge;
            EXPECT_EQ(bridge.recreatePhoneContactsCopy(), 0);
            for (const auto& source : phoneCopies())
                if (source->devSourceId() == account) return service.loadBookNow(source->identifier(), error);
            ADD_FAILURE() << "no phone copy";
            return nullptr;
        }
        auto book = std::make_shared<QXSourceContainer>();
        book->source()->setTitle("Club");
        for (const auto& [given, family, phone] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"Ann", "Lee", "111"}, {"Bob", "Ray", "222"}, {"Cy", "Moe", "333"}}) {
            auto c = std::make_shared<QXContactObj>();
            c->setFirstName(given);
            c->setLastName(family);
            c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), phone)});
            book->addContact(c);
        }
        book->addGroup(QXContactGroup::initWithName("Family"));
        book->addGroup(QXContactGroup::initWithName("Work"));
        book->addGroupMember(0, 0);
        book->addGroupMember(0, 1);
        EXPECT_EQ(QXContactManager::shared().addSourceContainer(book), 0);
        return service.loadBookNow(book->source()->identifier(), error);
    }

    // The working set as text: its title, its contacts (name and phones),
    // its groups with their members' names.
    static std::string describe(const QXSourceContainer& book, bool withTitle = true) {
        std::vector<std::string> lines;
        if (withTitle) lines.push_back("title " + book.source()->title());
        for (const auto& c : book.getAllContacts("")) {
            std::string line = "contact " + c->fullName();
            for (const auto& p : c->phoneNumbers()) line += " " + p.value();
            lines.push_back(line);
        }
        for (const auto& g : book.getAllGroups("")) {
            std::vector<std::string> names;
            for (const auto& c : book.getAllGroupContacts(g->index(), "")) names.push_back(c->fullName());
            std::sort(names.begin(), names.end());
            std::string line = "group " + g->name();
            for (const auto& n : names) line += " " + n;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
    // The store's copy of the book, read back anew, in the same form.
    std::string storedBook(const QXBookService::BookPtr& book) {
        QXBookError error;
        auto stored = service.loadBookNow(book->source()->identifier(), error);
        return stored ? describe(*stored) : "no book: " + error.message;
    }
    // The account: its contacts and groups with their members' names.
    std::string deviceBook() {
        std::vector<std::string> lines;
        std::map<std::string, std::string> names;
        for (const DevContact& c : deviceContacts()) {
            names[c.identifier] = c.givenName + " " + c.familyName;
            std::string line = "contact " + c.givenName + " " + c.familyName;
            for (const auto& p : c.phoneNumbers) line += " " + p.value;
            lines.push_back(line);
        }
        std::vector<DevGroup> groups;
        EXPECT_EQ(store->fetchGroupsInContainer(account, groups), kDevContactsOk);
        for (const DevGroup& g : groups) {
            std::vector<std::string> members;
            for (const std::string& id : memberIds(g.identifier)) members.push_back(names[id]);
            std::sort(members.begin(), members.end());
            std::string line = "group " + g.name;
            for (const auto& m : members) line += " " + m;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    // A card's save of the contact's account entry with the given name
    // "Rob", through the service, `arrange` run just before it; how it ended
    // (none when it did not end) and, in `saved`, what the card hears back.
    std::optional<QXBookError> saveCardAsRob(const QXBookService::BookPtr& book, const QXBookService::ContactPtr& contact,
                                             const std::function<void()>& arrange,
                                             std::shared_ptr<DevContact> saved = std::make_shared<DevContact>()) {
        DevContact card = fetch(contact->devContactId());
        card.givenName = "Rob";
        card.keys = kDevKeyNames;
        DevSaveRequest request;
        request.updateContact(card);
        arrange();
        std::optional<QXBookError> result;
        service.run(service.saveCardOfContact(book, contact, store, request, card.identifier, saved),
                    [&result](const QXBookError& error) { result = error; });
        EXPECT_TRUE(pumpMainQueueUntil([&] { return result.has_value(); }));
        return result;
    }
    QXBookService::ContactPtr contactNamed(const QXSourceContainer& book, const std::string& name) {
        for (const auto& c : book.getAllContacts(""))
            if (c->fullName() == name) return c;
        ADD_FAILURE() << "no contact " << name;
        return nullptr;
    }
    QXBookService::GroupPtr groupNamed(const QXSourceContainer& book, const std::string& name) {
        for (const auto& g : book.getAllGroups(""))
            if (g->name() == name) return g;
        ADD_FAILURE() << "no group " << name;
        return nullptr;
    }

    // Runs the write as the screens do: its places on the worker, its result
    // on the main queue, where the working set has taken it by then.
    QXBookError perform(const QXBookService::WritePtr& write) {
        std::optional<QXBookError> result;
        service.run(write, [&](const QXBookError& error) {
            EXPECT_TRUE(MainQueue::main().isCurrent());
            result = error;
        });
        EXPECT_TRUE(pumpMainQueueUntil([&] { return result.has_value(); }));
        return result.value_or(QXBookError{QXBookError::Side::Store, 0, "never delivered"});
    }

    // The writes, each as the screens make it. An edit of a phone copy
    // writes the account first, as the contact card does.
    struct Write {
        const char* name;
        std::function<QXBookService::WritePtr(BookServiceTest&, const QXBookService::BookPtr&, bool phoneCopy)> run;
    };
    static std::vector<Write> writes() {
        using Book = QXBookService::BookPtr;
        return {
            {"add contact",
             [](BookServiceTest& t, const Book& b, bool) {
                 auto c = std::make_shared<QXContactObj>();
                 c->setFirstName("Dee");
                 c->setLastName("New");
                 return t.service.addContact(b, c);
             }},
            {"edit contact",
             [](BookServiceTest& t, const Book& b, bool phoneCopy) {
                 auto listed = t.contactNamed(*b, "Bob Ray");
                 auto edited = std::make_shared<QXContactObj>();
                 edited->copyFrom(listed->getPtrQXCContact());
                 edited->setFirstName("Rob");
                 if (phoneCopy) {
                     DevContact dev = t.fetch(listed->devContactId());
                     dev.givenName = "Rob";
                     DevSaveRequest request;
                     request.updateContact(dev);
                     t.save(request);
                 }
                 return t.service.updateContact(b, listed, edited);
             }},
            {"delete contact",
             [](BookServiceTest& t, const Book& b, bool) {
                 return t.service.deleteContact(b, t.contactNamed(*b, "Ann Lee"));
             }},
            {"add group",
             [](BookServiceTest& t, const Book& b, bool) { return t.service.addGroup(b, "Pals"); }},
            {"rename group",
             [](BookServiceTest& t, const Book& b, bool) {
                 return t.service.renameGroup(b, t.groupNamed(*b, "Work"), "Office");
             }},
            {"delete group",
             [](BookServiceTest& t, const Book& b, bool) {
                 return t.service.deleteGroup(b, t.groupNamed(*b, "Family"));
             }},
            {"join group",
             [](BookServiceTest& t, const Book& b, bool) {
                 return t.service.setMember(b, t.groupNamed(*b, "Work"), t.contactNamed(*b, "Cy Moe"), true);
             }},
            {"leave group",
             [](BookServiceTest& t, const Book& b, bool) {
                 return t.service.setMember(b, t.groupNamed(*b, "Family"), t.contactNamed(*b, "Ann Lee"), false);
             }},
            {"rename book",
             [](BookServiceTest& t, const Book& b, bool) { return t.service.renameBook(b, "Renamed"); }},
            {"delete contacts",
             [](BookServiceTest& t, const Book& b, bool) {
                 return t.service.deleteContacts(b, {t.contactNamed(*b, "Ann Lee"), t.contactNamed(*b, "Bob Ray")});
             }},
        };
    }

    QXBookService service{QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared()};
    std::vector<std::string> ids;
};

// One write (by its place in writes()) on a local book or a phone copy.
class BookServiceWrite : public BookServiceTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {
  protected:
    const Write& write() const { return writes_.at(std::get<0>(GetParam())); }
    bool phoneCopy() const { return std::get<1>(GetParam()); }
    std::vector<Write> writes_ = writes();
};

TEST_P(BookServiceWrite, ReachesTheAccountTheStoreAndTheWorkingSet) {
    auto book = openBook(phoneCopy());
    ASSERT_NE(book, nullptr);
    const std::string before = describe(*book);
    const QXBookError error = perform(write().run(*this, book, phoneCopy()));
    EXPECT_FALSE(error.failed()) << error.message;
    EXPECT_NE(describe(*book), before) << "the working set changed";
    EXPECT_TRUE(book->dataChanged());
    EXPECT_EQ(storedBook(book), describe(*book));
    // The account has no title; the rest is the same book.
    if (phoneCopy()) {
        EXPECT_EQ(deviceBook(), describe(*book, false));
    }
}

TEST_P(BookServiceWrite, ARefusingStoreLeavesTheAccountTheStoreAndTheWorkingSetAsTheyWere) {
    auto book = openBook(phoneCopy());
    ASSERT_NE(book, nullptr);
    const std::string shown = describe(*book), stored = storedBook(book), device = deviceBook();
    refuseStoreWrites(true);
    const QXBookError error = perform(write().run(*this, book, phoneCopy()));
    refuseStoreWrites(false);
    EXPECT_EQ(error.side, QXBookError::Side::Store);
    EXPECT_LT(error.code, 0);
    // The manager's text of the failure, read on the thread that met it.
    EXPECT_FALSE(error.message.empty());
    EXPECT_NE(error.message, QXBookError::genericMessage()) << "the manager's text";
    EXPECT_EQ(describe(*book), shown);
    EXPECT_FALSE(book->dataChanged());
    EXPECT_EQ(storedBook(book), stored);
    EXPECT_EQ(deviceBook(), device);
}

// A write made while its book was open and run after the book was deleted
// (queued behind the delete, or from a screen still showing the book) is
// refused: it reports a failure and brings no book or row back.
TEST_F(BookServiceTest, AWriteOfABookDeletedMeanwhileIsRefusedAndStoresNothing) {
    for (const Write& write : writes()) {
        SCOPED_TRACE(write.name);
        auto book = openBook(false);
        ASSERT_NE(book, nullptr);
        const auto made = write.run(*this, book, false);
        ASSERT_FALSE(perform(service.deleteBook(book->source())).failed());
        const QXBookError error = perform(made);
        EXPECT_TRUE(error.failed());
        EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(storedBook(book).rfind("no book: ", 0), 0u) << storedBook(book);
    }
}

// The writes that reach a phone copy's account themselves (an edit reaches
// it through the card, a book's title never does), with the account refusing.
class BookServiceAccountRefusal : public BookServiceTest, public ::testing::WithParamInterface<size_t> {
  protected:
    const Write& write() const { return writes_.at(GetParam()); }
    std::vector<Write> writes_ = writes();
};

TEST_P(BookServiceAccountRefusal, LeavesTheAccountTheStoreAndTheWorkingSetAsTheyWere) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    const std::string shown = describe(*book), stored = storedBook(book), device = deviceBook();
    store->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    const QXBookError error = perform(write().run(*this, book, true));
    EXPECT_EQ(error.side, QXBookError::Side::Device);
    EXPECT_EQ(error.message, "disk full");
    EXPECT_EQ(describe(*book), shown);
    EXPECT_FALSE(book->dataChanged());
    EXPECT_EQ(storedBook(book), stored);
    EXPECT_EQ(deviceBook(), device);
    // The working set's records still name the rows the store holds: later
    // changes of them reach the store.
    EXPECT_FALSE(service.runNow(service.renameGroup(book, groupNamed(*book, "Family"), "Kin")).failed());
    EXPECT_FALSE(service.runNow(service.deleteContact(book, contactNamed(*book, "Ann Lee"))).failed());
    EXPECT_EQ(storedBook(book), describe(*book));
    EXPECT_EQ(deviceBook(), describe(*book, false));
}

// The store keeps its last failure on the thread that met it. A later
// refusal of the account without a text of its own says the generic
// failure's sentence, never the text of that older, unrelated failure.
TEST_F(BookServiceTest, AnAccountsRefusalWithoutATextNeverShowsAnOlderStoreFailure) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    refuseStoreWrites(true);
    const QXBookError stored = service.runNow(service.renameBook(book, "Renamed"));
    refuseStoreWrites(false);
    ASSERT_EQ(stored.side, QXBookError::Side::Store);
    ASSERT_NE(stored.message.find("refused"), std::string::npos) << stored.message;

    const struct {
        const char* name;
        std::function<QXBookService::WritePtr()> write;
    } refusals[] = {
        {"temporary contact",
         [&] {
             store->failNextSaveForTesting({kDevContactsErrStorage, ""});
             return service.makeTempContact(contactNamed(*book, "Ann Lee"),
                                            std::make_shared<std::shared_ptr<DevContact>>());
         }},
        {"missing phone contact",
         [&] { return service.readDeviceContact("no such contact", std::make_shared<std::shared_ptr<DevContact>>()); }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // On the thread that met the store's failure.
        const QXBookError error = service.runNow(refusal.write());
        EXPECT_EQ(error.side, QXBookError::Side::Device);
        EXPECT_EQ(error.message, QXBookError::genericMessage());
    }
}

// A phone contact's read that the store fails says the store's reason; the
// same read once the store answers finds the contact.
TEST_F(BookServiceTest, APhoneContactsReadThatFailsSaysTheStoresReason) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    const std::string id = contactNamed(*book, "Ann Lee")->devContactId();
    ASSERT_FALSE(id.empty());
    auto found = std::make_shared<std::shared_ptr<DevContact>>();
    store->failNextFetchForTesting({kDevContactsErrStorage, "disk I/O error"});
    QXBookError error = service.runNow(service.readDeviceContact(id, found));
    EXPECT_EQ(error.side, QXBookError::Side::Device);
    EXPECT_EQ(error.message, "The contact could not be read from the phone's contacts: disk I/O error");
    EXPECT_EQ(*found, nullptr);
    error = service.runNow(service.readDeviceContact(id, found));
    EXPECT_FALSE(error.failed()) << error.message;
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ((*found)->identifier, id);
}

std::string writeName(const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
    static const char* const names[] = {"AddContact", "EditContact", "DeleteContact", "AddGroup", "RenameGroup",
                                        "DeleteGroup", "JoinGroup", "LeaveGroup", "RenameBook", "DeleteContacts"};
    return std::string(names[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "_PhoneCopy" : "_LocalBook");
}

INSTANTIATE_TEST_SUITE_P(EachWrite, BookServiceWrite,
                         ::testing::Combine(::testing::Range<size_t>(0, 10), ::testing::Bool()), writeName);
INSTANTIATE_TEST_SUITE_P(AccountWrites, BookServiceAccountRefusal, ::testing::Values(0, 2, 3, 4, 5, 6, 7, 9),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return writeName(::testing::TestParamInfo<std::tuple<size_t, bool>>(
                                 std::make_tuple(info.param, true), info.index));
                         });

// Merging "Ann Lee" and "Bob Ray" (both in Family) into Bob's name with both
// numbers and no group, on a local book or a phone copy, with each step
// refused in turn: the store's update of the first contact, its deletion of
// the second, its memberships, the account. A refusal puts back every step
// before it; success leaves one contact, the same in all three places.
class BookServiceMerge : public BookServiceTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
  protected:
    // `photo`: which of the photos the merged contact keeps (0: Ann's, when she has one).
    QXBookService::WritePtr mergeWrite(const QXBookService::BookPtr& book, int32_t photo = 0) {
        const std::vector<QXBookService::ContactPtr> set{contactNamed(*book, "Ann Lee"),
                                                         contactNamed(*book, "Bob Ray")};
        QXMergedContact model(set, book->getContactsGroups(set));
        model.setFullNameSelIdx(1);
        model.setImageSelIdx(photo);
        for (int32_t at = 0; at < static_cast<int32_t>(model.groups().size()); ++at)
            model.setGroupSelected(false, at);
        return service.mergeContacts(book, set, model.getMergedContact(), model.getMergedGroups());
    }
    // A refusal of one step: a trigger on the store, or the account's next save.
    void refuse(const std::string& step, bool on) {
        if (step == "account") {
            if (on) store->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
            return;
        }
        const std::string table = step == "memberships" ? "qx_group_contacts" : "qx_contacts";
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            if ((step == "update" && std::string(op) != "UPDATE") || (step == "delete" && std::string(op) != "DELETE"))
                continue;
            const std::string name = std::string("refuse_merge_") + op;
            exec(on ? "CREATE TRIGGER " + name + " BEFORE " + op + " ON " + table +
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END"
                    : "DROP TRIGGER " + name);
        }
    }
};

TEST_P(BookServiceMerge, ARefusedStepPutsBackTheStepsBeforeIt) {
    const auto [step, phoneCopy] = GetParam();
    if (std::string(step) == "account" && !phoneCopy) GTEST_SKIP() << "a local book has no account";
    auto book = openBook(phoneCopy);
    ASSERT_NE(book, nullptr);
    const std::string shown = describe(*book), stored = storedBook(book), device = deviceBook();
    refuse(step, true);
    const QXBookError error = perform(mergeWrite(book));
    refuse(step, false);
    EXPECT_EQ(error.side, std::string(step) == "account" ? QXBookError::Side::Device : QXBookError::Side::Store);
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(describe(*book), shown);
    EXPECT_FALSE(book->dataChanged());
    EXPECT_EQ(storedBook(book), stored);
    EXPECT_EQ(deviceBook(), device);

    // Allowed again, the same merge reaches all three places.
    ASSERT_FALSE(perform(mergeWrite(book)).failed());
    EXPECT_EQ(book->getContactsCount(), 2);
    EXPECT_NE(describe(*book).find("contact Bob Ray 111 222\n"), std::string::npos) << describe(*book);
    EXPECT_NE(describe(*book).find("group Family\n"), std::string::npos) << describe(*book);
    EXPECT_EQ(storedBook(book), describe(*book));
    if (phoneCopy) {
        EXPECT_EQ(deviceBook(), describe(*book, false));
    }
}

// The account refuses, then the store refuses to take the merge back
// (it cannot add the deleted contact again): the store keeps the whole merge
// rather than half of the undo (the first contact's old values without the
// contact it absorbed).
TEST_F(BookServiceMerge, AnUndoTheStoreRefusesLeavesTheWholeMergeStored) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    exec("CREATE TRIGGER refuse_undo BEFORE INSERT ON qx_contacts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    store->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    const QXBookError error = perform(mergeWrite(book));
    exec("DROP TRIGGER refuse_undo");
    EXPECT_EQ(error.side, QXBookError::Side::Device);
    const std::string stored = storedBook(book);
    EXPECT_NE(stored.find("contact Bob Ray 111 222\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("Ann Lee"), std::string::npos) << stored;
}

// A sync changed the surviving contact's note on the phone after the copy
// was read: the merge writes what it changed and keeps that note.
TEST_F(BookServiceMerge, APhoneCopyMergeKeepsWhatASyncChangedMeanwhile) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    const std::string devId = contactNamed(*book, "Ann Lee")->devContactId();
    DevContact synced;
    ASSERT_EQ(store->fetchContact(devId, kDevKeysAll, synced), 1);
    synced.note = "Changed on the server";
    synced.keys = kDevKeyNote;
    DevSaveRequest sync;
    sync.updateContact(synced);
    ASSERT_EQ(store->executeSaveRequest(sync), kDevContactsOk);

    ASSERT_FALSE(perform(mergeWrite(book)).failed());
    DevContact merged;
    ASSERT_EQ(store->fetchContact(devId, kDevKeysAll, merged), 1);
    EXPECT_EQ(merged.givenName, "Bob");
    EXPECT_EQ(merged.phoneNumbers.size(), 2u);
    EXPECT_EQ(merged.note, "Changed on the server");
}

// The contact that stays keeps the time it was created, shown as stored:
// the merge does not make it a contact created just now.
TEST_F(BookServiceMerge, TheKeptContactKeepsItsCreationTime) {
    auto first = openBook(false);
    ASSERT_NE(first, nullptr);
    exec("UPDATE qx_contacts SET created = 1000000");
    QXBookError error;
    auto book = service.loadBookNow(first->source()->identifier(), error);
    ASSERT_NE(book, nullptr) << error.message;
    ASSERT_FALSE(perform(mergeWrite(book)).failed());
    const auto kept = contactNamed(*book, "Bob Ray");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getPtrQXCContact()->created, 1000000);
    auto stored = service.loadBookNow(book->source()->identifier(), error);
    ASSERT_NE(stored, nullptr) << error.message;
    EXPECT_EQ(contactNamed(*stored, "Bob Ray")->getPtrQXCContact()->created, 1000000);
}

INSTANTIATE_TEST_SUITE_P(Steps, BookServiceMerge,
                         ::testing::Combine(::testing::Values("update", "delete", "memberships", "account"),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_PhoneCopy" : "_LocalBook");
                         });

// Ann Lee and Bob Ray with photos on a phone copy; a deletion of Ann, of
// both, or their merge (keeping Ann's photo, or taking Bob's), which the
// account refuses or accepts. Refused, the
// store's rows come back with their photos, byte for byte; accepted, the
// photo files of the contacts gone are removed and the others stay.
class BookServicePhotos : public BookServiceMerge {
  protected:
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "no file " + path;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_P(BookServicePhotos, ARefusedWriteKeepsThePhotosAnAcceptedOneRemovesThoseOfTheContactsGone) {
    const auto [write, accepted] = GetParam();
    const std::map<std::string, std::string> photos{
        {"Ann Lee", std::string("\x89PNG\r\n\x1a\n\0Ann", 12)},
        {"Bob Ray", std::string("\x89PNG\r\n\x1a\n\0Bob's", 14)}};
    std::string annsId;  // on the phone
    for (size_t at : {0, 1}) {
        DevContact contact = fetch(ids[at]);
        if (contact.givenName == "Ann") annsId = ids[at];
        contact.imageData = photos.at(contact.givenName + " " + contact.familyName);
        DevSaveRequest request;
        request.updateContact(contact);
        save(request);
    }
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    std::set<std::string> files;
    for (const auto& [name, bytes] : photos) {
        const auto contact = contactNamed(*book, name);
        ASSERT_TRUE(contact && contact->hasImage()) << name;
        ASSERT_EQ(readAll(contact->imageFilePath()), bytes) << name;
        files.insert(contact->imageFilePath());
    }

    if (!accepted) store->failNextSaveForTesting({kDevContactsErrStorage, "disk full"});
    const std::string kind = write;
    const QXBookError error =
        perform(kind == "delete" ? service.deleteContact(book, contactNamed(*book, "Ann Lee"))
                : kind == "deleteAll"
                    ? service.deleteContacts(
                          book, {contactNamed(*book, "Ann Lee"), contactNamed(*book, "Bob Ray")})
                : kind == "deleteAllBackwards"
                    ? service.deleteContacts(book, {contactNamed(*book, "Cy Moe"), contactNamed(*book, "Bob Ray"),
                                                    contactNamed(*book, "Ann Lee")})
                    : mergeWrite(book, kind == "mergeBobsPhoto" ? 1 : 0));
    ASSERT_EQ(error.failed(), !accepted) << error.message;
    // A merge that takes Bob's photo for Ann's contact gives it to the phone's contact too.
    if (kind == "mergeBobsPhoto" && accepted) {
        EXPECT_EQ(fetch(annsId).imageData, photos.at("Bob Ray"));
    }

    QXBookError loadError;
    const auto stored = service.loadBookNow(book->source()->identifier(), loadError);
    ASSERT_NE(stored, nullptr) << loadError.message;
    if (!accepted) {
        // The store and the shown records both find each photo as it was.
        for (const auto& [name, bytes] : photos)
            for (const auto& records : {stored, book}) {
                const auto contact = contactNamed(*records, name);
                ASSERT_TRUE(contact && contact->hasImage()) << name;
                EXPECT_EQ(readAll(contact->imageFilePath()), bytes) << name;
            }
        return;
    }
    // Each stored photo is there; the others of before are gone.
    for (const auto& contact : stored->getAllContacts("")) {
        if (!contact->hasImage()) continue;
        EXPECT_EQ(readAll(contact->imageFilePath()).rfind("\x89PNG", 0), 0u) << contact->fullName();
        files.erase(contact->imageFilePath());
    }
    EXPECT_FALSE(files.empty()) << "a contact gone had a photo";
    for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// A local book has no account: the photo files of the contacts a deletion,
// a deletion of several or a merge takes away go with the store's part.
TEST_F(BookServicePhotos, OnALocalBookThePhotosOfTheContactsGoneAreRemoved) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    ScopedTempDir dir;
    std::map<std::string, std::string> files;  // by name, in the store
    for (const auto& contact : book->getAllContacts("")) {
        auto withPhoto = std::make_shared<QXContactObj>();
        withPhoto->copyFrom(contact->getPtrQXCContact());
        writeBytes(dir / contact->firstName(), "\x89PNG " + contact->fullName());
        withPhoto->setHasImage(true);
        withPhoto->setImageFilePath(dir / contact->firstName());
        ASSERT_FALSE(perform(service.updateContact(book, contact, withPhoto)).failed());
        ASSERT_EQ(readAll(contact->imageFilePath()), "\x89PNG " + contact->fullName());
        files[contact->fullName()] = contact->imageFilePath();
    }
    const struct {
        const char* name;
        std::function<QXBookService::WritePtr()> write;
        std::vector<std::string> gone;
    } steps[] = {
        {"merge", [&] { return mergeWrite(book); }, {"Bob Ray"}},
        {"delete", [&] { return service.deleteContact(book, contactNamed(*book, "Bob Ray")); }, {"Ann Lee"}},
        {"delete all", [&] { return service.deleteContacts(book, {contactNamed(*book, "Cy Moe")}); }, {"Cy Moe"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_FALSE(perform(step.write()).failed());
        for (const std::string& name : step.gone) {
            EXPECT_FALSE(std::filesystem::exists(files.at(name))) << name;
            files.erase(name);
        }
        for (const auto& [name, file] : files) EXPECT_TRUE(std::filesystem::exists(file)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, BookServicePhotos,
                         ::testing::Combine(::testing::Values("delete", "deleteAll",
                                                              "deleteAllBackwards", "merge",
                                                              "mergeBobsPhoto"),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_Accepted" : "_Refused");
                         });

TEST_F(BookServiceTest, ALoadIsDeliveredOnTheMainQueueAndAMissingBookSaysWhy) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    QXBookService::BookPtr loaded;
    QXBookError failure;
    int calls = 0;
    service.loadBook(book->source()->identifier(), [&](QXBookService::BookPtr b, const QXBookError& e) {
        EXPECT_TRUE(MainQueue::main().isCurrent());
        loaded = std::move(b);
        failure = e;
        ++calls;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return calls == 1; }));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, book);
    EXPECT_EQ(describe(*loaded), describe(*book));
    EXPECT_FALSE(failure.failed());
    // Its search words come folded and are kept for every list that searches
    // it; an edit through the service is found at the next search.
    const auto folded = service.searchIndex(loaded);
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->size(), static_cast<size_t>(loaded->getContactsCount()));
    EXPECT_EQ(service.searchIndex(loaded), folded);
    // Another book's words are folded on the background queue, kept once they arrive.
    const auto other = service.searchIndex(book);
    EXPECT_EQ(other->size(), 0u) << "folded on the main thread";
    ASSERT_TRUE(pumpMainQueueUntil([&] {
        GlobalQueue::shared().waitIdle();
        return other->size() == static_cast<size_t>(book->getContactsCount());
    }));
    const auto listed = loaded->getAllContacts("").front();
    auto edited = std::make_shared<QXContactObj>();
    edited->copyFrom(listed->getPtrQXCContact());
    edited->setFirstName("Zed");
    ASSERT_FALSE(service.runNow(service.updateContact(loaded, listed, edited)).failed());
    ASSERT_EQ(folded->search(*loaded, "zed").size(), 1u);
    EXPECT_EQ(folded->search(*loaded, "zed").front()->getQXCContact(), listed->getQXCContact());

    calls = 0;
    service.loadBook("no-such-book", [&](QXBookService::BookPtr b, const QXBookError& e) {
        loaded = std::move(b);
        failure = e;
        ++calls;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return calls == 1; }));
    EXPECT_EQ(loaded, nullptr);
    EXPECT_TRUE(failure.failed());
    EXPECT_FALSE(failure.message.empty());
}

// What a screen lets go of on the main thread is freed on the background
// queue: a value of its own, and the last share of a loaded book, whose
// folded words (holding its contacts' records) follow it there. The
// service's one worker is held while the main thread lets go, so nothing
// can be freed before the worker runs.
TEST_F(BookServiceTest, WhatIsReleasedOnTheMainThreadIsFreedOffIt) {
    GlobalQueue worker(1);
    QXBookService held{QXContactManager::shared(), MainQueue::main(), worker};
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex lock;
    std::vector<std::thread::id> freedOn;
    std::shared_ptr<int> value(new int(7), [&](int* gone) {
        std::lock_guard<std::mutex> hold(lock);
        freedOn.push_back(std::this_thread::get_id());
        delete gone;
    });
    held.release(std::move(value));
    worker.waitIdle();
    ASSERT_EQ(freedOn.size(), 1u);
    EXPECT_NE(freedOn.front(), mainThread);

    auto stored = openBook(false);
    ASSERT_NE(stored, nullptr);
    QXBookService::BookPtr book;
    held.loadBook(stored->source()->identifier(), [&](QXBookService::BookPtr b, const QXBookError&) { book = b; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return book != nullptr; }));
    const std::weak_ptr<QXSourceContainer> bookGone = book;
    const std::weak_ptr<QXContactSearchIndex> wordsGone = held.searchIndex(book);
    ASSERT_FALSE(wordsGone.expired());
    // Each drop the service makes says on which thread, and what was gone by then.
    struct Drop {
        std::thread::id thread;
        bool book, words;
    };
    std::vector<Drop> drops;
    QXBookService::setReleasedHookForTesting([&] {
        std::lock_guard<std::mutex> hold(lock);
        drops.push_back(Drop{std::this_thread::get_id(), bookGone.expired(), wordsGone.expired()});
    });
    std::promise<void> go;
    worker.dispatchAsync([wait = go.get_future().share()] { wait.wait(); });
    held.release(std::move(book));
    EXPECT_FALSE(bookGone.expired()) << "the main thread let go of the last share, but freed nothing";
    go.set_value();
    ASSERT_TRUE(pumpMainQueueUntil([&] {
        worker.waitIdle();
        return wordsGone.expired();
    }));
    worker.waitIdle();
    QXBookService::setReleasedHookForTesting(nullptr);
    ASSERT_EQ(drops.size(), 2u);
    for (const Drop& drop : drops) EXPECT_NE(drop.thread, mainThread);
    EXPECT_TRUE(drops[0].book) << "the book went with the first drop";
    EXPECT_FALSE(drops[0].words);
    EXPECT_TRUE(drops[1].words) << "its words with the second";
}

// A book of the least size whose going has the heap trimmed.
std::shared_ptr<QXSourceContainer> bookLargeEnoughToTrimFor() {
    auto book = std::make_shared<QXSourceContainer>();
    for (int i = 0; i < 10000; ++i) {
        auto contact = std::make_shared<QXContactObj>();
        contact->setFirstName("Person " + std::to_string(i));
        book->addContact(contact);
    }
    return book;
}

// A large book's heap trim runs once, on the background queue, after the
// last holder of its contacts' records (its folded words) let go: whether
// the main thread drops the last share itself (a list screen closing) or
// hands it to release().
TEST_F(BookServiceTest, ALargeBookIsTrimmedForOnceOffTheMainThread) {
    GlobalQueue worker(1);
    QXBookService held{QXContactManager::shared(), MainQueue::main(), worker};
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const bool viaRelease : {false, true}) {
        SCOPED_TRACE(viaRelease ? "released" : "dropped on the main thread");
        auto book = bookLargeEnoughToTrimFor();
        // Its folded words, kept as those of a loaded book are.
        auto words = std::make_shared<QXContactSearchIndex>();
        words->prepare(*book);
        held.keepSearchIndex(book, std::move(words));
        const std::weak_ptr<QXCContact> record = book->getQXCSourceContainer()->displayOrder.back();
        std::mutex lock;
        std::vector<std::pair<std::thread::id, bool>> trims;  // on which thread, the records gone by then
        QXBookService::setHeapTrimHookForTesting([&] {
            std::lock_guard<std::mutex> hold(lock);
            trims.emplace_back(std::this_thread::get_id(), record.expired());
        });
        if (viaRelease)
            held.release(std::exchange(book, nullptr));
        else
            book.reset();
        ASSERT_TRUE(pumpMainQueueUntil([&] {
            worker.waitIdle();
            std::lock_guard<std::mutex> hold(lock);
            return !trims.empty();
        }));
        // Whatever else was asked for has run by now.
        worker.waitIdle();
        MainQueue::main().runUntilIdle();
        worker.waitIdle();
        QXBookService::setHeapTrimHookForTesting(nullptr);
        ASSERT_EQ(trims.size(), 1u);
        EXPECT_NE(trims[0].first, mainThread);
        EXPECT_TRUE(trims[0].second) << "trimmed while the folded words still held the records";
    }
}

// Once a book has been loaded, the trim a large book asks for when it goes
// waits until no book has been loaded for the idle time on the test clock
// (books opened one after another reuse the freed pages): a load meanwhile
// puts it off again, and then it runs once.
TEST_F(BookServiceTest, TheHeapIsTrimmedOnceNoBookHasBeenLoadedForAWhile) {
    GlobalQueue worker(1);
    QXBookService held{QXContactManager::shared(), MainQueue::main(), worker};
    ManualClock& clock = servicesTestClock();
    auto stored = openBook(false);
    ASSERT_NE(stored, nullptr);
    const std::string id = stored->source()->identifier();
    stored.reset();
    const auto load = [&] {
        bool arrived = false;
        held.loadBook(id, [&](QXBookService::BookPtr book, const QXBookError&) { arrived = book != nullptr; });
        return pumpMainQueueUntil([&] { return arrived; });
    };
    const auto settle = [&] {
        worker.waitIdle();
        MainQueue::main().runUntilIdle();
        worker.waitIdle();
    };
    ASSERT_TRUE(load());
    std::atomic<int> trims{0};
    QXBookService::setHeapTrimHookForTesting([&] { ++trims; });
    bookLargeEnoughToTrimFor().reset();
    settle();
    EXPECT_EQ(trims.load(), 0) << "trimmed right after a load";
    clock.advanceSeconds(QXBookService::kHeapTrimIdleSeconds - 1);
    settle();
    EXPECT_EQ(trims.load(), 0) << "trimmed before the idle time";
    ASSERT_TRUE(load());
    clock.advanceSeconds(2);
    settle();
    EXPECT_EQ(trims.load(), 0) << "a load did not put the trim off";
    clock.advanceSeconds(QXBookService::kHeapTrimIdleSeconds);
    settle();
    EXPECT_EQ(trims.load(), 1) << "no trim once the loads stopped";
    clock.advanceSeconds(QXBookService::kHeapTrimIdleSeconds * 2);
    settle();
    QXBookService::setHeapTrimHookForTesting(nullptr);
    EXPECT_EQ(trims.load(), 1);
}

// A contacts list made on the background queue is the one made on the
// book's thread, delivered on the main queue; a write whose working-set step
// came back while the list was being made waits for it, so that no record
// changed under the worker.
TEST_F(BookServiceTest, AListingMadeOffTheMainThreadHoldsBackTheWritesUntilItArrives) {
    GlobalQueue worker(1);
    QXBookService held{QXContactManager::shared(), MainQueue::main(), worker};
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    const auto expected = QXBookService::makeListing(*book);
    std::promise<void> go;
    worker.dispatchAsync([wait = go.get_future().share()] { wait.wait(); });
    auto added = std::make_shared<QXContactObj>();
    added->setFirstName("Dee");
    std::vector<std::string> seen;
    held.run(held.addContact(book, added), [&](const QXBookError& error) {
        EXPECT_FALSE(error.failed()) << error.message;
        seen.push_back("added, " + std::to_string(book->getContactsCount()) + " contacts");
    });
    held.makeListingOffMain(book, [&](std::shared_ptr<const QXBookService::Listing> listing) {
        EXPECT_TRUE(MainQueue::main().isCurrent());
        EXPECT_EQ(listing->titles, expected->titles);
        std::vector<std::string> names;
        for (const auto& section : listing->sections)
            for (const auto& contact : section) names.push_back(contact->fullName());
        seen.push_back("listing of " + std::to_string(names.size()) + ", book of " +
                       std::to_string(book->getContactsCount()));
    });
    go.set_value();
    ASSERT_TRUE(pumpMainQueueUntil([&] {
        worker.waitIdle();
        return seen.size() == 2;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"listing of 3, book of 3", "added, 4 contacts"}));
}

// Writes held behind a listing are each released on their own: a done that
// throws (the queue logs it) drops none of the writes held behind it.
TEST_F(BookServiceTest, AHeldWriteWhoseDoneThrowsDropsNoneHeldBehindIt) {
    GlobalQueue worker(1);
    QXBookService held{QXContactManager::shared(), MainQueue::main(), worker};
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    std::promise<void> go;
    worker.dispatchAsync([wait = go.get_future().share()] { wait.wait(); });
    std::vector<std::string> seen;
    for (const char* title : {"First", "Second", "Third"})
        held.run(held.renameBook(book, title), [&seen, title](const QXBookError& error) {
            seen.push_back(std::string(title) + (error.failed() ? " refused" : " ok"));
            if (seen.size() == 1) throw std::runtime_error("no memory");
        });
    // Asked for before the writes come back: they settle once it has arrived.
    bool listed = false;
    held.makeListingOffMain(book, [&](std::shared_ptr<const QXBookService::Listing>) {
        EXPECT_TRUE(seen.empty());
        listed = true;
    });
    go.set_value();
    ASSERT_TRUE(pumpMainQueueUntil([&] {
        worker.waitIdle();
        return seen.size() == 3;
    }));
    EXPECT_TRUE(listed);
    EXPECT_EQ(seen, (std::vector<std::string>{"First ok", "Second ok", "Third ok"}));
    EXPECT_EQ(book->source()->title(), "Third");
}

// A phone book's listing made on the background queue carries each
// contact's device contact: those of the book when it was asked for, or,
// when the book's device contacts changed before it arrived, those of then.
TEST_F(BookServiceTest, AListingMadeOffTheMainThreadCarriesTheDeviceContactsOfWhenItArrives) {
    for (const bool changedMeanwhile : {false, true}) {
        GlobalQueue worker(1);
        QXBookService held{QXContactManager::shared(), MainQueue::main(), worker};
        auto book = openBook(false);
        ASSERT_NE(book, nullptr);
        const int32_t count = book->getContactsCount();
        for (int32_t no = 0; no < count; ++no) {
            std::shared_ptr<QXContactObj> contact;
            ASSERT_EQ(book->getContactByNo(no, contact), 1);
            auto dev = std::make_shared<DevContact>();
            dev->identifier = "phone-" + contact->fullName();
            book->updateDevContactByIndex(contact->index(), dev);
        }
        std::promise<void> go;
        worker.dispatchAsync([wait = go.get_future().share()] { wait.wait(); });
        std::map<std::string, std::string> shown;
        bool arrived = false;
        held.makeListingOffMain(book, [&](std::shared_ptr<const QXBookService::Listing> listing) {
            for (const auto& section : listing->sections)
                for (const auto& contact : section)
                    shown[contact->fullName()] = contact->devContact() ? contact->devContact()->identifier : "";
            arrived = true;
        });
        std::map<std::string, std::string> expected;
        for (int32_t no = 0; no < count; ++no) {
            std::shared_ptr<QXContactObj> contact;
            ASSERT_EQ(book->getContactByNo(no, contact), 1);
            if (changedMeanwhile && no == 0) {
                auto dev = std::make_shared<DevContact>();
                dev->identifier = "moved";
                book->updateDevContactByIndex(contact->index(), dev);
            }
            expected[contact->fullName()] = changedMeanwhile && no == 0 ? "moved" : "phone-" + contact->fullName();
        }
        go.set_value();
        ASSERT_TRUE(pumpMainQueueUntil([&] {
            worker.waitIdle();
            return arrived;
        }));
        EXPECT_EQ(shown, expected) << (changedMeanwhile ? "changed meanwhile" : "unchanged");
    }
}

// Writes asked for one after another are carried out in that order, each
// result on the main queue, the working set changed by the time it arrives.
TEST_F(BookServiceTest, QueuedWritesRunInTheirOrderAndDeliverOnTheMainQueue) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    std::vector<std::string> seen;
    for (const char* title : {"First", "Second", "Third"})
        service.run(service.renameBook(book, title), [&, title](const QXBookError& error) {
            EXPECT_TRUE(MainQueue::main().isCurrent());
            EXPECT_FALSE(error.failed()) << error.message;
            EXPECT_EQ(book->source()->title(), title);
            seen.push_back(title);
        });
    EXPECT_EQ(book->source()->title(), "Club") << "the working set waits for the main queue";
    ASSERT_TRUE(pumpMainQueueUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(storedBook(book), describe(*book));
}

// A write whose place throws is refused like any other: its done runs with
// a failure that has a text, and the writes asked for after it still run
// (the queue of writes carries on), on the background queue and at once.
TEST_F(BookServiceTest, AWriteThatThrowsIsRefusedAndTheWritesBehindItStillRun) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    std::vector<std::string> seen;
    auto note = [&seen](const char* name) {
        return [&seen, name](const QXBookError& error) {
            seen.push_back(std::string(name) + (error.failed() && !error.message.empty() ? " refused" : " ok"));
        };
    };
    service.run(service.deviceJob([]() -> QXBookError { throw std::runtime_error("no memory"); }), note("throw"));
    service.run(service.renameBook(book, "After"), note("rename"));
    service.run(service.deviceJob([]() -> QXBookError { throw 7; }), note("throw"));
    service.run(service.renameBook(book, "Last"), note("rename"));
    ASSERT_TRUE(pumpMainQueueUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"throw refused", "rename ok", "throw refused", "rename ok"}));
    EXPECT_EQ(book->source()->title(), "Last");
    EXPECT_EQ(storedBook(book), describe(*book));
    const QXBookError now = service.runNow(service.deviceJob([]() -> QXBookError { throw std::runtime_error("x"); }));
    EXPECT_TRUE(now.failed());
    EXPECT_FALSE(now.message.empty());
}

// A write whose working-set step throws still ends with its done, which
// hears a failure with a text (the screen waiting for it stops waiting), at
// once and on the main queue alike, and the writes behind it still run.
TEST_F(BookServiceTest, AWriteWhoseSettleThrowsStillEndsWithItsDone) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    const std::function<void()> throws[] = {[] { throw std::runtime_error("no memory"); }, [] { throw 7; }};
    for (const auto& thrower : throws) {
        auto throwing = [&thrower] {
            return QXBookWriter::make([] { return QXBookError(); }, [&thrower](const QXBookError&) { thrower(); });
        };
        std::vector<std::string> seen;
        service.run(throwing(), [&seen](const QXBookError& error) {
            seen.push_back(error.failed() && !error.message.empty() ? "refused" : "ok");
        });
        service.run(service.renameBook(book, "After"), [&seen](const QXBookError& error) {
            seen.push_back(error.failed() ? "rename refused" : "rename ok");
        });
        ASSERT_TRUE(pumpMainQueueUntil([&] { return seen.size() == 2; }));
        EXPECT_EQ(seen, (std::vector<std::string>{"refused", "rename ok"}));
        QXBookError now;
        EXPECT_NO_THROW(now = service.runNow(throwing()));
        EXPECT_TRUE(now.failed());
        EXPECT_FALSE(now.message.empty());
    }
}

// A fold of a book's words that throws leaves no fold under way for good:
// the searches waiting for it hear that there are no words, and the next
// search folds them anew.
TEST_F(BookServiceTest, AFoldThatThrowsEndsAndTheNextSearchFoldsAgain) {
    auto book = std::make_shared<QXSourceContainer>();
    for (const char* name : {"Ann", "Bob"}) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(name);
        book->addContact(c);
    }
    struct Open {
        ~Open() { QXBookService::setFoldGateForTesting(nullptr); }
    } open;
    QXBookService::setFoldGateForTesting([] { throw std::runtime_error("no memory"); });
    std::vector<QXBookService::Words> heard;
    const auto hear = [&heard](QXBookService::Words words) { heard.push_back(std::move(words)); };
    service.searchWords(book, hear);
    service.searchWords(book, hear);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[0], nullptr);
    EXPECT_EQ(heard[1], nullptr);
    QXBookService::setFoldGateForTesting(nullptr);
    service.searchWords(book, hear);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return heard.size() == 3; }));
    ASSERT_NE(heard[2], nullptr);
    EXPECT_EQ(heard[2]->holding("bob").size(), 1u);
    EXPECT_EQ(service.searchIndex(book)->size(), 2u);
}

// A load whose read throws (logged) still answers, with a failure that has a
// text: a book, a card's contact, the sources. A latest job whose work
// throws is no longer pending and the next one answers.
TEST_F(BookServiceTest, AReadThatThrowsStillAnswers) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    const std::string id = book->source()->identifier();
    struct Open {
        ~Open() { QXBookLoads::setLoadGate(nullptr); }
    } open;
    QXBookLoads::setLoadGate([] { throw std::runtime_error("no memory"); });
    std::vector<std::string> heard;
    const auto failed = [](const QXBookError& error) { return error.failed() && !error.message.empty(); };
    service.loadBook(id, [&](QXBookService::BookPtr loaded, const QXBookError& error) {
        heard.push_back(std::string("book ") + (!loaded && failed(error) ? "failed" : "?"));
    });
    service.loadCardContact(DevContactStore::shared(), "any", [&](bool found, const DevContact&, const QXBookError& error) {
        heard.push_back(std::string("card ") + (!found && failed(error) ? "failed" : "?"));
    });
    service.loadSources([&](QXBookService::Sources sources, const QXBookError& error) {
        heard.push_back(std::string("sources ") + (sources.empty() && failed(error) ? "failed" : "?"));
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return heard.size() == 3; }));
    std::sort(heard.begin(), heard.end());  // the reads run side by side
    EXPECT_EQ(heard, (std::vector<std::string>{"book failed", "card failed", "sources failed"}));
    QXBookLoads::setLoadGate(nullptr);
    bool loaded = false;
    service.loadBook(id, [&](QXBookService::BookPtr again, const QXBookError&) { loaded = again != nullptr; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return loaded; }));

    QXLatestJob latest;
    latest.run([]() -> QXLatestJob::Finish { throw std::runtime_error("no memory"); });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !latest.pending(); }));
    bool answered = false;
    latest.run([&answered]() -> QXLatestJob::Finish { return [&answered] { answered = true; }; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answered && !latest.pending(); }));
}

// A listing whose answer throws on the main queue (the queue logs it) still
// ends its read: the writes that settle after it are not held behind it for
// good, their settles and dones run.
TEST_F(BookServiceTest, AListingWhoseAnswerThrowsHoldsNoWriteBack) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    bool answered = false;
    service.makeListingOffMain(book, [&answered](std::shared_ptr<const QXBookService::Listing>) {
        answered = true;
        throw std::runtime_error("no memory");
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answered; }));
    std::vector<std::string> seen;
    service.run(service.renameBook(book, "After"),
                [&seen](const QXBookError& error) { seen.push_back(error.failed() ? "refused" : "ok"); });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"ok"});
    EXPECT_EQ(book->source()->title(), "After");
}

// A card's save of a phone copy's contact whose account entry cannot be read
// first (the values a refusal of the store puts back) writes nothing: with
// the store refusing too, the account and its copy still agree, and the card
// hears the failure.
TEST_F(BookServiceTest, ACardsSaveWhoseContactCannotBeReadFirstWritesNothing) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    const auto bob = contactNamed(*book, "Bob Ray");
    ASSERT_NE(bob, nullptr);
    const auto result = saveCardAsRob(book, bob, [this] {
        refuseStoreWrites(true);
        DevContactError unreadable;
        unreadable.code = kDevContactsErrStorage;
        unreadable.text = "unreadable";
        store->failNextFetchForTesting(unreadable);
    });
    refuseStoreWrites(false);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->failed());
    EXPECT_FALSE(result->message.empty());
    EXPECT_EQ(fetch(bob->devContactId()).givenName, "Bob");
    EXPECT_EQ(bob->firstName(), "Bob");
    EXPECT_EQ(storedBook(book), describe(*book));
}

// A card's save that the account takes but whose contact cannot be read
// back at once still happened: the card hears success with the values
// written, and the phone copy's row and the listed record take them, so
// that the list, the store and the account agree.
TEST_F(BookServiceTest, ACardsSaveNotReadableBackIsDoneAndTheCopyFollows) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    const auto bob = contactNamed(*book, "Bob Ray");
    ASSERT_NE(bob, nullptr);
    auto saved = std::make_shared<DevContact>();
    const auto result = saveCardAsRob(
        book, bob, [this] { store->failFetchAfterNextSaveForTesting({kDevContactsErrStorage, "unreadable"}); }, saved);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->failed()) << result->message;
    EXPECT_EQ(fetch(bob->devContactId()).givenName, "Rob");
    EXPECT_EQ(saved->identifier, bob->devContactId());
    EXPECT_EQ(saved->givenName, "Rob");
    EXPECT_EQ(saved->familyName, "Ray");
    EXPECT_EQ(bob->firstName(), "Rob");
    EXPECT_EQ(storedBook(book), describe(*book));
}

// Settings written through the service: several values are there for every
// reader at once and reach the file in one write, off the caller's thread;
// a file that cannot be written comes back as a failure with a text, for
// the values and for a change of the caller's own alike.
TEST_F(BookServiceTest, SettingsAreSeenAtOnceWrittenOnceOffTheCallerAndAFailureIsSaid) {
    UserDefaults& defaults = UserDefaults::standard();
    const std::string path = defaults.filePath();
    ASSERT_EQ(defaults.setString("gone", "soon"), kPlatformOk);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> fileWrites{0}, onCaller{0};
    UserDefaults::setWriteHookForTesting([&] {
        ++fileWrites;
        if (std::this_thread::get_id() == caller) ++onCaller;
    });
    auto runToEnd = [this](const QXBookService::WritePtr& write) {
        std::optional<QXBookError> result;
        service.run(write, [&result](const QXBookError& error) { result = error; });
        EXPECT_TRUE(pumpMainQueueUntil([&result] { return result.has_value(); }));
        return result.value_or(QXBookError{QXBookError::Side::Store, -1, "no result"});
    };
    const auto written = service.setSettings(
        {{"text", std::string("x")}, {"number", int64_t{3}}, {"flag", true}, {"gone", std::monostate{}}});
    EXPECT_EQ(defaults.stringForKey("text"), "x");
    EXPECT_EQ(defaults.integerForKey("number"), 3);
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_FALSE(defaults.hasKey("gone"));
    EXPECT_FALSE(runToEnd(written).failed());
    EXPECT_EQ(fileWrites.load(), 1);
    EXPECT_EQ(onCaller.load(), 0);
    {
        UserDefaults reread(path);
        EXPECT_EQ(reread.stringForKey("text"), "x");
        EXPECT_EQ(reread.integerForKey("number"), 3);
        EXPECT_TRUE(reread.boolForKey("flag"));
        EXPECT_FALSE(reread.hasKey("gone"));
    }
    // The defaults' file now lies under a file, where nothing can be written.
    EXPECT_NE(defaults.open(path + "/defaults.json"), kPlatformOk);
    for (const auto& write :
         {service.setSettings({{"text", std::string("y")}}),
          service.changeSettings([](UserDefaults& d) { (void)d.setString("other", "z"); })}) {
        const QXBookError error = runToEnd(write);
        EXPECT_TRUE(error.failed());
        EXPECT_FALSE(error.message.empty());
    }
    UserDefaults::setWriteHookForTesting({});
    EXPECT_EQ(defaults.open(path), kPlatformOk);
}

// "Phone copy" has one meaning for the screens and the writer: a stored copy
// of a phone account. A book of the device's kind that is not stored (an
// account read for an import) is none, and writes of it reach no account.
TEST_F(BookServiceTest, APhoneCopyIsAStoredCopyOfAnAccount) {
    auto unstoredAccount = std::make_shared<QXSourceContainer>();
    unstoredAccount->source()->setSourceType(QXCSourceTypeDevice);
    struct Case {
        const char* name;
        QXBookService::BookPtr book;
        bool stored, phoneCopy;
    };
    for (const Case& c : {Case{"none", nullptr, false, false},
                          Case{"unstored local", std::make_shared<QXSourceContainer>(), false, false},
                          Case{"unstored account", unstoredAccount, false, false},
                          Case{"stored local", openBook(false), true, false},
                          Case{"phone copy", openBook(true), true, true}}) {
        const QXSourceKind kind = QXSourceKind::of(c.book);
        EXPECT_EQ(kind.stored, c.stored) << c.name;
        EXPECT_EQ(kind.phoneCopy, c.phoneCopy) << c.name;
    }
}

// The card's reads of the device's store run beside the writes: with a long
// write under way (held here), the phone contact a card shows and the names
// of "Add to Existing Contact" arrive; the write ends after them.
TEST_F(BookServiceTest, TheCardsReadsDoNotWaitBehindTheWrites) {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::vector<std::string> ended;
    service.run(service.deviceJob([released] {
        released.wait();
        return QXBookError();
    }),
                [&ended](const QXBookError&) { ended.push_back("write"); });
    auto found = std::make_shared<std::shared_ptr<DevContact>>();
    auto names = std::make_shared<std::vector<QXBookService::CardName>>();
    service.run(service.readDeviceContact(ids[0], found), [&ended](const QXBookError& error) {
        EXPECT_FALSE(error.failed()) << error.message;
        ended.push_back("contact");
    });
    service.run(service.readCardNames(store, names), [&ended](const QXBookError& error) {
        EXPECT_FALSE(error.failed()) << error.message;
        ended.push_back("names");
    });
    // Bounded only so that a read held behind the write fails the test
    // instead of hanging it.
    const bool readsArrived = pumpMainQueueUntil([&ended] { return ended.size() == 2; }, 10.0);
    go.set_value();
    ASSERT_TRUE(pumpMainQueueUntil([&ended] { return ended.size() == 3; }));
    EXPECT_TRUE(readsArrived);
    EXPECT_EQ(ended.back(), "write");
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ((*found)->givenName, "Ann");
    EXPECT_EQ(names->size(), 3u);
}

// A phone-copy rebuild, a card's save of one contact (the listed record
// then taking the card's values, as the screens do), a queued delete of
// another contact of the same phone copy and a save of a book of two into
// the account (a run of writer jobs, one a contact), asked for without
// waiting for one another: in each of the 24 orders from the main thread, and
// from four threads at once. Whatever order the writer takes them in, the
// stored copy (brought up to date by a sync at the end) and the account hold
// the same contacts with the same values afterwards, the card's values are
// kept and the saved book's contacts are there.
class BookServiceAtOnce : public BookServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(BookServiceAtOnce, ARebuildACardSaveAndADeleteLeaveTheStoreAndTheAccountAgreeing) {
    auto book = openBook(true);
    ASSERT_NE(book, nullptr);
    const auto ann = contactNamed(*book, "Ann Lee"), bob = contactNamed(*book, "Bob Ray");
    ASSERT_TRUE(ann && bob);
    DevContact card = fetch(bob->devContactId());
    card.givenName = "Rob";
    DevSaveRequest request;
    request.updateContact(card);
    auto edited = std::make_shared<QXContactObj>();
    edited->copyFrom(bob->getPtrQXCContact());
    edited->setFirstName("Rob");

    int delivered = 0;
    const auto deleteWrite = service.deleteContact(book, ann);
    auto saved = std::make_shared<DevContact>();
    // The book the run saves, and the run (started on the main thread).
    auto toSave = std::make_shared<QXSourceContainer>();
    for (const char* given : {"Sue", "Tom"}) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(given);
        c->setLastName("Vale");
        toSave->addContact(c);
    }
    std::shared_ptr<QXContactSource> accountSource;
    for (const auto& s : QXDevContactManager().loadSources())
        if (s->devSourceId() == account) accountSource = s;
    ASSERT_NE(accountSource, nullptr);
    QXDeviceSaveRun::Listener listener;
    listener.ended = [&](bool completed) {
        EXPECT_TRUE(completed);
        ++delivered;
    };
    auto run = QXDeviceSaveRun::make(service, {toSave, accountSource, QXDeviceSaveRun::kWayMerge, -1, nullptr},
                                     std::move(listener));
    const std::vector<std::function<void()>> starts{
        [&] { service.run(service.rebuildPhoneCopy(), [&](const QXBookError&) { ++delivered; }); },
        [&] {
            service.run(service.saveCard(store, request, card.identifier, saved), [&](const QXBookError& error) {
                EXPECT_FALSE(error.failed()) << error.message;
                service.run(service.updateContact(book, bob, edited), [&](const QXBookError&) { ++delivered; });
            });
        },
        [&] { service.run(deleteWrite, [&](const QXBookError&) { ++delivered; }); },
        [&] {
            if (MainQueue::main().isCurrent())
                EXPECT_TRUE(run->start());
            else
                MainQueue::main().post([&] { EXPECT_TRUE(run->start()); });
        },
    };
    if (GetParam() < 24) {
        std::vector<size_t> order{0, 1, 2, 3};
        for (int n = 0; n < GetParam(); ++n) std::next_permutation(order.begin(), order.end());
        for (size_t which : order) starts[which]();
    } else {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (const auto& start : starts)
            threads.emplace_back([&ready, &start] {
                ++ready;
                while (ready.load() < 4) std::this_thread::yield();
                start();
            });
        for (auto& thread : threads) thread.join();
    }
    ASSERT_TRUE(pumpMainQueueUntil([&] { return delivered == 4; }));
    // The account's changes since the rebuild reach the copy.
    std::optional<QXBookError> synced;
    service.run(service.syncPhoneCopy(), [&](const QXBookError& error) { synced = error; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return synced.has_value(); }));
    EXPECT_FALSE(synced->failed()) << synced->message;
    GlobalQueue::shared().waitIdle();

    std::shared_ptr<QXSourceContainer> copy;
    for (const auto& source : phoneCopies())
        if (source->devSourceId() == account) copy = loadLocal(source->identifier());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(describe(*copy, false), deviceBook());
    EXPECT_NE(deviceBook().find("contact Rob Ray 222"), std::string::npos) << deviceBook();
    EXPECT_NE(deviceBook().find("contact Sue Vale\n"), std::string::npos) << deviceBook();
    EXPECT_NE(deviceBook().find("contact Tom Vale\n"), std::string::npos) << deviceBook();
}

// A namesake a card saves between two steps of a save run keeps what the
// card saved: the run's merge writes over Bob Ray as the account
// holds him then (phone 999), not as it was read at the run's start (222).
// So does a choice made on the merge page while the card saved: the contact
// is proposed again over the card as it is now.
class BookServiceNamesakeEdited : public BookServiceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BookServiceNamesakeEdited, BetweenTwoStepsOfASaveRunKeepsTheCardsSave) {
    const std::string way = GetParam();
    auto toSave = std::make_shared<QXSourceContainer>();
    for (const auto& [given, family, phone, company] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"Ann", "Lee", "111", ""}, {"Bob", "Ray", "555", way == "choice" ? "Acme" : ""}}) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(given);
        c->setLastName(family);
        c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), phone)});
        if (!company.empty()) c->setOrganizationName(company);
        toSave->addContact(c);
    }
    // A second Bob Ray whose company differs from the book's: merging asks.
    if (way == "choice") {
        DevContact other = devPerson("Bob", "Ray", "777");
        other.organizationName = "Other";
        addContact(other);
    }
    std::shared_ptr<QXContactSource> accountSource;
    for (const auto& s : QXDevContactManager().loadSources())
        if (s->devSourceId() == account) accountSource = s;
    ASSERT_NE(accountSource, nullptr);

    // The card's save of Bob Ray's phone, told "done" before the run goes on.
    std::optional<QXBookError> cardSaved;
    auto saveCard = [&] {
        DevContact card = fetch(ids[1]);
        card.phoneNumbers = {{kDevLabelPhoneNumberMobile, "999"}};
        DevSaveRequest request;
        request.updateContact(card);
        service.run(service.saveCard(store, request, card.identifier, std::make_shared<DevContact>()),
                    [&](const QXBookError& error) { cardSaved = error; });
    };
    std::optional<bool> ended;
    QXDeviceSaveRun::MergedPtr proposed;
    int proposals = 0;
    QXDeviceSaveRun::Listener listener;
    listener.progress = [&](int32_t n, int32_t) {
        if (n == 1 && way != "choice") saveCard();
    };
    listener.conflict = [&](int32_t, QXDeviceSaveRun::MergedPtr merged) {
        ++proposals;
        proposed = std::move(merged);
    };
    listener.ended = [&](bool completed) { ended = completed; };
    auto run = QXDeviceSaveRun::make(
        service, {toSave, accountSource, QXDeviceSaveRun::kWayMerge, QXDeviceSaveRun::kClearNothing, nullptr},
        std::move(listener));
    ASSERT_TRUE(run->start());
    if (way == "choice") {
        ASSERT_TRUE(pumpMainQueueUntil([&] { return proposals == 1; }));
        saveCard();
        ASSERT_TRUE(pumpMainQueueUntil([&] { return cardSaved.has_value(); }));
        run->resolve(proposed->getMergedContact(), proposed->getMergedGroups());
        // Proposed again over the card as saved; this choice goes through.
        ASSERT_TRUE(pumpMainQueueUntil([&] { return proposals == 2; }));
        run->resolve(proposed->getMergedContact(), proposed->getMergedGroups());
    }
    ASSERT_TRUE(pumpMainQueueUntil([&] { return ended.has_value(); }));
    GlobalQueue::shared().waitIdle();
    ASSERT_TRUE(cardSaved.has_value());
    EXPECT_FALSE(cardSaved->failed()) << cardSaved->message;
    EXPECT_EQ(ended, std::optional<bool>(true));
    const std::string bob = way == "merge" ? "contact Bob Ray 999 555\n" : "contact Bob Ray 999 777 555\n";
    EXPECT_NE(deviceBook().find(bob), std::string::npos) << deviceBook();
    EXPECT_EQ(run->merged() + run->saved(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, BookServiceNamesakeEdited, ::testing::Values("merge", "choice"));

// A service built on a second store, opened under a folder of its own,
// writes there: a contact added, the book renamed, its order stored by a
// reload. The process's store is left as it was.
TEST_F(BookServiceTest, AServiceOnASecondStoreWritesThereAndNowhereElse) {
    ASSERT_NE(openBook(false), nullptr);
    const std::string processStore = localSnapshot();
    ScopedTempDir other;
    std::filesystem::create_directories(other / "Library");
    QXLocalDB secondDB(other / "Library");
    ASSERT_EQ(secondDB.open(), 0);
    QXContactManager second(secondDB);
    auto made = std::make_shared<QXSourceContainer>();
    made->source()->setTitle("Elsewhere");
    for (const char* given : {"Zoe", "Amy"}) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(given);
        made->addContact(c);
    }
    ASSERT_EQ(second.addSourceContainer(made), 0);
    const std::string sourceId = made->source()->identifier();
    EXPECT_EQ(localSnapshot(), processStore) << "the second store is a file of its own";

    QXBookService elsewhere(second, MainQueue::main(), GlobalQueue::shared());
    QXBookError error;
    auto book = elsewhere.loadBookNow(sourceId, error);
    ASSERT_NE(book, nullptr) << error.message;
    auto added = std::make_shared<QXContactObj>();
    added->setFirstName("Kim");
    std::optional<QXBookError> wrote;
    elsewhere.run(elsewhere.addContact(book, added), nullptr);
    elsewhere.run(elsewhere.renameBook(book, "Moved"), [&](const QXBookError& e) { wrote = e; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return wrote.has_value(); }));
    EXPECT_FALSE(wrote->failed()) << wrote->message;
    QXBookService::BookPtr reloaded;
    std::optional<QXBookError> reloadError;
    elsewhere.reloadBook(std::move(book), [&](QXBookService::BookPtr b, const QXBookError& e) {
        reloaded = std::move(b);
        reloadError = e;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return reloadError.has_value(); }));
    ASSERT_NE(reloaded, nullptr) << reloadError->message;
    EXPECT_EQ(reloaded->source()->title(), "Moved");
    EXPECT_EQ(reloaded->getContactsCount(), 3);

    std::shared_ptr<QXContactSource> stored;
    ASSERT_EQ(second.getContactSource(sourceId, stored), 1);
    EXPECT_EQ(stored->title(), "Moved");
    EXPECT_EQ(localSnapshot(), processStore);
    EXPECT_TRUE(std::ifstream(other / "Library/qxcontacts.db").good());
}

INSTANTIATE_TEST_SUITE_P(Orders, BookServiceAtOnce, ::testing::Range(0, 25),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 24 ? "Order" + std::to_string(info.param) : std::string("Threads");
                         });

}  // namespace

namespace {

// The search tab finds in each book what the book's own search finds, in the
// same order: without case or accents ("nowak" finds "Nowåk"), the text
// trimmed, "%" and "_" as characters like any other.
TEST_F(BookServiceTest, TheSearchTabFindsWhatEachBooksOwnSearchFinds) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    for (const auto& [given, family] : std::vector<std::pair<std::string, std::string>>{
             {"\xC3\x89lodie", "ANNAN"},                                  // Élodie
             {"Zacharias", "M\xC3\xBCll\xC3\xA9r\xC3\xA0" "ccent"},  // Mülléràccent
             {"Ewa", "Nowa\xCC\x8Ak"},                                    // Nowåk, the ring combining
             {"Ida", "50%_off"}}) {
        auto other = std::make_shared<QXContactObj>();
        other->setFirstName(given);
        other->setLastName(family);
        ASSERT_FALSE(service.runNow(service.addContact(book, other)).failed());
    }
    ASSERT_FALSE(openBook(true) == nullptr);

    QXBookSearch search(QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared());
    QXBookSearch::Result shown;
    int results = 0;
    search.setOnResult([&](const QXBookSearch::Result& result, const QXBookError& error) {
        EXPECT_FALSE(error.failed()) << error.message;
        shown = result;
        ++results;
    });
    search.refresh();
    // A first load may show the books read so far before its whole result.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return results >= 1 && !search.pending(); }));
    // Every stored book with a contact, in the store's order.
    std::vector<QXSkeletonSource> stored;
    ASSERT_EQ(QXContactManager::shared().searchAllContacts("", stored), 0);
    for (const char* text : {"", "an", "AN", "a_n", "%", "0%_o", "  lee ", "\xC3\xA9lo", "1", "zz", "_",
                             "mulleraccent", "nowak", "NOW\xC3\x85K"}) {
        SCOPED_TRACE(text);
        search.setText(text);
        servicesTestClock().advance(std::chrono::milliseconds(100));
        const int before = results;
        ASSERT_TRUE(pumpMainQueueUntil([&] { return results == before + 1; }));
        std::string trimmed = text;
        util_trim(trimmed);
        size_t s = 0;
        for (const QXSkeletonSource& listed : stored) {
            QXBookError error;
            auto own = service.loadBookNow(listed.identifier(), error);
            ASSERT_NE(own, nullptr) << error.message;
            std::vector<std::string> expected;
            for (const auto& c : own->getAllContacts(trimmed)) expected.push_back(c->identifier());
            if (expected.empty()) continue;
            ASSERT_LT(s, shown.size()) << listed.identifier();
            EXPECT_EQ(shown[s].sourceId, listed.identifier());
            std::vector<std::string> ids;
            for (const auto& c : shown[s].contacts) ids.push_back(c->identifier());
            EXPECT_EQ(ids, expected);
            ++s;
        }
        EXPECT_EQ(s, shown.size());
    }
    // The accents typed either way find the same contacts.
    search.setText("mulleraccent");
    servicesTestClock().advance(std::chrono::milliseconds(100));
    const int before = results;
    ASSERT_TRUE(pumpMainQueueUntil([&] { return results == before + 1; }));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].contacts.size(), 1u);
    EXPECT_EQ(shown[0].contacts[0]->firstName(), "Zacharias");
}

// A list's search (a group's members in an order of the screen's own, the
// contacts that lack a field) runs over the book's one index and gives what
// the container's own filters give, in the list's order, for every text.
TEST_F(BookServiceTest, AListsSearchGivesWhatTheContainersFiltersGive) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    const auto family = book->getAllGroups("Family").at(0);
    for (const auto& [given, family_name, phone] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"\xC3\x89lodie", "ANNAN", ""}, {"", "", "444 10"}, {"Zo\xC3\xAB", "Lee", ""}, {"Dan", "Hale", "5"}}) {
        auto c = std::make_shared<QXContactObj>();
        c->setFirstName(given);
        c->setLastName(family_name);
        if (!phone.empty()) c->setPhoneNumbers({QXLabeledString(QXLabel::initWithTypeLabel(0, "mobile"), phone)});
        ASSERT_FALSE(service.runNow(service.addContact(book, c)).failed());
        if (given != "Dan") {
            ASSERT_FALSE(service.runNow(service.setMember(book, family, c, true)).failed());
        }
    }
    // Each list with the container's filter of it.
    using List = QXListSearch::List;
    struct Listed {
        const char* name;
        List list;
        std::function<List(const std::string&)> filter;
    };
    List members = book->getAllGroupContacts(family->index(), "");
    std::reverse(members.begin(), members.end());
    std::vector<Listed> lists = {
        {"group", members, [&](const std::string& text) { return book->getAllGroupContacts(family->index(), text); }}};
    for (int32_t type : {0, 1, 2}) {
        List missing;
        book->getMissingFieldContacts(type, missing, "");
        lists.push_back({"missing", missing, [book, type](const std::string& text) {
                             List found;
                             book->getMissingFieldContacts(type, found, text);
                             return found;
                         }});
    }
    for (Listed& listed : lists) {
        SCOPED_TRACE(listed.name);
        QXListSearch search(MainQueue::main(), GlobalQueue::shared());
        std::string shownText;
        List shown;
        search.setOnHits([&](const std::string& text, List hits) {
            shownText = text;
            shown = std::move(hits);
        });
        search.setList(book, listed.list);
        for (const char* text : {"an", "AN", "  lee ", "\xC3\xA9lo", "4", "zz", " ", "%", "\xC3\xAB"}) {
            SCOPED_TRACE(text);
            search.setText(text);
            servicesTestClock().advance(std::chrono::milliseconds(100));
            ASSERT_TRUE(pumpMainQueueUntil([&] { return shownText == text && !search.jobs().pending(); }));
            // The filter's contacts are objects of their own on the same records, in list order here.
            std::set<const QXCContact*> passing;
            for (const auto& c : listed.filter(text)) passing.insert(c->getQXCContact());
            List expected;
            for (const auto& c : listed.list)
                if (passing.count(c->getQXCContact()) != 0) expected.push_back(c);
            EXPECT_EQ(shown, expected);
            shownText.clear();
        }
    }
}

// A list's rows replaced by a search's hits (or the whole list again) take
// the new list as it is, and the rows before are let go on the background
// queue, not on the main thread.
TEST_F(BookServiceTest, AListsRowsReplacedAreLetGoOffTheMainThread) {
    GlobalQueue background(1);
    std::promise<void> go;
    background.dispatchAsync([waiting = go.get_future().share()] { waiting.wait(); });
    QXListSearch search(MainQueue::main(), background);
    auto before = std::make_shared<QXContactObj>();
    const std::weak_ptr<QXContactObj> gone = before;
    QXListSearch::List shown{std::exchange(before, nullptr)};
    QXListSearch::List hits{std::make_shared<QXContactObj>(), std::make_shared<QXContactObj>()};
    const auto* rows = hits.data();
    search.replaceShown(shown, std::move(hits));
    EXPECT_EQ(shown.data(), rows) << "taken over, not copied";
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_FALSE(gone.expired()) << "let go on the main thread";
    go.set_value();
    background.waitIdle();
    EXPECT_TRUE(gone.expired());
}

// The search tab's search as its screen shows it: the last result and
// failure, and appear() for a return to the tab.
struct ShownSearch {
    QXBookSearch search{QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared()};
    QXBookSearch::Result shown;
    QXBookError failure;
    int results = 0;
    ShownSearch() {
        search.setOnResult([this](const QXBookSearch::Result& result, const QXBookError& error) {
            shown = result;
            failure = error;
            ++results;
        });
    }
    void appear() {
        const int before = results;
        search.refreshIfChanged();
        EXPECT_TRUE(pumpMainQueueUntil([&] { return results > before && !search.pending(); }));
    }
};

// A search object that goes while its load and search are under way: the jobs
// end on their own and touch nothing of it, and nothing they gave reaches its
// handler. Gone before its load began (the one worker held back until then),
// and gone with the first books of the load shown (the load going on).
TEST_F(BookServiceTest, ASearchThatGoesWhileItsLoadRunsLeavesTheLoadNothingOfIt) {
    for (int i = 0; i < 40; ++i) ASSERT_NE(openBook(false), nullptr);
    for (const bool midLoad : {false, true}) {
        SCOPED_TRACE(midLoad ? "gone with the first books shown" : "gone before the load began");
        GlobalQueue background(1);
        std::mutex held;
        std::unique_lock<std::mutex> hold(held);
        if (!midLoad) background.dispatchAsync([&] { std::lock_guard<std::mutex> wait(held); });
        auto results = std::make_shared<int>(0);
        {
            QXBookSearch search(QXContactManager::shared(), MainQueue::main(), background);
            search.setOnResult([results](const QXBookSearch::Result&, const QXBookError&) { ++*results; });
            search.setText("an");
            search.refresh();
            if (midLoad) {
                ASSERT_TRUE(pumpMainQueueUntil([&] { return *results > 0; }));
            }
        }
        const int shown = *results;
        hold.unlock();
        servicesTestClock().advance(std::chrono::seconds(1));
        background.waitIdle();
        MainQueue::main().runUntilIdle();
        EXPECT_EQ(*results, shown);
    }
}

// Appearing again reloads the books only when the store changed meanwhile:
// with a table taken away behind the store's back (no change counted) the
// books already loaded are searched, and a change made through the store is
// loaded at the next appearance.
TEST_F(BookServiceTest, TheSearchReloadsTheBooksOnlyWhenTheStoreChanged) {
    auto book = openBook(false);
    ASSERT_NE(book, nullptr);
    ShownSearch tab;
    QXBookSearch::Result& shown = tab.shown;
    QXBookError& failure = tab.failure;
    auto appear = [&] { tab.appear(); };
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& section : shown)
            for (const auto& c : section.contacts) out.push_back(c->fullName());
        std::sort(out.begin(), out.end());
        return out;
    };
    appear();
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann Lee", "Bob Ray", "Cy Moe"}));

    exec("ALTER TABLE qx_contacts RENAME TO qx_contacts_away");
    appear();
    exec("ALTER TABLE qx_contacts_away RENAME TO qx_contacts");
    EXPECT_FALSE(failure.failed()) << "nothing changed: no load";
    EXPECT_EQ(names().size(), 3u);

    auto added = std::make_shared<QXContactObj>();
    added->setFirstName("Dee");
    added->setLastName("New");
    ASSERT_FALSE(service.runNow(service.addContact(book, added)).failed());
    appear();
    EXPECT_FALSE(failure.failed()) << failure.message;
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann Lee", "Bob Ray", "Cy Moe", "Dee New"}));
}

// A change to one of two books loads that book again and keeps the other;
// a renamed book and one that went are seen too.
TEST_F(BookServiceTest, TheSearchReloadsOnlyTheBookThatChanged) {
    auto first = openBook(false);
    auto second = openBook(false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ShownSearch tab;
    QXBookSearch& search = tab.search;
    const QXBookSearch::Result& shown = tab.shown;
    auto appear = [&] {
        tab.appear();
        EXPECT_FALSE(tab.failure.failed()) << tab.failure.message;
    };
    auto sections = [&] {
        std::vector<std::string> out;
        for (const auto& section : shown) out.push_back(section.title + " " + std::to_string(section.contacts.size()));
        return out;
    };
    appear();
    EXPECT_EQ(search.booksLoaded(), 2u);
    EXPECT_EQ(sections(), (std::vector<std::string>{"Club 3", "Club 3"}));

    auto added = std::make_shared<QXContactObj>();
    added->setFirstName("Dee");
    ASSERT_FALSE(service.runNow(service.addContact(second, added)).failed());
    appear();
    EXPECT_EQ(search.booksLoaded(), 3u) << "the second book only";
    EXPECT_EQ(sections(), (std::vector<std::string>{"Club 3", "Club 4"}));

    ASSERT_FALSE(service.runNow(service.renameBook(first, "Team")).failed());
    appear();
    EXPECT_EQ(search.booksLoaded(), 4u);
    EXPECT_EQ(sections(), (std::vector<std::string>{"Team 3", "Club 4"}));

    ASSERT_FALSE(service.runNow(service.deleteBook(second->source())).failed());
    appear();
    EXPECT_EQ(search.booksLoaded(), 4u) << "a book that went is not read";
    EXPECT_EQ(sections(), (std::vector<std::string>{"Team 3"}));
    appear();
    EXPECT_EQ(search.booksLoaded(), 4u) << "nothing changed";
}

}  // namespace
