#include "services/book/QXBookService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "core/QXCContact.h"
#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_memory.h"
#include "platform/native/util_native.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXDevContactMap.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXError.h"
#include "services/store/QXContactManager.h"

namespace {

// Only a stored book has a source identifier; only a stored phone copy has an
// account that its writes reach.
struct BookKind {
    std::string identifier;
    std::string devSourceId;
    bool stored = false;
    bool phoneCopy = false;
};

BookKind kindOf(const QXBookService::BookPtr& book) {
    BookKind kind;
    const auto source = book ? book->source() : nullptr;
    if (!source) return kind;
    kind.identifier = source->identifier();
    kind.devSourceId = source->devSourceId();
    kind.stored = !kind.identifier.empty();
    kind.phoneCopy = kind.stored && source->isPhoneCopy();
    return kind;
}

// An undo step the store refused: the refusal the caller hears is the one
// that made the undo necessary; this one is written to the log.
void undoRefused(int rc, const char* what) {
    if (rc != 0) util_log_native(std::string("QXBookService: the store could not put back ") + what + " (" +
                                 std::to_string(rc) + ")");
}

// A call without its book or object: refused before any place is touched.
QXBookError invalid() { return QXBookError{QXBookError::Side::Store, -1, QXBookError::genericMessage()}; }

std::vector<std::string> groupIdsOf(const QXSourceContainer& book, int32_t contactIndex) {
    std::vector<std::string> ids;
    for (const auto& group : book.getContactGroups(contactIndex)) ids.push_back(group->identifier());
    return ids;
}

// The one rule for a change that goes to the account first (an addition,
// a rename, a membership): the account's step (a phone copy's only), then
// the store's (a stored book's only); a store that refuses has the account's
// step taken back. Success leaves the working set's step to the caller.
QXBookError accountThenStore(QXContactManager& local, const BookKind& kind,
                             const std::function<bool(QXDevContactManager&)>& toAccount,
                             const std::function<void(QXDevContactManager&)>& undoInAccount,
                             const std::function<int()>& toStore) {
    if (!kind.stored) return QXBookError();
    QXDevContactManager device;
    if (kind.phoneCopy && !toAccount(device)) return QXBookError::fromDevice(device);
    const int rc = toStore();
    if (rc == 0) return QXBookError();
    const QXBookError error = QXBookError::fromStore(local, rc);
    if (kind.phoneCopy) undoInAccount(device);
    return error;
}

// The same rule for a deletion, which goes to the store first: a deleted
// account entry cannot come back under its identifier, a store row can be
// written again. An account that refuses has the store's step taken back.
QXBookError storeThenAccount(QXContactManager& local, const BookKind& kind, const std::function<int()>& toStore,
                             const std::function<bool(QXDevContactManager&)>& toAccount,
                             const std::function<void()>& undoInStore) {
    if (!kind.stored) return QXBookError();
    const int rc = toStore();
    if (rc != 0) return QXBookError::fromStore(local, rc);
    QXDevContactManager device;
    if (!kind.phoneCopy || toAccount(device)) return QXBookError();
    const QXBookError error = QXBookError::fromDevice(device);
    undoInStore();
    return error;
}

}  // namespace

// ---- The error value ----

std::string QXBookError::genericMessage() { return QXError(nullptr).localizedMessage(); }

QXBookError QXBookError::fromStore(const QXContactManager& manager, int32_t code) {
    const auto record = manager.qxError();
    std::string text = record ? record->localizedMessage() : std::string();
    if (text.empty()) text = genericMessage();
    return QXBookError{Side::Store, code, std::move(text)};
}

QXBookError QXBookError::fromDevice(const QXDevContactManager& device) {
    std::string text = device.errorMessage().value_or(std::string());
    if (text.empty()) text = genericMessage();
    return QXBookError{Side::Device, QXDevContactManager::kErrDeviceStore, std::move(text)};
}

// ---- The service ----

namespace {
std::atomic<QXBookService*> sharedForTesting{nullptr};
}  // namespace

QXBookService& QXBookService::shared() {
    if (QXBookService* replaced = sharedForTesting.load()) return *replaced;
    // Never destroyed: a load may still be delivering at exit.
    static QXBookService* instance =
        new QXBookService(QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared());
    return *instance;
}

void QXBookService::setSharedForTesting(QXBookService* service) { sharedForTesting.store(service); }

QXBookService::QXBookService(QXContactManager& local, MainQueue& main, GlobalQueue& background)
    : local_(local), main_(main), background_(background), writes_(SerialQueue::make(background)) {
    // Freed pages stay with the process until this service trims the heap:
    // a book loaded after another one goes writes into the pages it left.
    util_hold_free_memory();
    // A large book dropped on any thread (a screen's share on the main one)
    // has its trim made here: its words go first (on the background queue),
    // then, once no book has been loaded for a while, the trim, on the
    // background queue too. The call only posts; a trim asked for after the
    // service went is dropped.
    previousHeapTrim_ = QXCSourceContainer::setHeapTrim([this, main = &main_, alive = std::weak_ptr<int>(alive_)] {
        main->post([this, alive] {
            if (alive.expired()) return;
            dropFoldedOfGoneBooks();
            heapTrimWanted_ = true;
            trimHeapWhenIdle();
        });
    });
}

QXBookService::~QXBookService() {
    QXCSourceContainer::setHeapTrim(std::move(previousHeapTrim_));
    if (heapTrimTimer_ != 0) main_.cancel(heapTrimTimer_);
}

