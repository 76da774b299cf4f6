/*
 * Carries store operations from the application objects to the core manager and back: identifiers
 * and query texts are cleaned by qx_text, objects are unwrapped to their core records, and records
 * the core returns are wrapped again. The core's result code is handed on unchanged and has to be
 * read before an out parameter is used. The methods share one core manager, whose lock keeps
 * operations apart, and one store, which must be open before records can be read or written.
 * Failures are kept by the core for the thread that met them.
 */
#include "services/store/QXContactManager.h"

#include <utility>

#include "platform/foundation/ThreadCallWatch.h"
#include "services/model/QXText.h"

namespace {

// Null objects are refused before they reach the core.
constexpr int kInvalidArgument = QXC_ERR_LOCAL_DB;

// Cleans a list entry by entry and drops nothing, so length and order stay the same. Callers need
// this where a place has a meaning, as in an order of contacts: {"c2", "c1"} must reach the core
// as {"c2", "c1"}.
std::vector<std::string> textsIn(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(qx_text(text));
    return out;
}

std::vector<std::string> managerTextsOut(const std::vector<std::string>& texts) {
    return textsIn(texts);
}

}  // namespace

QXContactManager& QXContactManager::shared() {
    // Never destroyed: background work may still use it at exit.
    static QXContactManager* instance = new QXContactManager(QXLocalDB::shared());
    return *instance;
}

// Opening stays a separate step for the caller. `store` is only a reference and a deferred open
// captures `this`, so both objects must stay alive while such an open is pending.
QXContactManager::QXContactManager(QXLocalDB& localDB)
    : store(localDB), manager(std::make_unique<QXCContactManager>(localDB.localDB())) {}

int QXContactManager::openStore() {
    ThreadCallWatch::note(true);
    return manager->exclusive([this] { return store.open(); });
}

// Prepares the paths at once under the lock, then leaves a callback with the core for the next
// operation. A return of 0 therefore says only that the folders are ready; whether the database
// opened is told later, through `opened`.
int QXContactManager::openStoreBeforeNextUse(std::function<void(int rc)> opened) {
    // The folders (and SQLite's temporary folder) are set here, before any
    // thread may open a database with them.
    if (const int rc = manager->exclusive([this] { return store.preparePaths(); }); rc != 0) return rc;
    manager->openBeforeNextUse([this, opened = std::move(opened)] {
        // Noted in here and not in the enclosing method, since the open runs on whichever thread
        // comes next.
        ThreadCallWatch::note(true);
        const int rc = store.openDatabase();
        if (opened) opened(rc);
    });
    return 0;
}

// An operation that does nothing is enough, because the core runs a pending open first. The
// discarded 0 is this callback's own value; the open's result goes to `opened`.
void QXContactManager::runPendingOpen() {
    (void)manager->exclusive([] { return 0; });
}

// Must be called on the thread whose operation failed, as another thread gets its own record or
// none. The copy keeps the returned error apart from the core's object.
std::optional<QXError> QXContactManager::qxError() const {
    std::shared_ptr<const QXCError> error = manager->getError();
    if (!error) return std::nullopt;
    return QXError(std::make_shared<QXCError>(*error));
}

// The mark holds a share in the record, not just its address. While a caller keeps it, a later
// record cannot take the same address, which makes comparing two marks reliable. Before the
// thread's first failure the mark is null.
QXContactManager::FailureMark QXContactManager::failureMark() const { return manager->getError(); }

// ---- Writes ----

int QXContactManager::addContactSource(const std::shared_ptr<QXContactSource>& source) {
    // Writes and opens pass true to the watch, reads pass nothing; a new operation must follow
    // suit.
    ThreadCallWatch::note(true);
    // The refusal carries the same code as a local store failure, but the core is not called, so
    // qxError still gives what it gave before.
    if (!source) return kInvalidArgument;
    return manager->addContactSource(*source->getQXCSource());
}

int QXContactManager::updateContactSourceTitle(const std::string& sourceId,
                                               const std::string& title) {
    ThreadCallWatch::note(true);
    return manager->updateContactSourceTitle(qx_text(sourceId), qx_text(title));
}

int QXContactManager::deleteContactSource(const std::shared_ptr<QXContactSource>& source) {
    ThreadCallWatch::note(true);
    if (!source) return kInvalidArgument;
    return manager->deleteContactSource(*source->getQXCSource());
}

int QXContactManager::addContact(const std::string& sourceId,
                                 const std::shared_ptr<QXContactObj>& contact) {
    ThreadCallWatch::note(true);
    if (!contact) return kInvalidArgument;
    return manager->addContact(qx_text(sourceId), *contact->getQXCContact());
}

