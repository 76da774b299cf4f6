/*
 * Passes the screens' calls on to the parts that do the work, and owns those parts. A load goes to
 * loads_ and comes back through its callback. A change takes two calls: a builder such as
 * addContact makes a Write through bookWrites_, deviceWrites_ or the static settings calls, then
 * run hands it to writer_, which settles it and reports to `done`. The parts share the words cache
 * and the heap, so their order of construction matters. Little is decided here beyond which shared
 * service answers, how to wait for queued writes and how a card gets a store of its own.
 */
#include "services/book/service/QXBookService.h"

#include <atomic>
#include <utility>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "services/book/service/QXBookHeap.h"
#include "services/book/service/QXBookLoads.h"
#include "services/book/service/QXBookWords.h"
#include "services/book/service/QXBookWriter.h"
#include "services/book/service/QXBookWrites.h"
#include "services/book/service/QXDeviceWrites.h"
#include "services/book/service/QXSettingsWrites.h"
#include "services/store/QXContactManager.h"

namespace {
// Borrowed, never deleted here; null means that shared() gives the process's own service. Atomic,
// since shared() may read it on one thread while a test sets it on another.
std::atomic<QXBookService*> sharedForTesting{nullptr};
}  // namespace

// The replacement is looked up on each call, ahead of the static, so a test that sets one first
// never causes the process's own service to be built. Without one, the first call builds the
// service and the language guarantees that this happens once, even when threads race for it.
QXBookService& QXBookService::shared() {
    if (QXBookService* replaced = sharedForTesting.load()) return *replaced;
    // Never destroyed: a load may still be delivering at exit.
    static QXBookService* instance =
        new QXBookService(QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared());
    return *instance;
}

// Only the pointer changes: a reference that shared() gave out earlier still leads to the service
// it named then, and the one replaced is not destroyed.
void QXBookService::setSharedForTesting(QXBookService* service) { sharedForTesting.store(service); }

// Members are built in the order the header declares them, not in the order written here. heap_
// and words_ must stay declared ahead of the parts that are given *heap_ and *words_, or those
// would dereference a null pointer.
QXBookService::QXBookService(QXContactManager& local, MainQueue& main, GlobalQueue& background)
    : heap_(std::make_unique<QXBookHeap>(main, background, kHeapTrimIdleSeconds)),
      words_(std::make_unique<QXBookWords>(main, background, *heap_)),
      loads_(std::make_unique<QXBookLoads>(local, main, background, *words_, *heap_)),
      writer_(std::make_unique<QXBookWriter>(main, background, *words_)),
      bookWrites_(std::make_unique<QXBookWrites>(local, *words_)),
      deviceWrites_(std::make_unique<QXDeviceWrites>(local, main)) {
    // The words cache needs the heap to be built, so the heap cannot be given the cache in its
    // constructor; the link back is made here, once both exist. The callback holds a plain pointer
    // and does not keep the cache alive.
    heap_->setCollectGone([words = words_.get()] { return words->takeGone(); });
}

// Defined here because the header only declares the parts' classes, and unique_ptr needs the
// complete types to delete them. Members go in reverse order of declaration, so the loads and
// writes go before the words cache and the heap they borrow.
QXBookService::~QXBookService() = default;

// ---- Loading ----

void QXBookService::loadBook(const std::string& sourceId,
                             std::function<void(BookPtr book, const QXBookError& error)> done,
                             OnProgress progress) {
    loads_->loadBook(sourceId, std::move(done), std::move(progress));
}

QXBookService::BookPtr QXBookService::loadBookNow(const std::string& sourceId, QXBookError& error,
                                                  const std::function<void(int64_t read)>& read) {
    return loads_->loadBookNow(sourceId, error, read);
}

void QXBookService::reloadBook(BookPtr book, std::function<void(BookPtr book, const QXBookError& error)> done) {
    // The share is moved on, so this front keeps none; a caller that moves its own in as well
    // leaves the load as the holder.
    loads_->reloadBook(std::move(book), std::move(done));
}

