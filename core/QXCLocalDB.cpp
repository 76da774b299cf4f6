#include "core/QXCLocalDB.h"

#include <sqlite3.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/QXCRowTexts.h"
#include "core/QXCUtil.h"
#include "platform/native/OwnerOnlyFiles.h"
#include "platform/native/OrderedPipeline.h"
#include "platform/native/util_writeback.h"

// ---------------------------------------------------------------------------
// Constants

const char* const QXCLocalDB::kDatabaseFileName = "qxcontacts.db";
const char* const QXCLocalDB::kDevContactsFolderName = "dev_contacts";
const char* const QXCLocalDB::kLocalContactsFolderName = "local_contacts";
const char* const QXCLocalDB::kVersionName = "1.1";

// The full-text table's columns as the create script makes them.
#define QXC_SEARCH_TABLE_COLUMNS \
    "(contact_id INTEGER PRIMARY KEY, source_id INTEGER, words, notindexed=contact_id, " \
    "notindexed=source_id, notindexed=words)"

// The index by device identifier: made by the create script, and made again
// after a large add (addContacts).
#define QXC_DEV_ID_INDEX_SQL \
    "create index if not exists source_dev_contact_id on qx_contacts " \
    "(source_id, dev_contact_id, dev_version)"

const char* const QXCLocalDB::kCreateTablesSql =
    "drop table if exists settings;\n"
    "create table if not exists settings (version varchar(40), versioncode int);\n"
    "insert into settings (version, versioncode) values ('1.1', 2);\n"
    "drop table if exists qx_sources;\n"
    "create table if not exists qx_sources (id INTEGER PRIMARY KEY, type tinyint, "
    "from_type tinyint, title varchar(80), note varchar(255), has_icon tinyint, "
    "dev_os_type tinyint, dev_source_id varchar(60), dev_account_name varchar(80), "
    "dev_account_type varchar(80), modified integer, created integer);\n"
    "drop table if exists qx_groups;\n"
    "create table if not exists qx_groups (id INTEGER PRIMARY KEY, source_id INTEGER, "
    "name varchar(120), dev_group_id varchar(60), dev_version varchar(40), touched tinyint, "
    "modified integer, created integer);\n"
    "drop table if exists qx_contacts;\n"
    "create table if not exists qx_contacts (id INTEGER PRIMARY KEY, source_id INTEGER, "
    "dev_contact_id varchar(60), type tinyint, name_order_type tinyint, detail_json text, "
    "note text, has_image tinyint, orderno integer, dev_version varchar(40), touched tinyint, "
    "modified integer, created integer);\n"
    "create index if not exists source_id on qx_contacts (source_id, orderno, id);\n"
    QXC_DEV_ID_INDEX_SQL ";\n"
    // The search reads the words with LIKE and never asks the full-text
    // index, so none of the three columns is indexed: the rows, their docids
    // and the LIKE results are the same, and storing a contact no longer
    // builds terms nothing reads. A table made before keeps its index.
    "create virtual table if not exists qx_contacts_index using fts4 " QXC_SEARCH_TABLE_COLUMNS ";\n"
    // Search rows of contacts that no longer exist must not survive a new schema.
    "delete from qx_contacts_index;\n"
    "drop table if exists qx_group_contacts;\n"
    "create table if not exists qx_group_contacts (group_id INTEGER, contact_id INTEGER, "
    "source_id INTEGER, modified integer, created integer, primary key (group_id, contact_id));\n"
    "create index if not exists group_contacts_source_id on qx_group_contacts (source_id);\n"
    "create index if not exists contact_id on qx_group_contacts (contact_id);\n";

const char* const QXCLocalDB::kPostCreateSql = "\n        \n";

const char* const QXCLocalDB::kUpgradeTablesSql =
    "alter table qx_sources add type tinyint;\n"
    "update qx_sources set type = 0;\n"
    "alter table qx_sources add dev_account_name varchar(80);\n"
    "alter table qx_sources add dev_account_type varchar(80);\n"
    // Version 1 coded the phone 0 and a file 2; version 2 codes other 0, the
    // phone 1 and a file 2: swap 0 and 1 through the spare value 9.
    "update qx_sources set from_type = 9 where from_type = 1;\n"
    "update qx_sources set from_type = 1 where from_type = 0;\n"
    "update qx_sources set from_type = 0 where from_type = 9;\n"
    "alter table qx_contacts add dev_version varchar(40);\n"
    "alter table qx_contacts add touched tinyint;\n"
    "alter table qx_groups add dev_version varchar(40);\n"
    "alter table qx_groups add touched tinyint;\n"
    // Search rows are keyed by their contact's id (docid), so that updating or
    // deleting one contact's words is a key look-up, not a scan of the index.
    // Only rows whose contact still exists are kept: a row left behind by a
    // deleted contact would hold the id the next new contact gets, and that
    // contact's own search row could then never be written.
    "create temp table qx_index_rekey as select contact_id, source_id, words from "
    "qx_contacts_index where cast(contact_id as integer) in (select id from qx_contacts);\n"
    "delete from qx_contacts_index;\n"
    "insert into qx_contacts_index (docid, contact_id, source_id, words) select "
    "cast(contact_id as integer), cast(contact_id as integer), source_id, words from "
    "qx_index_rekey where rowid in (select max(rowid) from qx_index_rekey group by "
    "cast(contact_id as integer));\n"
    "drop table qx_index_rekey;\n"
    "update settings set version='1.1', versioncode=2;\n";

namespace {

// The index by device identifier, as the create script makes it.
const char* const kDevIdIndexSql = QXC_DEV_ID_INDEX_SQL;
// Rows added at once from which the index is made again after them.
constexpr size_t kRebuildIndexAtRows = 4096;

const char* const kStoreTables[] = {"settings",    "qx_sources",        "qx_groups",
                                    "qx_contacts", "qx_contacts_index", "qx_group_contacts"};

int64_t now_seconds() {
    return static_cast<int64_t>(time(nullptr));
}

std::string id_text(int64_t id) {
    return std::to_string(id);
}

// Whether the names listed in a photo folder (no hidden ones) hold a file
// named by the id: a photo left behind by an earlier contact of that id.
bool photoLeftAt(const std::unordered_set<std::string>& names, int64_t id) {
    return !names.empty() && names.count(id_text(id)) != 0;
}

// The store's folders hold the contacts' photos: owner-only.
void make_dir(const std::string& path) {
    if (!util_dir_exists(path)) mkdir(path.c_str(), 0700);
}

// A key as one folder-name component: "/", NUL and "%" become %XX, so the
// name cannot leave its parent folder and different keys stay different.
std::string folder_component(const std::string& key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '/' || c == '%' || c == '\0') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Unicode lower case for the search, in the canonical composition: both the
// query and the words are folded with the same function, so a search is
// case-blind beyond ASCII too, and a name stored with combining accents (as
// files from some systems spell it) is found by the same name typed with
// precomposed letters, and the other way round.
void sql_lower(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[0]);
    int size = sqlite3_value_bytes(argv[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    std::string lower =
        util_to_lower_composed(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)));
    sqlite3_result_text(context, lower.data(), static_cast<int>(lower.size()), SQLITE_TRANSIENT);
}

// Resets a statement when the scope ends, so that it holds no lock and no
// bound values between uses.
class ResetGuard {
  public:
    explicit ResetGuard(QXCSqlStatement& st) : st_(st) {}
    ~ResetGuard() { st_.reset(); }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

  private:
    QXCSqlStatement& st_;
};

std::string normalise_query(const std::string& query) {
    std::string q = util_to_lower_composed(query);
    util_trim(q);
    return "%" + q + "%";
}

}  // namespace

// A value bound to a statement parameter: a 64-bit integer or a text.
struct QXCLocalDB::SqlValue {
    bool isText;
    int64_t number;
    const std::string* text;
    SqlValue(int64_t v) : isText(false), number(v), text(nullptr) {}               // NOLINT
    SqlValue(int32_t v) : isText(false), number(v), text(nullptr) {}               // NOLINT
    SqlValue(const std::string& v) : isText(true), number(0), text(&v) {}          // NOLINT
    SqlValue(const QXCSparseText& v) : isText(true), number(0), text(&v.str()) {}  // NOLINT
};

void QXCLocalDB::SqliteCloser::operator()(sqlite3* handle) const {
    if (handle != nullptr) sqlite3_close_v2(handle);
}

// ---------------------------------------------------------------------------
// Life and errors

namespace {

std::atomic<uint64_t> nextErrorKey{1};

// The calling thread's last failure of each store, by the store's key.
std::unordered_map<uint64_t, std::shared_ptr<const QXCError>>& threadErrors() {
    thread_local std::unordered_map<uint64_t, std::shared_ptr<const QXCError>> errors;
    return errors;
}

}  // namespace

QXCLocalDB::QXCLocalDB() : errorKey(nextErrorKey.fetch_add(1)) {}

QXCLocalDB::~QXCLocalDB() {
    closeDb();
}

