// The one way the screens load a book and change it. Every change that a
// stored book keeps goes through up to three places in one fixed order: the
// device account (for a phone copy), the local store (for a stored book) and
// the working set the screens show. One compensation rule holds for all of
// them: when a later place refuses, the earlier ones are put back and the
// working set is not changed, so the account, its copy and the screen never
// disagree after a refusal. The refusal comes back as one QXBookError.
//
// Order of the places: additions, renames, edits and memberships go to the
// account first (its new identifiers are what the store keeps); deletions go
// to the store first, since a deleted account entry cannot come back under its
// identifier while a store row can be written again.
//
// Threads: a write is asked for on the main thread, which also takes what
// it reads of the working set. Its places (account and store) then run on the
// background queue, one write after another in the order they were asked
// for, on copies of the records the screens show; the working set takes the
// change on the main queue, where the result is delivered. runNow() does the
// same on the caller's thread. Loading a book runs on the background queue and
// its result is delivered on the main queue, as a new working set no other
// thread holds. Qt-free; the device bridge is made per call (no bridge is
// shared between threads).
//
// This class is the front; the work is done by its parts: QXBookLoads (the
// reads), QXBookWords (the folded words and listings of the shown books),
// QXBookHeap (memory let go off the main thread), QXBookWriter (the ordered
// queue and the compensation rule), and the writes QXBookWrites (a book's
// contents and the book), QXDeviceWrites (the device alone: card, temporary
// contacts, phone copies) and QXSettingsWrites.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevSaveRequest.h"
#include "platform/foundation/SerialQueue.h"
#include "services/book/service/QXBookError.h"
#include "services/book/jobs/QXProgressThrottle.h"
#include "services/model/QXContactSearchIndex.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"

class DevContact;
class MainQueue;
class QXBookHeap;
class QXBookLoads;
class QXBookWords;
class QXBookWriter;
class QXBookWrites;
class QXContactManager;
class QXDeviceWrites;
class UserDefaults;

class QXBookService {
  public:
    using BookPtr = std::shared_ptr<QXSourceContainer>;
    using ContactPtr = std::shared_ptr<QXContactObj>;
    using GroupPtr = std::shared_ptr<QXContactGroup>;

    // The service of the screens: the shared contact manager, the process's
    // main queue and the shared background queue.
    static QXBookService& shared();
    // Makes `service` the one shared() gives (null: the process's own again).
    // Tests only; the service must outlive its use.
    static void setSharedForTesting(QXBookService* service);

    // All three borrowed; they must outlive the service. The service takes
    // over the heap trim that follows a large book (QXCSourceContainer::
    // setHeapTrim) until it goes, and has the heap keep its freed pages
    // until then (util_hold_free_memory): the trim runs once, on the
    // background queue, after the book's folded words are gone too and once
    // no book has been loaded for kHeapTrimIdleSeconds on the process's
    // clock, so that books loaded one after another reuse the pages.
    QXBookService(QXContactManager& local, MainQueue& main, GlobalQueue& background);
    static constexpr double kHeapTrimIdleSeconds = 5.0;
    ~QXBookService();
    QXBookService(const QXBookService&) = delete;
    QXBookService& operator=(const QXBookService&) = delete;

    // How far a long run has come, handed to the screen on the main queue
    // at a bounded rate (QXProgressThrottle).
    using Progress = QXProgressThrottle::Progress;
    using OnProgress = QXProgressThrottle::Shown;