int QXContactManager::updateContact(const std::string& sourceId,
                                    const std::shared_ptr<QXContactObj>& contact) {
    ThreadCallWatch::note(true);
    if (!contact) return kInvalidArgument;
    return manager->updateContact(qx_text(sourceId), *contact->getQXCContact());
}

int QXContactManager::deleteContact(const std::string& sourceId, const std::string& contactId,
                                    std::vector<std::string>* heldPhotos) {
    ThreadCallWatch::note(true);
    return manager->deleteContact(qx_text(sourceId), qx_text(contactId), heldPhotos);
}

int QXContactManager::deleteContacts(const std::string& sourceId,
                                     const std::vector<std::string>& contactIds,
                                     std::vector<std::string>* heldPhotos) {
    ThreadCallWatch::note(true);
    return manager->deleteContacts(qx_text(sourceId), textsIn(contactIds), heldPhotos);
}

void QXContactManager::removePhotoFiles(const std::vector<std::string>& paths) {
    // Nothing held means no work, so the call returns before it is noted as a write.
    if (paths.empty()) return;
    ThreadCallWatch::note(true);
    QXCContactManager::removePhotoFiles(paths);
}

int QXContactManager::addContactGroup(const std::string& sourceId,
                                      const std::shared_ptr<QXContactGroup>& group) {
    ThreadCallWatch::note(true);
    if (!group) return kInvalidArgument;
    return manager->addContactGroup(qx_text(sourceId), *group->getQXCGroup());
}

int QXContactManager::deleteContactGroup(const std::string& sourceId, const std::string& groupId) {
    ThreadCallWatch::note(true);
    return manager->deleteContactGroup(qx_text(sourceId), qx_text(groupId));
}

int QXContactManager::updateContactGroup(const std::string& sourceId,
                                         const std::shared_ptr<QXContactGroup>& group) {
    ThreadCallWatch::note(true);
    if (!group) return kInvalidArgument;
    return manager->updateContactGroup(qx_text(sourceId), *group->getQXCGroup());
}

int QXContactManager::addContactGroupMember(const std::string& sourceId, const std::string& groupId,
                                            const std::string& contactId) {
    ThreadCallWatch::note(true);
    return manager->addContactGroupMember(qx_text(sourceId), qx_text(groupId), qx_text(contactId));
}

int QXContactManager::addSourceContainer(const std::shared_ptr<QXSourceContainer>& container,
                                         const std::function<void(int64_t added)>& added,
                                         bool keepDisplayOrder) {
    ThreadCallWatch::note(true);
    if (!container) return kInvalidArgument;
    // `added` is called while the transaction is still open, so its counts are progress only:
    // after 500 reported contacts a failure still leaves none of them stored.
    return manager->addSourceContainer(*container->getQXCSourceContainer(), added,
                                       keepDisplayOrder);
}

int QXContactManager::rewriteSourceContainer(const std::shared_ptr<QXSourceContainer>& container) {
    ThreadCallWatch::note(true);
    if (!container) return kInvalidArgument;
    return manager->rewriteSourceContainer(*container->getQXCSourceContainer());
}

int QXContactManager::updateContactsOrderNo(const std::string& sourceId,
                                            const std::vector<std::string>& contactIds) {
    ThreadCallWatch::note(true);
    return manager->updateContactsOrderNo(qx_text(sourceId), textsIn(contactIds));
}

int QXContactManager::updateContactGroups(const std::string& sourceId, const std::string& contactId,
                                          const std::vector<std::string>& groupIds) {
    ThreadCallWatch::note(true);
    return manager->updateContactGroups(qx_text(sourceId), qx_text(contactId), textsIn(groupIds));
}

int QXContactManager::mergeContacts(const std::string& sourceId,
                                    const std::shared_ptr<QXContactObj>& kept,
                                    const std::vector<std::string>& goneIds,
                                    const std::vector<std::string>& groupIds,
                                    std::vector<std::string>* heldPhotos) {
    ThreadCallWatch::note(true);
    if (!kept) return kInvalidArgument;
    return manager->mergeContacts(qx_text(sourceId), *kept->getQXCContact(), textsIn(goneIds),
                                  textsIn(groupIds), heldPhotos);
}