void QXCLocalDB::closeDb() {
    statements.clear();  // finalized before the connection goes
    pendingRemovals.clear();
    createdFiles.clear();
    replacedFiles.clear();
    knownFolders.clear();
    if (db != nullptr) sqlite3_close_v2(db);
    db = nullptr;
}

std::shared_ptr<const QXCError> QXCLocalDB::getLastError() const {
    const auto& errors = threadErrors();
    const auto found = errors.find(errorKey);
    return found != errors.end() ? found->second : nullptr;
}

int QXCLocalDB::fail(int32_t site, const std::string& detail) {
    auto error = std::make_shared<QXCError>(QXC_ERR_LOCAL_DB, site, std::string(), detail);
    threadErrors()[errorKey] = std::move(error);
    return QXC_ERR_LOCAL_DB;
}

int QXCLocalDB::failDb(int32_t site) {
    if (db == nullptr) return fail(site, notOpen());
    return fail(site, sqlite3_errmsg(db));
}

int QXCLocalDB::failBadId(int32_t site, const std::string& id) {
    return fail(site, "invalid id: \"" + id + "\"");
}

bool QXCLocalDB::parseId(const std::string& id, int64_t& value) {
    if (id.empty() || id.size() > 19) return false;
    uint64_t v = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(v);
    return true;
}

// ---------------------------------------------------------------------------
// Statements

QXCSqlStatement* QXCLocalDB::statement(const char* sql) {
    if (db == nullptr) return nullptr;
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second.get();
    auto st = std::make_unique<QXCSqlStatement>();
    if (st->prepare(db, sql, true) != SQLITE_OK) return nullptr;
    QXCSqlStatement* raw = st.get();
    statements.emplace(sql, std::move(st));
    return raw;
}

namespace {
// Binds the values from `position` on, in order, leaving `position` after
// them; false when one does not bind. With `inPlace` the texts are bound
// where they lie, not copied (a large add binds every contact's detail
// text): only for a statement that is run to its end and reset (ResetGuard)
// while those texts stay as they are.
template <typename Values>
bool bindRow(QXCSqlStatement& st, int& position, const Values& values, bool inPlace = false) {
    for (const auto& v : values) {
        int rc = !v.isText ? st.bindInt64(position, v.number)
                 : inPlace ? st.bindTextInPlace(position, *v.text)
                           : st.bindText(position, *v.text);
        if (rc != SQLITE_OK) return false;
        ++position;
    }
    return true;
}

template <typename Values>
int bind_all(QXCSqlStatement& st, const Values& values) {
    int position = 1;
    return bindRow(st, position, values) ? SQLITE_OK : SQLITE_RANGE;
}

// `insert` followed by `rows` copies of `row`, comma-separated.
std::string rowsSql(const char* insert, const std::string& row, size_t rows) {
    std::string sql = insert;
    for (size_t i = 0; i < rows; ++i) sql += (i == 0 ? " " : ", ") + row;
    return sql;
}

// `insert` followed by `rows` groups of `columns` parameters: "(?, ?), (?, ?)".
std::string rowsInsertSql(const char* insert, int columns, size_t rows) {
    std::string row = "(?";
    for (int i = 1; i < columns; ++i) row += ", ?";
    row += ")";
    return rowsSql(insert, row, rows);
}

// Binds `count` rows from parameter `position` on (bindEach(statement,
// position, row) binds one) and runs the statement to its end; SQLITE_DONE
// when all went in.
template <typename BindEach>
int stepRows(QXCSqlStatement& st, size_t count, BindEach&& bindEach, int position = 1) {
    for (size_t i = 0; i < count; ++i) {
        if (!bindEach(st, position, i)) return SQLITE_RANGE;
    }
    int rc = st.step();
    while (rc == SQLITE_ROW) rc = st.step();
    return rc;
}
}  // namespace

int QXCLocalDB::execWrite(int32_t site, const char* sql, std::initializer_list<SqlValue> values) {
    QXCSqlStatement* st = statement(sql);
    if (st == nullptr) return failDb(site);
    ResetGuard guard(*st);
    if (bind_all(*st, values) != SQLITE_OK) return failDb(site);
    int rc = st->step();
    while (rc == SQLITE_ROW) rc = st->step();
    if (rc != SQLITE_DONE) return failDb(site);
    return 0;
}

// Runs a read; `row` is called for each row and returns false to stop early.
// A statement that cannot be prepared, or a step that ends in an error, is a
// failure: a partial result is never handed out as a whole one.
template <typename Row>
int QXCLocalDB::query(int32_t site, const char* sql, std::initializer_list<SqlValue> values,
                      Row&& row) {
    QXCSqlStatement* st = statement(sql);
    if (st == nullptr) return failDb(site);
    ResetGuard guard(*st);
    if (bind_all(*st, values) != SQLITE_OK) return failDb(site);
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        if (!row(*st)) return 0;
    }
    if (rc != SQLITE_DONE) return failDb(site);
    return 0;
}

int QXCLocalDB::execScript(int32_t site, const char* script, bool withDetail) {
    if (db == nullptr) return fail(site, withDetail ? notOpen() : "");
    char* message = nullptr;
    int rc = sqlite3_exec(db, script, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string detail = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fail(site, withDetail ? detail : std::string());
    }
    return 0;
}

// A schema script runs in one transaction: it stands as a whole or not at
// all, so an interrupted creation or upgrade can simply run again.
int QXCLocalDB::runScriptInTransaction(int32_t site, const char* script, bool withDetail) {
    if (execScript(site, "begin transaction", true) != 0) return QXC_ERR_LOCAL_DB;
    if (execScript(site, script, withDetail) != 0) {
        sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
        return QXC_ERR_LOCAL_DB;
    }
    if (execScript(site, "commit transaction", true) != 0) {
        sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
        return QXC_ERR_LOCAL_DB;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Set-up

int QXCLocalDB::setFileRootPath(const std::string& path) {
    if (path.empty()) return fail(268, "");
    fileRootPath = path;
    if (fileRootPath.back() != '/') fileRootPath += '/';
    make_dir(fileRootPath);
    return 0;
}

int QXCLocalDB::setTempFileRootPath(const std::string& path) {
    if (path.empty()) return fail(286, "");
    tempFileRootPath = path;
    if (tempFileRootPath.back() != '/') tempFileRootPath += '/';
    make_dir(tempFileRootPath);
    // SQLite's temporary files go there. Set with the path, on the thread
    // that sets the paths before the store opens (SQLite reads the variable
    // unguarded: it is not to change while another thread opens a database).
    char* previous = sqlite3_temp_directory;
    sqlite3_temp_directory = sqlite3_mprintf("%s", tempFileRootPath.c_str());
    sqlite3_free(previous);
    return 0;
}

int QXCLocalDB::countStoreTables(int32_t& count) {
    count = 0;
    std::string names;
    for (const char* name : kStoreTables) {
        if (!names.empty()) names += ",";
        names += "'";
        names += name;
        names += "'";
    }
    std::string sql = "select count(*) from sqlite_master where name in (" + names + ")";
    QXCSqlStatement st;
    if (st.prepare(db, sql) != SQLITE_OK) return SQLITE_ERROR;
    int rc = st.step();
    if (rc != SQLITE_ROW) return rc;
    count = st.columnInt(0);
    return SQLITE_OK;
}

// SQLite reads lazily and only notices missing pages when it reaches them; a
// file shorter than the size its header records has lost data.
bool QXCLocalDB::fileIsTruncated() {
    struct stat st;
    if (stat(dbFilePath.c_str(), &st) != 0) return false;
    // In write-ahead-log mode pages may still live in the log beside the file.
    if (util_file_exists(dbFilePath + "-wal")) return false;
    QXCSqlStatement count, size;
    if (count.prepare(db, "pragma page_count") != SQLITE_OK || count.step() != SQLITE_ROW)
        return false;
    if (size.prepare(db, "pragma page_size") != SQLITE_OK || size.step() != SQLITE_ROW)
        return false;
    int64_t expected = count.columnInt64(0) * size.columnInt64(0);
    return static_cast<int64_t>(st.st_size) < expected;
}

int QXCLocalDB::open(const std::string& path) {
    const int rc = openFile(path);
    // Every later call finds no connection: it says why the last open failed.
    openFailure.clear();
    if (rc != 0) {
        const auto error = getLastError();
        openFailure = error && !error->detail.empty() ? error->detail : "it did not open";
    }
    return rc;
}

std::string QXCLocalDB::notOpen() const {
    return openFailure.empty() ? "the database is not open" : "the database is not open: " + openFailure;
}

int QXCLocalDB::openFile(const std::string& path) {
    closeDb();
    dbFilePath = path;
    // The file holds every contact: owner-only, also when an older run left
    // it (or its journal) readable by others. A file system without modes (a
    // FAT drive) keeps its own.
    (void)util_prepare_owner_only_database(path);
    sqlite3* handle = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string detail = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close_v2(handle);
        db = nullptr;
        return fail(158, detail);
    }
    db = handle;
    // Another process (a second instance, a backup tool) may hold the file's
    // lock for a moment: a call waits for it a while before it fails with
    // "database is locked", as the other stores of the application do.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A large add (a phone copy of many contacts) changes more pages than
    // the default cache of 2 MiB holds: SQLite would write them out and read
    // them back in mid-transaction. The cache grows to this only as pages
    // are used.
    sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "qx_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               sql_lower, nullptr, nullptr, nullptr);

    // Which of the store's tables the file holds decides what happens: none
    // (a new file, or another database) gets the schema; otherwise the
    // version must read, and nothing is ever dropped.
    int32_t tables = 0;
    if (countStoreTables(tables) != SQLITE_OK) {
        int result = failDb(90);
        closeDb();
        return result;
    }
    if (fileIsTruncated()) {
        fail(90, "the database file is truncated");
        closeDb();
        return QXC_ERR_LOCAL_DB;
    }
    if (tables == 0) {
        if (createTables() != 0) {
            auto previous = getLastError();
            fail(169, previous ? previous->detail : std::string());
            closeDb();
            return QXC_ERR_LOCAL_DB;
        }
        if (runPostCreateScript() != 0) {
            fail(175, "");
            closeDb();
            return QXC_ERR_LOCAL_DB;
        }
        return 0;
    }
    std::string version;
    int32_t code = 0;
    if (getVersion(version, code) != 0) {
        std::string detail = sqlite3_errmsg(db);
        fail(90, detail);
        closeDb();
        return QXC_ERR_LOCAL_DB;
    }
    if (code < 1) {
        fail(90, "the database holds no schema version");
        closeDb();
        return QXC_ERR_LOCAL_DB;
    }
    if (code < kVersionCode) {
        if (upgradeTables() != 0) {
            auto previous = getLastError();
            fail(185, previous ? previous->detail : std::string());
            closeDb();
            return QXC_ERR_LOCAL_DB;
        }
    }
    return 0;
}

int QXCLocalDB::getVersion(std::string& version, int32_t& versionCode) {
    version.clear();
    QXCSqlStatement st;
    if (db == nullptr || st.prepare(db, "select version, versioncode from settings") != SQLITE_OK)
        return fail(90, "");
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        version = st.columnText(0);
        versionCode = st.columnInt(1);
    }
    if (rc != SQLITE_DONE) return fail(90, "");
    return 0;
}