    // ---- Loading ----
    // Loads the stored book (in its stored order) on the background queue and
    // hands it to `done` on the main queue. A book that does not exist or
    // fails to load gives a null book and the failure (never a silent empty
    // book). `progress` (when given) is told how many contacts have been
    // read meanwhile (step ReadingContacts, total 0).
    void loadBook(const std::string& sourceId,
                  std::function<void(BookPtr book, const QXBookError& error)> done,
                  OnProgress progress = nullptr);
    // The same on the caller's thread; `read` (when given) is told how many
    // contacts have been read so far.
    BookPtr loadBookNow(const std::string& sourceId, QXBookError& error,
                        const std::function<void(int64_t read)>& read = {});
    // Takes the book over (neither the caller nor a screen reads it while
    // this runs): stores its display order, then loads the book anew, on the
    // background queue; `done` gets the new working set on the main queue.
    void reloadBook(BookPtr book, std::function<void(BookPtr book, const QXBookError& error)> done);
    // Imports the read contacts and groups into the stored book on the
    // background queue: a copy of the book of its own is loaded, cleared when
    // asked, takes the read ones and is written back whole. No working set a
    // screen shows is touched: on success the new book comes to `done` (on the
    // main queue), on failure the store keeps what it held. The read set is
    // only read; the caller must not change it meanwhile.
    void importIntoBook(const std::string& sourceId, BookPtr read, bool clearFirst,
                        std::function<void(BookPtr book, const QXBookError& error)> done);

    // Rebuilds the book's duplicate and missing-field lists from its
    // contacts on the background queue and calls `done` on the main queue.
    // The book is lent: nothing changes it until `done` runs.
    void rebuildLists(BookPtr book, std::function<void()> done);

    // Every stored book's source, read on the background queue and handed to
    // `done` on the main queue; a refused read gives none and the failure.
    using Sources = std::vector<std::shared_ptr<QXContactSource>>;
    void loadSources(std::function<void(Sources sources, const QXBookError& error)> done);

    // The folded search words of the book, kept for every list that searches
    // it while the book lives: a book the service loaded comes with them
    // folded on the worker, so that no keystroke folds a whole book on the
    // main thread; another book (an import's read contacts) has them folded
    // on the background queue from the first call on, its index empty until
    // they arrive (searchWords waits for them). Meanwhile the writes' changes
    // to the working sets wait on the main queue, so that no record changes
    // while it is read there. A contact that updateContact() changes is
    // forgotten there (made again at the next search). Main thread only.
    std::shared_ptr<QXContactSearchIndex> searchIndex(const BookPtr& book);
    // The folded words of the book as they are now, handed to `ready` on the
    // main thread: at once when they are kept, else once they have been
    // folded on the background queue. Main thread only.
    // A fold that fails (written to the log) hands null to those waiting
    // for it; the next call folds the book's words anew.
    using Words = std::shared_ptr<const QXContactSearchIndex::Snapshot>;
    void searchWords(const BookPtr& book, std::function<void(Words words)> ready);
    // Called on the background queue before a book's words are folded
    // (tests only; null: none).
    static void setFoldGateForTesting(std::function<void()> gate);
    // Keeps the folded words of the book for searchIndex. Main thread only.
    void keepSearchIndex(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index);