namespace {

// The core's records of `restored` and the groups as the core takes them;
// false when a record is missing.
bool restoredRecords(const std::vector<std::shared_ptr<QXContactObj>>& restored,
                     const std::vector<std::vector<std::string>>& restoredGroupIds, std::vector<QXCContact*>& records,
                     std::vector<std::vector<std::string>>& groupIds) {
    // Appends without clearing, so callers pass both output lists empty. The record pointers are
    // borrowed from the objects in `restored`, which must stay alive until the core call has
    // returned.
    for (const auto& contact : restored) {
        // One null contact refuses the whole list. Skipping it would shift later records against
        // their groups: with {A, null, C}, C would move to place 1 and take the missing contact's
        // groups. `records` may be partly filled by then and must not be used.
        if (!contact) return false;
        records.push_back(contact->getQXCContact());
    }
    // An empty inner list has to keep its place: in {{"g1"}, {}, {"g2"}} the "g2" must stay at
    // place 2, for the third contact.
    for (const auto& ids : restoredGroupIds) groupIds.push_back(textsIn(ids));
    return true;
}

}  // namespace

int QXContactManager::unmergeContacts(const std::string& sourceId, const std::shared_ptr<QXContactObj>& kept,
                                      const std::vector<std::string>& keptGroupIds,
                                      const std::vector<std::shared_ptr<QXContactObj>>& restored,
                                      const std::vector<std::vector<std::string>>& restoredGroupIds) {
    ThreadCallWatch::note(true);
    std::vector<QXCContact*> records;
    std::vector<std::vector<std::string>> groupIds;
    // `kept` is tested first, and either refusal comes before the core call, so no transaction has
    // begun.
    if (!kept || !restoredRecords(restored, restoredGroupIds, records, groupIds)) return kInvalidArgument;
    return manager->unmergeContacts(qx_text(sourceId), *kept->getQXCContact(), textsIn(keptGroupIds), records,
                                    groupIds);
}

// Works as unmergeContacts does, without a kept contact to set back. Identifiers noted before the
// deletion no longer name the contacts once this has succeeded.
int QXContactManager::restoreContacts(const std::string& sourceId,
                                      const std::vector<std::shared_ptr<QXContactObj>>& restored,
                                      const std::vector<std::vector<std::string>>& restoredGroupIds) {
    ThreadCallWatch::note(true);
    std::vector<QXCContact*> records;
    std::vector<std::vector<std::string>> groupIds;
    if (!restoredRecords(restored, restoredGroupIds, records, groupIds)) return kInvalidArgument;
    return manager->restoreContacts(qx_text(sourceId), records, groupIds);
}

int QXContactManager::updateContactGroupsWithDevId(const std::string& sourceId,
                                                   const std::string& contactId,
                                                   const std::vector<std::string>& groupDevIds) {
    ThreadCallWatch::note(true);
    return manager->updateContactGroupsWithDevId(qx_text(sourceId), qx_text(contactId),
                                                 textsIn(groupDevIds));
}

int QXContactManager::updateGroupContactsWithDevId(const std::string& sourceId,
                                                   const std::string& groupId,
                                                   const std::vector<std::string>& contactDevIds) {
    ThreadCallWatch::note(true);
    return manager->updateGroupContactsWithDevId(qx_text(sourceId), qx_text(groupId),
                                                 textsIn(contactDevIds));
}

// ---- Reads ----

int QXContactManager::getAllContactSources(std::vector<std::shared_ptr<QXContactSource>>& sources) {
    ThreadCallWatch::note();
    std::vector<std::shared_ptr<QXCContactSource>> records;
    int ret = manager->getAllContactSources(records);
    // Emptied before the result is tested, so a failed read leaves an empty list and not the
    // caller's earlier sources.
    sources.clear();
    if (ret < 0) return ret;
    for (auto& record : records) {
        if (record) sources.push_back(std::make_shared<QXContactSource>(std::move(record)));
    }
    return ret;
}

int QXContactManager::getContactSource(const std::string& sourceId,
                                       std::shared_ptr<QXContactSource>& source) {
    ThreadCallWatch::note();
    std::shared_ptr<QXCContactSource> record;
    int ret = manager->getContactSource(qx_text(sourceId), record);
    // `source` is written only for 1 with a record. Otherwise it keeps the object the caller had,
    // so the result has to be tested and not the pointer.
    if (ret == 1 && record) source = std::make_shared<QXContactSource>(std::move(record));
    return ret;
}

int QXContactManager::getContact(const std::string& contactId, std::string& sourceId,
                                 std::shared_ptr<QXContactObj>& contact) {
    ThreadCallWatch::note();
    std::string foundSource;
    std::shared_ptr<QXCContact> record;
    int ret = manager->getContact(qx_text(contactId), foundSource, record);
    if (ret == 1 && record) {
        sourceId = qx_text(foundSource);
        contact = std::make_shared<QXContactObj>(std::move(record));
    }
    return ret;
}

