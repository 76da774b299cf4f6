/*
 * Puts the contact store behind one mutex and makes each change an all-or-nothing transaction.
 * Changes go through write(), which takes the lock, begins, runs the given step, commits or rolls
 * back, and then raises the change counts that readers compare. Plain reads take the same lock but
 * open no transaction. Helpers that run inside a step, such as addEachBack and addContents, call
 * the store directly, because the mutex is already held and is not recursive. Saves write new
 * identifiers into the caller's own records, so a save that fails puts the old ones back.
 */
#include "core/QXCContactManager.h"

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/QXCStoreChanges.h"
#include "core/QXCUtil.h"

// The store pointer may be null: reads and writes then return QXC_ERR_LOCAL_DB, and getError can
// give only the manager's own error.
QXCContactManager::QXCContactManager(QXCLocalDB* localDB) : localDB(localDB) {}

QXCContactManager::~QXCContactManager() = default;

// The manager's own error wins over the store's last one. It has a lock of its own, so asking for
// an error does not wait on the mutex that a long write holds.
std::shared_ptr<const QXCError> QXCContactManager::getError() const {
    {
        std::lock_guard<std::mutex> lock(errorLock);
        if (error) return error;
    }
    // The inner block has ended, so errorLock is released before the store is asked.
    return localDB != nullptr ? localDB->getLastError() : nullptr;
}

namespace {
// Goes up by one for each commit, however many rows it changed; atomic, so it is read without a
// lock.
std::atomic<uint64_t> storeChanges{0};
std::mutex bookChangesLock;
// Entries are never erased, so the count of a deleted source stays, and a later change under the
// same id still shows as a difference.
std::unordered_map<std::string, uint64_t> bookChanges;  // guarded by bookChangesLock
}  // namespace

uint64_t qxc_store_changes() { return storeChanges.load(); }

// Gives 0 for a source with no commit counted since the process started. Only a difference between
// two readings means anything: 3 and then 5 says that two commits touched this source in between.
uint64_t qxc_store_changes_of(const std::string& sourceId) {
    std::lock_guard<std::mutex> lock(bookChangesLock);
    const auto found = bookChanges.find(sourceId);
    return found != bookChanges.end() ? found->second : 0;
}

// The one way to the store for reads and writes: the lock comes back still held, after a postponed
// open has run. The opener runs under the mutex, so it must not call a method of this manager that
// locks, or the thread would block on itself.
std::unique_lock<std::mutex> QXCContactManager::acquire() const {
    std::unique_lock<std::mutex> lock(mutex);
    if (pendingOpen) {
        // Moved out and cleared before the call, so the opener runs once, even if it throws. The
        // explicit nullptr is needed because a moved-from std::function is not guaranteed to be
        // empty.
        std::function<void()> open = std::move(pendingOpen);
        pendingOpen = nullptr;
        open();
    }
    return lock;
}

// Takes the mutex directly and not through acquire(), which would run an opener still waiting. A
// second call before the next use replaces the first opener, which then never runs.
void QXCContactManager::openBeforeNextUse(std::function<void()> open) {
    std::lock_guard<std::mutex> lock(mutex);
    pendingOpen = std::move(open);
}

// Lock; begin; run the change; commit when it gave 0, else roll back. A begin
// that fails runs nothing, and a commit that fails has rolled back: both give
// -101 with the store's record of what went wrong. A commit counts a change.
template <typename Op>
int QXCContactManager::write(Op&& op, std::vector<std::string>* heldFiles) {
    if (localDB == nullptr) return QXC_ERR_LOCAL_DB;
    // Held until return, so begin, step and commit form one unit that no other thread's read or
    // write can come between.
    std::unique_lock<std::mutex> lock = acquire();
    int rc = localDB->beginTransaction();
    if (rc != 0) return rc;
    rc = op();
    if (rc != 0) {
        // The step's own code is returned, not the outcome of the rollback. Neither heldFiles nor
        // the change counts are touched on this path.
        localDB->rollbackTransaction();
        return rc;
    }
    // heldFiles goes to the commit alone, so a caller gets file paths back only from a transaction
    // that reached its commit.
    rc = localDB->commitTransaction(heldFiles);
    if (rc == 0) storeChanges.fetch_add(1);
    return rc;
}