void QXBookService::importIntoBook(const std::string& sourceId, BookPtr read, bool clearFirst,
                                   std::function<void(BookPtr book, const QXBookError& error)> done) {
    loads_->importIntoBook(sourceId, std::move(read), clearFirst, std::move(done));
}

void QXBookService::rebuildLists(BookPtr book, std::function<void()> done) {
    loads_->rebuildLists(std::move(book), std::move(done));
}

void QXBookService::loadSources(std::function<void(Sources sources, const QXBookError& error)> done) {
    loads_->loadSources(std::move(done));
}

void QXBookService::loadAccounts(std::function<void(std::vector<AccountSummary> accounts)> done) {
    loads_->loadAccounts(std::move(done));
}

void QXBookService::loadAccount(const std::shared_ptr<QXContactSource>& source, bool withDevContacts,
                                std::function<void(BookPtr book, const QXBookError& error)> done) {
    loads_->loadAccount(source, withDevContacts, std::move(done));
}

void QXBookService::loadUnreadableCards(std::function<void(UnreadableCards cards, const QXBookError& error)> done) {
    loads_->loadUnreadableCards(std::move(done));
}

// ---- The words cache and the listings ----

std::shared_ptr<QXContactSearchIndex> QXBookService::searchIndex(const BookPtr& book) {
    return words_->searchIndex(book);
}

// `ready` may run before this call returns, when the words are already kept, so the caller must
// have its own state set up before asking.
void QXBookService::searchWords(const BookPtr& book, std::function<void(Words words)> ready) {
    words_->searchWords(book, std::move(ready));
}

void QXBookService::keepSearchIndex(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index) {
    words_->keepSearchIndex(book, std::move(index));
}

// Static and computed anew on each call: it reads no cache and needs no service, unlike listing(),
// which only gives what came with the load.
std::shared_ptr<const QXBookService::Listing> QXBookService::makeListing(const QXSourceContainer& book) {
    return QXBookWords::makeListing(book);
}

void QXBookService::makeListingOffMain(const BookPtr& book,
                                       std::function<void(std::shared_ptr<const Listing> listing)> ready) {
    words_->makeListingOffMain(book, std::move(ready));
}

// Null is an ordinary answer, for a book changed since its load or one not loaded by the service;
// the caller then has a listing made by makeListing or makeListingOffMain.
std::shared_ptr<const QXBookService::Listing> QXBookService::listing(const BookPtr& book) {
    return words_->listing(book);
}

// ---- Letting go ----

void QXBookService::release(std::shared_ptr<const void> held) { heap_->release(std::move(held)); }

// This hook and the two below are static in their parts: they hold for the whole process, not for
// one service, so a test has to set null again when it is done.
void QXBookService::setReleasedHookForTesting(std::function<void()> hook) {
    QXBookHeap::setReleasedHook(std::move(hook));
}

void QXBookService::setHeapTrimHookForTesting(std::function<void()> hook) {
    QXBookHeap::setHeapTrimHook(std::move(hook));
}

void QXBookService::setFoldGateForTesting(std::function<void()> gate) { QXBookWords::setFoldGate(std::move(gate)); }

// ---- Writes ----

void QXBookService::run(WritePtr write, Done done) { writer_->run(std::move(write), std::move(done)); }

// Goes to a static call that gets the write alone, not writer_, so it does not take a place in the
// queue that run() fills.
QXBookError QXBookService::runNow(const WritePtr& write) { return QXBookWriter::runNow(write); }

int QXBookService::writesUnderWay() const { return writer_->unsettled(); }

// Queues a write that does nothing and succeeds, and uses its `done` as the signal. With writes A
// and B queued before the call and C after it, the callback comes once A and B have settled and
// does not wait for C.
void QXBookService::afterWrites(std::function<void()> done) {
    // Nothing to write: its turn comes after every write queued before it.
    writer_->run(QXBookWriter::make([] { return QXBookError(); }), [done = std::move(done)](const QXBookError&) {
        // Calling an empty std::function throws, so a caller that passes none is let through here.
        if (done) done();
    });
}

