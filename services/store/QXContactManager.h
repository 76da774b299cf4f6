// The process-wide facade of the locked, transactional contact manager
// (QXCContactManager): one operation per core operation, taking and giving
// the application objects, and the last failure as a QXError.
//
// Results: 0 success, a negative code on failure (-101 for the local store);
// single-record reads give 1 found, 0 not found. Out parameters are set only
// on success (1 where 1 means found), except the lists of
// getAllContactSources and getAllContactGroups, which are always set.
// No lock of its own: the core manager's mutex serialises every operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QXCContactManager.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXError.h"
#include "services/model/QXSkeletonSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/model/QXSourceStore.h"
#include "services/store/QXLocalDB.h"

class QXContactManager : public QXSourceStore {
  public:
    // The manager of the process, made on the first call over QXLocalDB::shared().
    static QXContactManager& shared();

    // A core manager of its own over the store's core store (not owned; the
    // store must outlive the manager).
    explicit QXContactManager(QXLocalDB& localDB);
    QXContactManager(const QXContactManager&) = delete;
    QXContactManager& operator=(const QXContactManager&) = delete;

    // A copy of the last failure's record on the calling thread (kept until
    // that thread's next failure), or nothing when no operation of this
    // thread has failed yet.
    std::optional<QXError> qxError() const;
    // The last failure's record on the calling thread, compared by identity
    // only: each failure makes a record of its own, so a record other than
    // one taken before some work means that the work met a failure.
    using FailureMark = std::shared_ptr<const void>;
    FailureMark failureMark() const;

    // Opens the process's store (QXLocalDB::open) while no store operation
    // of another thread runs. 0 or -101.
    [[nodiscard]] int openStore();
    // The same in two steps: the store's folders now, and the database
    // before the next store operation of any thread, which waits for it;
    // `opened` gets the open's result (0 or -101) on that thread. 0, or the
    // folders' failure (nothing is opened then).
    [[nodiscard]] int openStoreBeforeNextUse(std::function<void(int rc)> opened);
    // Runs the open handed over above, if it has not run yet.
    void runPendingOpen();

    // ---- Writes (each one transaction) ----
    [[nodiscard]] int addContactSource(const std::shared_ptr<QXContactSource>& source);
    [[nodiscard]] int updateContactSourceTitle(const std::string& sourceId, const std::string& title);
    [[nodiscard]] int deleteContactSource(const std::shared_ptr<QXContactSource>& source);
    [[nodiscard]] int addContact(const std::string& sourceId, const std::shared_ptr<QXContactObj>& contact);
    [[nodiscard]] int updateContact(const std::string& sourceId, const std::shared_ptr<QXContactObj>& contact);
    // The photo files of deleted contacts go once the deletion committed;
    // with `heldPhotos` they are added there instead, for a caller whose
    // change goes on past the store to remove (removePhotoFiles) once all of
    // it stands, or to keep for the rows an undo writes back.
    [[nodiscard]] int deleteContact(const std::string& sourceId, const std::string& contactId,
                                    std::vector<std::string>* heldPhotos = nullptr);
    // The contacts `contactIds` deleted in one transaction (all or none);
    // their photo files go once it committed, or are held as above.
    [[nodiscard]] int deleteContacts(const std::string& sourceId,
                                     const std::vector<std::string>& contactIds,
                                     std::vector<std::string>* heldPhotos = nullptr);
    // Removes photo files that a deletion or a merge held back.
    void removePhotoFiles(const std::vector<std::string>& paths);
    [[nodiscard]] int addContactGroup(const std::string& sourceId, const std::shared_ptr<QXContactGroup>& group);
    [[nodiscard]] int deleteContactGroup(const std::string& sourceId, const std::string& groupId);
    [[nodiscard]] int updateContactGroup(const std::string& sourceId,
                           const std::shared_ptr<QXContactGroup>& group);
    [[nodiscard]] int addContactGroupMember(const std::string& sourceId, const std::string& groupId,
                              const std::string& contactId);
    // `added` (when given) is told how many contacts have been written so far.
    // With `keepDisplayOrder` the container's display order is stored with
    // the contacts (in the same transaction), as sortContactsAndSave would
    // store it afterwards.
    [[nodiscard]] int addSourceContainer(const std::shared_ptr<QXSourceContainer>& container,
                                         const std::function<void(int64_t added)>& added = {},
                                         bool keepDisplayOrder = false);
    [[nodiscard]] int rewriteSourceContainer(const std::shared_ptr<QXSourceContainer>& container);
    [[nodiscard]] int updateContactsOrderNo(const std::string& sourceId,
                                            const std::vector<std::string>& contactIds) override;
    std::string devContactsImageFolder(const std::string& devSourceId) override {
        return store.getDevContactsImageFolder(devSourceId);
    }
    [[nodiscard]] int updateContactGroups(const std::string& sourceId, const std::string& contactId,
                            const std::vector<std::string>& groupIds);
    // `kept` takes its values and exactly the groups `groupIds`, and the
    // contacts `goneIds` are deleted, all in one transaction. The photo
    // files it leaves unused go, or are held, as deleteContact's.
    [[nodiscard]] int mergeContacts(const std::string& sourceId,
                                    const std::shared_ptr<QXContactObj>& kept,
                                    const std::vector<std::string>& goneIds,
                                    const std::vector<std::string>& groupIds,
                                    std::vector<std::string>* heldPhotos = nullptr);
    // Undoes such a merge in one transaction: `kept` takes back its values
    // and the groups `keptGroupIds`; each of `restored` is added again under
    // a new identifier, with the groups at the same place in
    // `restoredGroupIds`. On failure nothing changes, `restored` included.
    [[nodiscard]] int unmergeContacts(const std::string& sourceId, const std::shared_ptr<QXContactObj>& kept,
                        const std::vector<std::string>& keptGroupIds,
                        const std::vector<std::shared_ptr<QXContactObj>>& restored,
                        const std::vector<std::vector<std::string>>& restoredGroupIds);
    // Undoes a deletion of contacts in one transaction: each of `restored`
    // is added again under a new identifier, with the groups at the same
    // place in `restoredGroupIds`. On failure nothing changes, `restored` included.
    [[nodiscard]] int restoreContacts(const std::string& sourceId,
                                      const std::vector<std::shared_ptr<QXContactObj>>& restored,
                                      const std::vector<std::vector<std::string>>& restoredGroupIds);
    [[nodiscard]] int updateContactGroupsWithDevId(const std::string& sourceId, const std::string& contactId,
                                     const std::vector<std::string>& groupDevIds);
    [[nodiscard]] int updateGroupContactsWithDevId(const std::string& sourceId, const std::string& groupId,
                                     const std::vector<std::string>& contactDevIds);