void QXBookService::trimHeapWhenIdle() {
    if (!heapTrimWanted_ || heapTrimTimer_ != 0) return;
    // Not while a book loads, nor before the last one has been with its
    // screen for kHeapTrimIdleSeconds: a load that follows soon reuses the
    // pages instead.
    const Clock::duration idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kHeapTrimIdleSeconds));
    Clock::duration wait = idle;
    if (loadsRunning_ == 0) {
        const Clock::duration since = Clock::current().now() - lastLoadEnded_;
        if (lastLoadEnded_ == Clock::time_point() || since >= idle) {
            heapTrimWanted_ = false;
            dropFoldedOfGoneBooks(true);
            return;
        }
        wait = idle - since;
    }
    heapTrimTimer_ = main_.postAfter(wait, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        heapTrimTimer_ = 0;
        trimHeapWhenIdle();
    });
}

QXBookError QXBookService::storeFailure(int32_t code) const { return QXBookError::fromStore(local_, code); }

QXBookService::BookPtr QXBookService::loadBookNow(const std::string& sourceId, QXBookError& error,
                                                  const std::function<void(int64_t read)>& read) {
    error = QXBookError();
    BookPtr book;
    const int rc = local_.loadSourceContainer(sourceId, book, read);
    if (rc == 1 && book) return book;
    // Not found is a failure too: the screen says so instead of showing an empty book.
    error = rc < 0 ? storeFailure(rc) : QXBookError{QXBookError::Side::Store, 0, QXBookError::genericMessage()};
    return nullptr;
}

void QXBookService::rebuildLists(BookPtr book, std::function<void()> done) {
    MainQueue& main = main_;
    background_.dispatchAsync([&main, book = std::move(book), done = std::move(done)]() mutable {
        if (book) book->regenDupNoContacts();
        // The main queue takes the last share back with the result.
        main.post([book = std::move(book), done = std::move(done)]() mutable {
            book.reset();
            if (done) done();
        });
    });
}

void QXBookService::deliver(std::function<BookPtr(QXBookError&)> job,
                            std::function<void(BookPtr, const QXBookError&)> done) {
    // The heap is not trimmed while a book loads (see trimHeapWhenIdle).
    ++loadsRunning_;
    background_.dispatchAsync([this, job = std::move(job), done = std::move(done)]() mutable {
        QXBookError error;
        BookPtr book = job(error);
        job = nullptr;  // whatever the job held goes with it, on this thread
        // The search words are folded, and the contacts list made, while no
        // other thread holds the book.
        std::shared_ptr<QXContactSearchIndex> index;
        std::shared_ptr<const Listing> listing;
        if (book) {
            index = std::make_shared<QXContactSearchIndex>();
            index->prepare(*book);
            listing = makeListing(*book);
        }
        // The book is handed over whole: the background thread keeps no share of it.
        main_.post([this, done = std::move(done), book = std::move(book), index = std::move(index),
                    listing = std::move(listing), error = std::move(error)]() mutable {
            --loadsRunning_;
            lastLoadEnded_ = Clock::current().now();
            if (book) {
                dropFoldedOfGoneBooks();
                folded_.push_back(Folded{book, std::move(index), std::move(listing), false, {}});
            }
            done(std::move(book), error);
        });
    });
}

void QXBookService::keepSearchIndex(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index) {
    // Books gone meanwhile let their words go (freed off this thread).
    dropFoldedOfGoneBooks();
    if (book && index) folded_.push_back(Folded{book, std::move(index), nullptr, false, {}});
}

// ---- Letting go ----

namespace {

// The hooks of the tests: what was released is gone, the heap is trimmed.
std::mutex testHooksLock;
std::function<void()> releasedHook;
std::function<void()> heapTrimHook;

void callTestHook(const std::function<void()>& which) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(testHooksLock);
        hook = which;
    }
    if (hook) hook();
}

void callReleasedHook() { callTestHook(releasedHook); }

}  // namespace

void QXBookService::setReleasedHookForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(testHooksLock);
    releasedHook = std::move(hook);
}

void QXBookService::setHeapTrimHookForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(testHooksLock);
    heapTrimHook = std::move(hook);
}

void QXBookService::release(std::shared_ptr<const void> held) {
    if (!held) return;
    // The job touches the service only on the main queue, and only while it lives.
    std::weak_ptr<int> alive = alive_;
    MainQueue* main = &main_;
    background_.dispatchAsync([this, alive, main, held = std::move(held)]() mutable {
        // A large book's container asks for the heap trim when it goes.
        held.reset();
        callReleasedHook();
        // Its folded words still hold its contacts' records: they go next.
        main->post([this, alive] {
            if (!alive.expired()) dropFoldedOfGoneBooks();
        });
    });
}

void QXBookService::dropFoldedOfGoneBooks(bool trimHeap) {
    // The words and rows of a gone book still hold its contacts' records.
    std::vector<std::shared_ptr<const void>> gone;
    for (auto kept = folded_.begin(); kept != folded_.end();) {
        if (!kept->book.expired()) {
            ++kept;
            continue;
        }
        gone.push_back(std::move(kept->index));
        if (kept->listing) gone.push_back(std::move(kept->listing));
        kept = folded_.erase(kept);
    }
    if (gone.empty() && !trimHeap) return;
    background_.dispatchAsync([trimHeap, gone = std::move(gone)]() mutable {
        if (!gone.empty()) {
            gone.clear();
            callReleasedHook();
        }
        // Once, after the last large holder of the book's records let go.
        if (!trimHeap) return;
        callTestHook(heapTrimHook);
        util_release_free_memory();
    });
}