// The book's count goes up after the commit: a reader that read the count
// before its read may read the book again without need, but never misses a change.
template <typename Op>
int QXCContactManager::write(const std::string& sourceId, Op&& op,
                             std::vector<std::string>* heldFiles) {
    const int rc = write(std::forward<Op>(op), heldFiles);
    if (rc == 0) {
        // The store mutex was released when the inner write returned, so the two locks are never
        // held together here and cannot block each other in a cycle.
        std::lock_guard<std::mutex> lock(bookChangesLock);
        ++bookChanges[sourceId];
    }
    return rc;
}

namespace {

// The ids and photo paths a save writes into a container's records. A save
// that fails is rolled back, so these are put back as they were: a record
// must never keep the id of a row that does not exist, which a later row
// could receive.
class ContainerIds {
  public:
    // Must be built before the write starts, since the save overwrites the very fields copied
    // here. Null contacts and groups are left out, so restore needs no check for them.
    explicit ContainerIds(const QXCSourceContainer& container) {
        if (container.source) sourceId = container.source->identifier;
        contacts.reserve(container.contacts.size());
        for (const auto& [index, contact] : container.contacts)
            if (contact) contacts.push_back({contact.get(), contact->identifier, contact->imageFilePath});
        for (const auto& [index, group] : container.groups)
            if (group) groups.emplace_back(group, group->identifier);
    }

    // Writes through the saved pointers and not by index, so the container must still hold the
    // same contacts as at construction.
    void restore(QXCSourceContainer& container) const {
        if (container.source) container.source->identifier = sourceId;
        for (const auto& saved : contacts) {
            saved.contact->identifier = saved.identifier;
            saved.contact->imageFilePath = saved.imageFilePath;
        }
        for (const auto& [group, identifier] : groups) group->identifier = identifier;
    }

  private:
    // The container holds its contacts while they are saved: no share of
    // each is taken (a large add saves many).
    struct SavedContact {
        QXCContact* contact;
        std::string identifier;
        std::string imageFilePath;
    };
    std::string sourceId;
    std::vector<SavedContact> contacts;
    std::vector<std::pair<std::shared_ptr<QXCContactGroup>, std::string>> groups;
};

}  // namespace

// ---------------------------------------------------------------------------
// Writes

int QXCContactManager::addContactSource(QXCContactSource& source) {
    // The store can write a new identifier into the source before a later step or the commit
    // fails, so the old one is kept for that case.
    const std::string previous = source.identifier;
    // The identifier is passed by reference and read again after the commit, so the change is
    // counted under the id the source has by then, not under the one it came with.
    int rc = write(source.identifier, [&] { return localDB->addContactSource(source); });
    if (rc != 0) source.identifier = previous;
    return rc;
}

int QXCContactManager::updateContactSourceTitle(const std::string& sourceId,
                                                const std::string& title) {
    return write(sourceId, [&] { return localDB->updateContactSourceTitle(sourceId, title); });
}

int QXCContactManager::deleteContactSource(const QXCContactSource& source) {
    return write(source.identifier, [&] { return localDB->deleteContactSource(source); });
}

// Only the identifier is put back after a failure; other fields of the contact are left as the
// store call left them.
int QXCContactManager::addContact(const std::string& sourceId, QXCContact& contact) {
    const std::string previous = contact.identifier;
    int rc = write(sourceId, [&] { return localDB->addContact(sourceId, contact); });
    if (rc != 0) contact.identifier = previous;
    return rc;
}

int QXCContactManager::updateContact(const std::string& sourceId, QXCContact& contact) {
    return write(sourceId, [&] { return localDB->updateContact(sourceId, contact); });
}

