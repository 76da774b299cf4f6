// The one gate to the local store. Every operation holds one mutex for its
// whole run, so operations from different threads follow one another on the
// single database connection. Every change runs in one transaction: begun
// first, committed when the change succeeded and rolled back when it failed
// (a failed begin or commit fails the operation with -101 and nothing of the
// change stays). Reads take the mutex only.
//
// Results: writes give 0 or the failing store operation's negative code;
// reads give what the store operation gives (single-row reads 1 found, 0 not
// found). The failure's record is handed out by getError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"
#include "core/QXCContactSource.h"
#include "core/QXCError.h"
#include "core/QXCLocalDB.h"
#include "core/QXCSkeletonSource.h"
#include "core/QXCSourceContainer.h"

class QXCContactManager {
  public:
    // `localDB` is not owned and must outlive the manager.
    explicit QXCContactManager(QXCLocalDB* localDB);
    ~QXCContactManager();
    QXCContactManager(const QXCContactManager&) = delete;
    QXCContactManager& operator=(const QXCContactManager&) = delete;

    // The manager's own error when set, else the store's last error on the
    // calling thread, else null. A shared copy: safe to call while other
    // threads fail.
    std::shared_ptr<const QXCError> getError() const;

    // ---- Writes (each in one transaction) ----
    [[nodiscard]] int addContactSource(QXCContactSource& source);
    [[nodiscard]] int updateContactSourceTitle(const std::string& sourceId, const std::string& title);
    [[nodiscard]] int deleteContactSource(const QXCContactSource& source);
    [[nodiscard]] int addContact(const std::string& sourceId, QXCContact& contact);
    [[nodiscard]] int updateContact(const std::string& sourceId, QXCContact& contact);
    // The photo files of deleted contacts go once the deletion committed;
    // with `heldPhotos` they are added there instead, for a caller whose
    // change goes on past the store to remove (removePhotoFiles) once all of
    // it stands, or to keep for the rows an undo writes back.
    [[nodiscard]] int deleteContact(const std::string& sourceId, const std::string& contactId,
                                    std::vector<std::string>* heldPhotos = nullptr);
    // The contacts `contactIds` deleted in one transaction, each as
    // deleteContact deletes it; their photo files go once it committed.
    [[nodiscard]] int deleteContacts(const std::string& sourceId, const std::vector<std::string>& contactIds,
                                     std::vector<std::string>* heldPhotos = nullptr);
    static void removePhotoFiles(const std::vector<std::string>& paths);
    [[nodiscard]] int addContactGroup(const std::string& sourceId, QXCContactGroup& group);
    // The group id alone decides; the source id is not used.
    [[nodiscard]] int deleteContactGroup(const std::string& sourceId, const std::string& groupId);
    [[nodiscard]] int updateContactGroup(const std::string& sourceId, const QXCContactGroup& group);
    [[nodiscard]] int addContactGroupMember(const std::string& sourceId, const std::string& groupId,
                                            const std::string& contactId);
    [[nodiscard]] int updateContactGroups(const std::string& sourceId, const std::string& contactId,
                                          const std::vector<std::string>& groupIds);
    // A merge of duplicates in one transaction: `kept` takes its new values
    // and exactly the groups `groupIds`, the contacts `goneIds` are deleted.
    // The photo files it leaves unused, as deleteContact.
    [[nodiscard]] int mergeContacts(const std::string& sourceId, QXCContact& kept,
                                    const std::vector<std::string>& goneIds,
                                    const std::vector<std::string>& groupIds,
                                    std::vector<std::string>* heldPhotos = nullptr);
    // Undoes such a merge in one transaction: `kept` takes back its values
    // and the groups `keptGroupIds`, and each of `restored` is added again
    // under a new identifier, with the groups at the same place in
    // `restoredGroupIds`. On failure nothing changes, `restored` included.
    [[nodiscard]] int unmergeContacts(const std::string& sourceId, QXCContact& kept,
                                      const std::vector<std::string>& keptGroupIds,
                                      const std::vector<QXCContact*>& restored,
                                      const std::vector<std::vector<std::string>>& restoredGroupIds);
    // Undoes a deletion of contacts in one transaction: each of `restored`
    // is added again under a new identifier, with the groups at the same
    // place in `restoredGroupIds`. On failure nothing changes, `restored` included.
    [[nodiscard]] int restoreContacts(const std::string& sourceId, const std::vector<QXCContact*>& restored,
                                      const std::vector<std::vector<std::string>>& restoredGroupIds);
    [[nodiscard]] int updateContactGroupsWithDevId(const std::string& sourceId, const std::string& contactId,
                                                   const std::vector<std::string>& devGroupIds);
    [[nodiscard]] int updateGroupContactsWithDevId(const std::string& sourceId, const std::string& groupId,
                                                   const std::vector<std::string>& devContactIds);
    // Each listed contact's stored order number becomes its position (from 0).
    [[nodiscard]] int updateContactsOrderNo(const std::string& sourceId,
                                            const std::vector<std::string>& contactIds);

