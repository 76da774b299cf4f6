// The local store: one SQLite database file ("qxcontacts.db") holding the
// address books (sources), their contacts, groups and memberships, the search
// words of every contact in a full-text table, and a one-row settings table
// with the schema version. Beside it, a file root whose folders
// "dev_contacts" and "local_contacts" hold the contacts' photo files, one
// folder per source, and a temporary root handed to SQLite for its own files.
//
// Operations return 0 on success and -101 on failure; a failure is kept as
// the last error of the thread that met it (its site number and SQLite's
// error text) until that thread's next one.
// Single-row readers return 1 for found and 0 for not found. Ids travel as
// strings of decimal digits; an id that is not one fails the operation.
//
// The store has no lock of its own: QXCContactManager serializes every use
// and wraps each change in a transaction. Photo removals made inside a
// transaction wait for its commit, so a rollback keeps the photos of the rows
// it brings back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"
#include "core/QXCContactSource.h"
#include "core/QXCError.h"
#include "core/QXCSkeletonSource.h"
#include "core/QXCSqlStatement.h"

struct sqlite3;

// Ids of a source's rows as they stood before a rewrite began: every row the
// rewrite adds gets a larger id, so the old rows and their photo files can be
// told from the new ones until the old ones are deleted.
struct QXCSourceDataMark {
    int64_t maxContactId = 0;
    int64_t maxGroupId = 0;
    std::vector<std::string> photoContactIds;  // old contacts with a photo
};

class QXCLocalDB {
  public:
    using SourcePtr = std::shared_ptr<QXCContactSource>;
    using ContactPtr = std::shared_ptr<QXCContact>;
    using GroupPtr = std::shared_ptr<QXCContactGroup>;
    using SkeletonPtr = std::shared_ptr<QXCSkeletonSource>;

    // Tables of getNextId.
    enum TableIndex : int32_t { TableSources = 0, TableGroups = 1, TableContacts = 2 };

    static const char* const kDatabaseFileName;         // "qxcontacts.db"
    static constexpr int kBusyTimeoutMs = 5000;         // how long a call waits for a lock
    static const char* const kDevContactsFolderName;    // "dev_contacts"
    static const char* const kLocalContactsFolderName;  // "local_contacts"
    static const char* const kVersionName;              // "1.1"
    static const int32_t kVersionCode = 2;
    // Schema scripts: creation of every table (version 2), the post-create
    // script (empty), and the upgrade from version code 1 to 2.
    static const char* const kCreateTablesSql;
    static const char* const kPostCreateSql;
    static const char* const kUpgradeTablesSql;

    QXCLocalDB();
    ~QXCLocalDB();
    QXCLocalDB(const QXCLocalDB&) = delete;
    QXCLocalDB& operator=(const QXCLocalDB&) = delete;

    // The last failure this store recorded on the calling thread, or null. A
    // thread sees only its own failures, so the one that just failed reads
    // its own record while other threads fail. A shared copy: safe to keep.
    std::shared_ptr<const QXCError> getLastError() const;

    // ---- Set-up (once, at start-up, in this order) ----
    // Empty path: -101 (site 268 / 286). Otherwise the root ends in "/" and its
    // last level is made when missing.
    [[nodiscard]] int setFileRootPath(const std::string& path);
    [[nodiscard]] int setTempFileRootPath(const std::string& path);
    const std::string& getFileRootPath() const { return fileRootPath; }
    bool isOpen() const { return db != nullptr; }
    // Opens (or creates) the database file and brings it to version code 2.
    // A new file, or one that holds none of the store's tables, gets the
    // schema; a version-1 store is upgraded in one transaction; a file whose
    // version cannot be read (not a database, truncated, tables without a
    // settings row) fails with -101 and is left as it is, and the connection
    // is closed again.
    [[nodiscard]] int open(const std::string& path);

    [[nodiscard]] int getVersion(std::string& version, int32_t& versionCode);
    [[nodiscard]] int createTables();
    [[nodiscard]] int runPostCreateScript();
    [[nodiscard]] int upgradeTables();

    // ---- Transactions ----
    [[nodiscard]] int beginTransaction();
    // A failed commit rolls the transaction back and returns -101. A commit
    // removes the files and folders its changes left unused; with `heldFiles`
    // the files are added there instead, for the caller to remove once the
    // rest of its change stands (removeFiles), or to keep when it is undone.
    [[nodiscard]] int commitTransaction(std::vector<std::string>* heldFiles = nullptr);
    // Removes the files that commits held back.
    static void removeFiles(const std::vector<std::string>& paths);
    // Always 0 (nothing to report: a transaction that is not open is
    // rolled back already); records nothing.
    int rollbackTransaction();

    // ---- Photo folders (file system only; work before open) ----
    // fileRoot + "dev_contacts/source_" + key + "/", each level made when
    // missing. Characters of the key that could leave the folder ("/", NUL)
    // and "%" are written as %XX.
    std::string getDevContactsImageFolder(const std::string& key);
    // fileRoot + "local_contacts/source_" + sourceId + "/", made likewise.
    std::string getLocalContactsImageFolder(const std::string& sourceId);