    // ---- Reads ----
    [[nodiscard]] int getAllContactSources(std::vector<std::shared_ptr<QXContactSource>>& sources);
    [[nodiscard]] int getContactSource(const std::string& sourceId, std::shared_ptr<QXContactSource>& source);
    [[nodiscard]] int getContact(const std::string& contactId, std::string& sourceId,
                   std::shared_ptr<QXContactObj>& contact);
    [[nodiscard]] int getAllContactGroups(const std::string& sourceId,
                            std::vector<std::shared_ptr<QXContactGroup>>& groups);
    // 1 and a new container sharing the loaded core container; 0 when the
    // source does not exist; negative on failure. No container unless 1.
    // Loaded and reloaded books show in the collation order of their full
    // names (IndexedCollation, one sort key per contact), whatever order the
    // store kept: an import stores its file's order.
    // `read` (when given) is told how many contacts have been read so far.
    [[nodiscard]] int loadSourceContainer(const std::string& sourceId,
                                          std::shared_ptr<QXSourceContainer>& container,
                                          const std::function<void(int64_t read)>& read = {});
    // The container's contacts, groups and memberships replaced by the stored
    // ones; its device objects stay. 0 or negative.
    [[nodiscard]] int reloadSourceContainer(const std::string& sourceId,
                              const std::shared_ptr<QXSourceContainer>& container);
    [[nodiscard]] int findContactIdWithDevContactId(const std::string& devContactId,
                                      std::vector<std::string>& contactIds,
                                      std::vector<std::string>& sourceIds);
    [[nodiscard]] int findGroupIdWithDevGroupId(const std::string& devGroupId, std::string& groupId,
                                  std::string& sourceId);
    [[nodiscard]] int getGroupContactDevIds(const std::string& groupId, std::vector<std::string>& contactDevIds);
    [[nodiscard]] int searchSourceContacts(const std::string& sourceId, const std::string& queryString,
                             int32_t start, int32_t limit, std::vector<std::string>& contactIds);
    [[nodiscard]] int searchAllContacts(const std::string& queryString, std::vector<QXSkeletonSource>& skSources);

    // The store this manager reads and writes.
    QXLocalDB& localDB() const { return store; }
    // The core manager, owned by this object.
    QXCContactManager* contactManager() const { return manager.get(); }

  private:
    QXLocalDB& store;
    std::unique_ptr<QXCContactManager> manager;
};