namespace {

// The contacts in the collation's sections of their full names (each
// section in the given order), empty sections left out. Any thread.
std::shared_ptr<QXBookService::Listing> sectioned(const std::vector<QXBookService::ContactPtr>& contacts) {
    auto listing = std::make_shared<QXBookService::Listing>();
    const IndexedCollation& collation = IndexedCollation::current();
    const std::vector<std::string>& titles = collation.sectionIndexTitles();
    // One pass, each contact appended to its collation section.
    std::vector<std::vector<QXBookService::ContactPtr>> sections(titles.size());
    for (const auto& contact : contacts) {
        const size_t section = collation.sectionForString(contact->fullName());
        sections[std::min(section, sections.size() - 1)].push_back(contact);
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].empty()) continue;
        listing->sections.push_back(std::move(sections[i]));
        listing->titles.push_back(titles[i]);
    }
    return listing;
}

}  // namespace

std::shared_ptr<const QXBookService::Listing> QXBookService::makeListing(const QXSourceContainer& book) {
    std::vector<ContactPtr> contacts;
    const int32_t count = book.getContactsCount();
    contacts.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t no = 0; no < count; ++no) {
        ContactPtr contact;
        if (book.getContactByNo(no, contact) == 1) contacts.push_back(std::move(contact));
    }
    return sectioned(contacts);
}

std::shared_ptr<const QXBookService::Listing> QXBookService::listing(const BookPtr& book) {
    if (!book || book->dataChanged()) return nullptr;
    for (const Folded& kept : folded_)
        if (kept.listing && kept.book.lock() == book) return kept.listing;
    return nullptr;
}

std::shared_ptr<QXContactSearchIndex> QXBookService::searchIndex(const BookPtr& book) {
    if (!book) return nullptr;
    for (const Folded& kept : folded_)
        if (kept.book.lock() == book) return kept.index;
    return foldOffMain(book).index;
}

void QXBookService::searchWords(const BookPtr& book, std::function<void(Words words)> ready) {
    if (!book || !ready) return;
    for (Folded& kept : folded_)
        if (kept.book.lock() == book) {
            if (kept.folding)
                kept.waiting.push_back(std::move(ready));
            else
                ready(kept.index->snapshot(*book));
            return;
        }
    foldOffMain(book).waiting.push_back(std::move(ready));
}

QXBookService::Folded& QXBookService::foldOffMain(const BookPtr& book) {
    dropFoldedOfGoneBooks();
    folded_.push_back(Folded{book, std::make_shared<QXContactSearchIndex>(), nullptr, true, {}});
    std::weak_ptr<QXSourceContainer> weakBook = book;
    readOffMain(book, [this, weakBook](Records& order) -> std::function<void()> {
        // An index of the worker's own, adopted by the kept one on the main queue.
        auto made = std::make_shared<QXContactSearchIndex>();
        made->prepare(order);
        return [this, weakBook, made]() mutable {
            const BookPtr book = weakBook.lock();
            for (Folded& kept : folded_) {
                if (!book || kept.book.lock() != book || !kept.folding) continue;
                kept.index->adopt(std::move(*made));
                kept.folding = false;
                // Contacts added or moved meanwhile are followed here.
                for (auto& ready : std::exchange(kept.waiting, {})) ready(kept.index->snapshot(*book));
                return;
            }
            // A book gone meanwhile lets its words go off this thread.
            release(std::move(made));
        };
    });
    return folded_.back();
}

void QXBookService::readOffMain(const BookPtr& book, std::function<std::function<void()>(Records& order)> job) {
    ++readsOut_;
    std::weak_ptr<int> alive = alive_;
    MainQueue* main = &main_;
    background_.dispatchAsync(
        [this, main, alive, job = std::move(job), order = book->getQXCSourceContainer()->displayOrder]() mutable {
            std::function<void()> then = job(order);
            job = nullptr;
            order.clear();
            main->post([this, alive, then = std::move(then)] {
                if (alive.expired()) return;
                if (then) then();
                if (--readsOut_ > 0) return;
                for (auto& settle : std::exchange(heldSettles_, {})) settle();
            });
        });
}

void QXBookService::makeListingOffMain(const BookPtr& book,
                                       std::function<void(std::shared_ptr<const Listing> listing)> ready) {
    if (!book || !ready) return;
    std::weak_ptr<QXSourceContainer> weakBook = book;
    readOffMain(book, [weakBook, ready = std::move(ready)](Records& order) mutable -> std::function<void()> {
        std::shared_ptr<Listing> listing = sectioned(QXContactSearchIndex::objectsFor(order));
        return [weakBook, ready = std::move(ready), listing = std::move(listing)]() mutable {
            const BookPtr book = weakBook.lock();
            if (!book) return;
            // The device contacts the book keeps for its phone contacts.
            for (auto& section : listing->sections) QXContactSearchIndex::attachDevContacts(*book, section);
            ready(std::move(listing));
        };
    });
}

void QXBookService::forgetFolded(const BookPtr& book, const QXContactObj& contact) {
    for (const Folded& kept : folded_)
        if (kept.book.lock() == book) kept.index->forget(contact);
}

void QXBookService::loadBook(const std::string& sourceId,
                             std::function<void(BookPtr book, const QXBookError& error)> done,
                             OnProgress progress) {
    auto throttle = std::make_shared<QXProgressThrottle>(main_, std::move(progress));
    deliver(
        [this, sourceId, throttle](QXBookError& error) {
            std::function<void(int64_t)> read;
            if (throttle->wanted())
                read = [throttle](int64_t count) { throttle->report({Progress::Step::ReadingContacts, count, 0}); };
            return loadBookNow(sourceId, error, read);
        },
        std::move(done));
}