    // Next free id of a table: max(id) + 1, 1 for an empty table.
    [[nodiscard]] int getNextId(int32_t tableIndex, int64_t& nextId);

    // ---- Sources ----
    [[nodiscard]] int getAllContactSources(std::vector<SourcePtr>& sources);
    [[nodiscard]] int getContactSource(const std::string& sourceId, SourcePtr& source);
    [[nodiscard]] int addContactSource(QXCContactSource& source);
    [[nodiscard]] int updateContactSource(const QXCContactSource& source);
    [[nodiscard]] int updateContactSourceTitle(const std::string& sourceId, const std::string& title);
    // Deletes the source's groups, contacts, search words and memberships;
    // with removeFolder also the photo folder of its id. The source row stays.
    [[nodiscard]] int deleteSourceData(const QXCContactSource& source, bool removeFolder);
    [[nodiscard]] int deleteContactSource(const QXCContactSource& source);

    // Rewrite of a source in place: take the mark, add the new rows, then
    // delete the rows the mark covers (and, after the commit, their photos).
    [[nodiscard]] int getSourceDataMark(const QXCContactSource& source, QXCSourceDataMark& mark);
    [[nodiscard]] int deleteSourceDataBefore(const QXCContactSource& source, const QXCSourceDataMark& mark);

    // ---- Contacts ----
    // A row whose detail text does not read fails the read with -101 (site
    // 664 or 715, the contact's id in the detail) and is left as it is: its
    // contact would show with no name and no details. `read` (when given) is
    // told, on the calling thread, how many contacts have been made so far,
    // after each batch of rows.
    using ReadCount = std::function<void(int64_t read)>;
    [[nodiscard]] int getContacts(const std::string& sourceId, std::vector<ContactPtr>& contacts,
                                  const ReadCount& read = {});
    [[nodiscard]] int getContact(const std::string& contactId, std::string& sourceId, ContactPtr& contact);
    [[nodiscard]] int addContact(const std::string& sourceId, QXCContact& contact);
    // Adds the contacts as new rows in list order, each with its stored
    // display position (the pair's number), as addContact adds one: the same
    // ids, rows, search words and photos. Each contact's detail text and
    // search words are made on worker threads while this thread writes the
    // rows before them. `added` (when given) is told every so many contacts
    // and at the last how many have been written. The first failure ends the
    // run (within the caller's transaction, which it rolls back).
    using NewContact = std::pair<QXCContact*, int32_t>;
    [[nodiscard]] int addContacts(const std::string& sourceId, const std::vector<NewContact>& contacts,
                                  const ReadCount& added = {});
    [[nodiscard]] int updateContactOrderNo(const std::string& sourceId, const std::string& contactId,
                                           int32_t orderNo);
    [[nodiscard]] int updateContact(const std::string& sourceId, QXCContact& contact);
    [[nodiscard]] int deleteContact(const std::string& sourceId, const std::string& contactId);

    // ---- Search over the search words (substring, any letter case) ----
    [[nodiscard]] int searchSourceContacts(const std::string& sourceId, const std::string& query, int32_t start,
                                           int32_t count, std::vector<std::string>& contactIds);
    [[nodiscard]] int searchAllContacts(const std::string& query, std::vector<SkeletonPtr>& sources);

    // ---- Groups and memberships ----
    [[nodiscard]] int getAllContactGroups(const std::string& sourceId, std::vector<GroupPtr>& groups);
    [[nodiscard]] int getGroupContactIds(const std::string& groupId, std::vector<std::string>& contactIds);
    [[nodiscard]] int addContactGroup(const std::string& sourceId, QXCContactGroup& group);
    [[nodiscard]] int addContactGroupMember(const std::string& sourceId, const std::string& groupId,
                                            const std::string& contactId);
    // Adds the group's memberships of the contacts in that order, as one
    // addContactGroupMember after another would, with fewer statements.
    [[nodiscard]] int addContactGroupMembers(const std::string& sourceId, const std::string& groupId,
                                             const std::vector<std::string>& contactIds);
    [[nodiscard]] int updateContactGroup(const QXCContactGroup& group);
    [[nodiscard]] int deleteContactGroup(const std::string& groupId);
    [[nodiscard]] int updateContactGroups(const std::string& sourceId, const std::string& contactId,
                                          const std::vector<std::string>& groupIds);
    [[nodiscard]] int updateContactGroupsWithDevId(const std::string& sourceId, const std::string& contactId,
                                                   const std::vector<std::string>& devGroupIds);
    [[nodiscard]] int updateGroupContactsWithDevId(const std::string& sourceId, const std::string& groupId,
                                                   const std::vector<std::string>& devContactIds);
    [[nodiscard]] int getGroupContactDevIds(const std::string& groupId, std::vector<std::string>& devContactIds);
    [[nodiscard]] int findContactIdWithDevContactId(const std::string& devContactId,
                                                    std::vector<std::string>& contactIds,
                                                    std::vector<std::string>& sourceIds);
    [[nodiscard]] int findGroupIdWithDevGroupId(const std::string& devGroupId, std::string& groupId,
                                                std::string& sourceId);