int QXCContactManager::deleteContact(const std::string& sourceId, const std::string& contactId,
                                     std::vector<std::string>* heldPhotos) {
    return write(
        sourceId, [&] { return localDB->deleteContact(sourceId, contactId); }, heldPhotos);
}

// One transaction for the whole list. With ids 5, 9 and 12, a failure at 9 means 12 is not tried
// and the rollback brings 5 back.
int QXCContactManager::deleteContacts(const std::string& sourceId,
                                      const std::vector<std::string>& contactIds,
                                      std::vector<std::string>* heldPhotos) {
    return write(
        sourceId, [&] { return deleteEach(sourceId, contactIds); }, heldPhotos);
}

// Needs neither the mutex nor an open store, so a caller can remove files it was handed back by a
// delete at a time of its own choosing.
void QXCContactManager::removePhotoFiles(const std::vector<std::string>& paths) {
    QXCLocalDB::removeFiles(paths);
}

// Runs inside a caller's transaction and stops at the first failure, leaving the rollback to
// write(). An empty list gives 0, so deleteContacts with no ids still commits and counts a change.
int QXCContactManager::deleteEach(const std::string& sourceId, const std::vector<std::string>& contactIds) {
    int rc = 0;
    for (size_t i = 0; rc == 0 && i < contactIds.size(); ++i) rc = localDB->deleteContact(sourceId, contactIds[i]);
    return rc;
}

int QXCContactManager::addContactGroup(const std::string& sourceId, QXCContactGroup& group) {
    const std::string previous = group.identifier;
    int rc = write(sourceId, [&] { return localDB->addContactGroup(sourceId, group); });
    if (rc != 0) group.identifier = previous;
    return rc;
}

// The store finds the group by groupId alone; sourceId serves only to count the change. Given the
// wrong source, readers of the right one would not see their count move.
int QXCContactManager::deleteContactGroup(const std::string& sourceId,
                                          const std::string& groupId) {
    return write(sourceId, [&] { return localDB->deleteContactGroup(groupId); });
}

// As in deleteContactGroup, sourceId does not reach the store and only decides whose count goes
// up.
int QXCContactManager::updateContactGroup(const std::string& sourceId,
                                          const QXCContactGroup& group) {
    return write(sourceId, [&] { return localDB->updateContactGroup(group); });
}

int QXCContactManager::addContactGroupMember(const std::string& sourceId,
                                             const std::string& groupId,
                                             const std::string& contactId) {
    return write(sourceId, [&] { return localDB->addContactGroupMember(sourceId, groupId, contactId); });
}

int QXCContactManager::updateContactGroups(const std::string& sourceId,
                                           const std::string& contactId,
                                           const std::vector<std::string>& groupIds) {
    return write(sourceId, [&] { return localDB->updateContactGroups(sourceId, contactId, groupIds); });
}

int QXCContactManager::mergeContacts(const std::string& sourceId, QXCContact& kept,
                                     const std::vector<std::string>& goneIds,
                                     const std::vector<std::string>& groupIds,
                                     std::vector<std::string>* heldPhotos) {
    return write(
        sourceId,
        [&] {
            // The three steps share one transaction: the kept contact is saved, the others are
            // deleted, then the kept contact's groups are set. Each step runs only if the one
            // before gave 0, so a failed merge loses no contact from the store.
            int rc = localDB->updateContact(sourceId, kept);
            if (rc == 0) rc = deleteEach(sourceId, goneIds);
            if (rc == 0) rc = localDB->updateContactGroups(sourceId, kept.identifier, groupIds);
            return rc;
        },
        heldPhotos);
}