void QXBookService::reloadBook(BookPtr book, std::function<void(BookPtr book, const QXBookError& error)> done) {
    deliver(
        [this, book = std::move(book)](QXBookError& error) mutable -> BookPtr {
            const auto source = book ? book->source() : nullptr;
            if (!source) {
                error = invalid();
                return nullptr;
            }
            const std::string sourceId = source->identifier();
            const int32_t rc = book->sortContactsAndSave(local_);
            book.reset();
            if (rc != 0) {
                error = storeFailure(rc);
                return nullptr;
            }
            return loadBookNow(sourceId, error);
        },
        std::move(done));
}

void QXBookService::importIntoBook(const std::string& sourceId, BookPtr read, bool clearFirst,
                                   std::function<void(BookPtr book, const QXBookError& error)> done) {
    deliver(
        [this, sourceId, read = std::move(read), clearFirst](QXBookError& error) -> BookPtr {
            BookPtr book = loadBookNow(sourceId, error);
            if (!book || !read) {
                if (!error.failed()) error = invalid();
                return nullptr;
            }
            if (clearFirst) book->clearAll();
            book->importFrom(*read);
            const int rc = local_.rewriteSourceContainer(book);
            if (rc != 0) {
                error = storeFailure(rc);
                return nullptr;
            }
            return book;
        },
        std::move(done));
}

void QXBookService::loadSources(std::function<void(Sources sources, const QXBookError& error)> done) {
    background_.dispatchAsync([this, done = std::move(done)]() mutable {
        Sources sources;
        QXBookError error;
        const int rc = local_.getAllContactSources(sources);
        if (rc != 0) {
            error = storeFailure(rc);
            sources.clear();
        }
        main_.post([done = std::move(done), sources = std::move(sources), error = std::move(error)]() mutable {
            done(std::move(sources), error);
        });
    });
}

void QXBookService::loadAccounts(std::function<void(std::vector<AccountSummary> accounts)> done) {
    background_.dispatchAsync([this, done = std::move(done)]() mutable {
        QXDevContactManager device;
        std::vector<AccountSummary> accounts;
        for (const auto& source : device.loadSources()) {
            if (!source) continue;
            AccountSummary summary;
            summary.source = source;
            summary.contacts = device.getContactsCountFromSource(*source);
            summary.groups = device.getGroupsCountFromSource(*source);
            accounts.push_back(std::move(summary));
        }
        main_.post([done = std::move(done), accounts = std::move(accounts)]() mutable { done(std::move(accounts)); });
    });
}

void QXBookService::loadAccount(const std::shared_ptr<QXContactSource>& source, bool withDevContacts,
                                std::function<void(BookPtr book, const QXBookError& error)> done) {
    deliver(
        [source, withDevContacts](QXBookError& error) -> BookPtr {
            if (!source) {
                error = invalid();
                return nullptr;
            }
            QXDevContactManager device;
            BookPtr book;
            if (device.loadAccount(source, book, withDevContacts) != 0 || !book) {
                error = QXBookError::fromDevice(device);
                return nullptr;
            }
            book->sortContacts();
            return book;
        },
        std::move(done));
}

void QXBookService::loadUnreadableCards(
    std::function<void(UnreadableCards cards, const QXBookError& error)> done) {
    background_.dispatchAsync([this, done = std::move(done)]() mutable {
        UnreadableCards cards;
        QXBookError error;
        QXDevContactManager device;
        DevContactStore& store = device.contactStore();
        // Without access nothing of the folder is read.
        if (store.authorizationStatus() == DevAuthorizationStatus::Authorized && !store.rootFolder().empty()) {
            DevContactError refusal;
            if (store.fetchUnreadableCards(cards, &refusal) != kDevContactsOk) {
                device.setError(refusal);
                error = QXBookError::fromDevice(device);
                cards.clear();
            }
        }
        main_.post([done = std::move(done), cards = std::move(cards), error = std::move(error)]() mutable {
            done(std::move(cards), error);
        });
    });
}

// ---- Writes ----

// A write in its two halves: `places` reaches the account and the store (on
// the worker; it reads only what the write took on the main thread and its
// own copies of shown records), `settle` gives the working set and the shown
// records the outcome (on the main thread, whatever the result).
struct QXBookService::Write {
    std::function<QXBookError()> places;
    std::function<void(const QXBookError&)> settle;
};

namespace {

QXBookService::WritePtr makeWrite(std::function<QXBookError()> places,
                                  std::function<void(const QXBookError&)> settle = nullptr) {
    auto write = std::make_shared<QXBookService::Write>();
    write->places = std::move(places);
    write->settle = std::move(settle);
    return write;
}

// A write refused before any place is touched.
QXBookService::WritePtr refused() {
    return makeWrite([] { return invalid(); });
}

// A record of its own with the values of the shown one, for a worker to write.
std::shared_ptr<QXContactObj> copyOf(const QXContactObj& contact) {
    return std::make_shared<QXContactObj>(std::make_shared<QXCContact>(*contact.getQXCContact()));
}
std::shared_ptr<QXContactGroup> copyOf(const QXContactGroup& group) {
    return std::make_shared<QXContactGroup>(std::make_shared<QXCContactGroup>(*group.getQXCGroup()));
}

}  // namespace

QXBookError QXBookService::runNow(const WritePtr& write) {
    if (!write) return invalid();
    const QXBookError error = write->places();
    if (write->settle) write->settle(error);
    return error;
}