// The script drops and makes the tables anew, so it runs only on a file that
// holds none of them: it never destroys rows.
int QXCLocalDB::createTables() {
    int32_t tables = 0;
    if (db == nullptr || countStoreTables(tables) != SQLITE_OK) return failDb(107);
    if (tables != 0) return fail(107, "the database already holds the store's tables");
    statements.clear();
    return runScriptInTransaction(107, kCreateTablesSql, true);
}

int QXCLocalDB::runPostCreateScript() {
    return execScript(124, kPostCreateSql, false);
}

int QXCLocalDB::upgradeTables() {
    statements.clear();
    return runScriptInTransaction(141, kUpgradeTablesSql, true);
}

// ---------------------------------------------------------------------------
// Transactions

int QXCLocalDB::beginTransaction() {
    pendingRemovals.clear();
    createdFiles.clear();
    replacedFiles.clear();
    knownFolders.clear();
    return execScript(222, "begin transaction", true);
}

int QXCLocalDB::commitTransaction(std::vector<std::string>* heldFiles) {
    if (execScript(236, "commit transaction", true) != 0) {
        // A commit that did not happen must not leave the transaction open
        // (nor run the removals that wait for it).
        if (db != nullptr && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
        pendingRemovals.clear();
        knownFolders.clear();
        undoFileChanges();
        return QXC_ERR_LOCAL_DB;
    }
    createdFiles.clear();
    for (const auto& [path, before] : replacedFiles) util_remove_file(before);
    replacedFiles.clear();
    if (heldFiles != nullptr) {
        auto isFile = [](const std::pair<std::string, bool>& removal) { return !removal.second; };
        for (const auto& [path, isFolder] : pendingRemovals)
            if (!isFolder) heldFiles->push_back(path);
        pendingRemovals.erase(
            std::remove_if(pendingRemovals.begin(), pendingRemovals.end(), isFile),
            pendingRemovals.end());
    }
    runPendingRemovals();
    knownFolders.clear();
    return 0;
}

void QXCLocalDB::removeFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) util_remove_file(path);
}

int QXCLocalDB::rollbackTransaction() {
    if (db != nullptr) sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
    undoFileChanges();
    pendingRemovals.clear();
    knownFolders.clear();
    return 0;
}

// The photo files a transaction that did not commit wrote: the new ones go,
// the replaced ones are put back.
void QXCLocalDB::undoFileChanges() {
    for (const std::string& path : createdFiles) util_remove_file(path);
    createdFiles.clear();
    for (const auto& [path, before] : replacedFiles) std::rename(before.c_str(), path.c_str());
    replacedFiles.clear();
}

void QXCLocalDB::removeAfterCommit(const std::string& path, bool isFolder) {
    if (db != nullptr && !sqlite3_get_autocommit(db)) {
        pendingRemovals.emplace_back(path, isFolder);
        return;
    }
    if (isFolder)
        util_remove_dir(path);
    else
        util_remove_file(path);
}

void QXCLocalDB::runPendingRemovals() {
    std::vector<std::pair<std::string, bool>> removals;
    removals.swap(pendingRemovals);
    for (const auto& [path, isFolder] : removals) {
        if (isFolder) {
            if (util_dir_exists(path)) util_remove_dir(path);
        } else {
            util_remove_file(path);
        }
    }
}

// Copies a photo into the store; inside a transaction a file that was not
// there before is noted, so that a rollback takes it away again, and one
// that was is first copied beside it, so that a rollback puts it back.
void QXCLocalDB::copyPhoto(const std::string& from, const std::string& to) {
    if (from == to || !util_file_exists(from)) return;
    bool existed = util_file_exists(to);
    const bool inTransaction = db != nullptr && !sqlite3_get_autocommit(db);
    if (existed && inTransaction &&
        std::none_of(replacedFiles.begin(), replacedFiles.end(),
                     [&to](const auto& replaced) { return replaced.first == to; })) {
        const std::string before = to + ".replaced";
        util_copy_file(to, before);
        if (util_file_exists(before)) replacedFiles.emplace_back(to, before);
    }
    util_copy_file(from, to);
    if (!existed && inTransaction && util_file_exists(to)) createdFiles.push_back(to);
}

// ---------------------------------------------------------------------------
// Photo folders and ids

std::string QXCLocalDB::getDevContactsImageFolder(const std::string& key) {
    std::string level = fileRootPath + kDevContactsFolderName + "/";
    make_dir(level);
    std::string folder = level + "source_" + folder_component(key) + "/";
    make_dir(folder);
    return folder;
}

std::string QXCLocalDB::localFolderPath(const std::string& sourceId) const {
    return fileRootPath + kLocalContactsFolderName + "/source_" + folder_component(sourceId) + "/";
}

std::string QXCLocalDB::getLocalContactsImageFolder(const std::string& sourceId) {
    make_dir(fileRootPath + kLocalContactsFolderName + "/");
    std::string folder = localFolderPath(sourceId);
    make_dir(folder);
    return folder;
}

// Within a transaction the photo folder of a source is looked up once.
std::string QXCLocalDB::folderFor(const std::string& sourceId) {
    bool inTransaction = db != nullptr && !sqlite3_get_autocommit(db);
    if (inTransaction) {
        auto it = knownFolders.find(sourceId);
        if (it != knownFolders.end()) return it->second;
    }
    std::string folder = getLocalContactsImageFolder(sourceId);
    if (inTransaction) knownFolders.emplace(sourceId, folder);
    return folder;
}

int QXCLocalDB::getNextId(int32_t tableIndex, int64_t& nextId) {
    static const char* const kSql[] = {"select max(id) from qx_sources",
                                       "select max(id) from qx_groups",
                                       "select max(id) from qx_contacts"};
    nextId = 1;
    if (tableIndex < 0 || tableIndex > 2) return QXC_ERR_LOCAL_DB;
    return query(370, kSql[tableIndex], {}, [&](QXCSqlStatement& st) {
        if (!st.columnIsNull(0)) nextId = st.columnInt64(0) + 1;
        return true;
    });
}

// ---------------------------------------------------------------------------
// Sources

void QXCLocalDB::fillSource(QXCSqlStatement& st, QXCContactSource& s) {
    s.identifier = id_text(st.columnInt64(0));
    s.sourceType = st.columnInt(1);
    s.sourceFrom = st.columnInt(2);
    s.title = st.columnText(3);
    s.note = st.columnText(4);
    s.hasIcon = st.columnInt(5) != 0;
    s.devOSType = st.columnInt(6);
    s.devSourceId = st.columnText(7);
    s.modified = st.columnInt64(8);
    s.created = st.columnInt64(9);
    s.devAccountName = st.columnText(10);
    s.devAccountType = st.columnText(11);
    s.imageFolder = getLocalContactsImageFolder(s.identifier);
}