    // ---- Reads ----
    [[nodiscard]] int findContactIdWithDevContactId(const std::string& devContactId,
                                                    std::vector<std::string>& contactIds,
                                                    std::vector<std::string>& sourceIds);
    [[nodiscard]] int findGroupIdWithDevGroupId(const std::string& devGroupId, std::string& groupId,
                                                std::string& sourceId);
    [[nodiscard]] int getAllContactSources(std::vector<std::shared_ptr<QXCContactSource>>& sources);
    [[nodiscard]] int getContactSource(const std::string& sourceId, std::shared_ptr<QXCContactSource>& source);
    [[nodiscard]] int getContact(const std::string& contactId, std::string& sourceId,
                                 std::shared_ptr<QXCContact>& contact);
    [[nodiscard]] int getAllContactGroups(const std::string& sourceId,
                                          std::vector<std::shared_ptr<QXCContactGroup>>& groups);
    [[nodiscard]] int searchSourceContacts(const std::string& sourceId, const std::string& query, int32_t start,
                                           int32_t limit, std::vector<std::string>& contactIds);
    [[nodiscard]] int searchAllContacts(const std::string& query,
                                        std::vector<std::shared_ptr<QXCSkeletonSource>>& sources);
    [[nodiscard]] int getGroupContactDevIds(const std::string& groupId, std::vector<std::string>& devContactIds);

    // ---- Whole sources ----
    // Stores the container's source, its contacts (ascending index), its
    // groups and their memberships as new rows; the records receive their ids.
    // `added` (when given) is told, every so many contacts and at the last,
    // how many of the container's contacts have been written. With
    // `keepDisplayOrder` each contact is stored with its position in the
    // container's display order, in the same transaction, so that the stored
    // order is the shown one from the start.
    [[nodiscard]] int addSourceContainer(QXCSourceContainer& container, const QXCLocalDB::ReadCount& added = {},
                                         bool keepDisplayOrder = false);
    // Replaces the stored content of the container's (stored) source by the
    // container's; contacts and groups receive new ids, and every contact
    // keeps its own photo, also when the rewrite fails.
    [[nodiscard]] int rewriteSourceContainer(QXCSourceContainer& container);
    // 1 and a new container when loaded; 0 when no source has that id (no
    // container); otherwise the failing read's code (the container handed out
    // holds what was read).
    // `read` (when given) is told how many contacts have been read so far.
    [[nodiscard]] int loadSourceContainer(const std::string& sourceId,
                                          std::shared_ptr<QXCSourceContainer>& container,
                                          const QXCLocalDB::ReadCount& read = {});
    // Empties the container and loads its own source's content again (the
    // source id argument is not used). 0 or the failing read's code.
    [[nodiscard]] int reloadSourceContainer(const std::string& sourceId, QXCSourceContainer& container);

    // Runs `op` on the store while no other store operation runs: opening or
    // reopening the database replaces the connection and its cached
    // statements, which a reader on another thread may be using.
    template <typename Op>
    [[nodiscard]] int exclusive(Op&& op) {
        std::unique_lock<std::mutex> lock = acquire();
        return op();
    }
    // Hands `open` (the store's open) to the next store operation, from
    // whichever thread comes first: it runs under the mutex before that
    // operation, once. A later call replaces an open not yet run.
    void openBeforeNextUse(std::function<void()> open);

  private:
    // `heldFiles`: as commitTransaction's.
    template <typename Op>
    int write(Op&& op, std::vector<std::string>* heldFiles = nullptr);
    // The same, counting a change of the book of `sourceId` (read once the change committed).
    template <typename Op>
    int write(const std::string& sourceId, Op&& op, std::vector<std::string>* heldFiles = nullptr);
    // Steps inside a transaction, shared by the writes above.
    int deleteEach(const std::string& sourceId, const std::vector<std::string>& contactIds);
    // `restored` and `restoredGroupIds` are of one size: the writes that
    // call it check that before they begin.
    int addEachBack(const std::string& sourceId, const std::vector<QXCContact*>& restored,
                    const std::vector<std::vector<std::string>>& restoredGroupIds);
    // A write adding `restored` back, whose records lose the new
    // identifiers again when it is rolled back.
    template <typename Op>
    int writeRestoring(const std::string& sourceId, const std::vector<QXCContact*>& restored, Op&& op);
    int addContents(const std::string& sourceId, QXCSourceContainer& container,
                    const QXCLocalDB::ReadCount& added = {}, bool keepDisplayOrder = false);
    int fillContainer(QXCSourceContainer& container, const QXCLocalDB::ReadCount& read = {});

    QXCLocalDB* localDB;
    mutable std::mutex errorLock;           // guards `error`
    std::shared_ptr<const QXCError> error;  // the manager's own; never filled today
    mutable std::mutex mutex;               // serializes every store operation
    mutable std::function<void()> pendingOpen;  // guarded by `mutex`
    // Locks the mutex and runs the pending open first.
    std::unique_lock<std::mutex> acquire() const;
};
