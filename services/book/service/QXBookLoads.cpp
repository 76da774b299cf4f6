/*
 * Runs the slow reads of books, sources, device accounts and cards on the background queue and
 * gives each outcome to its callback on the main queue. Jobs that yield a book share deliver(),
 * which also folds the search words, makes the contacts list, hands both to the word keeper and
 * tells the heap when a load starts and ends. The other reads post their own results. The reads go
 * through guardedRead(), so a throw still reaches the callback, as an error, an empty list or
 * nothing found, and results half filled by then are emptied first.
 */
#include "services/book/service/QXBookLoads.h"

#include <utility>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/TestGate.h"
#include "services/book/service/QXBookHeap.h"
#include "services/book/service/QXBookWords.h"
#include "services/book/service/QXBookWriter.h"
#include "services/device/QXDevContactManager.h"
#include "services/store/QXContactManager.h"

namespace {

// Passed inside the guarded part, just before the read, so a hook can hold a load on its
// background thread.
TestGate loadGate;

// Runs a load's background half through the queues' task runner: a read
// that throws (logged) ends as a failure with a text in `error`, so that its
// done still hears how it ended. True when the read ended normally.
bool guardedRead(const std::function<void()>& read, QXBookError& error) {
    // Set as the last step of the task, so it stays false when the gate or the read throws. The
    // error is then replaced, whatever the read had put there before.
    bool ended = false;
    run_queue_task(
        [&] {
            loadGate.pass();
            read();
            ended = true;
        },
        "QXBookLoads");
    if (!ended) error = QXBookWriter::invalid();
    return ended;
}

}  // namespace

void QXBookLoads::setLoadGate(std::function<void()> gate) { loadGate.set(std::move(gate)); }

QXBookLoads::QXBookLoads(QXContactManager& local, MainQueue& main, GlobalQueue& background, QXBookWords& words,
                         QXBookHeap& heap)
    : local_(local), main_(main), background_(background), words_(words), heap_(heap) {}

// Reads on the calling thread, which is why the jobs below can call it from the background queue.
// The result is either a book with a cleared error or null with a failed one.
QXBookLoads::BookPtr QXBookLoads::loadBookNow(const std::string& sourceId, QXBookError& error,
                                              const std::function<void(int64_t read)>& read) {
    error = QXBookError();
    BookPtr book;
    // A 1 with a book is success. A negative code, say -3, becomes a store failure with code -3
    // and the store's text; 0, or 1 without a book, becomes code 0 with the generic text, which
    // still counts as failed because its side is Store.
    const int rc = local_.loadSourceContainer(sourceId, book, read);
    if (rc == 1 && book) return book;
    // Not found is a failure too: the screen says so instead of showing an empty book.
    error = rc < 0 ? QXBookError::fromStore(local_, rc)
                   : QXBookError{QXBookError::Side::Store, 0, QXBookError::genericMessage()};
    return nullptr;
}

// Calls `done` even for a null book or when the rebuilding throws; the failure itself is not
// passed on. The job captures the queue rather than this object.
void QXBookLoads::rebuildLists(BookPtr book, std::function<void()> done) {
    MainQueue& main = main_;
    background_.dispatchAsync([&main, book = std::move(book), done = std::move(done)]() mutable {
        QXBookError unused;
        if (book) guardedRead([&book] { book->regenDupNoContacts(); }, unused);
        // The main queue takes the last share back with the result.
        main.post([book = std::move(book), done = std::move(done)]() mutable {
            book.reset();
            if (done) done();
        });
    });
}

// The common path of the loads that yield a book. The start is counted on the calling thread
// before the job is queued, so a trim looked at in between already sees the load; the main half
// takes it back whether the read succeeded or not. Both halves use this object, which must live
// until they have run.
void QXBookLoads::deliver(std::function<BookPtr(QXBookError&)> job, Loaded done) {
    // The heap is not trimmed while a book loads.
    heap_.loadStarted();
    background_.dispatchAsync([this, job = std::move(job), done = std::move(done)]() mutable {
        QXBookError error;
        BookPtr book;
        std::shared_ptr<QXContactSearchIndex> index;
        std::shared_ptr<const QXBookService::Listing> listing;
        const bool read = guardedRead(
            [&] {
                book = job(error);
                // Matters for reloadBook() and importIntoBook(), whose jobs can hold a whole book
                // that would otherwise be destroyed later than needed.
                job = nullptr;  // whatever the job held goes with it, on this thread
                // The search words are folded, and the contacts list made, while no
                // other thread holds the book.
                if (book) {
                    index = std::make_shared<QXContactSearchIndex>();
                    index->prepare(*book);
                    listing = QXBookWords::makeListing(*book);
                }
            },
            error);
        // The throw may have come after the job returned its book, for example while the words
        // were folded. Dropping everything here keeps `done` from getting a book together with an
        // error, and keepLoaded() from getting half-made words.
        if (!read) {
            job = nullptr;
            book.reset();
            index.reset();
            listing.reset();
        }
        // The book is handed over whole: the background thread keeps no share of it.
        main_.post([this, done = std::move(done), book = std::move(book), index = std::move(index),
                    listing = std::move(listing), error = std::move(error)]() mutable {
            heap_.loadEnded();
            // Comes before `done`, so that a screen asking for the book's words from its callback
            // finds them already kept.
            if (book) words_.keepLoaded(book, std::move(index), std::move(listing));
            done(std::move(book), error);
        });
    });
}