// Like the builders below, this only makes the write: the book and the store stay as they are
// until the result is passed to run() or runNow(). A write that is dropped instead changes
// nothing.
QXBookService::WritePtr QXBookService::addContact(const BookPtr& book, const ContactPtr& contact) {
    return bookWrites_->addContact(book, contact);
}

// Belongs to the book's writes, though it starts with the card's store, because the stored row and
// the working set follow in the same write. saveCard() is the variant that stops at the card's
// store.
QXBookService::WritePtr QXBookService::saveCardOfContact(const BookPtr& book, const ContactPtr& listed,
                                                         std::shared_ptr<DevContactStore> store,
                                                         DevSaveRequest request, std::string identifier,
                                                         std::shared_ptr<DevContact> saved) {
    return bookWrites_->saveCardOfContact(book, listed, std::move(store), std::move(request), std::move(identifier),
                                          std::move(saved));
}

QXBookService::WritePtr QXBookService::updateContact(const BookPtr& book, const ContactPtr& listed,
                                                     const ContactPtr& edited) {
    return bookWrites_->updateContact(book, listed, edited);
}

QXBookService::WritePtr QXBookService::deleteContact(const BookPtr& book, const ContactPtr& contact) {
    return bookWrites_->deleteContact(book, contact);
}

// Whole or not at all holds for one write only. If 1000 contacts are deleted in four writes of 250
// and the third is refused, the first two runs stay deleted.
QXBookService::WritePtr QXBookService::deleteContacts(const BookPtr& book, const std::vector<ContactPtr>& contacts) {
    return bookWrites_->deleteContacts(book, contacts);
}

QXBookService::WritePtr QXBookService::mergeContacts(const BookPtr& book, const std::vector<ContactPtr>& duplicates,
                                                     const ContactPtr& merged, const std::vector<GroupPtr>& groups) {
    return bookWrites_->mergeContacts(book, duplicates, merged, groups);
}

// `made` is a plain pointer filled in when the write is carried out, not during this call, so what
// it points to must live until the write has ended.
QXBookService::WritePtr QXBookService::addGroup(const BookPtr& book, const std::string& name, GroupPtr* made) {
    return bookWrites_->addGroup(book, name, made);
}

QXBookService::WritePtr QXBookService::renameGroup(const BookPtr& book, const GroupPtr& group,
                                                   const std::string& name) {
    return bookWrites_->renameGroup(book, group, name);
}

QXBookService::WritePtr QXBookService::deleteGroup(const BookPtr& book, const GroupPtr& group) {
    return bookWrites_->deleteGroup(book, group);
}

QXBookService::WritePtr QXBookService::setMember(const BookPtr& book, const GroupPtr& group,
                                                 const ContactPtr& contact, bool member) {
    return bookWrites_->setMember(book, group, contact, member);
}

// The outer pointer is a slot shared by the caller and the write, the inner one the contact put
// into it later. Sharing the slot keeps it valid even if the screen that asked has gone by then.
QXBookService::WritePtr QXBookService::makeTempContact(const ContactPtr& contact,
                                                       std::shared_ptr<std::shared_ptr<DevContact>> made) {
    return deviceWrites_->makeTempContact(contact, std::move(made));
}

QXBookService::WritePtr QXBookService::removeTempContact(std::shared_ptr<DevContact> temp) {
    return deviceWrites_->removeTempContact(std::move(temp));
}

QXBookService::WritePtr QXBookService::removeDeviceContact(const std::string& devContactId) {
    return deviceWrites_->removeDeviceContact(devContactId);
}

// A null contact in the slot can mean that there is none or that the read was refused; the error
// given to `done` tells the two apart.
QXBookService::WritePtr QXBookService::readDeviceContact(const std::string& devContactId,
                                                         std::shared_ptr<std::shared_ptr<DevContact>> found) {
    return deviceWrites_->readDeviceContact(devContactId, std::move(found));
}

QXBookService::WritePtr QXBookService::saveCard(std::shared_ptr<DevContactStore> store, DevSaveRequest request,
                                                std::string identifier, std::shared_ptr<DevContact> saved) {
    return deviceWrites_->saveCard(std::move(store), std::move(request), std::move(identifier), std::move(saved));
}