void QXBookService::run(WritePtr write, Done done) {
    if (!write) write = refused();
    // The writes run one after another in the order they were asked for;
    // each one's result settles on the main queue.
    writes_->post([this, write = std::move(write), done = std::move(done)] {
        QXBookError error = write->places();
        main_.post([this, alive = std::weak_ptr<int>(alive_), write, done, error = std::move(error)] {
            auto settle = [write, done, error] {
                if (write->settle) write->settle(error);
                if (done) done(error);
            };
            // No record changes while a fold reads the records.
            if (!alive.expired() && readsOut_ > 0)
                heldSettles_.push_back(std::move(settle));
            else
                settle();
        });
    });
}

// ---- Contacts ----

QXBookService::WritePtr QXBookService::addContact(const BookPtr& book, const ContactPtr& contact) {
    if (!book || !contact) return refused();
    const BookKind kind = kindOf(book);
    // The contact is new: no screen shows it before the write ends.
    return makeWrite(
        [this, kind, contact] {
            return accountThenStore(
                local_, kind,
                [&](QXDevContactManager& device) { return device.addContact(contact, kind.devSourceId); },
                [&](QXDevContactManager& device) { device.deleteContactWithDevId(contact->devContactId()); },
                [&] { return local_.addContact(kind.identifier, contact); });
        },
        [book, contact](const QXBookError& error) {
            if (error.failed()) return;
            book->addContact(contact);
            book->sortContacts();
            book->setDataChanged(true);
        });
}

QXBookService::WritePtr QXBookService::updateContact(const BookPtr& book, const ContactPtr& listed,
                                                     const ContactPtr& edited) {
    if (!book || !listed || !edited) return refused();
    const BookKind kind = kindOf(book);
    // The listed record keeps its index and identifiers; the store gets a
    // copy with the edited values, and the values before go back to the
    // account when the store refuses the new ones.
    const auto before = copyOf(*listed);
    const auto staged = copyOf(*listed);
    staged->copyFrom(edited->getPtrQXCContact());
    return makeWrite(
        [this, kind, before, staged] {
            return accountThenStore(
                local_, kind, [](QXDevContactManager&) { return true; },  // the card wrote the account already
                [&](QXDevContactManager& device) {
                    // The account takes the stored values back.
                    if (const auto current = device.getContactWithDevIdentifier(before->devContactId())) {
                        DevContact restored = *current;
                        QXDevContactMap::convert2CNContact(*before, restored);
                        device.updateContact(restored);
                    }
                },
                [&] { return local_.updateContact(kind.identifier, staged); });
        },
        [this, book, listed, staged](const QXBookError& error) {
            if (error.failed()) return;
            listed->copyFrom(staged->getPtrQXCContact());
            forgetFolded(book, *listed);
            book->setDataChanged(true);
        });
}

QXBookService::WritePtr QXBookService::deleteContact(const BookPtr& book, const ContactPtr& contact) {
    if (!book || !contact) return refused();
    const BookKind kind = kindOf(book);
    const std::vector<std::string> groupIds = groupIdsOf(*book, contact->index());
    const std::string contactId = contact->identifier(), devContactId = contact->devContactId();
    // The row written back after a refusal, under a new identifier.
    const auto restored = copyOf(*contact);
    return makeWrite(
        [this, kind, groupIds, contactId, devContactId, restored] {
            return storeThenAccount(
                local_, kind, [&] { return local_.deleteContact(kind.identifier, contactId); },
                [&](QXDevContactManager& device) { return device.deleteContactWithDevId(devContactId); },
                [&] {
                    // The row comes back with its groups, so the copy holds the account's contact.
                    const int rc = local_.addContact(kind.identifier, restored);
                    undoRefused(rc, "a deleted contact");
                    if (rc == 0 && !groupIds.empty())
                        undoRefused(local_.updateContactGroups(kind.identifier, restored->identifier(), groupIds),
                                    "a deleted contact's groups");
                });
        },
        [book, contact, contactId, restored](const QXBookError& error) {
            if (error.failed()) {
                // The shown record names the row the store holds now.
                if (restored->identifier() != contactId)
                    contact->getQXCContact()->identifier = restored->getQXCContact()->identifier;
                return;
            }
            book->deleteContact(contact->index());
            book->setDataChanged(true);
        });
}