// Runs inside writeRestoring's transaction. The two lists are matched by position, so they must be
// of equal length; both public callers check that first.
int QXCContactManager::addEachBack(const std::string& sourceId, const std::vector<QXCContact*>& restored,
                                   const std::vector<std::vector<std::string>>& restoredGroupIds) {
    // Each contact comes back under a new identifier, which may be the old
    // one of a contact written back after it: placing its photo there would
    // overwrite (or, without a photo, remove) the file that contact's photo
    // is still to be copied from. Each photo is copied aside first and
    // placed from there; the record then names its photo under its new id.
    std::vector<std::string> aside;
    // For example, contact A comes back as 11 while B, next in the list, was 11 before: A's photo
    // belongs at the folder path ending in 11, which is still B's source. With B's photo already
    // copied to a name ending in .restoring, nothing is lost.
    for (QXCContact* contact : restored) {
        if (contact == nullptr || !contact->hasImage || !util_file_exists(contact->imageFilePath))
            continue;
        const std::string copy = contact->imageFilePath + ".restoring";
        util_copy_file(contact->imageFilePath, copy);
        // The copy is judged by whether the file is there. Without it the contact keeps its
        // original path and nothing is noted for removal.
        if (!util_file_exists(copy)) continue;
        aside.push_back(copy);
        contact->imageFilePath = copy;
    }
    int step = 0;
    for (size_t i = 0; step == 0 && i < restored.size(); ++i) {
        // The first loop passes over a null entry, but here it fails the whole restore, so the
        // caller never gets a partial list reported as success.
        if (restored[i] == nullptr) {
            step = static_cast<int>(QXC_ERR_LOCAL_DB);
            break;
        }
        step = localDB->addContact(sourceId, *restored[i]);
        // Done only after the add, because the path is built from the identifier the contact has
        // just received.
        if (step == 0 && restored[i]->hasImage)
            restored[i]->imageFilePath =
                localDB->getLocalContactsImageFolder(sourceId) + restored[i]->identifier;
        if (step == 0 && !restoredGroupIds[i].empty())
            step = localDB->updateContactGroups(sourceId, restored[i]->identifier, restoredGroupIds[i]);
    }
    // Runs after success and failure alike. After a failure the records may still name these
    // copies, until writeRestoring puts the earlier paths back.
    for (const std::string& copy : aside) util_remove_file(copy);
    return step;
}

template <typename Op>
int QXCContactManager::writeRestoring(const std::string& sourceId, const std::vector<QXCContact*>& restored,
                                      Op&& op) {
    // Kept in step with `restored`: a null contact gets a pair of empty strings, so that index i
    // means the same contact in both lists.
    std::vector<std::pair<std::string, std::string>> previous;  // identifier, photo path
    for (const QXCContact* contact : restored)
        previous.emplace_back(contact ? contact->identifier : std::string(),
                              contact ? contact->imageFilePath : std::string());
    const int rc = write(sourceId, std::forward<Op>(op));
    // Rolled back: no record may keep the id (or the photo) of a row that does not exist.
    if (rc != 0)
        for (size_t i = 0; i < restored.size(); ++i)
            if (restored[i] != nullptr)
                std::tie(restored[i]->identifier, restored[i]->imageFilePath) = previous[i];
    return rc;
}

int QXCContactManager::unmergeContacts(const std::string& sourceId, QXCContact& kept,
                                       const std::vector<std::string>& keptGroupIds,
                                       const std::vector<QXCContact*>& restored,
                                       const std::vector<std::vector<std::string>>& restoredGroupIds) {
    // Checked before anything is locked or written, since addEachBack indexes the group lists by
    // the contact's position.
    if (restored.size() != restoredGroupIds.size()) return QXC_ERR_LOCAL_DB;
    return writeRestoring(sourceId, restored, [&] {
        // The kept contact is set back first, then its groups, then the others are added. Only the
        // contacts in `restored` get their id and photo path put back on failure; `kept` is not
        // among them.
        int step = localDB->updateContact(sourceId, kept);
        if (step == 0) step = localDB->updateContactGroups(sourceId, kept.identifier, keptGroupIds);
        if (step == 0) step = addEachBack(sourceId, restored, restoredGroupIds);
        return step;
    });
}