int QXCLocalDB::getAllContactSources(std::vector<SourcePtr>& sources) {
    std::vector<SourcePtr> out;
    int rc = query(421,
                   "select a.id, a.type, a.from_type, a.title, a.note, a.has_icon, a.dev_os_type, "
                   "a.dev_source_id, a.modified, a.created, a.dev_account_name, "
                   "a.dev_account_type, (select count(*) from qx_contacts b where b.source_id = "
                   "a.id) as contacts_count from qx_sources a order by a.id",
                   {}, [&](QXCSqlStatement& st) {
                       auto s = std::make_shared<QXCContactSource>();
                       fillSource(st, *s);
                       s->contactsCount = st.columnInt(12);
                       out.push_back(std::move(s));
                       return true;
                   });
    if (rc != 0) return rc;
    sources = std::move(out);
    return 0;
}

int QXCLocalDB::getContactSource(const std::string& sourceId, SourcePtr& source) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(467, sourceId);
    SourcePtr found;
    int rc = query(467,
                   "select id, type, from_type, title, note, has_icon, dev_os_type, dev_source_id, "
                   "modified, created, dev_account_name, dev_account_type from qx_sources where "
                   "id = ?",
                   {sid}, [&](QXCSqlStatement& st) {
                       found = std::make_shared<QXCContactSource>();
                       fillSource(st, *found);
                       return false;
                   });
    if (rc != 0) return rc;
    if (!found) return 0;
    source = std::move(found);
    return 1;
}

int QXCLocalDB::addContactSource(QXCContactSource& source) {
    int64_t id = 0;
    int rc = getNextId(TableSources, id);
    if (rc != 0) return rc;
    rc = execWrite(494,
                   "insert into qx_sources (id, type, from_type, title, note, has_icon, "
                   "dev_os_type, dev_source_id, dev_account_name, dev_account_type, modified, "
                   "created) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, source.sourceType, source.sourceFrom, source.title, source.note,
                    int32_t{source.hasIcon ? 1 : 0}, source.devOSType, source.devSourceId,
                    source.devAccountName, source.devAccountType, source.modified, source.created});
    source.identifier = id_text(id);
    return rc;
}

int QXCLocalDB::updateContactSource(const QXCContactSource& source) {
    int64_t sid;
    if (!parseId(source.identifier, sid)) return failBadId(517, source.identifier);
    return execWrite(
        517,
        "update qx_sources set title = ?, note = ?, has_icon = ?, modified = ? "
        "where id = ?",
        {source.title, source.note, int32_t{source.hasIcon ? 1 : 0}, now_seconds(), sid});
}

int QXCLocalDB::updateContactSourceTitle(const std::string& sourceId, const std::string& title) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(539, sourceId);
    return execWrite(539, "update qx_sources set title = ?, modified = ? where id = ?",
                     {title, now_seconds(), sid});
}

int QXCLocalDB::deleteSourceData(const QXCContactSource& source, bool removeFolder) {
    static const char* const kSql[] = {
        "delete from qx_groups where source_id = ?",
        "delete from qx_contacts where source_id = ?",
        "delete from qx_contacts_index where source_id = ?",
        "delete from qx_group_contacts where source_id = ?",
    };
    int64_t sid;
    if (!parseId(source.identifier, sid)) return failBadId(567, source.identifier);
    for (const char* sql : kSql) {
        int rc = execWrite(567, sql, {sid});
        if (rc != 0) return rc;
    }
    if (removeFolder) {
        // Only the folder that belongs to this id, never a path carried by
        // the record.
        std::string folder = localFolderPath(source.identifier);
        if (util_dir_exists(folder)) {
            if (db != nullptr && !sqlite3_get_autocommit(db)) {
                removeAfterCommit(folder, true);
                knownFolders.erase(source.identifier);
            } else if (util_remove_dir(folder) != 0) {
                return fail(577, "");
            }
        }
    }
    return 0;
}

int QXCLocalDB::deleteContactSource(const QXCContactSource& source) {
    int rc = deleteSourceData(source, true);
    if (rc != 0) return rc;
    int64_t sid = 0;
    parseId(source.identifier, sid);
    return execWrite(606, "delete from qx_sources where id = ?", {sid});
}

int QXCLocalDB::getSourceDataMark(const QXCContactSource& source, QXCSourceDataMark& mark) {
    int64_t sid;
    if (!parseId(source.identifier, sid)) return failBadId(567, source.identifier);
    mark = QXCSourceDataMark();
    int64_t next = 0;
    int rc = getNextId(TableContacts, next);
    if (rc != 0) return rc;
    mark.maxContactId = next - 1;
    rc = getNextId(TableGroups, next);
    if (rc != 0) return rc;
    mark.maxGroupId = next - 1;
    return query(567, "select id from qx_contacts where source_id = ? and has_image <> 0", {sid},
                 [&](QXCSqlStatement& st) {
                     mark.photoContactIds.push_back(id_text(st.columnInt64(0)));
                     return true;
                 });
}

int QXCLocalDB::deleteSourceDataBefore(const QXCContactSource& source,
                                       const QXCSourceDataMark& mark) {
    int64_t sid;
    if (!parseId(source.identifier, sid)) return failBadId(567, source.identifier);
    int rc = execWrite(567, "delete from qx_groups where source_id = ? and id <= ?",
                       {sid, mark.maxGroupId});
    if (rc == 0)
        rc = execWrite(567, "delete from qx_contacts where source_id = ? and id <= ?",
                       {sid, mark.maxContactId});
    if (rc == 0)
        rc = execWrite(567, "delete from qx_contacts_index where source_id = ? and docid <= ?",
                       {sid, mark.maxContactId});
    if (rc == 0)
        rc = execWrite(567,
                       "delete from qx_group_contacts where source_id = ? and (group_id <= ? or "
                       "contact_id <= ?)",
                       {sid, mark.maxGroupId, mark.maxContactId});
    if (rc != 0) return rc;
    // The old photo files go once the rewrite has committed; the new rows all
    // have larger ids, so none of them names one of these files.
    std::string folder = localFolderPath(source.identifier);
    for (const std::string& id : mark.photoContactIds) removeAfterCommit(folder + id, false);
    return 0;
}

// ---------------------------------------------------------------------------
// Contacts

namespace {

// The columns of a contact row other than its texts.
struct ContactRowNumbers {
    int64_t id = 0;
    int64_t modified = 0;
    int64_t created = 0;
    int32_t type = 0;
    int32_t nameOrder = 0;
    bool hasImage = false;
};

// Columns 0, 2, 3, 5, 7 and 8 of the contact queries.
ContactRowNumbers row_numbers(QXCSqlStatement& st) {
    ContactRowNumbers n;
    n.id = st.columnInt64(0);
    n.type = st.columnInt(2);
    n.nameOrder = st.columnInt(3);
    n.hasImage = st.columnInt(5) != 0;
    n.modified = st.columnInt64(7);
    n.created = st.columnInt64(8);
    return n;
}

void apply_row(const ContactRowNumbers& n, std::string_view devContactId,
               std::string_view devVersion, QXCContact& c) {
    c.identifier = id_text(n.id);
    c.devContactId.assign(devContactId);
    c.contactType = n.type;
    c.nameOrder = n.nameOrder;
    c.hasImage = n.hasImage;
    c.devVersion.assign(devVersion);
    c.modified = n.modified;
    c.created = n.created;
}

}  // namespace

int QXCLocalDB::fillContact(QXCSqlStatement& st, QXCContact& c) {
    apply_row(row_numbers(st), st.columnView(1), st.columnView(6), c);
    return c.fromJson(st.columnView(4));
}

int QXCLocalDB::failUnreadableDetail(int32_t site, const std::string& contactId) {
    return fail(site, "the details of contact " + contactId +
                          " do not read; the row is left as it is");
}