QXBookService::WritePtr QXBookService::mergeContacts(const BookPtr& book, const std::vector<ContactPtr>& duplicates,
                                                     const ContactPtr& merged, const std::vector<GroupPtr>& groups) {
    if (!book || !merged || duplicates.empty() || !duplicates.front()) return refused();
    for (const auto& duplicate : duplicates)
        if (!duplicate) return refused();
    const BookKind kind = kindOf(book);
    const ContactPtr first = duplicates.front();
    // What the worker writes: the first contact with the merged values, and
    // for the undo its values and groups before; the others with their groups.
    struct Gone {
        std::shared_ptr<QXContactObj> restored;  // written back after a refusal, under a new identifier
        std::string contactId, devContactId;
        std::vector<std::string> groupIds;
        int32_t index = -1;  // in the working set
    };
    struct Plan {
        std::shared_ptr<QXContactObj> before, staged;
        std::vector<std::string> groupIdsBefore, devGroupIdsBefore, groupIds, devGroupIds;
        std::vector<Gone> gone;
    };
    auto plan = std::make_shared<Plan>();
    plan->before = copyOf(*first);
    plan->staged = copyOf(*first);
    plan->staged->copyFrom(merged->getPtrQXCContact());
    for (const auto& group : book->getContactGroups(first->index())) {
        plan->groupIdsBefore.push_back(group->identifier());
        plan->devGroupIdsBefore.push_back(group->devGroupId());
    }
    for (const auto& group : groups) {
        if (!group) continue;
        plan->groupIds.push_back(group->identifier());
        plan->devGroupIds.push_back(group->devGroupId());
    }
    for (size_t at = 1; at < duplicates.size(); ++at) {
        const auto& duplicate = duplicates[at];
        plan->gone.push_back(Gone{copyOf(*duplicate), duplicate->identifier(), duplicate->devContactId(),
                                  groupIdsOf(*book, duplicate->index()), duplicate->index()});
    }
    std::vector<int32_t> groupIndexes;
    for (const auto& group : groups)
        if (group) groupIndexes.push_back(group->index());

    return makeWrite(
        [this, kind, plan] {
            if (!kind.stored) return QXBookError();
            const std::string& sourceId = kind.identifier;
            // The store's part in one transaction: all of it or none.
            std::vector<std::string> goneIds;
            for (const Gone& gone : plan->gone) goneIds.push_back(gone.contactId);
            const int rc = local_.mergeContacts(sourceId, plan->staged, goneIds, plan->groupIds);
            if (rc != 0) return storeFailure(rc);
            // Undoes it, in one transaction too, when the phone's account refuses its part.
            auto putBack = [&] {
                std::vector<std::shared_ptr<QXContactObj>> restored;
                std::vector<std::vector<std::string>> restoredGroupIds;
                for (const Gone& gone : plan->gone) {
                    restored.push_back(gone.restored);
                    restoredGroupIds.push_back(gone.groupIds);
                }
                undoRefused(
                    local_.unmergeContacts(sourceId, plan->before, plan->groupIdsBefore, restored, restoredGroupIds),
                    "merged contacts");
            };
            if (!kind.phoneCopy) return QXBookError();

            QXDevContactManager device;
            const std::string& devId = plan->staged->devContactId();
            if (!devId.empty() && !device.setContactGroupsWithDevId(devId, plan->devGroupIds)) {
                const QXBookError error = QXBookError::fromDevice(device);
                putBack();
                return error;
            }
            // The values and the deletions in one request: all of them or none.
            DevSaveRequest request;
            if (const auto current = devId.empty() ? nullptr : device.getContactWithDevIdentifier(devId)) {
                DevContact updated = *current;
                QXDevContactMap::convert2CNContact(*plan->staged, updated);
                request.updateContact(updated);
            }
            for (const Gone& gone : plan->gone)
                if (!gone.devContactId.empty() && device.getContactWithDevIdentifier(gone.devContactId))
                    request.deleteContact(gone.devContactId);
            DevContactError refusal;
            if (device.contactStore().executeSaveRequest(request, &refusal) != kDevContactsOk) {
                device.setError(refusal);
                const QXBookError error = QXBookError::fromDevice(device);
                if (!devId.empty()) device.setContactGroupsWithDevId(devId, plan->devGroupIdsBefore);
                putBack();
                return error;
            }
            return QXBookError();
        },
        [book, first, plan, groupIndexes](const QXBookError& error) {
            if (error.failed()) {
                // The shown records name the rows the store holds now.
                for (const Gone& gone : plan->gone)
                    if (gone.restored->identifier() != gone.contactId) {
                        QXBookService::ContactPtr shown;
                        if (book->getContactByIndex(gone.index, shown) == 1)
                            shown->getQXCContact()->identifier = gone.restored->getQXCContact()->identifier;
                    }
                return;
            }
            first->copyFrom(plan->staged->getPtrQXCContact());
            for (const Gone& gone : plan->gone) book->deleteContact(gone.index);
            for (const auto& group : book->getContactGroups(first->index()))
                book->deleteGroupMember(group->index(), first->index());
            for (int32_t groupIndex : groupIndexes) book->addGroupMember(groupIndex, first->index());
            book->setDataChanged(true);
        });
}

// ---- Groups ----

QXBookService::WritePtr QXBookService::addGroup(const BookPtr& book, const std::string& name, GroupPtr* made) {
    if (!book) return refused();
    const auto group = QXContactGroup::initWithName(name);
    const BookKind kind = kindOf(book);
    return makeWrite(
        [this, kind, group] {
            return accountThenStore(
                local_, kind,
                [&](QXDevContactManager& device) { return device.addGroup(group, kind.devSourceId); },
                [&](QXDevContactManager& device) { device.deleteGroupWithIdentifier(group->devGroupId()); },
                [&] { return local_.addContactGroup(kind.identifier, group); });
        },
        [book, group, made](const QXBookError& error) {
            if (error.failed()) return;
            book->addGroup(group);
            book->setDataChanged(true);
            if (made != nullptr) *made = group;
        });
}

QXBookService::WritePtr QXBookService::renameGroup(const BookPtr& book, const GroupPtr& group,
                                                   const std::string& name) {
    if (!book || !group) return refused();
    const BookKind kind = kindOf(book);
    const std::string oldName = group->name(), devGroupId = group->devGroupId();
    // The store reads the new name from a copy; the shown group takes it once every place has it.
    const auto staged = copyOf(*group);
    staged->setName(name);
    return makeWrite(
        [this, kind, staged, name, oldName, devGroupId] {
            return accountThenStore(
                local_, kind,
                [&](QXDevContactManager& device) { return device.updateGroupWithIdentifier(devGroupId, name); },
                [&](QXDevContactManager& device) { device.updateGroupWithIdentifier(devGroupId, oldName); },
                [&] { return local_.updateContactGroup(kind.identifier, staged); });
        },
        [book, group, name](const QXBookError& error) {
            if (error.failed()) return;
            group->setName(name);
            book->setDataChanged(true);
        });
}

