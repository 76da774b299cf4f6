// The device contact store: the phone's own address book as this machine keeps
// it, in an SQLite file of its own ("device-contacts.db" in the home's Library
// folder). It holds containers (accounts), groups, contacts and memberships,
// applies save requests atomically, records every change in a change history
// read back from opaque tokens, and keeps the user's permission state and
// contact sort order.
//
// - Every operation returns kDevContactsOk or a negative code and, when given
//   an error record, fills it on failure (code and text).
// - Fetches, saves and history requests need the Authorized state; otherwise
//   they fail with kDevContactsErrNotAuthorized.
// - One connection serves the store under a lock, so any thread may call any
//   operation. An enumeration holds the lock while it calls its block; the block
//   may call back into the store on the same thread.
// - Identifiers the store hands out never contain "/" and are never "." or "..".
// - Changes are announced on the process's notification centre
//   (NotificationCenter::defaultCenter(), delivered on the main queue) with
//   the store as sender: kDidChangeNotification after every save request that
//   changed it, kAuthorizationDidChangeNotification when the permission state
//   moves. Observers re-read what they show; nothing is carried along.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevContactRows.h"
#include "platform/contacts/DevContactTypes.h"
#include "platform/contacts/DevContainer.h"
#include "platform/contacts/DevFetchRequest.h"
#include "platform/contacts/DevGroup.h"
#include "platform/contacts/DevHistoryEvent.h"
#include "platform/contacts/DevSaveRequest.h"

struct sqlite3;
struct sqlite3_stmt;
class DevContactColumns;

class DevContactStore {
  public:
    static constexpr const char* kFileName = "device-contacts.db";
    // How many change-history events the store keeps by default; tokens older
    // than the oldest kept event expire.
    static constexpr int64_t kDefaultHistoryLimit = 200000;
    // The notices of the header's first paragraph. The permission notice
    // carries the new state's number under kStatusKey.
    static constexpr const char* kDidChangeNotification = "DevContactStoreDidChangeNotification";
    static constexpr const char* kAuthorizationDidChangeNotification =
        "DevContactStoreAuthorizationDidChangeNotification";
    static constexpr const char* kStatusKey = "status";

    // Opens (creating when missing) the store in `path`. A new store holds one
    // local container, the default one, and has the NotDetermined permission
    // state and the FamilyName sort order.
    [[nodiscard]] static int32_t open(const std::string& path,
                                      std::shared_ptr<DevContactStore>& store,
                                      DevContactError* error = nullptr);

