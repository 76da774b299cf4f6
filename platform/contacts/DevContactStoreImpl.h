// The inside of the device contact store, shared by the store's own file and
// its address-book folder (DevContactFolder*.cpp): the SQLite connection with
// its prepared statements, the state read from the file and the save path.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/contacts/DevContactRowReader.h"
#include "platform/contacts/DevContactStore.h"

constexpr const char* kTokenPrefix = "tabulon-device-history:";

// A prepared statement, finalized with its owner.
class Statement {
  public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepare(sqlite3* db, const std::string& sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    bool prepared() const { return stmt_ != nullptr; }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    void bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Binds text that stays alive and unchanged until the statement is reset.
    void bindNoCopy(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    // Binds bytes that stay alive and unchanged until the statement is reset.
    void bindNoCopy(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bindBlobNoCopy(int i, std::string_view bytes) {
        if (bytes.empty())
            sqlite3_bind_null(stmt_, i);
        else
            sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_STATIC);
    }
    void bindBlob(int i, const std::string& bytes) {
        if (bytes.empty())
            sqlite3_bind_null(stmt_, i);
        else
            sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
    }
    // Binds bytes that stay alive and unchanged until the statement is reset.
    void bindBlobNoCopy(int i, const std::string& bytes) {
        if (bytes.empty())
            sqlite3_bind_null(stmt_, i);
        else
            sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_STATIC);
    }
    void bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
    int step() { return sqlite3_step(stmt_); }
    sqlite3_stmt* handle() const { return stmt_; }
    std::string text(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        int n = sqlite3_column_bytes(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
    int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
    const void* blob(int i, size_t& size) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        size = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
        return p;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

inline int32_t fail(DevContactError* error, int32_t code, const std::string& text) {
    if (error) {
        error->code = code;
        error->text = text;
    }
    return code;
}


class DevFolderWatch;

// The statements a folder read runs (DevContactFolderRead.cpp), kept on the
// store between reads: preparing them anew for every read cost more than
// the rest of a read of a folder of a few cards. Each is reset once its
// rows are read, so that none holds the file's read snapshot between calls.
struct DevFolderReadStatements {
    Statement folders, stored, snap, snapAll, groupsOf, upsert, drop, memberOf, groupLeft,
        bindings, rename;
};

// The statements a save's card write runs (DevContactFolderWrite.cpp), kept
// on the store between saves for the same reason.
struct DevCardWriteStatements {
    Statement fileOf, folderOf, read, groups, upsert, drop;
};

// The columns of a new contact's row made before the row is written (on
// another thread, say), in one block: its texts, photo, details and two sort
// keys. A read may hold many of them at once.
class DevContactColumns {
  public:
    // The parts in the order they are kept: the contact's texts in the
    // order of the row's columns, then these.
    enum Part { kTexts = 15, kImage = kTexts, kDetails, kGivenKey, kFamilyKey, kParts };
    void make(const DevContact& c);
    std::string_view part(int i) const {
        const uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(start, ends_[i] - start);
    }
    bool organization() const { return organization_; }

  private:
    std::string bytes_;
    uint32_t ends_[kParts] = {};
    bool organization_ = false;
};

// Counts the store calls in progress on the calling thread, so that a call made
// from inside an enumeration does not sync the folder under an open read.
struct DevCallDepth {
    int& depth;
    explicit DevCallDepth(int& d) : depth(d) { ++depth; }
    ~DevCallDepth() { --depth; }
};

struct DevContactStore::Impl {
    sqlite3* db = nullptr;
    std::string openError;  // set when the file could not be opened

    // Written under the store's lock; read without it, so that asking for
    // the permission never waits for a long read or write of another thread.
    std::atomic<DevAuthorizationStatus> status{DevAuthorizationStatus::NotDetermined};
    bool accessAnswer = true;
    DevSortOrder sortOrder = DevSortOrder::FamilyName;
    bool unsortedByName = false;
    std::string defaultContainer;
    std::string epoch;
    int64_t historyFloor = 0;
    int64_t historyLimit = kDefaultHistoryLimit;

    std::optional<DevContactError> failFetch, failSave, failHistory;
    // Becomes failFetch once a save has succeeded.
    std::optional<DevContactError> failFetchAfterSave;

    // The address-book folder (DevContactFolder*.cpp); empty: the store's own
    // file is all there is.
    std::string root;
    std::atomic<bool> folderDirty{true};
    // No full read of the folder has succeeded since the store opened or
    // since the last one failed: a read made for the watch's named files
    // alone does not stand for it.
    std::atomic<bool> fullReadPending{true};
    int callDepth = 0;
    bool watching = false;
    bool mayDeferEnd = false;  // the next folder read may leave its end pending (syncForRead)
    // The next folder read, when a bulk load, commits without its contacts'
    // secondary indexes and leaves them pending (DevContactStore::syncFolder).
    bool mayDeferIndexes = false;
    // The contacts' secondary indexes a bulk load left to be made: reads are
    // answered the same without them (by scans and sorts); the next folder
    // read or save, or DevContactStore::makePendingIndexes, makes them.
    bool indexesPending = false;
    // The next folder read, when it fills a new cache, keeps the rows of the
    // contacts it adds (DevContactStore::syncFolder with keepAdded).
    bool mayKeepAdded = false;
    // The rows the last such read kept (DevContactStore::takeAddedRows), and
    // the count of rows the connection had changed when it ended: a write
    // since makes them stale.
    DevContactStore::AddedRows addedRows;
    int64_t addedRowsChanges = -1;
    // What the members of a book's groups are ordered by, kept with its rows:
    // each row's sort keys and row id, in the order kept, and each group's
    // members (their positions in that order), the groups in the order added.
    struct AddedOrder {
        std::vector<std::string> givenKeys, familyKeys;
        std::vector<int64_t> rowIds;
        std::vector<std::string> groups;
        std::unordered_map<std::string, size_t> groupAt;
        std::vector<std::vector<size_t>> members;
    };
    std::map<std::string, AddedOrder> addedOrder;  // by container
    // Makes the pending indexes in a transaction of their own (outside any
    // other); on a failure they stay pending.
    int32_t makePendingIndexes(DevContactError* error);
    int failFolderWriteAt = -1;  // the card write that fails (tests); -1: none
    // Called before each card file is made, renamed into place or removed (tests).
    std::function<void(const std::string& step)> cardFileStepForTesting;
    // A save found a card rewritten by another program since it was last
    // read (the watch had not taken it in yet): the save is undone, and made
    // again once the folder has been read.
    bool cardChangedMeanwhile = false;
    // The watch waits before it reads what it saw (tests: a sync that lands
    // while the watch is still behind).
    std::atomic<bool> watchHeldForTesting{false};
    int64_t cardsRead = 0;       // card files read since the store was opened
    int64_t snapshotTimeForTesting = 0;  // the time snapshots are taken at (0: the clock's)
    // Nanoseconds since 1970 before a card's stat, for its snapshot: the
    // kernel's coarse clock, the one file times are stamped by (settledAt).
    int64_t snapshotClock() const;
    std::unique_ptr<DevFolderWatch> watch;

    // Reads the folder's changes into the store (adds, updates, deletes with
    // their history events); `changed` tells whether there were any.
    // With `only`, just the named files of the named folders are looked at
    // (the watch's way: it knows what changed).
    using FolderFiles = std::map<std::string, std::set<std::string>>;
    int32_t syncFolder(bool& changed, DevContactError* error, const FolderFiles* only = nullptr,
                       const FolderProgress& progress = {});
    // The sync a read makes first: when nothing watches the folder, or the
    // watch saw a change, or `force`; never inside another call of the store.
    // With `mayDeferEnd` (a read of the counts alone), a large first read of
    // a watched folder into an empty store answers from its counts held in
    // memory as soon as every card is parsed, and leaves the rest of the
    // read (the rows still to store, then its end) pending.
    int32_t syncForRead(bool force, DevContactError* error, bool mayDeferEnd = false);
    // Whether the card of the contact `id` keeps a note too long to load.
    bool noteKeptInCard(const std::string& id);

    // The end of a folder read, inside its transaction: the contact indexes
    // made again after a bulk load, the history mark of a new cache's first
    // read, the commit and the switch to the log. On failure everything the
    // read wrote is rolled back and the folder is read again at the next call.
    struct ReadEnd {
        bool indexes = false;
        bool mark = false;
        bool indexesLater = false;  // the indexes left pending (indexesPending)
    };
    int32_t endFolderRead(const ReadEnd& end, DevContactError* error);
    // Rolls a failed folder read back; returns `rc`.
    int32_t abortFolderRead(int32_t rc);
    // An end left pending (under the store's lock), run by the first call
    // that takes the lock or by `ender`: it waits for the read's store
    // thread to have taken every card in, then runs the end (or rolls the
    // read back if taking the cards in failed). Its failure is logged, and
    // the caller announces a change (the counts answered meanwhile were
    // never stored).
    std::function<int32_t(DevContactError*)> pendingEnd;
    int32_t runPendingEnd();
    // The next end fails (tests): at its commit, or before its index build.
    enum class ReadEndFailure { None, Commit, BeforeIndexes };
    ReadEndFailure failReadEnd = ReadEndFailure::None;
    // Called by a read's store thread after each chunk of cards it took in,
    // with the cards taken in so far; false fails the read there (tests).
    std::function<bool(int64_t)> storedChunkForTesting;
    int lockDepth = 0;         // the store's lock taken by this many nested calls

    // What the counts calls answer while an end is pending: the cards as
    // parsed, not yet stored or committed. Dropped when the end has run, whatever its outcome.
    struct HeldCounts {
        std::vector<DevContainer> containers;
        std::vector<DevGroup> groups;  // in the store's order
        std::map<std::string, int64_t> contacts;  // by container
        int64_t total = 0;
    };
    std::mutex heldMutex;
    // Fills the address books and groups of `counts` as stored now.
    int32_t readStoredBooks(HeldCounts& counts, DevContactError* error);
    std::optional<HeldCounts> held;
    // Calls `answer` with the held counts and returns true when there are
    // some and the store may be read; false: the call asks the store.
    template <typename Answer>
    bool answerHeld(Answer&& answer) {
        if (!db || status.load() != DevAuthorizationStatus::Authorized) return false;
        std::lock_guard<std::mutex> lock(heldMutex);
        if (!held) return false;
        answer(*held);
        return true;
    }

    // The thread that runs a pending end when no call comes first.
    DevContactStore* owner = nullptr;
    std::thread ender;
    std::mutex enderMutex;
    std::condition_variable enderWake;
    bool enderCalled = false, enderStop = false;
    void callEnder();
    void stopEnder();
    // A save request through the folder: the cards first, then the store.
    int32_t saveThroughFolder(const DevSaveRequest& request, DevContactError* error);
    // Writes the cards of these contacts (their current rows) and removes the
    // files of those that are gone, inside the caller's transaction.
    int32_t writeCards(const std::vector<std::string>& contactIds, DevContactError* error);
    // The steps of a folder read and the store's side of it
    // (DevContactFolderRead.cpp), and of a card write (DevContactFolderWrite.cpp).
    class FolderReadSteps;
    class CardIntake;
    class CardWriter;
    int32_t bindFolders(int rootFd, DevContactError* error);
    // The names in the root that are symbolic links to folders (address
    // books not read, as no link is followed), each with why, by name.
    std::vector<std::pair<std::string, std::string>> linkedBooks() const;
    void stopWatch();
    Impl();
    ~Impl();

    // Statements of the save path, prepared on first use.
    Statement insertContact, updateContactRow, updateImage, readForUpdate, deleteContactRow,
        deleteContactMemberships, insertHistory, containerExists, contactContainer, groupContainer,
        insertGroup, renameGroup, deleteGroupRow, deleteGroupMemberships, insertMember,
        deleteMember, historySeq, writeMeta;
    DevFolderReadStatements folderReads;
    DevCardWriteStatements cardWrites;

    void resetStatements() {
        DevFolderReadStatements& f = folderReads;
        DevCardWriteStatements& w = cardWrites;
        Statement* all[] = {
            &insertContact,    &updateContactRow,         &updateImage,   &readForUpdate,
            &deleteContactRow, &deleteContactMemberships, &insertHistory, &containerExists,
            &contactContainer, &groupContainer,           &insertGroup,   &renameGroup,
            &deleteGroupRow,   &deleteGroupMemberships,   &insertMember,  &deleteMember,
            &historySeq,       &writeMeta,                &f.folders,     &f.stored,
            &f.snap,           &f.snapAll,                &f.groupsOf,    &f.upsert,
            &f.drop,           &f.memberOf,               &f.groupLeft,   &f.bindings,
            &f.rename,         &w.fileOf,                 &w.folderOf,    &w.read,
            &w.groups,         &w.upsert,                 &w.drop};
        for (Statement* st : all)
            if (st->prepared()) st->reset();
    }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    int32_t storageError(DevContactError* error, const char* what) {
        return fail(error, kDevContactsErrStorage,
                    std::string(what) + ": " + (db ? sqlite3_errmsg(db) : openError.c_str()));
    }

    int32_t prepare(Statement& s, const char* sql, DevContactError* error) {
        if (s.prepared()) {
            s.reset();
            return kDevContactsOk;
        }
        if (s.prepare(db, sql) != SQLITE_OK) return storageError(error, "prepare");
        return kDevContactsOk;
    }

    std::string meta(const char* key) {
        Statement s;
        if (s.prepare(db, "SELECT value FROM meta WHERE key = ?") != SQLITE_OK) return {};
        s.bind(1, std::string(key));
        return s.step() == SQLITE_ROW ? s.text(0) : std::string();
    }

    bool setMeta(const char* key, const std::string& value) {
        if (prepare(writeMeta, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)", nullptr))
            return false;
        writeMeta.bind(1, std::string(key));
        writeMeta.bind(2, value);
        const bool done = writeMeta.step() == SQLITE_DONE;
        writeMeta.reset();
        return done;
    }

    int64_t lastHistorySeq() {
        if (prepare(historySeq, "SELECT seq FROM sqlite_sequence WHERE name = 'history'", nullptr))
            return 0;
        const int64_t seq = historySeq.step() == SQLITE_ROW ? historySeq.integer(0) : 0;
        historySeq.reset();  // a statement left on a row would keep its read snapshot open
        return seq;
    }

    std::string token(int64_t seq) const {
        return kTokenPrefix + epoch + ":" + std::to_string(seq);
    }

    // Parses a token of this store; -1 when it is not one.
    int64_t parseToken(const std::string& token) const {
        std::string prefix = kTokenPrefix + epoch + ":";
        if (token.size() <= prefix.size() || token.compare(0, prefix.size(), prefix) != 0)
            return -1;
        int64_t seq = 0;
        for (size_t i = prefix.size(); i < token.size(); ++i) {
            char ch = token[i];
            if (ch < '0' || ch > '9' || seq > (INT64_MAX - 9) / 10) return -1;
            seq = seq * 10 + (ch - '0');
        }
        return seq;
    }

    int32_t record(DevHistoryEventKind kind, const std::string& contact, const std::string& group,
                   const std::string& container, DevContactError* error) {
        int32_t rc =
            prepare(insertHistory,
                    "INSERT INTO history(kind, contact, grp, container) VALUES(?,?,?,?)", error);
        if (rc) return rc;
        insertHistory.bind(1, static_cast<int64_t>(kind));
        insertHistory.bind(2, contact);
        insertHistory.bind(3, group);
        insertHistory.bind(4, container);
        if (insertHistory.step() != SQLITE_DONE) return storageError(error, "history");
        return kDevContactsOk;
    }

    // Drops the oldest events beyond the limit (inside the save's transaction).
    int32_t pruneHistory(DevContactError* error) {
        if (historyLimit < 0) return kDevContactsOk;
        int64_t last = lastHistorySeq();
        if (last - historyFloor <= historyLimit) return kDevContactsOk;
        int64_t floor = last - historyLimit;
        Statement s;
        if (s.prepare(db, "DELETE FROM history WHERE seq <= ?") != SQLITE_OK)
            return storageError(error, "history");
        s.bind(1, floor);
        if (s.step() != SQLITE_DONE || !setMeta("history_floor", std::to_string(floor)))
            return storageError(error, "history");
        historyFloor = floor;
        return kDevContactsOk;
    }

    // The container of a contact or group; empty when there is none.
    std::string containerOf(Statement& s, const char* sql, const std::string& identifier) {
        if (prepare(s, sql, nullptr)) return {};
        s.bind(1, identifier);
        std::string container = s.step() == SQLITE_ROW ? s.text(0) : std::string();
        s.reset();  // a statement left on a row would keep its read snapshot open
        return container;
    }
    std::string containerOfContact(const std::string& id) {
        return containerOf(contactContainer, "SELECT container FROM contacts WHERE identifier = ?",
                           id);
    }
    std::string containerOfGroup(const std::string& id) {
        return containerOf(groupContainer,
                           "SELECT container FROM contact_groups WHERE identifier = ?", id);
    }
    bool hasContainer(const std::string& id) {
        if (prepare(containerExists, "SELECT 1 FROM containers WHERE identifier = ?", nullptr))
            return false;
        containerExists.bind(1, id);
        bool found = containerExists.step() == SQLITE_ROW;
        containerExists.reset();
        return found;
    }

    // Fills a contact from a row of a contact read (columns of
    // kDevContactColumns, the three chosen ones, then the row id).
    bool readContact(const Statement& s, DevFetchKeys keys, DevContact& c) {
        return devReadContactRow(s, keys, c);
    }

    static std::string selectColumns(DevFetchKeys keys) {
        std::string sql = "SELECT ";
        sql += kDevContactColumns;
        sql += (keys & kDevDetailKeys) ? ", c.details" : ", NULL";
        sql += (keys & (kDevKeyImageData | kDevKeyThumbnailImageData)) ? ", c.image" : ", NULL";
        sql += (keys & kDevKeyImageDataAvailable) ? ", length(c.image)" : ", 0";
        sql += ", c.seq";
        return sql;
    }

    // Writes the columns of a contact row (binding from 2 on: identifier is 1)
    // without copying: `c` and the row buffers must stay as they are until
    // the statement has been stepped and reset.
    std::string rowDetails, rowGivenKey, rowFamilyKey;
    void bindContactColumns(Statement& s, const DevContact& c);
    // Set for the next contact added: its columns as made already.
    const DevContactColumns* madeColumns = nullptr;
    // The row id of the last contact added.
    int64_t lastAddedRow = -1;

    int32_t applyOperation(const DevSaveRequest::Operation& op, bool recordHistory,
                           DevContactError* error);
    int32_t recordEvent(bool recordHistory, DevHistoryEventKind kind, const std::string& contact,
                        const std::string& group, const std::string& container,
                        DevContactError* error);
    int32_t applyAddContact(const DevSaveRequest::Operation& op, bool recordHistory,
                            DevContactError* error);
    int32_t checkEditedMeanwhile(const DevSaveRequest::Operation& op, const DevContact& stored,
                                 DevContactError* error);
    // Gives each contact update of `request` that carries no read of its own
    // the contact as stored now.
    void giveStoredAsRead(DevSaveRequest& request);
    int32_t applyUpdateContact(const DevSaveRequest::Operation& op, bool recordHistory,
                               DevContactError* error);
    int32_t applyDeleteContact(const DevSaveRequest::Operation& op, bool recordHistory,
                               DevContactError* error);
    int32_t applyAddGroup(const DevSaveRequest::Operation& op, bool recordHistory,
                          DevContactError* error);
    int32_t applyUpdateGroup(const DevSaveRequest::Operation& op, bool recordHistory,
                             DevContactError* error);
    int32_t applyDeleteGroup(const DevSaveRequest::Operation& op, bool recordHistory,
                             DevContactError* error);
    int32_t applyMembership(const DevSaveRequest::Operation& op, bool recordHistory,
                            DevContactError* error);
    // Adds or removes one membership whose contact and group are known to be
    // of `container` (applyMembership checks that first; a folder read adds
    // the memberships of the contacts it has just added to the book's groups).
    int32_t writeMembership(bool add, const std::string& contact, const std::string& group,
                            const std::string& container, bool recordHistory,
                            DevContactError* error);
    int32_t applyRequest(const DevSaveRequest& request, bool recordHistory, DevContactError* error);
    int32_t rebuildSortKeys();
    // The contacts' secondary indexes (and the card snapshots' by contact),
    // dropped while many contacts are added
    // at once and made again after, inside the caller's transaction: one sort
    // of every key instead of a random insert of each, and each index in
    // pages of its own (a count then reads the index, not the rows between).
    bool dropContactIndexes();
    bool makeContactIndexes();
    // A folder's new cache: in rollback-journal mode, its file not mapped,
    // until its first full read has committed; then in write-ahead-log mode
    // and mapped as every other store.
    bool walPending = false;
    void enterWal();
};

class DevContactStore::Lock {
  public:
    explicit Lock(DevContactStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    DevContactStore& store_;
    bool endFailed_ = false;
};