int QXCContactManager::restoreContacts(const std::string& sourceId, const std::vector<QXCContact*>& restored,
                                       const std::vector<std::vector<std::string>>& restoredGroupIds) {
    if (restored.size() != restoredGroupIds.size()) return QXC_ERR_LOCAL_DB;
    return writeRestoring(sourceId, restored, [&] { return addEachBack(sourceId, restored, restoredGroupIds); });
}

// The group ids are those of the phone's contact store, not row ids; matching them to rows is left
// to the store.
int QXCContactManager::updateContactGroupsWithDevId(const std::string& sourceId,
                                                    const std::string& contactId,
                                                    const std::vector<std::string>& devGroupIds) {
    return write(
        sourceId, [&] { return localDB->updateContactGroupsWithDevId(sourceId, contactId, devGroupIds); });
}

int QXCContactManager::updateGroupContactsWithDevId(const std::string& sourceId,
                                                    const std::string& groupId,
                                                    const std::vector<std::string>& devContactIds) {
    return write(
        sourceId, [&] { return localDB->updateGroupContactsWithDevId(sourceId, groupId, devContactIds); });
}

// A contact's place in the list becomes its order number: ids 7, 3, 9 get 0, 1, 2. No call is made
// for contacts left out of the list, and one failure rolls back all the numbers.
int QXCContactManager::updateContactsOrderNo(const std::string& sourceId,
                                             const std::vector<std::string>& contactIds) {
    return write(sourceId, [&] {
        for (size_t i = 0; i < contactIds.size(); ++i) {
            int rc =
                localDB->updateContactOrderNo(sourceId, contactIds[i], static_cast<int32_t>(i));
            if (rc != 0) return rc;
        }
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Reads

#define QXC_READ(call)                                   \
    do {                                                 \
        if (localDB == nullptr) return QXC_ERR_LOCAL_DB; \
        std::unique_lock<std::mutex> lock = acquire();   \
        return localDB->call;                            \
    } while (0)

// The read macro used from here on returns from the method itself. It holds the lock for the whole
// store call, after any postponed open, and passes the store's result code on unchanged. Reads
// leave the change counts alone.
int QXCContactManager::findContactIdWithDevContactId(const std::string& devContactId,
                                                     std::vector<std::string>& contactIds,
                                                     std::vector<std::string>& sourceIds) {
    QXC_READ(findContactIdWithDevContactId(devContactId, contactIds, sourceIds));
}

int QXCContactManager::findGroupIdWithDevGroupId(const std::string& devGroupId,
                                                 std::string& groupId, std::string& sourceId) {
    QXC_READ(findGroupIdWithDevGroupId(devGroupId, groupId, sourceId));
}

int QXCContactManager::getAllContactSources(
    std::vector<std::shared_ptr<QXCContactSource>>& sources) {
    QXC_READ(getAllContactSources(sources));
}

// The result is 1 when the source was found, as loadSourceContainer relies on; 0 is therefore not
// the success value here.
int QXCContactManager::getContactSource(const std::string& sourceId,
                                        std::shared_ptr<QXCContactSource>& source) {
    QXC_READ(getContactSource(sourceId, source));
}

int QXCContactManager::getContact(const std::string& contactId, std::string& sourceId,
                                  std::shared_ptr<QXCContact>& contact) {
    QXC_READ(getContact(contactId, sourceId, contact));
}

int QXCContactManager::getAllContactGroups(const std::string& sourceId,
                                           std::vector<std::shared_ptr<QXCContactGroup>>& groups) {
    QXC_READ(getAllContactGroups(sourceId, groups));
}

int QXCContactManager::searchSourceContacts(const std::string& sourceId, const std::string& query,
                                            int32_t start, int32_t limit,
                                            std::vector<std::string>& contactIds) {
    QXC_READ(searchSourceContacts(sourceId, query, start, limit, contactIds));
}

int QXCContactManager::searchAllContacts(const std::string& query,
                                         std::vector<std::shared_ptr<QXCSkeletonSource>>& sources) {
    QXC_READ(searchAllContacts(query, sources));
}

int QXCContactManager::getGroupContactDevIds(const std::string& groupId,
                                             std::vector<std::string>& devContactIds) {
    QXC_READ(getGroupContactDevIds(groupId, devContactIds));
}

#undef QXC_READ

// ---------------------------------------------------------------------------
// Whole sources

// Contacts in ascending index, then each group with its members; member
// indexes without a contact are skipped.
int QXCContactManager::addContents(const std::string& sourceId, QXCSourceContainer& container,
                                   const QXCLocalDB::ReadCount& added, bool keepDisplayOrder) {
    // Each contact with its display position when that is kept, else 0.
    std::unordered_map<const QXCContact*, int32_t> positionOf;
    // With display order c, a, b the positions are c 0, a 1, b 2, while the rows still go in by
    // index as a, b, c and carry 1, 2, 0. A contact listed twice keeps its first position, as
    // try_emplace does not overwrite.
    if (keepDisplayOrder) {
        positionOf.reserve(container.displayOrder.size());
        for (size_t at = 0; at < container.displayOrder.size(); ++at)
            positionOf.try_emplace(container.displayOrder[at].get(), static_cast<int32_t>(at));
    }
    std::vector<QXCLocalDB::NewContact> rows;
    rows.reserve(container.contacts.size());
    for (auto& [index, contact] : container.contacts) {
        if (!contact) continue;
        const auto found = positionOf.find(contact.get());
        // A contact missing from the display order gets 0 too, the same value as the first one
        // shown.
        rows.emplace_back(contact.get(), found != positionOf.end() ? found->second : 0);
    }
    // All contacts go in before the first group, because the member lists below are made from the
    // identifiers the contacts receive here.
    if (int rc = localDB->addContacts(sourceId, rows, added); rc != 0) return rc;
    for (auto& [index, group] : container.groups) {
        if (!group) continue;
        int rc = localDB->addContactGroup(sourceId, *group);
        if (rc != 0) return rc;
        // Members are filed under the group's index in the container, not its row id. A group with
        // no entry is stored without members.
        auto members = container.groupMembers.find(index);
        if (members == container.groupMembers.end()) continue;
        std::vector<std::string> contactIds;
        contactIds.reserve(members->second.size());
        for (int32_t contactIndex : members->second) {
            QXCSourceContainer::ContactPtr contact;
            // Turns container indexes into row ids: with members 0 and 4 and no contact at 4, only
            // the id of contact 0 is passed on.
            if (!container.getContactByIndex(contactIndex, contact) || !contact) continue;
            contactIds.push_back(contact->identifier);
        }
        rc = localDB->addContactGroupMembers(sourceId, group->identifier, contactIds);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXCContactManager::addSourceContainer(QXCSourceContainer& container,
                                          const QXCLocalDB::ReadCount& added,
                                          bool keepDisplayOrder) {
    if (!container.source) return QXC_ERR_LOCAL_DB;
    // Taken before the write, while the records still carry their earlier ids and photo paths.
    const ContainerIds before(container);
    int rc = write(container.source->identifier, [&] {
        QXCContactSource& source = *container.source;
        // The source goes first: its identifier is read again on the way into addContents, so
        // contacts and groups are filed under the id it has after this call.
        int r = localDB->addContactSource(source);
        if (r != 0) return r;
        return addContents(source.identifier, container, added, keepDisplayOrder);
    });
    if (rc != 0)
        before.restore(container);
    else
        container.rebuildContactIdLookup();  // found by their new ids
    return rc;
}

// The new rows are added before the old ones are deleted, so every new
// contact gets an id above every old one: a photo copied to its new name can
// never overwrite the photo of a contact not yet added, and a rollback finds
// every old photo where it was. The old photo files go after the commit.
int QXCContactManager::rewriteSourceContainer(QXCSourceContainer& container) {
    if (!container.source) return QXC_ERR_LOCAL_DB;
    QXCContactSource& source = *container.source;
    const ContainerIds before(container);
    int rc = write(source.identifier, [&] {
        int r = localDB->updateContactSource(source);
        if (r != 0) return r;
        QXCSourceDataMark mark;
        // The mark divides old rows from new and has to be read before addContents. Taken
        // afterwards, it would cover the new rows as well, and the delete at the end would remove
        // them.
        r = localDB->getSourceDataMark(source, mark);
        if (r != 0) return r;
        r = addContents(source.identifier, container);
        if (r != 0) return r;
        return localDB->deleteSourceDataBefore(source, mark);
    });
    if (rc == 0) {
        // The photos now live under the new ids.
        std::string folder = localDB->getLocalContactsImageFolder(source.identifier);
        for (auto& [index, contact] : container.contacts) {
            // The folder and the id are joined with no separator between them, so the folder text
            // must already end in one. Contacts without a photo keep the path they had.
            if (contact && contact->hasImage) contact->imageFilePath = folder + contact->identifier;
        }
        container.rebuildContactIdLookup();  // found by their new ids
    } else {
        before.restore(container);
    }
    return rc;
}

// The caller must already hold the lock. A failure part way leaves the container with whatever was
// read up to then.
int QXCContactManager::fillContainer(QXCSourceContainer& container,
                                     const QXCLocalDB::ReadCount& read) {
    const std::string sourceId = container.source ? container.source->identifier : std::string();
    std::vector<std::shared_ptr<QXCContact>> contacts;
    int rc = localDB->getContacts(sourceId, contacts, read);
    if (rc != 0) return rc;
    // Contacts and groups both go in before any membership, since the loop below looks up contacts
    // by id and reads each group's index, which the store does not keep.
    container.addContacts(contacts);
    std::vector<std::shared_ptr<QXCContactGroup>> groups;
    rc = localDB->getAllContactGroups(sourceId, groups);
    if (rc != 0) return rc;
    container.addGroups(groups);
    std::vector<std::string> memberIds;
    for (const auto& group : groups) {
        rc = localDB->getGroupContactIds(group->identifier, memberIds);
        if (rc != 0) return rc;
        for (const std::string& id : memberIds) {
            int32_t contactIndex = container.getIndexByContactId(id);
            // A negative index means the container has no contact with that id; the membership is
            // then passed over instead of failing the load.
            if (contactIndex >= 0) container.addGroupMember(group->index, contactIndex);
        }
    }
    // Comes last, once contacts, groups and memberships are all in place.
    container.regenDupNoContacts();
    return 0;
}

int QXCContactManager::loadSourceContainer(const std::string& sourceId,
                                           std::shared_ptr<QXCSourceContainer>& container,
                                           const QXCLocalDB::ReadCount& read) {
    if (localDB == nullptr) return QXC_ERR_LOCAL_DB;
    // One lock covers the source and its contents, so no write through this manager can fall
    // between the two reads.
    std::unique_lock<std::mutex> lock = acquire();
    std::shared_ptr<QXCContactSource> source;
    int rc = localDB->getContactSource(sourceId, source);
    // Any result but 1 is handed back as it is, with `container` untouched.
    if (rc != 1) return rc;
    container = std::make_shared<QXCSourceContainer>(*source);
    // The caller's pointer is already set at this point, so a container may come back even when
    // filling fails. Only a result of 1 says it is complete, which is why the 0 of fillContainer
    // is turned into 1.
    rc = fillContainer(*container, read);
    return rc != 0 ? rc : 1;
}

// The id comes from the container's own source, not from the parameter. Success is 0 here, unlike
// the 1 of loadSourceContainer.
int QXCContactManager::reloadSourceContainer(const std::string& /*sourceId*/,
                                             QXCSourceContainer& container) {
    if (localDB == nullptr) return QXC_ERR_LOCAL_DB;
    std::unique_lock<std::mutex> lock = acquire();
    // The old contents go before the new ones are read, so a failed read does not bring them back.
    // Without a store the method has already returned and the container is unchanged.
    container.clearAll();
    return fillContainer(container);
}