    // Opens the store over an address-books folder in the vdir layout that
    // khard and vdirsyncer keep: `root` holds one subfolder per container
    // (named by its "displayname" file, else by the folder), each holding one
    // vCard file per contact; a contact's CATEGORIES are its groups. The
    // folder is the truth: `path` becomes its cache and change history, kept
    // with the snapshot (name, size, times, content hash) of every file read.
    // Reads take in what changed in the folder first; a save request writes
    // its cards to temporary files in their folders and renames them into
    // place only after every card was written, then updates the cache. A root
    // that is missing (and not to be made, `createRoot` false) or cannot be
    // read fails every read and save with kDevContactsErrStorage and a text
    // naming it; nothing stored is dropped. The root itself may be a symbolic
    // link; no link inside it is followed: an address book or card that is
    // one is neither read, written nor removed, and neither is a card file
    // larger than CONTENT_MAX_VALUE_BYTES (fetchUnreadableCards names them).
    [[nodiscard]] static int32_t openFolder(const std::string& path, const std::string& root,
                                            bool createRoot,
                                            std::shared_ptr<DevContactStore>& store,
                                            DevContactError* error = nullptr);
    // The user default naming the root, and the root's folder in the home
    // when none is set.
    static constexpr const char* kRootFolderDefaultsKey = "DeviceAddressBooksFolder";
    static constexpr const char* kDefaultRootFolderName = "AddressBooks";
    // The root folder; empty for a store of its own file only.
    std::string rootFolder();
    // Takes in the folder's outside changes now; posts kDidChangeNotification
    // when there were any. `progress` (when given) is told, every so many
    // card files and at the last, how many of the folder's card files have
    // been looked at and how many there are; it runs on the calling thread
    // under the store's lock and must not call the store.
    // With `indexesLater`, a read that loads many cards into a store holding
    // few commits without the contacts' secondary indexes and leaves them
    // pending, so that the caller can have them made (makePendingIndexes)
    // beside work of its own; every read is answered the same meanwhile, and
    // the next folder read or save makes them first when nothing did.
    using FolderProgress = std::function<void(int64_t done, int64_t total)>;
    // With `keepAdded`, a read that fills a new cache (its first read of a
    // large folder) also keeps the rows of the contacts it adds, for
    // takeAddedRows.
    [[nodiscard]] int32_t syncFolder(DevContactError* error = nullptr,
                                     const FolderProgress& progress = {},
                                     bool indexesLater = false, bool keepAdded = false);
    // Makes the indexes a read left pending (see syncFolder); none pending:
    // returns at once.
    [[nodiscard]] int32_t makePendingIndexes(DevContactError* error = nullptr);
    // Whether a read of the store would look at the folder's files now: no
    // watch keeps the store up to date, or the watch has seen what it has
    // not taken in yet, or no whole read of the folder has succeeded yet.
    // False for a store of its own file only.
    bool folderReadDue();
    // Watches the folder (inotify) from a thread of its own: a change made by
    // another program is taken in and announced with kDidChangeNotification.
    [[nodiscard]] int32_t startWatchingFolder(DevContactError* error = nullptr);
    // A card file of the folder that is not read as a contact: not vCard
    // text, truncated, larger than a card may be, a symbolic link, not a
    // regular file, or not readable; or an address book's folder in the root
    // that is a symbolic link (not followed, so never read). Its path and why.
    struct UnreadableCard {
        std::string path;
        std::string reason;
        bool operator==(const UnreadableCard&) const = default;
    };
    // The card files the folder holds that could not be read (after taking
    // in the folder's changes, as every read does), by address book and file
    // name. They stay where they are, untouched, and are read again once
    // they change.
    [[nodiscard]] int32_t fetchUnreadableCards(std::vector<UnreadableCard>& cards,
                                               DevContactError* error = nullptr);

    // The store of this process in the home's Library folder, over the
    // address-books folder of the user default (opened on first
    // use). When it cannot be opened, a store whose operations all fail with
    // kDevContactsErrStorage is handed out (never null).
    static std::shared_ptr<DevContactStore> shared();
    // Replaces the store that shared() hands out (tests; null: reopen from the home).
    static void setSharedForTesting(std::shared_ptr<DevContactStore> store);

    ~DevContactStore();
    DevContactStore(const DevContactStore&) = delete;
    DevContactStore& operator=(const DevContactStore&) = delete;

    const std::string& path() const { return path_; }

    // Permission ---------------------------------------------------------------
    DevAuthorizationStatus authorizationStatus();
    // Asks the user for access. In the NotDetermined state the answer set with
    // setAccessRequestAnswerForTesting() (default: granted) becomes the state;
    // otherwise the state stays. `completion` runs on the calling thread before
    // this returns, with the outcome and, when refused, the error record.
    // The process's store (shared()) with an access prompt installed decides
    // nothing by itself: in the NotDetermined state the prompt is called (on
    // the calling thread) and the outcome is the state it leaves, so until
    // the person has answered the request is not granted.
    void requestAccess(
        const std::function<void(bool granted, const DevContactError& error)>& completion);
    // The question to the person for the process's store: the interface
    // installs it at launch; it asks in a dialog of its own and records the
    // answer with setAuthorizationStatus() (at once when a decision is at
    // hand, else once answered). Empty: none (requests decide as above).
    static void setAccessPrompt(std::function<void()> prompt);
    // Records the user's own decision (the desktop's stand-in for the system
    // settings page, where access is granted or taken back at any time).
    // Posts kAuthorizationDidChangeNotification when the state moves.
    // kDevContactsOk, or kDevContactsErrStorage when the store's file did not
    // take it (the state holds for this process all the same).
    int32_t setAuthorizationStatus(DevAuthorizationStatus status);