int QXCLocalDB::getContacts(const std::string& sourceId, std::vector<ContactPtr>& contacts,
                            const ReadCount& read) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(664, sourceId);
    // This thread only steps through the rows and copies each row's columns
    // into a batch: its numbers, and its three texts back to back into one
    // buffer. Worker threads make the contacts of a batch and parse their
    // detail texts, so that the new contacts' memory is allocated and first
    // written there, several batches at once; the contacts come back in the
    // order of the rows. A delivered batch's buffers serve a later batch, so
    // the load does not keep allocating (and touching) fresh buffers.
    // A row whose detail text does not read fails the load (and is left as
    // it is): its contact would show with no name and no details.
    enum Text : size_t { DevId, DevVersion, Detail };
    struct Batch {
        std::vector<ContactRowNumbers> rows;
        QXCRowTexts<3> texts;     // dev_contact_id, dev_version, detail_json of each row
        std::string imageFolder;  // the source's photo folder, when a row has a photo
        std::vector<ContactPtr> contacts;
        int64_t unreadable = 0;  // the id of a row whose detail does not read
    };
    struct Parsed {};
    constexpr size_t kBatchRows = 512;
    std::vector<ContactPtr> out;
    std::vector<Batch> spare;  // delivered batches, their buffers kept for reuse
    int64_t unreadable = 0;
    OrderedPipeline<Batch, Parsed> pipeline(
        {OrderedPipeline<Batch, Parsed>::workersFor(3), 16},
        [](Batch& batch, Parsed&, unsigned) {
            batch.contacts.clear();
            batch.contacts.reserve(batch.rows.size());
            for (size_t i = 0; i < batch.rows.size(); ++i) {
                auto c = std::make_shared<QXCContact>();
                apply_row(batch.rows[i], batch.texts.field(i, DevId),
                          batch.texts.field(i, DevVersion), *c);
                if (c->hasImage) c->imageFilePath = batch.imageFolder + c->identifier;
                if (c->fromJson(batch.texts.field(i, Detail)) != 0) {
                    batch.unreadable = batch.rows[i].id;
                    return false;
                }
                batch.contacts.push_back(std::move(c));
            }
            return true;
        },
        [&out, &spare, &unreadable, &read](Batch& batch, Parsed&, size_t) {
            if (batch.unreadable != 0 && unreadable == 0) unreadable = batch.unreadable;
            for (ContactPtr& c : batch.contacts) out.push_back(std::move(c));
            if (read && unreadable == 0) read(static_cast<int64_t>(out.size()));
            batch.contacts.clear();
            batch.unreadable = 0;
            spare.push_back(std::move(batch));
        });
    Batch batch;
    auto startBatch = [&] {
        if (spare.empty()) {
            batch = Batch();
        } else {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        batch.rows.clear();
        batch.texts.clear();
        batch.rows.reserve(kBatchRows);
        batch.texts.reserve(kBatchRows);
    };
    std::string folder;
    int rc = query(664,
                   "select id, dev_contact_id, type, name_order_type, detail_json, has_image, "
                   "dev_version, modified, created from qx_contacts where source_id = ? order by "
                   "orderno, id",
                   {sid}, [&](QXCSqlStatement& st) {
                       const ContactRowNumbers numbers = row_numbers(st);
                       if (numbers.hasImage && batch.imageFolder.empty()) {
                           if (folder.empty()) folder = getLocalContactsImageFolder(sourceId);
                           batch.imageFolder = folder;
                       }
                       batch.texts.append(st.columnView(1));
                       batch.texts.append(st.columnView(6));
                       batch.texts.append(st.columnView(4));
                       batch.rows.push_back(numbers);
                       if (batch.rows.size() < kBatchRows) return true;
                       // False once a batch has failed: the rest is not read.
                       const bool more = pipeline.push(std::move(batch));
                       startBatch();
                       return more;
                   });
    if (rc == 0 && !batch.rows.empty()) pipeline.push(std::move(batch));
    pipeline.finish();
    if (rc != 0) return rc;
    if (unreadable != 0) return failUnreadableDetail(664, id_text(unreadable));
    contacts = std::move(out);
    return 0;
}

int QXCLocalDB::getContact(const std::string& contactId, std::string& sourceId,
                           ContactPtr& contact) {
    int64_t cid;
    if (!parseId(contactId, cid)) return failBadId(715, contactId);
    ContactPtr found;
    std::string foundSource;
    bool detailReads = true;
    int rc = query(715,
                   "select id, dev_contact_id, type, name_order_type, detail_json, has_image, "
                   "dev_version, modified, created, source_id from qx_contacts where id = ?",
                   {cid}, [&](QXCSqlStatement& st) {
                       found = std::make_shared<QXCContact>();
                       if (fillContact(st, *found) != 0) detailReads = false;
                       foundSource = id_text(st.columnInt64(9));
                       return false;
                   });
    if (rc != 0) return rc;
    if (!found) return 0;
    if (!detailReads) return failUnreadableDetail(715, contactId);
    if (found->hasImage)
        found->imageFilePath = getLocalContactsImageFolder(foundSource) + found->identifier;
    sourceId = foundSource;
    contact = std::move(found);
    return 1;
}

// The large adds' statements of many rows are "insert or fail": a failing
// row ends the statement without undoing the rows before it, as a failing
// statement of one row after others would, so SQLite keeps no statement
// journal (a copy of every page the statement changes) for them; the
// caller's transaction rolls back the whole add either way.
//
// Their rows take the ids SQLite gives a row inserted without one, the
// highest id of the table plus one: the rows are appended, with no search
// for each one's place. The contacts' ids follow from the highest stored
// one that way (addContacts); the search tables' only when their highest
// ids are the contacts' (addContacts looks), else their rows are given
// their ids. Every statement checks the id its last row received.
constexpr const char* kContactInsertMany =
    "insert or fail into qx_contacts (source_id, dev_contact_id, type, name_order_type, "
    "detail_json, has_image, orderno, dev_version, modified, created) values";
constexpr const char* kContactInsert =
    "insert into qx_contacts (id, source_id, dev_contact_id, type, name_order_type, detail_json, "
    "has_image, orderno, dev_version, modified, created) values";
constexpr int kContactColumns = 11;
constexpr const char* kSearchRowInsert =
    "insert into qx_contacts_index (docid, contact_id, source_id, words) values";
constexpr int kSearchRowColumns = 4;
constexpr size_t kSearchTableColumns = 3;  // contact_id, source_id, words
// Contacts a pair of insert statements stores at once in a large add.
constexpr size_t kContactsPerInsert = 32;
// A search row written straight into the full-text table's own tables: its
// content row, and its document size, a varint 0 for each of the three
// columns (no term of an unindexed column is counted).
constexpr const char* kSearchContentInsert =
    "insert or fail into qx_contacts_index_content (docid, c0contact_id, c1source_id, c2words) "
    "values";
constexpr const char* kSearchSizeInsert = "insert or fail into qx_contacts_index_docsize (docid, size) values";
constexpr const char* kSearchContentAppend =
    "insert or fail into qx_contacts_index_content (c0contact_id, c1source_id, c2words) values";
constexpr const char* kSearchSizeAppend = "insert or fail into qx_contacts_index_docsize (size) values";

// The statements of many rows bind what every row shares once: the first
// row's id (?1; row k's id is ?1 + k, an integer as a bound one is), the
// source (?2) and the time (?3). Each row's own values follow, numbered
// from ?4 on in row order. `row` spells one row, "$id", "$source", "$now"
// standing for the shared values and "?" for each value of its own.
constexpr int kSharedParameters = 3;
std::string sharedRowsSql(const char* insert, std::string_view row, size_t rows) {
    std::string sql = insert;
    int next = kSharedParameters + 1;
    for (size_t k = 0; k < rows; ++k) {
        sql += k == 0 ? " " : ", ";
        for (size_t at = 0; at < row.size(); ++at) {
            if (row[at] == '?') {
                sql += "?" + std::to_string(next++);
            } else if (row.substr(at, 3) == "$id") {
                sql += "(?1 + " + std::to_string(k) + ")";
                at += 2;
            } else if (row.substr(at, 7) == "$source") {
                sql += "?2";
                at += 6;
            } else if (row.substr(at, 4) == "$now") {
                sql += "?3";
                at += 3;
            } else {
                sql += row[at];
            }
        }
    }
    return sql;
}