int QXContactManager::getAllContactGroups(const std::string& sourceId,
                                          std::vector<std::shared_ptr<QXContactGroup>>& groups) {
    ThreadCallWatch::note();
    std::vector<std::shared_ptr<QXCContactGroup>> records;
    int ret = manager->getAllContactGroups(qx_text(sourceId), records);
    groups.clear();
    if (ret < 0) return ret;
    for (auto& record : records) {
        if (record) groups.push_back(std::make_shared<QXContactGroup>(std::move(record)));
    }
    return ret;
}

int QXContactManager::loadSourceContainer(const std::string& sourceId,
                                          std::shared_ptr<QXSourceContainer>& container,
                                          const std::function<void(int64_t read)>& read) {
    ThreadCallWatch::note();
    std::shared_ptr<QXCSourceContainer> loaded;
    int ret = manager->loadSourceContainer(qx_text(sourceId), loaded, read);
    // Success is 1 here, and 0 means that the source does not exist; reloadSourceContainer reports
    // success as 0.
    if (ret == 1 && loaded) {
        container = std::make_shared<QXSourceContainer>(std::move(loaded));
        container->sortContacts();
    }
    return ret;
}

int QXContactManager::reloadSourceContainer(const std::string& sourceId,
                                            const std::shared_ptr<QXSourceContainer>& container) {
    ThreadCallWatch::note();
    if (!container) return kInvalidArgument;
    // The core fills the container the caller already holds, so other holders of the same object
    // see the new contents too.
    const int ret = manager->reloadSourceContainer(qx_text(sourceId), *container->getQXCSourceContainer());
    // The reload has replaced the contacts, so an earlier sort no longer holds. After a failure
    // the sort is left out.
    if (ret == 0) container->sortContacts();
    return ret;
}

int QXContactManager::findContactIdWithDevContactId(const std::string& devContactId,
                                                    std::vector<std::string>& contactIds,
                                                    std::vector<std::string>& sourceIds) {
    ThreadCallWatch::note();
    // Local lists take the core's answer, so a failure part of the way leaves the caller's lists
    // as they were.
    std::vector<std::string> contacts;
    std::vector<std::string> sources;
    int ret = manager->findContactIdWithDevContactId(qx_text(devContactId), contacts, sources);
    if (ret < 0) return ret;
    // Assigned, not appended. Cleaning drops no entries, so places that match in the core's two
    // lists still match here.
    contactIds = managerTextsOut(contacts);
    sourceIds = managerTextsOut(sources);
    return ret;
}

int QXContactManager::findGroupIdWithDevGroupId(const std::string& devGroupId, std::string& groupId,
                                                std::string& sourceId) {
    ThreadCallWatch::note();
    std::string group;
    std::string source;
    int ret = manager->findGroupIdWithDevGroupId(qx_text(devGroupId), group, source);
    // Only 1 sets the identifiers; 0 (no such group) leaves both as the caller passed them.
    if (ret == 1) {
        groupId = qx_text(group);
        sourceId = qx_text(source);
    }
    return ret;
}

int QXContactManager::getGroupContactDevIds(const std::string& groupId,
                                            std::vector<std::string>& contactDevIds) {
    ThreadCallWatch::note();
    std::vector<std::string> ids;
    int ret = manager->getGroupContactDevIds(qx_text(groupId), ids);
    if (ret < 0) return ret;
    contactDevIds = managerTextsOut(ids);
    return ret;
}

int QXContactManager::searchSourceContacts(const std::string& sourceId,
                                           const std::string& queryString, int32_t start,
                                           int32_t limit, std::vector<std::string>& contactIds) {
    ThreadCallWatch::note();
    std::vector<std::string> ids;
    int ret =
        manager->searchSourceContacts(qx_text(sourceId), qx_text(queryString), start, limit, ids);
    if (ret < 0) return ret;
    contactIds = managerTextsOut(ids);
    return ret;
}

int QXContactManager::searchAllContacts(const std::string& queryString,
                                        std::vector<QXSkeletonSource>& skSources) {
    ThreadCallWatch::note();
    std::vector<std::shared_ptr<QXCSkeletonSource>> records;
    int ret = manager->searchAllContacts(qx_text(queryString), records);
    if (ret < 0) return ret;
    // Cleared only after success, unlike the list of getAllContactSources: a failed search leaves
    // the earlier hits in place.
    skSources.clear();
    for (auto& record : records) {
        if (record) skSources.emplace_back(std::move(record));
    }
    return ret;
}
