#include "services/book/QXBookService.h"

#include <atomic>
#include <functional>
#include <utility>

#include "core/QXCContact.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXError.h"
#include "services/store/QXContactManager.h"

namespace {

// A phone copy keeps its account (type 1); only a stored book has a source identifier.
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
    kind.phoneCopy = kind.stored && source->sourceType() == 1;
    return kind;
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
    : local_(local), main_(main), background_(background) {}

QXBookError QXBookService::storeFailure(int32_t code) const { return QXBookError::fromStore(local_, code); }

QXBookService::BookPtr QXBookService::loadBookNow(const std::string& sourceId, QXBookError& error) {
    error = QXBookError();
    BookPtr book;
    const int rc = local_.loadSourceContainer(sourceId, book);
    if (rc == 1 && book) return book;
    // Not found is a failure too: the screen says so instead of showing an empty book.
    error = rc < 0 ? storeFailure(rc) : QXBookError{QXBookError::Side::Store, 0, QXBookError::genericMessage()};
    return nullptr;
}

void QXBookService::deliver(std::function<BookPtr(QXBookError&)> job,
                            std::function<void(BookPtr, const QXBookError&)> done) {
    background_.dispatchAsync([this, job = std::move(job), done = std::move(done)]() mutable {
        QXBookError error;
        BookPtr book = job(error);
        job = nullptr;  // whatever the job held goes with it, on this thread
        // The book is handed over whole: the background thread keeps no share of it.
        main_.post([done = std::move(done), book = std::move(book), error = std::move(error)]() mutable {
            done(std::move(book), error);
        });
    });
}

void QXBookService::loadBook(const std::string& sourceId,
                             std::function<void(BookPtr book, const QXBookError& error)> done) {
    deliver([this, sourceId](QXBookError& error) { return loadBookNow(sourceId, error); }, std::move(done));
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
            book->sortContactsAndSave();
            book.reset();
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

// ---- Contacts ----

QXBookError QXBookService::addContact(const BookPtr& book, const ContactPtr& contact) {
    if (!book || !contact) return invalid();
    const BookKind kind = kindOf(book);
    const QXBookError error = accountThenStore(
        local_, kind, [&](QXDevContactManager& device) { return device.addContact(contact, kind.devSourceId); },
        [&](QXDevContactManager& device) { device.deleteContactWithDevId(contact->devContactId()); },
        [&] { return local_.addContact(kind.identifier, contact); });
    if (error.failed()) return error;
    book->addContact(contact);
    book->sortContacts();
    book->setDataChanged(true);
    return QXBookError();
}

QXBookError QXBookService::updateContact(const BookPtr& book, const ContactPtr& listed, const ContactPtr& edited) {
    if (!book || !listed || !edited) return invalid();
    const BookKind kind = kindOf(book);
    // The listed record keeps its index and identifiers; the values before
    // go back when the store refuses the new ones.
    const auto before = std::make_shared<QXCContact>(*listed->getQXCContact());
    listed->copyFrom(edited->getPtrQXCContact());
    const QXBookError error = accountThenStore(
        local_, kind, [](QXDevContactManager&) { return true; },  // the card wrote the account already
        [&](QXDevContactManager& device) {
            // The account takes the stored values back.
            listed->copyFrom(before);
            if (const auto current = device.getContactWithDevIdentifier(listed->devContactId())) {
                DevContact restored = *current;
                QXDevContactMap::convert2CNContact(*listed, restored);
                device.updateContact(restored);
            }
        },
        [&] { return local_.updateContact(kind.identifier, listed); });
    if (error.failed()) {
        listed->copyFrom(before);
        return error;
    }
    book->setDataChanged(true);
    return QXBookError();
}

QXBookError QXBookService::deleteContact(const BookPtr& book, const ContactPtr& contact) {
    if (!book || !contact) return invalid();
    const BookKind kind = kindOf(book);
    const std::vector<std::string> groupIds = groupIdsOf(*book, contact->index());
    const QXBookError error = storeThenAccount(
        local_, kind, [&] { return local_.deleteContact(kind.identifier, contact->identifier()); },
        [&](QXDevContactManager& device) { return device.deleteContactWithDevId(contact->devContactId()); },
        [&] {
            // The row comes back (under a new identifier, which the shared
            // record takes) with its groups, so the copy holds the account's contact.
            if (local_.addContact(kind.identifier, contact) == 0 && !groupIds.empty())
                local_.updateContactGroups(kind.identifier, contact->identifier(), groupIds);
        });
    if (error.failed()) return error;
    book->deleteContact(contact->index());
    book->setDataChanged(true);
    return QXBookError();
}

// ---- Groups ----

QXBookError QXBookService::addGroup(const BookPtr& book, const std::string& name, GroupPtr* made) {
    if (!book) return invalid();
    const auto group = QXContactGroup::initWithName(name);
    const BookKind kind = kindOf(book);
    const QXBookError error = accountThenStore(
        local_, kind, [&](QXDevContactManager& device) { return device.addGroup(group, kind.devSourceId); },
        [&](QXDevContactManager& device) { device.deleteGroupWithIdentifier(group->devGroupId()); },
        [&] { return local_.addContactGroup(kind.identifier, group); });
    if (error.failed()) return error;
    book->addGroup(group);
    book->setDataChanged(true);
    if (made != nullptr) *made = group;
    return QXBookError();
}

QXBookError QXBookService::renameGroup(const BookPtr& book, const GroupPtr& group, const std::string& name) {
    if (!book || !group) return invalid();
    const BookKind kind = kindOf(book);
    const std::string oldName = group->name();
    // The shared record takes the name for the store to read; a refusal puts
    // the old one back everywhere.
    group->setName(name);
    const QXBookError error = accountThenStore(
        local_, kind,
        [&](QXDevContactManager& device) { return device.updateGroupWithIdentifier(group->devGroupId(), name); },
        [&](QXDevContactManager& device) { device.updateGroupWithIdentifier(group->devGroupId(), oldName); },
        [&] { return local_.updateContactGroup(kind.identifier, group); });
    if (error.failed()) {
        group->setName(oldName);
        return error;
    }
    book->setDataChanged(true);
    return QXBookError();
}

QXBookError QXBookService::deleteGroup(const BookPtr& book, const GroupPtr& group) {
    if (!book || !group) return invalid();
    const BookKind kind = kindOf(book);
    std::vector<std::string> memberIds;
    for (const auto& member : book->getAllGroupContacts(group->index(), "")) memberIds.push_back(member->identifier());
    const QXBookError error = storeThenAccount(
        local_, kind, [&] { return local_.deleteContactGroup(kind.identifier, group->identifier()); },
        [&](QXDevContactManager& device) { return device.deleteGroupWithIdentifier(group->devGroupId()); },
        [&] {
            // The group comes back into the store with its members.
            if (local_.addContactGroup(kind.identifier, group) == 0)
                for (const std::string& member : memberIds)
                    local_.addContactGroupMember(kind.identifier, group->identifier(), member);
        });
    if (error.failed()) return error;
    book->deleteGroup(group->index());
    book->setDataChanged(true);
    return QXBookError();
}

QXBookError QXBookService::setMember(const BookPtr& book, const GroupPtr& group, const ContactPtr& contact,
                                     bool member) {
    if (!book || !group || !contact) return invalid();
    const BookKind kind = kindOf(book);
    auto change = [&](QXDevContactManager& device, bool join) {
        return join ? device.addGroupMemberWithDevId(group->devGroupId(), contact->devContactId())
                    : device.removeGroupMemberWithDevId(group->devGroupId(), contact->devContactId());
    };
    const QXBookError error = accountThenStore(
        local_, kind, [&](QXDevContactManager& device) { return change(device, member); },
        [&](QXDevContactManager& device) { change(device, !member); },
        [&] {
            // The contact's groups after the change, for the stored memberships.
            std::vector<std::string> groupIds;
            for (const auto& current : book->getContactGroups(contact->index()))
                if (current->index() != group->index()) groupIds.push_back(current->identifier());
            if (member) groupIds.push_back(group->identifier());
            return local_.updateContactGroups(kind.identifier, contact->identifier(), groupIds);
        });
    if (error.failed()) return error;
    if (member)
        book->addGroupMember(group->index(), contact->index());
    else
        book->deleteGroupMember(group->index(), contact->index());
    book->setDataChanged(true);
    return QXBookError();
}

// ---- The book ----

QXBookError QXBookService::renameBook(const BookPtr& book, const std::string& title) {
    const auto source = book ? book->source() : nullptr;
    if (!source) return invalid();
    // The working set takes the name only once the store has it.
    const int rc = local_.updateContactSourceTitle(source->identifier(), title);
    if (rc != 0) return storeFailure(rc);
    source->setTitle(title);
    book->setDataChanged(true);
    return QXBookError();
}

QXBookError QXBookService::deleteBook(const std::shared_ptr<QXContactSource>& source) {
    if (!source) return invalid();
    const int rc = local_.deleteContactSource(source);
    return rc != 0 ? storeFailure(rc) : QXBookError();
}