QXBookService::WritePtr QXBookService::readCardNames(std::shared_ptr<DevContactStore> store,
                                                     std::shared_ptr<std::vector<CardName>> names) {
    return deviceWrites_->readCardNames(std::move(store), std::move(names));
}

// The job runs on the background queue under run() and on the caller's thread under runNow(), so
// what it captures must stay valid until then and be usable from either.
QXBookService::WritePtr QXBookService::deviceJob(std::function<QXBookError()> job) {
    return deviceWrites_->deviceJob(std::move(job));
}

QXBookService::WritePtr QXBookService::syncPhoneCopy(OnProgress progress) {
    return deviceWrites_->syncPhoneCopy(std::move(progress));
}

QXBookService::WritePtr QXBookService::rebuildPhoneCopy(OnProgress progress) {
    return deviceWrites_->rebuildPhoneCopy(std::move(progress));
}

QXBookService::WritePtr QXBookService::hidePhoneCopy() { return deviceWrites_->hidePhoneCopy(); }

// Settings writes are made by static calls, so no part is held for them. They still come back as a
// Write and take their turn through run() like the others.
QXBookService::WritePtr QXBookService::changeSettings(std::function<void(UserDefaults& defaults)> change) {
    return QXSettingsWrites::changeSettings(std::move(change));
}

QXBookService::WritePtr QXBookService::setSetting(const std::string& key,
                                                  std::variant<std::string, int64_t, double, bool> value) {
    return QXSettingsWrites::setSetting(key, std::move(value));
}

QXBookService::WritePtr QXBookService::setSettings(std::vector<Setting> settings) {
    return QXSettingsWrites::setSettings(std::move(settings));
}

QXBookService::WritePtr QXBookService::addBook(const std::string& title) { return bookWrites_->addBook(title); }

QXBookService::WritePtr QXBookService::addBookFrom(const BookPtr& read) { return bookWrites_->addBookFrom(read); }

QXBookService::WritePtr QXBookService::renameBook(const BookPtr& book, const std::string& title) {
    return bookWrites_->renameBook(book, title);
}

// Takes the source, not a working set, so a book can be deleted from the list of sources without
// being loaded first.
QXBookService::WritePtr QXBookService::deleteBook(const std::shared_ptr<QXContactSource>& source) {
    return bookWrites_->deleteBook(source);
}

// ---- What the screens need of the stores ----

QXBookError QXBookService::openStore() { return loads_->openStore(); }

// Silence means success: `failed` hears only of a refusal, and on whichever thread met it, so it
// must not touch a screen directly.
void QXBookService::openStoreInBackground(std::function<void(const QXBookError& error)> failed) {
    loads_->openStoreInBackground(std::move(failed));
}

std::shared_ptr<DevContactStore> QXBookService::deviceStore() const { return DevContactStore::shared(); }

// Opens a new store on each call, so two cards with stores of their own share no contacts.
std::shared_ptr<DevContactStore> QXBookService::makeCardOnlyStore() const {
    std::shared_ptr<DevContactStore> store;
    // Both the code and the pointer are checked, since the store is dereferenced just below.
    if (DevContactStore::open(":memory:", store) != kDevContactsOk || !store) return nullptr;
    // Its own permission, asked of nobody: the default answer grants it.
    bool granted = false;
    // `granted` is a local captured by reference and read right after, so this relies on the
    // answer arriving before requestAccess returns.
    store->requestAccess([&granted](bool allowed, const DevContactError&) { granted = allowed; });
    // Without the grant the store is dropped here, and the caller gets the same null as when it
    // could not be opened.
    return granted ? store : nullptr;
}

// The store and the identifier are taken by value because the read happens after this call has
// returned; the share keeps a card's own store alive until then.
void QXBookService::loadCardContact(
    std::shared_ptr<DevContactStore> store, std::string identifier,
    std::function<void(bool found, const DevContact& contact, const QXBookError& error)> done) {
    loads_->loadCardContact(std::move(store), std::move(identifier), std::move(done));
}