void QXBookLoads::loadBook(const std::string& sourceId, Loaded done, QXBookService::OnProgress progress) {
    // Shared, because the job and the reader callback made inside it both need it on the
    // background thread.
    auto throttle = std::make_shared<QXProgressThrottle>(main_, std::move(progress));
    deliver(
        [this, sourceId, throttle](QXBookError& error) {
            std::function<void(int64_t)> read;
            // When no progress is wanted `read` stays empty, and the store's loader gets no
            // callback.
            if (throttle->wanted())
                read = [throttle](int64_t count) {
                    throttle->report({QXBookService::Progress::Step::ReadingContacts, count, 0});
                };
            return loadBookNow(sourceId, error, read);
        },
        std::move(done));
}

// Sorts and saves the given book, then reads it back from the store; the callback gets the book
// just read, not the one passed in. When the save fails nothing is read again and the callback
// gets null.
void QXBookLoads::reloadBook(BookPtr book, Loaded done) {
    deliver(
        [this, book = std::move(book)](QXBookError& error) mutable -> BookPtr {
            const auto source = book ? book->source() : nullptr;
            if (!source) {
                error = QXBookWriter::invalid();
                return nullptr;
            }
            // Copied out because the book is let go before the store is read again.
            const std::string sourceId = source->identifier();
            const int32_t rc = book->sortContactsAndSave(local_);
            // Gives up this job's share before the second read, so that the job does not hold the
            // old and the new contacts in memory together.
            book.reset();
            if (rc != 0) {
                error = QXBookError::fromStore(local_, rc);
                return nullptr;
            }
            return loadBookNow(sourceId, error);
        },
        std::move(done));
}

// Merges into the stored book, not into a copy a screen may hold: load, clear if asked, import,
// then rewrite. The merged book goes to the callback without being read again.
void QXBookLoads::importIntoBook(const std::string& sourceId, BookPtr read, bool clearFirst, Loaded done) {
    deliver(
        [this, sourceId, read = std::move(read), clearFirst](QXBookError& error) -> BookPtr {
            BookPtr book = loadBookNow(sourceId, error);
            if (!book || !read) {
                // A failed load has already set the error, so this one stands for a missing
                // `read`.
                if (!error.failed()) error = QXBookWriter::invalid();
                return nullptr;
            }
            // Reached only with both books at hand, so a missing import never empties the target.
            if (clearFirst) book->clearAll();
            book->importFrom(*read);
            const int rc = local_.rewriteSourceContainer(book);
            if (rc != 0) {
                error = QXBookError::fromStore(local_, rc);
                return nullptr;
            }
            return book;
        },
        std::move(done));
}

// Does not use deliver(): no book is loaded, so there are no words to keep and no load to count
// for the heap.
void QXBookLoads::loadSources(std::function<void(QXBookService::Sources sources, const QXBookError& error)> done) {
    background_.dispatchAsync([this, done = std::move(done)]() mutable {
        QXBookService::Sources sources;
        QXBookError error;
        const bool read = guardedRead(
            [&] {
                if (const int rc = local_.getAllContactSources(sources); rc != 0)
                    error = QXBookError::fromStore(local_, rc);
            },
            error);
        // A failure may leave part of the list filled in; the callback gets either the whole list
        // or an empty one with the error.
        if (!read || error.failed()) sources.clear();
        main_.post([done = std::move(done), sources = std::move(sources), error = std::move(error)]() mutable {
            done(std::move(sources), error);
        });
    });
}

// The callback has no error argument: a read that throws gives an empty list, just as a device
// without accounts does, and accounts already counted are dropped with it.
void QXBookLoads::loadAccounts(std::function<void(std::vector<QXBookService::AccountSummary> accounts)> done) {
    background_.dispatchAsync([this, done = std::move(done)]() mutable {
        std::vector<QXBookService::AccountSummary> accounts;
        QXBookError unused;
        if (!guardedRead(
                [&accounts] {
                    QXDevContactManager device;
                    for (const auto& source : device.loadSources()) {
                        if (!source) continue;
                        QXBookService::AccountSummary summary;
                        summary.source = source;
                        summary.contacts = device.getContactsCountFromSource(*source);
                        summary.groups = device.getGroupsCountFromSource(*source);
                        accounts.push_back(std::move(summary));
                    }
                },
                unused))
            accounts.clear();
        main_.post([done = std::move(done), accounts = std::move(accounts)]() mutable { done(std::move(accounts)); });
    });
}