QXBookService::WritePtr QXBookService::deleteGroup(const BookPtr& book, const GroupPtr& group) {
    if (!book || !group) return refused();
    const BookKind kind = kindOf(book);
    std::vector<std::string> memberIds;
    for (const auto& member : book->getAllGroupContacts(group->index(), "")) memberIds.push_back(member->identifier());
    const std::string groupId = group->identifier(), devGroupId = group->devGroupId();
    // The group written back after a refusal, under a new identifier.
    const auto restored = copyOf(*group);
    return makeWrite(
        [this, kind, memberIds, groupId, devGroupId, restored] {
            return storeThenAccount(
                local_, kind, [&] { return local_.deleteContactGroup(kind.identifier, groupId); },
                [&](QXDevContactManager& device) { return device.deleteGroupWithIdentifier(devGroupId); },
                [&] {
                    // The group comes back into the store with its members.
                    const int rc = local_.addContactGroup(kind.identifier, restored);
                    undoRefused(rc, "a deleted group");
                    if (rc == 0)
                        for (const std::string& member : memberIds)
                            undoRefused(local_.addContactGroupMember(kind.identifier, restored->identifier(), member),
                                        "a deleted group's member");
                });
        },
        [book, group, groupId, restored](const QXBookError& error) {
            if (error.failed()) {
                if (restored->identifier() != groupId)
                    group->getQXCGroup()->identifier = restored->getQXCGroup()->identifier;
                return;
            }
            book->deleteGroup(group->index());
            book->setDataChanged(true);
        });
}

QXBookService::WritePtr QXBookService::setMember(const BookPtr& book, const GroupPtr& group,
                                                 const ContactPtr& contact, bool member) {
    if (!book || !group || !contact) return refused();
    const BookKind kind = kindOf(book);
    const std::string devGroupId = group->devGroupId(), devContactId = contact->devContactId();
    const std::string contactId = contact->identifier();
    // The contact's groups after the change, for the stored memberships.
    std::vector<std::string> groupIds;
    for (const auto& current : book->getContactGroups(contact->index()))
        if (current->index() != group->index()) groupIds.push_back(current->identifier());
    if (member) groupIds.push_back(group->identifier());
    return makeWrite(
        [this, kind, devGroupId, devContactId, contactId, groupIds, member] {
            auto change = [&](QXDevContactManager& device, bool join) {
                return join ? device.addGroupMemberWithDevId(devGroupId, devContactId)
                            : device.removeGroupMemberWithDevId(devGroupId, devContactId);
            };
            return accountThenStore(
                local_, kind, [&](QXDevContactManager& device) { return change(device, member); },
                [&](QXDevContactManager& device) { change(device, !member); },
                [&] { return local_.updateContactGroups(kind.identifier, contactId, groupIds); });
        },
        [book, group, contact, member](const QXBookError& error) {
            if (error.failed()) return;
            if (member)
                book->addGroupMember(group->index(), contact->index());
            else
                book->deleteGroupMember(group->index(), contact->index());
            book->setDataChanged(true);
        });
}

// ---- Device contacts a card used ----

QXBookService::WritePtr QXBookService::makeTempContact(const ContactPtr& contact,
                                                       std::shared_ptr<std::shared_ptr<DevContact>> made) {
    if (!contact || !made) return refused();
    // The worker reads a record of its own.
    return makeWrite([values = copyOf(*contact), made] {
        QXDevContactManager device;
        *made = device.createTempContactFrom(*values);
        return *made ? QXBookError() : QXBookError::fromDevice(device);
    });
}

QXBookService::WritePtr QXBookService::removeTempContact(std::shared_ptr<DevContact> temp) {
    if (!temp) return refused();
    return makeWrite([temp] {
        QXDevContactManager device;
        return device.deleteTempContact(temp) ? QXBookError() : QXBookError::fromDevice(device);
    });
}

QXBookService::WritePtr QXBookService::removeDeviceContact(const std::string& devContactId) {
    return makeWrite([devContactId] {
        QXDevContactManager device;
        return device.deleteContactWithDevId(devContactId) ? QXBookError() : QXBookError::fromDevice(device);
    });
}

QXBookService::WritePtr QXBookService::readDeviceContact(const std::string& devContactId,
                                                         std::shared_ptr<std::shared_ptr<DevContact>> found) {
    if (!found) return refused();
    return makeWrite([devContactId, found] {
        QXDevContactManager device;
        *found = device.getContactWithDevIdentifier(devContactId);
        return *found ? QXBookError() : QXBookError::fromDevice(device);
    });
}

// ---- The contact card's store ----

namespace {

QXBookError cardStoreRefused(const DevContactError& error) {
    return QXBookError::fromDeviceError(error);
}

}  // namespace

QXBookService::WritePtr QXBookService::saveCard(std::shared_ptr<DevContactStore> store, DevSaveRequest request,
                                                std::string identifier, std::shared_ptr<DevContact> saved) {
    if (!store || !saved) return refused();
    return makeWrite([store = std::move(store), request = std::move(request), identifier = std::move(identifier),
                      saved] {
        DevContactError error;
        if (store->executeSaveRequest(request, &error) != kDevContactsOk) return cardStoreRefused(error);
        if (store->fetchContact(identifier, kDevKeysAll, *saved) != 1) *saved = DevContact();
        return QXBookError();
    });
}