    // True when `id` is a row id: 1 to 19 decimal digits within 64 bits.
    static bool parseId(const std::string& id, int64_t& value);

  private:
    // open() itself, without noting its failure.
    int openFile(const std::string& path);
    // The detail of a call that finds no connection: with the last open's
    // failure, when it failed.
    std::string notOpen() const;
    struct SqlValue;
    struct SqliteCloser {
        void operator()(sqlite3* handle) const;
    };

    int fail(int32_t site, const std::string& detail);
    int failDb(int32_t site);
    int failBadId(int32_t site, const std::string& id);
    QXCSqlStatement* statement(const char* sql);
    int execWrite(int32_t site, const char* sql, std::initializer_list<SqlValue> values);
    template <typename Row>
    int query(int32_t site, const char* sql, std::initializer_list<SqlValue> values, Row&& row);
    int execScript(int32_t site, const char* script, bool withDetail);
    int runScriptInTransaction(int32_t site, const char* script, bool withDetail);
    void closeDb();
    int countStoreTables(int32_t& count);
    bool fileIsTruncated();
    std::string localFolderPath(const std::string& sourceId) const;
    std::string folderFor(const std::string& sourceId);
    void removeAfterCommit(const std::string& path, bool isFolder);
    void undoFileChanges();
    void runPendingRemovals();
    void copyPhoto(const std::string& from, const std::string& to);
    int insertMembership(int32_t site, int64_t sourceId, int64_t groupId, int64_t contactId,
                         int64_t now);
    // Writes the contact's rows under the new id `id` with the detail text
    // and search words made for it, and puts its photo in place; `photoThere`:
    // whether a file of the new id is in the source's photo folder.
    int insertContact(int64_t sid, const std::string& sourceId, int64_t id, QXCContact& contact,
                      int32_t orderNo, const std::string& json, const std::string& words,
                      int64_t now, bool photoThere);
    // insertContact for `count` contacts under the ids from `firstId` on,
    // with fewer statements; `present`: the names in the photo folder.
    // When `plainSearchRows` is given, search rows may go straight into the
    // full-text table's own tables (see searchTableKeepsNoTerms); their
    // number is added to it, for the caller to add to the table's document
    // count (countPlainSearchRows). `firstId` must be the contacts' next id
    // (their highest plus one), and with `searchIdsFollow` the search
    // tables' too: the rows are appended under the ids the tables give.
    int insertContacts(int64_t sid, const std::string& sourceId, int64_t firstId,
                       const NewContact* rows, const std::string* json, const std::string* words,
                       size_t count, int64_t now, const std::unordered_set<std::string>& present,
                       int64_t* plainSearchRows, bool searchIdsFollow);
    // Whether the full-text table is the one the create script makes, whose
    // columns are all stored and none indexed: a row of it is then its
    // content row, a document size of zeros and one more in the document
    // count, with no term written anywhere.
    bool searchTableKeepsNoTerms();
    // Adds `rows` to the full-text table's document count.
    int countPlainSearchRows(int64_t rows);
    // Gives the stored contact its id and puts its photo in place.
    void placeContact(const std::string& sourceId, int64_t id, QXCContact& contact,
                      bool photoThere);
    void fillSource(QXCSqlStatement& st, QXCContactSource& source);
    // Fills the contact from a row of the contact queries; fromJson's result.
    int fillContact(QXCSqlStatement& st, QXCContact& contact);
    // A contact row whose detail text does not read: -101, with its id.
    int failUnreadableDetail(int32_t site, const std::string& contactId);

    sqlite3* db = nullptr;
    std::string fileRootPath;
    std::string tempFileRootPath;
    std::string dbFilePath;
    // Why the last open failed (its failure's detail); empty after one that
    // worked, or before any.
    std::string openFailure;
    // This store's key in each thread's own list of last failures; never
    // reused, so a new store at an old one's address starts without one.
    const uint64_t errorKey;

    // Prepared statements kept for the connection's life (finalized before
    // it closes) and reset after each use, keyed by their SQL text, which is
    // always a string literal of this class.
    std::unordered_map<const char*, std::unique_ptr<QXCSqlStatement>> statements;
    // Files and folders to remove once the open transaction commits.
    std::vector<std::pair<std::string, bool>> pendingRemovals;
    // Photo files this transaction put where none was; a rollback removes them.
    std::vector<std::string> createdFiles;
    // Photo files a transaction replaced, each with a copy of it as it was.
    std::vector<std::pair<std::string, std::string>> replacedFiles;
    // Photo folders made during the open transaction, by source id.
    std::unordered_map<std::string, std::string> knownFolders;
};