void QXBookLoads::loadAccount(const std::shared_ptr<QXContactSource>& source, bool withDevContacts, Loaded done) {
    deliver(
        [source, withDevContacts](QXBookError& error) -> BookPtr {
            if (!source) {
                error = QXBookWriter::invalid();
                return nullptr;
            }
            QXDevContactManager device;
            // Taken before the device work starts, so that fromDevice() can tell a store failure
            // caused by this load from an older one.
            const auto storeBefore = QXContactManager::shared().failureMark();
            BookPtr book;
            // Here 0 is success, unlike the local store's loader, which answers 1. A 0 without a
            // book is treated as a failure too.
            if (device.loadAccount(source, book, withDevContacts) != 0 || !book) {
                error = QXBookError::fromDevice(device, storeBefore);
                return nullptr;
            }
            // Has to come before the return, since deliver() makes the contacts list from the book
            // right after.
            book->sortContacts();
            return book;
        },
        std::move(done));
}

// Without authorization, or with no root folder, the callback gets an empty list and no error; a
// refusal by the store itself is reported.
void QXBookLoads::loadUnreadableCards(
    std::function<void(QXBookService::UnreadableCards cards, const QXBookError& error)> done) {
    background_.dispatchAsync([this, done = std::move(done)]() mutable {
        QXBookService::UnreadableCards cards;
        QXBookError error;
        const bool read = guardedRead(
            [&] {
                QXDevContactManager device;
                const auto storeBefore = QXContactManager::shared().failureMark();
                DevContactStore& store = device.contactStore();
                // Without access nothing of the folder is read.
                if (store.authorizationStatus() == DevAuthorizationStatus::Authorized &&
                    !store.rootFolder().empty()) {
                    DevContactError refusal;
                    if (store.fetchUnreadableCards(cards, &refusal) != kDevContactsOk) {
                        // fromDevice() takes its text from the manager's error, so the refusal is
                        // recorded there first.
                        device.setError(refusal);
                        error = QXBookError::fromDevice(device, storeBefore);
                    }
                }
            },
            error);
        if (!read || error.failed()) cards.clear();
        main_.post([done = std::move(done), cards = std::move(cards), error = std::move(error)]() mutable {
            done(std::move(cards), error);
        });
    });
}

// Opens on the calling thread and waits for the outcome.
QXBookError QXBookLoads::openStore() {
    const int rc = local_.openStore();
    return rc == 0 ? QXBookError() : QXBookError::fromStore(local_, rc);
}

void QXBookLoads::openStoreInBackground(std::function<void(const QXBookError& error)> failed) {
    QXContactManager& local = local_;
    // Success is silent. Nothing here posts to the main queue, so `failed` runs on whichever
    // thread calls this.
    auto report = [&local, failed = std::move(failed)](int rc) {
        if (rc != 0 && failed) failed(QXBookError::fromStore(local, rc));
    };
    // A nonzero answer is reported at once and no worker is queued; otherwise the outcome of the
    // later opening comes through the same `report`.
    if (const int rc = local_.openStoreBeforeNextUse(report); rc != 0) {
        report(rc);
        return;
    }
    // Opened on a worker now, unless a store operation comes first.
    background_.dispatchAsync([&local] { local.runPendingOpen(); });
}

// A card that does not exist is no failure here: `done` gets false, an empty error and a contact
// it should not rely on.
void QXBookLoads::loadCardContact(
    std::shared_ptr<DevContactStore> store, std::string identifier,
    std::function<void(bool found, const DevContact& contact, const QXBookError& error)> done) {
    MainQueue& main = main_;
    background_.dispatchAsync([&main, store = std::move(store), identifier = std::move(identifier),
                               done = std::move(done)]() mutable {
        // Held shared so that the posted result carries a pointer instead of copying the contact.
        auto contact = std::make_shared<DevContact>();
        QXBookError error;
        bool found = false;
        if (!store) {
            error = QXBookError{QXBookError::Side::Device, -1, QXBookError::genericMessage()};
        } else if (!guardedRead(
                       [&] {
                           DevContactError refused;
                           const int32_t rc = store->fetchContact(identifier, kDevKeysAll, *contact, &refused);
                           // 1 is found, 0 is not found without an error, and other codes carry
                           // the store's refusal.
                           found = rc == 1;
                           if (rc != 1 && rc != 0) error = QXBookError::fromDeviceError(refused);
                       },
                       error)) {
            found = false;
            *contact = DevContact();
        }
        main.post([done = std::move(done), found, contact, error] { done(found, *contact, error); });
    });
}