    // The user's sort order of contacts (GivenName or FamilyName).
    DevSortOrder userSortOrder();
    [[nodiscard]] int32_t setUserSortOrder(DevSortOrder order, DevContactError* error = nullptr);

    // Contact reads that ask for no order (DevSortOrder::None) come in the
    // order the contacts were added, or, with this set, by family and then
    // given name, as a phone may hand them out: a contact added later can then
    // come before those read earlier, so positions of one read do not hold
    // for the next. Not kept in the file; off when the store is opened.
    void setUnsortedReadsInNameOrder(bool byName);

    // Containers ------------------------------------------------------------------
    // Every container, in the order they were made.
    [[nodiscard]] int32_t fetchContainers(std::vector<DevContainer>& containers,
                                          DevContactError* error = nullptr);
    // The container of a group, or of a contact (an empty list when unknown).
    [[nodiscard]] int32_t fetchContainersOfGroup(const std::string& groupIdentifier,
                                                 std::vector<DevContainer>& containers,
                                                 DevContactError* error = nullptr);
    [[nodiscard]] int32_t fetchContainersOfContact(const std::string& contactIdentifier,
                                                   std::vector<DevContainer>& containers,
                                                   DevContactError* error = nullptr);
    // The container that takes new contacts and groups when none is named.
    std::string defaultContainerIdentifier();

    // Groups ----------------------------------------------------------------------
    // Every group, in the order they were made.
    [[nodiscard]] int32_t fetchGroups(std::vector<DevGroup>& groups,
                                      DevContactError* error = nullptr);
    [[nodiscard]] int32_t fetchGroupsInContainer(const std::string& containerIdentifier,
                                                 std::vector<DevGroup>& groups,
                                                 DevContactError* error = nullptr);
    [[nodiscard]] int32_t fetchGroupsWithIdentifiers(const std::vector<std::string>& identifiers,
                                                     std::vector<DevGroup>& groups,
                                                     DevContactError* error = nullptr);
    // The member identifiers of every group of a container in one read: one
    // entry per group in store order (as fetchGroupsInContainer lists them),
    // its members in `sortOrder` (UserDefault: the user's order), each list
    // as an InGroup contact fetch with that order gives it.
    struct GroupMembers {
        std::string groupIdentifier;
        std::vector<std::string> contactIdentifiers;
        // The row number of each of those contacts (DevContactRows::rowId).
        std::vector<int64_t> contactRowIds;
    };
    [[nodiscard]] int32_t fetchGroupMembersInContainer(const std::string& containerIdentifier,
                                                       DevSortOrder sortOrder,
                                                       std::vector<GroupMembers>& groups,
                                                       DevContactError* error = nullptr);
    // The same with the members' row ids only (contactIdentifiers left
    // empty), for a reader that has the contacts' rows at hand.
    [[nodiscard]] int32_t fetchGroupMemberRowIdsInContainer(const std::string& containerIdentifier,
                                                            DevSortOrder sortOrder,
                                                            std::vector<GroupMembers>& groups,
                                                            DevContactError* error = nullptr);
    // What the last folder read added to a book, kept when it was asked to
    // and filled a new cache: its contacts' rows in batches, in the order a
    // read of the book's contacts with no sort order gives them, with the
    // bytes and row ids such a read copies; and the members of each of its
    // groups as fetchGroupMemberRowIdsInContainer gives them in the user's
    // order.
    struct AddedBook {
        std::vector<DevContactRows> rows;
        std::vector<GroupMembers> members;
    };
    using AddedRows = std::map<std::string, AddedBook>;  // by container
    // Gives them once; false (and `rows` emptied) when there are none, or the
    // store has been written to since, or a read would fail or read the
    // folder first, or reads are sorted by name: then only a read of the
    // store gives them.
    [[nodiscard]] bool takeAddedRows(AddedRows& rows);
    // The groups a contact belongs to, in store order.
    [[nodiscard]] int32_t fetchGroupsOfContact(const std::string& contactIdentifier,
                                               std::vector<DevGroup>& groups,
                                               DevContactError* error = nullptr);