    // ---- Letting go ----
    // Drops `held` (a screen's share of a book, its rows) on the background
    // queue, so that the last share of a whole book is freed there and never
    // on the main thread; the folded words of books gone by then follow, and
    // after a large book the heap's free pages go back to the system there
    // too. Any thread.
    void release(std::shared_ptr<const void> held);
    // The same for a value of its own (a screen's rows), taken over whole.
    template <typename T>
    void releaseValue(T&& value) {
        release(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
    }
    // Called on the thread that dropped what release() took, once it is
    // dropped (tests only; null: none).
    static void setReleasedHookForTesting(std::function<void()> hook);
    // Called on the thread that trims the heap after a large book, just
    // before it trims (tests only; null: none).
    static void setHeapTrimHookForTesting(std::function<void()> hook);

    // The contacts list of a book: its contacts in the collation's sections
    // of their full names (each section in display order) with the
    // sections' index titles, empty sections left out.
    struct Listing {
        std::vector<std::vector<ContactPtr>> sections;
        std::vector<std::string> titles;
    };
    // Made now from the book, on the thread that holds it.
    static std::shared_ptr<const Listing> makeListing(const QXSourceContainer& book);
    // The same made on the background queue from the book's display order as
    // it is now, handed to `ready` on the main queue (the book's device
    // contacts attached there) while the book lives. The writes' working-set
    // steps wait meanwhile, as for a fold. Main thread only.
    void makeListingOffMain(const BookPtr& book, std::function<void(std::shared_ptr<const Listing> listing)> ready);
    // The listing a book the service loaded comes with (made on the worker
    // with the load), while the book is as it was loaded (not marked
    // changed); null otherwise. Main thread only.
    std::shared_ptr<const Listing> listing(const BookPtr& book);

    // The device's accounts with their numbers of contacts and groups, read
    // on the background queue and handed to `done` on the main queue.
    struct AccountSummary {
        std::shared_ptr<QXContactSource> source;
        uint64_t contacts = 0;
        uint64_t groups = 0;
    };
    void loadAccounts(std::function<void(std::vector<AccountSummary> accounts)> done);
    // A device account as a working set (duplicate lists built, sorted), read
    // on the background queue and handed to `done` on the main queue; with
    // `withDevContacts` each contact carries its device contact (for a run
    // that writes the account). A read the device store refused gives a null
    // book and the failure.
    void loadAccount(const std::shared_ptr<QXContactSource>& source, bool withDevContacts,
                     std::function<void(BookPtr book, const QXBookError& error)> done);

    // The card files of the device's address-books folder that could not be
    // read (each with its path and why), read on the background queue and
    // handed to `done` on the main queue. Nothing is read while the device's
    // contacts are not open to the application (none then, no failure); a
    // refused read gives none and the failure.
    using UnreadableCards = std::vector<DevContactStore::UnreadableCard>;
    void loadUnreadableCards(std::function<void(UnreadableCards cards, const QXBookError& error)> done);

    // ---- Writes ----
    // One change of a book, made by the calls below on the main thread (they
    // read the working set then) and carried out once by run() or runNow().
    struct Write;
    using WritePtr = std::shared_ptr<Write>;
    using Done = std::function<void(const QXBookError& error)>;
    // Carries the write out on the background queue, after every write asked
    // for before it; the working set takes the change and `done` gets the
    // result on the main queue.
    void run(WritePtr write, Done done);
    // The same on the caller's thread.
    [[nodiscard]] QXBookError runNow(const WritePtr& write);
    // The writes run() was asked for that have not settled yet: a screen
    // that shows counts of a book may be showing them from before one of
    // them (its own screen may have gone meanwhile). Main thread only.
    int writesUnderWay() const;
    // Runs `done` on the main queue once every write asked for before this
    // call has settled. Main thread only.
    void afterWrites(std::function<void()> done);

    // ---- Contacts ----
    // Adds the contact (made from the card) to the book: account, store, then
    // the working set, sorted. On success the contact carries its new
    // identifiers. The caller does not read the contact until the write ends.
    WritePtr addContact(const BookPtr& book, const ContactPtr& contact);
    // Gives the listed contact the edited values. A phone copy's account
    // already holds them (the card wrote it): when the store refuses, the
    // account takes the old values back.
    WritePtr updateContact(const BookPtr& book, const ContactPtr& listed, const ContactPtr& edited);
    // A contact card's save of the listed contact of the book, as one write:
    // the card's request to `store` (the account's contact of a phone copy,
    // or the contact the card shows for a stored book), the contact read back
    // into `saved` (every key; left empty when it cannot be read back), then
    // the store's row and the working set take the read values. A book
    // replaced or deleted meanwhile touches nothing and is refused; a store
    // that refuses has the card's contact put back as it was.
    WritePtr saveCardOfContact(const BookPtr& book, const ContactPtr& listed, std::shared_ptr<DevContactStore> store,
                               DevSaveRequest request, std::string identifier, std::shared_ptr<DevContact> saved);
    // Deletes the contact: store, then account (a refused account gets the
    // store row back, with its groups), then the working set.
    WritePtr deleteContact(const BookPtr& book, const ContactPtr& contact);
    // Deletes the contacts, whole or not at all: the store in one
    // transaction, then a phone copy's account in one request (a refused
    // account gets the store rows back, with their groups, in one
    // transaction), then the working set. A long list goes best in runs of
    // a few hundred, each its own write, so that a screen can count between them.
    WritePtr deleteContacts(const BookPtr& book, const std::vector<ContactPtr>& contacts);

    // Merges a set of duplicates (the first one stays): the first takes the
    // merged values (a merge model's contact) and becomes a member of exactly
    // the chosen groups, the others go. Unlike a single change it goes to the
    // store first, whole, and then to a phone copy's account (its groups, then
    // the values and the deletions in one request), since a contact deleted
    // from the account cannot come back under its identifier; a refusal at
    // any step puts back the steps before it.
    WritePtr mergeContacts(const BookPtr& book, const std::vector<ContactPtr>& duplicates,
                           const ContactPtr& merged, const std::vector<GroupPtr>& groups);

    // ---- Groups ----
    // A new group of that name; `made` (read once the write ended) receives it on success.
    WritePtr addGroup(const BookPtr& book, const std::string& name, GroupPtr* made = nullptr);
    WritePtr renameGroup(const BookPtr& book, const GroupPtr& group, const std::string& name);
    WritePtr deleteGroup(const BookPtr& book, const GroupPtr& group);
    // Makes the contact a member of the group or not.
    WritePtr setMember(const BookPtr& book, const GroupPtr& group, const ContactPtr& contact, bool member);

    // ---- Device contacts a card used (the device account only) ----
    // Makes the temporary device contact a local book's card shows, with the
    // contact's values (the one made before goes); `made` holds it once the
    // write ended, null after a refusal.
    WritePtr makeTempContact(const ContactPtr& contact, std::shared_ptr<std::shared_ptr<DevContact>> made);
    // Removes the temporary device contact a local book's card showed.
    WritePtr removeTempContact(std::shared_ptr<DevContact> temp);
    // Removes the device contact a card saved on its own, once a book holds it.
    WritePtr removeDeviceContact(const std::string& devContactId);
    // Reads the device contact a phone copy's card shows; `found` holds it
    // once the read ended (null: the account has no such contact any more).
    // A read: run() runs it at once on the background queue, beside the
    // writes, never behind a long one queued.
    WritePtr readDeviceContact(const std::string& devContactId, std::shared_ptr<std::shared_ptr<DevContact>> found);

    // ---- The contact card's store (the device's, or a card's own) ----
    // Applies the card's save request to `store`, then reads the contact
    // `identifier` back into `saved` (every key; left empty when it cannot be
    // read back). A refusal is the device side with the store's code and text.
    WritePtr saveCard(std::shared_ptr<DevContactStore> store, DevSaveRequest request, std::string identifier,
                      std::shared_ptr<DevContact> saved);
    // The store's contacts by identifier and display name, in the user's
    // sort order, for the card's "Add to Existing Contact"; `names` holds them
    // once the read ended (none after a refusal). A read, like
    // readDeviceContact.
    struct CardName {
        std::string identifier;
        std::string name;
    };
    WritePtr readCardNames(std::shared_ptr<DevContactStore> store, std::shared_ptr<std::vector<CardName>> names);

    // A job of the device's store that is none of the above (the old
    // version's group manager): it runs in turn with the other writes, so it
    // never writes the device while another write does. It returns its own
    // failure (a default value: success); nothing else is put back.
    WritePtr deviceJob(std::function<QXBookError()> job);

    // ---- Phone copies (one stored book per device account) ----
    // Brings the copies up to date with the account's changes: event by
    // event, or rebuilt when more changes are pending than that pays for.
    // `progress` (when given) follows the address-books folder's cards being
    // read (ReadingCards) and, for a rebuild, the contacts being copied
    // (CopyingContacts), done of total.
    WritePtr syncPhoneCopy(OnProgress progress = nullptr);
    // Deletes every copy and copies every account anew.
    WritePtr rebuildPhoneCopy(OnProgress progress = nullptr);
    // Deletes every copy; the user's choice to hide them is kept in the
    // settings once the copies are gone.
    WritePtr hidePhoneCopy();

    // ---- Settings ----
    // Runs `change` on the process's user defaults in turn with the writes,
    // then writes their file if the change left it behind (a change that
    // stages its values, UserDefaults::stageObject, writes the file once). A
    // file that cannot be written is the store side's failure.
    WritePtr changeSettings(std::function<void(UserDefaults& defaults)> change);
    // Stores one value under `key` in the process's user defaults: every
    // reader sees it at once (call on the main thread), their file is
    // written in turn with the writes. A value the defaults refuse, or a
    // file that cannot be written, is the store side's failure (a written
    // value stays in memory, and the next write tries the file again).
    WritePtr setSetting(const std::string& key, std::variant<std::string, int64_t, double, bool> value);
    // The same for several keys at once, written to the file in one write
    // (a key with no value, std::monostate, is removed). The first value
    // the defaults refuse is the failure; the others are kept.
    using Setting = std::pair<std::string, std::variant<std::monostate, std::string, int64_t, double, bool>>;
    WritePtr setSettings(std::vector<Setting> settings);

    // ---- The book itself (the local store only) ----
    // A new empty book of that title; no screen shows it before the write ends.
    WritePtr addBook(const std::string& title);
    // Stores the read contacts and groups whole as a new book, titled as
    // the read set's source is. The set is taken over until the write ends
    // (no screen reads it meanwhile); on success it carries the new book's
    // identifiers.
    WritePtr addBookFrom(const BookPtr& read);
    WritePtr renameBook(const BookPtr& book, const std::string& title);
    WritePtr deleteBook(const std::shared_ptr<QXContactSource>& source);

    // ---- What the screens need of the stores ----
    // Opens the process's local store, before any screen reads it; a
    // refusal is the store side's failure.
    [[nodiscard]] QXBookError openStore();
    // The same off the calling thread: the store's folders are made now and
    // the database is opened on the background queue, before any store
    // operation of any thread runs (each waits for the open). `failed` gets
    // a refusal, on the thread that met it.
    void openStoreInBackground(std::function<void(const QXBookError& error)> failed);
    // The device's contact store, which the contact cards show and save.
    std::shared_ptr<DevContactStore> deviceStore() const;
    // The notice the device's store posts (on the main queue) when its
    // contacts changed.
    static constexpr const char* kDeviceChangedNotification = DevContactStore::kDidChangeNotification;
    // A store in memory of a card's own, granted to the application (it asks
    // nobody); null when it cannot be made.
    std::shared_ptr<DevContactStore> makeCardOnlyStore() const;
    // Reads the contact `identifier` of the card's `store` with every key on
    // the background queue and hands it to `done` on the main queue: found,
    // none (`contact` empty, no failure) or the device side's failure.
    void loadCardContact(std::shared_ptr<DevContactStore> store, std::string identifier,
                         std::function<void(bool found, const DevContact& contact, const QXBookError& error)> done);

  private:
    // The parts behind this front, each owned here: the heap's letting go,
    // the words cache (and the listings), the loads, the ordered writer
    // with its compensation rule, and the writes of the book, of the device
    // alone and of the settings.
    std::unique_ptr<QXBookHeap> heap_;
    std::unique_ptr<QXBookWords> words_;
    std::unique_ptr<QXBookLoads> loads_;
    std::unique_ptr<QXBookWriter> writer_;
    std::unique_ptr<QXBookWrites> bookWrites_;
    std::unique_ptr<QXDeviceWrites> deviceWrites_;
};