QXBookService::WritePtr QXBookService::readCardNames(std::shared_ptr<DevContactStore> store,
                                                     std::shared_ptr<std::vector<CardName>> names) {
    if (!store || !names) return refused();
    return makeWrite([store = std::move(store), names] {
        DevFetchRequest request{DevContactPredicate::all(), DevContactFormatter::kRequiredKeys,
                                DevSortOrder::UserDefault};
        DevContactError error;
        const int32_t rc = store->enumerateContacts(
            request,
            [&](const DevContact& c, bool&) { names->push_back({c.identifier, DevContactFormatter::displayName(c)}); },
            &error);
        if (rc == kDevContactsOk) return QXBookError();
        names->clear();
        return cardStoreRefused(error);
    });
}

// ---- Phone copies ----

namespace {

// A phone-copy operation's result as the one error value: the device side
// when the device store failed, else the local store's code.
QXBookError phoneCopyResult(QXContactManager& local, QXDevContactManager& device, int rc) {
    if (rc == 0) return QXBookError();
    if (rc == QXDevContactManager::kErrDeviceStore) return QXBookError::fromDevice(device);
    return QXBookError::fromStore(local, rc);
}

// The device bridge's progress handed to the screen through the throttle.
void followProgress(QXDevContactManager& device, const std::shared_ptr<QXProgressThrottle>& throttle) {
    if (!throttle->wanted()) return;
    device.setCopyProgress([throttle](QXDevContactManager::CopyStep step, int64_t done, int64_t total) {
        using Step = QXBookService::Progress::Step;
        throttle->report({step == QXDevContactManager::CopyStep::ReadingCards ? Step::ReadingCards
                                                                             : Step::CopyingContacts,
                          done, total});
    });
}

}  // namespace

QXBookService::WritePtr QXBookService::syncPhoneCopy(OnProgress progress) {
    auto throttle = std::make_shared<QXProgressThrottle>(main_, std::move(progress));
    return makeWrite([this, throttle] {
        QXDevContactManager device;
        followProgress(device, throttle);
        return phoneCopyResult(local_, device, device.updatePhoneContactsCopy());
    });
}

QXBookService::WritePtr QXBookService::rebuildPhoneCopy(OnProgress progress) {
    return replacePhoneCopy(false, std::move(progress));
}

QXBookService::WritePtr QXBookService::hidePhoneCopy() { return replacePhoneCopy(true); }

QXBookService::WritePtr QXBookService::replacePhoneCopy(bool hide, OnProgress progress) {
    auto throttle = std::make_shared<QXProgressThrottle>(main_, std::move(progress));
    return makeWrite([this, hide, throttle] {
        QXDevContactManager device;
        followProgress(device, throttle);
        const int rc = hide ? device.deletePhoneContactsCopy() : device.recreatePhoneContactsCopy();
        if (rc == 0 && QXPrefs::setHidePhoneContactsCopy(hide) != 0)
            return QXBookError{QXBookError::Side::Store, -1, QXBookError::genericMessage()};
        return phoneCopyResult(local_, device, rc);
    });
}

// ---- Settings ----

QXBookService::WritePtr QXBookService::changeSettings(std::function<void(UserDefaults& defaults)> change) {
    if (!change) return refused();
    return makeWrite([change = std::move(change)] {
        change(UserDefaults::standard());
        return QXBookError();
    });
}

QXBookService::WritePtr QXBookService::setSetting(const std::string& key,
                                                  std::variant<std::string, int64_t, double, bool> value) {
    UserDefaults::Value staged;
    std::visit([&staged](const auto& v) { staged = v; }, value);
    const int32_t rc = UserDefaults::standard().stageObject(key, staged);
    return makeWrite([rc] {
        const int32_t result = rc != kPlatformOk ? rc : UserDefaults::standard().synchronize();
        if (result == kPlatformOk) return QXBookError();
        return QXBookError{QXBookError::Side::Store, result, QXBookError::genericMessage()};
    });
}

// ---- The book ----

QXBookService::WritePtr QXBookService::addBook(const std::string& title) {
    auto book = std::make_shared<QXSourceContainer>();
    book->source()->setTitle(title);
    return addBookFrom(book);
}

QXBookService::WritePtr QXBookService::addBookFrom(const BookPtr& book) {
    if (!book) return refused();
    return makeWrite([this, book] {
        const int rc = local_.addSourceContainer(book);
        return rc != 0 ? storeFailure(rc) : QXBookError();
    });
}

QXBookService::WritePtr QXBookService::renameBook(const BookPtr& book, const std::string& title) {
    const auto source = book ? book->source() : nullptr;
    if (!source) return refused();
    const std::string sourceId = source->identifier();
    // The working set takes the name only once the store has it.
    return makeWrite(
        [this, sourceId, title] {
            const int rc = local_.updateContactSourceTitle(sourceId, title);
            return rc != 0 ? storeFailure(rc) : QXBookError();
        },
        [book, source, title](const QXBookError& error) {
            if (error.failed()) return;
            source->setTitle(title);
            book->setDataChanged(true);
        });
}

QXBookService::WritePtr QXBookService::deleteBook(const std::shared_ptr<QXContactSource>& source) {
    if (!source) return refused();
    // The store reads its own copy of the source.
    const auto copy = std::make_shared<QXContactSource>(std::make_shared<QXCContactSource>(*source->getQXCSource()));
    return makeWrite([this, copy] {
        const int rc = local_.deleteContactSource(copy);
        return rc != 0 ? storeFailure(rc) : QXBookError();
    });
}