    // Contacts --------------------------------------------------------------------
    [[nodiscard]] int32_t fetchContacts(const DevFetchRequest& request,
                                        std::vector<DevContact>& contacts,
                                        DevContactError* error = nullptr);
    // Calls `block` for each contact in the request's order; setting `stop`
    // ends the enumeration (still a success).
    [[nodiscard]] int32_t enumerateContacts(
        const DevFetchRequest& request,
        const std::function<void(const DevContact& contact, bool& stop)>& block,
        DevContactError* error = nullptr);
    // The same read handed out in batches of up to `batchSize` contacts (at
    // least one each), in the request's order. The block owns the batch's
    // contacts while it runs and may move them out; setting `stop` ends the
    // enumeration. A damaged record ends it with kDevContactsErrCorrupt after
    // the contacts before it have been handed out.
    [[nodiscard]] int32_t enumerateContactBatches(
        const DevFetchRequest& request, size_t batchSize,
        const std::function<void(std::vector<DevContact>& batch, bool& stop)>& block,
        DevContactError* error = nullptr);
    // The same read with the rows handed out undecoded, in batches of up to
    // `batchSize` rows (fewer when their bytes pass kRowBatchBytes): the read
    // itself only steps the statement and copies the bytes, and the block
    // (or whoever it hands the rows to, on any thread) decodes them, which is
    // where a damaged record shows. The block may swap the rows with an empty
    // DevContactRows of its own (whose memory is then reused); setting `stop`
    // ends the read.
    static constexpr size_t kRowBatchBytes = size_t{4} << 20;
    [[nodiscard]] int32_t enumerateContactRows(
        const DevFetchRequest& request, size_t batchSize,
        const std::function<void(DevContactRows& rows, bool& stop)>& block,
        DevContactError* error = nullptr);
    // The number of contacts the predicate selects.
    [[nodiscard]] int32_t countContacts(const DevContactPredicate& predicate, int64_t& count,
                                        DevContactError* error = nullptr);
    // One contact: 1 found (stored in `contact`), 0 not found, or a negative code.
    [[nodiscard]] int32_t fetchContact(const std::string& identifier, DevFetchKeys keys,
                                       DevContact& contact, DevContactError* error = nullptr);

    // Saving ----------------------------------------------------------------------
    // Applies every operation of the request in one transaction, or none of
    // them; appends their change-history events.
    [[nodiscard]] int32_t executeSaveRequest(const DevSaveRequest& request,
                                             DevContactError* error = nullptr);

    // Change history --------------------------------------------------------------
    // The token of the present point of the history (empty without access).
    std::string currentHistoryToken();
    // The events after `startingToken`, oldest first, and the token of the
    // present point. Without a token (empty) the events are DropEverything
    // followed by the adds of every group, contact and membership the store
    // holds. A token this store did not hand out, or one whose events have been
    // dropped, fails with kDevContactsErrHistoryTokenExpired.
    [[nodiscard]] int32_t fetchChangeHistory(const std::string& startingToken,
                                             std::vector<DevHistoryEvent>& events,
                                             std::string& currentToken,
                                             DevContactError* error = nullptr);