namespace {
const std::string& searchRowSql() {
    static const std::string sql = rowsInsertSql(kSearchRowInsert, kSearchRowColumns, 1);
    return sql;
}

// SQLite's full-text varint: 7 bits a byte, the lowest first, the high bit
// set on every byte but the last. Reads one from `text` at `at`, moving
// `at` past it; false when it runs off the end.
bool readFtsVarint(std::string_view text, size_t& at, uint64_t& value) {
    value = 0;
    for (int shift = 0; at < text.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

void appendFtsVarint(std::string& out, uint64_t value) {
    do {
        unsigned char byte = value & 0x7f;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value != 0);
}
}  // namespace

bool QXCLocalDB::searchTableKeepsNoTerms() {
    bool plain = false;
    const int rc = query(759, "select sql from sqlite_master where type = 'table' and name = 'qx_contacts_index'",
                         {}, [&](QXCSqlStatement& st) {
                             plain = st.columnView(0) ==
                                     "CREATE VIRTUAL TABLE qx_contacts_index using fts4 " QXC_SEARCH_TABLE_COLUMNS;
                             return false;
                         });
    return rc == 0 && plain;
}

int QXCLocalDB::countPlainSearchRows(int64_t rows) {
    // The totals row holds the document count, then one term count for each
    // column and one for them all; no term being counted, only the first
    // number changes. A table never written to has no totals row yet.
    std::string totals;
    bool found = false;
    int rc = query(759, "select value from qx_contacts_index_stat where id = 0", {}, [&](QXCSqlStatement& st) {
        totals.assign(st.columnView(0));
        found = true;
        return false;
    });
    if (rc != 0) return rc;
    uint64_t documents = 0;
    size_t at = 0;
    if (found && !readFtsVarint(totals, at, documents)) return fail(759, "the search table's totals do not read");
    std::string updated;
    appendFtsVarint(updated, documents + static_cast<uint64_t>(rows));
    if (found) updated.append(totals, at, std::string::npos);
    else updated.append(kSearchTableColumns + 1, '\0');
    QXCSqlStatement* st = statement("replace into qx_contacts_index_stat (id, value) values (0, ?)");
    if (st == nullptr) return failDb(759);
    ResetGuard guard(*st);
    if (sqlite3_bind_blob(st->get(), 1, updated.data(), static_cast<int>(updated.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        return failDb(759);
    return st->step() == SQLITE_DONE ? 0 : failDb(759);
}

int QXCLocalDB::insertContact(int64_t sid, const std::string& sourceId, int64_t id,
                              QXCContact& contact, int32_t orderNo, const std::string& json,
                              const std::string& words, int64_t now, bool photoThere) {
    static const std::string contactSql = rowsInsertSql(kContactInsert, kContactColumns, 1);
    int rc = execWrite(747, contactSql.c_str(),
                       {id, sid, contact.devContactId, contact.contactType, contact.nameOrder, json,
                        int32_t{contact.hasImage ? 1 : 0}, orderNo, contact.devVersion, now, now});
    if (rc != 0) return rc;
    rc = execWrite(759, searchRowSql().c_str(), {id, id, sid, words});
    if (rc != 0) return rc;
    placeContact(sourceId, id, contact, photoThere);
    return 0;
}

int QXCLocalDB::insertContacts(int64_t sid, const std::string& sourceId, int64_t firstId,
                               const NewContact* rows, const std::string* json,
                               const std::string* words, size_t count, int64_t now,
                               const std::unordered_set<std::string>& present, int64_t* plainSearchRows,
                               bool searchIdsFollow) {
    if (count != kContactsPerInsert) {
        for (size_t i = 0; i < count; ++i) {
            const int64_t id = firstId + static_cast<int64_t>(i);
            int rc = insertContact(sid, sourceId, id, *rows[i].first, rows[i].second, json[i],
                                   words[i], now, photoLeftAt(present, id));
            if (rc != 0) return rc;
        }
        return 0;
    }
    // The same rows as one insertContact after another: the contact rows in
    // one statement, then the search rows and the photos.
    static const std::string contactSql =
        sharedRowsSql(kContactInsertMany, "($source, ?, ?, ?, ?, ?, ?, ?, $now, $now)", kContactsPerInsert);
    const int64_t lastId = firstId + static_cast<int64_t>(count) - 1;
    // `appended`: the statement's rows take the table's next ids.
    auto run = [&](int32_t site, const std::string& sql, bool appended, auto&& bindEach) {
        QXCSqlStatement* st = statement(sql.c_str());
        if (st == nullptr) return failDb(site);
        ResetGuard guard(*st);
        // The shared values a statement has room for (the document sizes
        // use the id alone); its rows' own values follow them.
        const int shared = std::min(sqlite3_bind_parameter_count(st->get()), kSharedParameters);
        const int64_t values[kSharedParameters] = {firstId, sid, now};
        for (int p = 0; p < shared; ++p)
            if (st->bindInt64(p + 1, values[p]) != SQLITE_OK) return failDb(site);
        if (stepRows(*st, count, bindEach, kSharedParameters + 1) != SQLITE_DONE) return failDb(site);
        if (appended && sqlite3_last_insert_rowid(db) != lastId)
            return fail(site, "the rows did not take the ids that follow the stored ones");
        return 0;
    };
    int rc = run(747, contactSql, true, [&](QXCSqlStatement& st, int& position, size_t i) {
        const QXCContact& c = *rows[i].first;
        return bindRow(st, position,
                       std::initializer_list<SqlValue>{c.devContactId, c.contactType, c.nameOrder, json[i],
                                                       int32_t{c.hasImage ? 1 : 0}, rows[i].second,
                                                       c.devVersion},
                       true);
    });
    if (rc != 0) return rc;
    if (plainSearchRows) {
        static const std::string contentSql =
            sharedRowsSql(kSearchContentInsert, "($id, $id, $source, ?)", kContactsPerInsert);
        static const std::string sizeSql = sharedRowsSql(kSearchSizeInsert, "($id, x'000000')", kContactsPerInsert);
        static const std::string contentAppendSql =
            sharedRowsSql(kSearchContentAppend, "($id, $source, ?)", kContactsPerInsert);
        static const std::string sizeAppendSql =
            sharedRowsSql(kSearchSizeAppend, "(x'000000')", kContactsPerInsert);
        rc = run(759, searchIdsFollow ? contentAppendSql : contentSql, searchIdsFollow,
                 [&](QXCSqlStatement& st, int& position, size_t i) {
                     return st.bindTextInPlace(position++, words[i]) == SQLITE_OK;
                 });
        if (rc != 0) return rc;
        rc = run(759, searchIdsFollow ? sizeAppendSql : sizeSql, searchIdsFollow,
                 [](QXCSqlStatement&, int&, size_t) { return true; });
        if (rc != 0) return rc;
        *plainSearchRows += static_cast<int64_t>(count);
    } else {
        // The search rows one a statement: a statement of several rows into
        // the full-text table always keeps a statement journal.
        for (size_t i = 0; i < count; ++i) {
            const int64_t id = firstId + static_cast<int64_t>(i);
            rc = execWrite(759, searchRowSql().c_str(), {id, id, sid, words[i]});
            if (rc != 0) return rc;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const int64_t id = firstId + static_cast<int64_t>(i);
        placeContact(sourceId, id, *rows[i].first, photoLeftAt(present, id));
    }
    return 0;
}

void QXCLocalDB::placeContact(const std::string& sourceId, int64_t id, QXCContact& contact,
                              bool photoThere) {
    contact.identifier = id_text(id);
    if (!contact.hasImage && !photoThere) return;
    std::string dest = folderFor(sourceId) + contact.identifier;
    if (contact.hasImage) {
        if (contact.imageFilePath != dest) copyPhoto(contact.imageFilePath, dest);
    } else if (photoThere) {
        // A photo left behind by an earlier contact of the same id.
        util_remove_file(dest);
    }
}

int QXCLocalDB::addContact(const std::string& sourceId, QXCContact& contact) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(747, sourceId);
    int64_t id = 0;
    int rc = getNextId(TableContacts, id);
    if (rc != 0) return rc;
    std::string json, words;
    contact.toJson(json);
    contact.getSearchText(words);
    return insertContact(sid, sourceId, id, contact, 0, json, words, now_seconds(),
                         util_file_exists(folderFor(sourceId) + id_text(id)));
}

int QXCLocalDB::addContacts(const std::string& sourceId, const std::vector<NewContact>& contacts,
                            const ReadCount& added) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(747, sourceId);
    if (contacts.empty()) return 0;
    // The ids follow one another from the highest stored one, as one
    // addContact after another would give them (nothing else writes in
    // the caller's transaction meanwhile).
    int64_t nextId = 0;
    int rc = getNextId(TableContacts, nextId);
    if (rc != 0) return rc;
    // Many rows into a table holding few: the index by device identifier is
    // dropped and made again after the rows, one sort instead of an insert
    // at a random place per row. Only inside the caller's transaction, so
    // that a failure anywhere rolls the drop back with the rows.
    bool rebuildDevIdIndex = false;
    if (contacts.size() >= kRebuildIndexAtRows && !sqlite3_get_autocommit(db)) {
        int64_t stored = 0;
        rc = query(747, "select count(*) from qx_contacts", {}, [&](QXCSqlStatement& st) {
            stored = st.columnInt64(0);
            return true;
        });
        if (rc != 0) return rc;
        rebuildDevIdIndex = stored * 4 < static_cast<int64_t>(contacts.size());
        if (rebuildDevIdIndex && execScript(747, "drop index if exists source_dev_contact_id", true) != 0)
            return QXC_ERR_LOCAL_DB;
    }
    // Inside the caller's transaction, search rows go straight into the
    // full-text table's own tables when it indexes nothing (the module's own
    // insert keeps three of its tables up to date a row at a time); the
    // document count is added to once, after them.
    const bool plainSearchRows = !sqlite3_get_autocommit(db) && searchTableKeepsNoTerms();
    int64_t plainRows = 0;
    // Whether the search tables' highest ids are the contacts' (as they are
    // unless a row of one was left behind or went alone): their new rows
    // then take the next ids as the contacts' do.
    bool searchIdsFollow = plainSearchRows;
    for (const char* sql : {"select max(docid) from qx_contacts_index_content",
                            "select max(docid) from qx_contacts_index_docsize"}) {
        if (!searchIdsFollow) break;
        rc = query(759, sql, {}, [&](QXCSqlStatement& st) {
            searchIdsFollow = (st.columnIsNull(0) ? 0 : st.columnInt64(0)) + 1 == nextId;
            return false;
        });
        if (rc != 0) return rc;
    }
    const int64_t now = now_seconds();
    // The photo folder is listed once: a file named by one of the new ids is
    // a photo left behind by an earlier contact of that id.
    std::unordered_set<std::string> present;
    {
        const std::string folder = folderFor(sourceId);
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.') present.emplace(entry->d_name);
            closedir(dir);
        }
    }
    struct Batch {
        size_t from = 0, to = 0;  // the contacts of the batch
        std::vector<std::string> json, words;
    };
    struct Made {};
    constexpr size_t kBatch = 256, kWritebackBatches = 16;
    size_t written = 0, batches = 0;
    std::vector<Batch> spare;  // delivered batches, their texts' buffers kept for reuse
    OrderedPipeline<Batch, Made> pipeline(
        {OrderedPipeline<Batch, Made>::workersFor(3), 16},
        [&contacts](Batch& batch, Made&, unsigned) {
            const size_t count = batch.to - batch.from;
            batch.json.resize(count);
            batch.words.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const QXCContact& contact = *contacts[batch.from + i].first;
                contact.toJson(batch.json[i]);
                contact.getSearchText(batch.words[i]);
            }
            return true;
        },
        [&](Batch& batch, Made&, size_t) {
            const size_t count = batch.to - batch.from;
            for (size_t i = 0; rc == 0 && i < count; i += kContactsPerInsert) {
                const size_t n = std::min(kContactsPerInsert, count - i);
                rc = insertContacts(sid, sourceId, nextId, &contacts[batch.from + i],
                                    &batch.json[i], &batch.words[i], n, now, present,
                                    plainSearchRows ? &plainRows : nullptr, searchIdsFollow);
                if (rc == 0) {
                    nextId += static_cast<int64_t>(n);
                    written += n;
                }
            }
            if (rc == 0 && added) added(static_cast<int64_t>(written));
            // A large add spills pages to the file as its page cache fills:
            // they start on their way to the disk every so many batches, so
            // that the commit's sync does not write them all at its end.
            if (rc == 0 && contacts.size() >= kRebuildIndexAtRows && ++batches % kWritebackBatches == 0)
                if (const char* file = sqlite3_db_filename(db, "main"); file && *file)
                    util_start_writeback(file);
            spare.push_back(std::move(batch));
        });
    for (size_t from = 0; rc == 0 && from < contacts.size(); from += kBatch) {
        Batch batch;
        if (!spare.empty()) {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        batch.from = from;
        batch.to = std::min(contacts.size(), from + kBatch);
        if (!pipeline.push(std::move(batch))) break;
    }
    if (rc != 0) pipeline.stop();
    pipeline.finish();
    if (rc == 0 && plainRows != 0) rc = countPlainSearchRows(plainRows);
    if (rc == 0 && rebuildDevIdIndex)
        rc = execScript(747, kDevIdIndexSql, true) != 0 ? QXC_ERR_LOCAL_DB : 0;
    return rc;
}

int QXCLocalDB::updateContactOrderNo(const std::string& sourceId, const std::string& contactId,
                                     int32_t orderNo) {
    int64_t sid, cid;
    if (!parseId(sourceId, sid)) return failBadId(799, sourceId);
    if (!parseId(contactId, cid)) return failBadId(799, contactId);
    return execWrite(799, "update qx_contacts set orderno = ? where source_id = ? and id = ?",
                     {orderNo, sid, cid});
}

int QXCLocalDB::updateContact(const std::string& sourceId, QXCContact& contact) {
    int64_t sid, cid;
    if (!parseId(sourceId, sid)) return failBadId(826, sourceId);
    if (!parseId(contact.identifier, cid)) return failBadId(826, contact.identifier);
    int64_t now = now_seconds();
    std::string json, words;
    contact.toJson(json);
    contact.getSearchText(words);
    int rc = execWrite(826,
                       "update qx_contacts set type = ?, name_order_type = ?, detail_json = ?, "
                       "has_image = ?, dev_version = ?, modified = ? where id = ?",
                       {contact.contactType, contact.nameOrder, json,
                        int32_t{contact.hasImage ? 1 : 0}, contact.devVersion, now, cid});
    if (rc != 0) return rc;
    rc = execWrite(838, "update qx_contacts_index set words = ? where docid = ?", {words, cid});
    if (rc != 0) return rc;
    std::string dest = folderFor(sourceId) + contact.identifier;
    if (contact.hasImage) {
        if (contact.imageFilePath != dest) {
            // Move the photo into place; the original goes only once the copy
            // is there byte for byte.
            copyPhoto(contact.imageFilePath, dest);
            if (util_file_exists(contact.imageFilePath) &&
                util_is_same_file(contact.imageFilePath, dest)) {
                removeAfterCommit(contact.imageFilePath, false);
                contact.imageFilePath = dest;
            }
        }
    } else if (util_file_exists(dest)) {
        removeAfterCommit(dest, false);
        contact.imageFilePath.clear();
    }
    return 0;
}

int QXCLocalDB::deleteContact(const std::string& sourceId, const std::string& contactId) {
    int64_t sid, cid;
    if (!parseId(sourceId, sid)) return failBadId(883, sourceId);
    if (!parseId(contactId, cid)) return failBadId(883, contactId);
    int rc = execWrite(883, "delete from qx_contacts_index where docid = ?", {cid});
    if (rc == 0) rc = execWrite(883, "delete from qx_group_contacts where contact_id = ?", {cid});
    if (rc != 0) return rc;
    rc = execWrite(896, "delete from qx_contacts where id = ?", {cid});
    if (rc != 0) return rc;
    std::string path = localFolderPath(sourceId) + contactId;
    if (util_file_exists(path)) removeAfterCommit(path, false);
    return 0;
}

int QXCLocalDB::searchSourceContacts(const std::string& sourceId, const std::string& query_,
                                     int32_t start, int32_t count,
                                     std::vector<std::string>& contactIds) {
    contactIds.clear();
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(931, sourceId);
    std::string pattern = normalise_query(query_);
    return query(931,
                 "select a.contact_id from qx_contacts_index a, qx_contacts b where a.contact_id "
                 "= b.id and b.source_id = ? and qx_lower(a.words) like ? order by b.orderno, "
                 "b.id limit ?, ?",
                 {sid, pattern, start, count}, [&](QXCSqlStatement& st) {
                     contactIds.push_back(st.columnText(0));
                     return true;
                 });
}

int QXCLocalDB::searchAllContacts(const std::string& query_, std::vector<SkeletonPtr>& sources) {
    sources.clear();
    std::string pattern = normalise_query(query_);
    SkeletonPtr current;
    std::string last;
    int rc = query(991,
                   "select b.source_id, a.contact_id, c.title from qx_contacts_index a, "
                   "qx_contacts b, qx_sources c where a.contact_id = b.id and b.source_id = c.id "
                   "and qx_lower(a.words) like ? order by b.source_id, b.orderno, b.id",
                   {pattern}, [&](QXCSqlStatement& st) {
                       std::string sourceId = st.columnText(0);
                       if (!current || sourceId != last) {
                           if (current) sources.push_back(current);
                           current = std::make_shared<QXCSkeletonSource>();
                           current->identifier = sourceId;
                           current->title = st.columnText(2);
                           last = sourceId;
                       }
                       current->contactIds.push_back(st.columnText(1));
                       return true;
                   });
    if (current) sources.push_back(current);
    return rc;
}

// ---------------------------------------------------------------------------
// Groups and memberships

int QXCLocalDB::getAllContactGroups(const std::string& sourceId, std::vector<GroupPtr>& groups) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(1029, sourceId);
    std::vector<GroupPtr> out;
    int rc = query(1029,
                   "select id, dev_group_id, dev_version, name, modified, created from qx_groups "
                   "where source_id = ? order by id",
                   {sid}, [&](QXCSqlStatement& st) {
                       auto g = std::make_shared<QXCContactGroup>();
                       g->identifier = id_text(st.columnInt64(0));
                       g->devGroupId = st.columnText(1);
                       g->devVersion = st.columnText(2);
                       g->name = st.columnText(3);
                       g->modified = st.columnInt64(4);
                       g->created = st.columnInt64(5);
                       out.push_back(std::move(g));
                       return true;
                   });
    if (rc != 0) return rc;
    groups = std::move(out);
    return 0;
}

int QXCLocalDB::getGroupContactIds(const std::string& groupId,
                                   std::vector<std::string>& contactIds) {
    int64_t gid;
    if (!parseId(groupId, gid)) return failBadId(1057, groupId);
    std::vector<std::string> out;
    int rc = query(1057,
                   "select a.contact_id from qx_group_contacts a, qx_contacts b where "
                   "a.contact_id = b.id and a.group_id = ? order by b.orderno, b.id",
                   {gid}, [&](QXCSqlStatement& st) {
                       out.push_back(id_text(st.columnInt64(0)));
                       return true;
                   });
    if (rc != 0) return rc;
    contactIds = std::move(out);
    return 0;
}

int QXCLocalDB::addContactGroup(const std::string& sourceId, QXCContactGroup& group) {
    int64_t sid;
    if (!parseId(sourceId, sid)) return failBadId(1086, sourceId);
    int64_t now = now_seconds();
    int64_t id = 0;
    int rc = getNextId(TableGroups, id);
    if (rc != 0) return rc;
    rc = execWrite(1086,
                   "insert into qx_groups (id, source_id, dev_group_id, dev_version, name, "
                   "modified, created) values (?, ?, ?, ?, ?, ?, ?)",
                   {id, sid, group.devGroupId, group.devVersion, group.name, now, now});
    if (rc != 0) return rc;
    group.identifier = id_text(id);
    return 0;
}

int QXCLocalDB::insertMembership(int32_t site, int64_t sourceId, int64_t groupId, int64_t contactId,
                                 int64_t now) {
    return execWrite(site,
                     "insert into qx_group_contacts (group_id, contact_id, source_id, modified, "
                     "created) values (?, ?, ?, ?, ?)",
                     {groupId, contactId, sourceId, now, now});
}

// Rows of memberships one insert statement stores: five values a row, well
// under SQLite's limit of bound values.
constexpr size_t kMembersPerInsert = 128;
constexpr const char* kMembersInsert =
    "insert or fail into qx_group_contacts (group_id, contact_id, source_id, modified, created) "
    "values";

int QXCLocalDB::addContactGroupMembers(const std::string& sourceId, const std::string& groupId,
                                       const std::vector<std::string>& contactIds) {
    int64_t sid, gid;
    if (!parseId(sourceId, sid)) return failBadId(1111, sourceId);
    if (!parseId(groupId, gid)) return failBadId(1111, groupId);
    std::vector<int64_t> cids(contactIds.size());
    for (size_t i = 0; i < contactIds.size(); ++i)
        if (!parseId(contactIds[i], cids[i])) return failBadId(1111, contactIds[i]);
    const int64_t now = now_seconds();
    // The rows go in as many at a time as a statement holds, in the order
    // given: the same rows, row ids and failures as one insert each.
    static const std::string fullSql = rowsInsertSql(kMembersInsert, 5, kMembersPerInsert);
    for (size_t from = 0; from < cids.size(); from += kMembersPerInsert) {
        const size_t rows = std::min(kMembersPerInsert, cids.size() - from);
        QXCSqlStatement partial;
        QXCSqlStatement* st = nullptr;
        if (rows == kMembersPerInsert) {
            st = statement(fullSql.c_str());
        } else if (partial.prepare(db, rowsInsertSql(kMembersInsert, 5, rows)) == SQLITE_OK) {
            st = &partial;
        }
        if (st == nullptr) return failDb(1111);
        ResetGuard guard(*st);
        const int rc = stepRows(*st, rows, [&](QXCSqlStatement& s, int& position, size_t i) {
            return bindRow(s, position,
                           std::initializer_list<SqlValue>{gid, cids[from + i], sid, now, now});
        });
        if (rc != SQLITE_DONE) return failDb(1111);
    }
    return 0;
}

int QXCLocalDB::addContactGroupMember(const std::string& sourceId, const std::string& groupId,
                                      const std::string& contactId) {
    int64_t sid, gid, cid;
    if (!parseId(sourceId, sid)) return failBadId(1111, sourceId);
    if (!parseId(groupId, gid)) return failBadId(1111, groupId);
    if (!parseId(contactId, cid)) return failBadId(1111, contactId);
    return insertMembership(1111, sid, gid, cid, now_seconds());
}

int QXCLocalDB::updateContactGroup(const QXCContactGroup& group) {
    int64_t gid;
    if (!parseId(group.identifier, gid)) return failBadId(1134, group.identifier);
    return execWrite(1134,
                     "update qx_groups set name = ?, dev_version = ?, modified = ? where id = ?",
                     {group.name, group.devVersion, now_seconds(), gid});
}

int QXCLocalDB::deleteContactGroup(const std::string& groupId) {
    int64_t gid;
    if (!parseId(groupId, gid)) return failBadId(1160, groupId);
    int rc = execWrite(1160, "delete from qx_group_contacts where group_id = ?", {gid});
    if (rc != 0) return rc;
    return execWrite(1173, "delete from qx_groups where id = ?", {gid});
}

int QXCLocalDB::updateContactGroups(const std::string& sourceId, const std::string& contactId,
                                    const std::vector<std::string>& groupIds) {
    int64_t sid, cid;
    if (!parseId(sourceId, sid)) return failBadId(1195, sourceId);
    if (!parseId(contactId, cid)) return failBadId(1195, contactId);
    int64_t now = now_seconds();
    int rc = execWrite(1195, "delete from qx_group_contacts where contact_id = ?", {cid});
    if (rc != 0) return rc;
    for (const std::string& groupId : groupIds) {
        int64_t gid;
        if (!parseId(groupId, gid)) return failBadId(1209, groupId);
        rc = insertMembership(1209, sid, gid, cid, now);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXCLocalDB::updateContactGroupsWithDevId(const std::string& sourceId,
                                             const std::string& contactId,
                                             const std::vector<std::string>& devGroupIds) {
    int64_t sid, cid;
    if (!parseId(sourceId, sid)) return failBadId(1233, sourceId);
    if (!parseId(contactId, cid)) return failBadId(1233, contactId);
    int64_t now = now_seconds();
    int rc = execWrite(1233, "delete from qx_group_contacts where contact_id = ?", {cid});
    if (rc != 0) return rc;
    for (const std::string& devGroupId : devGroupIds) {
        bool found = false;
        int64_t gid = 0;
        rc =
            query(1253, "select a.id from qx_groups a where a.source_id = ? and a.dev_group_id = ?",
                  {sid, devGroupId}, [&](QXCSqlStatement& st) {
                      found = true;
                      gid = st.columnInt64(0);
                      return false;
                  });
        if (rc != 0) return rc;
        if (!found) continue;
        rc = insertMembership(1268, sid, gid, cid, now);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXCLocalDB::updateGroupContactsWithDevId(const std::string& sourceId,
                                             const std::string& groupId,
                                             const std::vector<std::string>& devContactIds) {
    int64_t sid, gid;
    if (!parseId(sourceId, sid)) return failBadId(1292, sourceId);
    if (!parseId(groupId, gid)) return failBadId(1292, groupId);
    int64_t now = now_seconds();
    int rc = execWrite(1292, "delete from qx_group_contacts where group_id = ?", {gid});
    if (rc != 0) return rc;
    for (const std::string& devContactId : devContactIds) {
        bool found = false;
        int64_t cid = 0;
        rc = query(1312,
                   "select a.id from qx_contacts a where a.source_id = ? and a.dev_contact_id = ?",
                   {sid, devContactId}, [&](QXCSqlStatement& st) {
                       found = true;
                       cid = st.columnInt64(0);
                       return false;
                   });
        if (rc != 0) return rc;
        if (!found) continue;
        rc = insertMembership(1330, sid, gid, cid, now);
        if (rc != 0) return rc;
    }
    return 0;
}

int QXCLocalDB::getGroupContactDevIds(const std::string& groupId,
                                      std::vector<std::string>& devContactIds) {
    int64_t gid;
    if (!parseId(groupId, gid)) return failBadId(1360, groupId);
    std::vector<std::string> out;
    int rc = query(1360,
                   "select b.dev_contact_id from qx_group_contacts a, qx_contacts b where "
                   "a.contact_id = b.id and a.group_id = ? order by b.dev_contact_id",
                   {gid}, [&](QXCSqlStatement& st) {
                       out.push_back(st.columnText(0));
                       return true;
                   });
    if (rc != 0) return rc;
    devContactIds = std::move(out);
    return 0;
}

int QXCLocalDB::findContactIdWithDevContactId(const std::string& devContactId,
                                              std::vector<std::string>& contactIds,
                                              std::vector<std::string>& sourceIds) {
    contactIds.clear();
    sourceIds.clear();
    int rc = query(1392,
                   "select a.id, a.source_id from qx_contacts a, qx_sources b where a.source_id = "
                   "b.id and b.type = 1 and a.dev_contact_id = ?",
                   {devContactId}, [&](QXCSqlStatement& st) {
                       contactIds.push_back(id_text(st.columnInt64(0)));
                       sourceIds.push_back(id_text(st.columnInt64(1)));
                       return true;
                   });
    if (rc != 0) {
        contactIds.clear();
        sourceIds.clear();
    }
    return rc;
}

int QXCLocalDB::findGroupIdWithDevGroupId(const std::string& devGroupId, std::string& groupId,
                                          std::string& sourceId) {
    bool found = false;
    int64_t gid = 0, sid = 0;
    int rc = query(1427,
                   "select a.id, a.source_id from qx_groups a, qx_sources b where a.source_id = "
                   "b.id and b.type = 1 and a.dev_group_id = ? order by a.id",
                   {devGroupId}, [&](QXCSqlStatement& st) {
                       found = true;
                       gid = st.columnInt64(0);
                       sid = st.columnInt64(1);
                       return true;
                   });
    if (rc != 0) return rc;
    if (!found) return 0;
    groupId = id_text(gid);
    sourceId = id_text(sid);
    return 1;
}