    // Test hooks ------------------------------------------------------------------
    // setAuthorizationStatus() by another name, for tests that set the scene.
    void setAuthorizationStatusForTesting(DevAuthorizationStatus status);
    void setAccessRequestAnswerForTesting(bool granted);
    // Adds a container (an empty identifier gets a new one, handed back in
    // `identifier`); the first argument's type and name are kept.
    [[nodiscard]] int32_t addContainerForTesting(const DevContainer& container,
                                                 std::string* identifier = nullptr);
    // Removes a container with its groups and contacts (an account leaving the
    // phone), recording their delete events (and posting kDidChangeNotification).
    [[nodiscard]] int32_t removeContainerForTesting(const std::string& containerIdentifier);
    // Applies a save request regardless of the permission state and of injected
    // failures, without recording history events nor posting (seeding a store).
    [[nodiscard]] int32_t seedForTesting(const DevSaveRequest& request,
                                         DevContactError* error = nullptr);
    // Makes the next fetch (any contact, group or container read), the next
    // save or the next history request fail with this error record.
    void failNextFetchForTesting(const DevContactError& error);
    void failNextSaveForTesting(const DevContactError& error);
    void failNextHistoryRequestForTesting(const DevContactError& error);
    // Makes the first fetch after the next save that succeeds fail with this
    // error record (a contact written but not readable back).
    void failFetchAfterNextSaveForTesting(const DevContactError& error);
    // Keeps at most `limit` history events from now on (older tokens expire).
    void setHistoryLimitForTesting(int64_t limit);
    // Forgets the whole history: every token handed out so far expires.
    void resetHistoryForTesting();
    // Makes the card write number `index` (from 0) of the next folder save fail.
    void failCardWriteForTesting(int index);
    // Calls `step` in a folder save after the address books were checked and
    // before each card file is made ("write"), renamed into place ("rename")
    // or removed ("remove"), with that step's name. Empty: none.
    void setCardFileStepForTesting(std::function<void(const std::string& step)> step);
    // Holds the folder watch before it reads what it saw, until released.
    void holdFolderWatchForTesting(bool held);
    // Makes the end of the next folder read (its commit; or, `beforeIndexes`,
    // the index build after a large read's rows) fail, as a full disk would.
    void failNextFolderReadEndForTesting(bool beforeIndexes = false);
    // How many card files the folder syncs have read since the store was opened.
    [[nodiscard]] int64_t cardsReadForTesting();
    // Takes every later card snapshot at this time (nanoseconds since 1970;
    // 0: the clock's own time).
    void setSnapshotTimeForTesting(int64_t nanoseconds);
    // Calls `step` on the store thread of a folder read after each chunk of
    // cards it has taken in, with the cards taken in so far; `step` may
    // wait, and its false fails the read there as a full disk would. Empty:
    // none.
    void setFolderReadStepForTesting(std::function<bool(int64_t stored)> step);

  private:
    friend class DevFolderWatch;
    struct Impl;
    // The store's lock (mutex_), taken by every call: the first one taken
    // while a large first read's end is pending runs that end first.
    class Lock;
    explicit DevContactStore(std::string path);
    // `open`; with `folderCache`, a new file stays in rollback-journal mode
    // until the folder's first read has filled it (see Impl::walPending).
    [[nodiscard]] static int32_t openStore(const std::string& path, bool folderCache,
                                           std::shared_ptr<DevContactStore>& store,
                                           DevContactError* error);
    [[nodiscard]] int32_t readGroupMembers(const std::string& containerIdentifier,
                                           DevSortOrder sortOrder, bool withIdentifiers,
                                           std::vector<GroupMembers>& groups,
                                           DevContactError* error);
    // Appends the current row of a contact read (its bytes copied).
    static void appendContactRow(sqlite3_stmt* stmt, DevContactRows& rows);
    // Appends the row a contact added with its columns made is stored as,
    // as a read with every key copies it.
    static void appendMadeRow(const std::string& identifier, const DevContactColumns& columns,
                              int64_t rowId, DevContactRows& rows);
    // A call that reads counts, groups or address books alone: answered by
    // `fromHeld` from the counts a large first read holds (before its rows
    // are all stored), else by `fromStore` from the store.
    template <typename FromHeld, typename FromStore>
    [[nodiscard]] int32_t answerCounts(FromHeld&& fromHeld, FromStore&& fromStore,
                                       DevContactError* error);
    void postDidChange();
    void postAuthorizationDidChange(DevAuthorizationStatus status);

    std::string path_;
    std::recursive_mutex mutex_;
    std::unique_ptr<Impl> impl_;
};
