/*
 * Gives the mapping stores one shared SQLite connection and a cache of prepared statements, both
 * used under one mutex. An operation enters through run, which opens or reopens the file if
 * needed, lends the body a Session and resets the cached statements afterwards; runTransaction
 * wraps the same path in BEGIN IMMEDIATE and COMMIT or ROLLBACK. The cached statements belong to
 * the open connection, so closing empties the cache first.
 */
#include "oldversion/engine/mapping/MappingDatabase.h"

#include <sqlite3.h>

#include <utility>

#include "core/QXCLocalDB.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/util_native.h"

MappingDatabase::MappingDatabase(std::string fileName, std::vector<std::string> createStatements)
    : fileName_(std::move(fileName)), createStatements_(std::move(createStatements)) {}

MappingDatabase::~MappingDatabase() {
    std::lock_guard<std::mutex> lock(mutex_);
    closeLocked();
}

std::string MappingDatabase::path() const {
    return CommonUtilObject::libraryFilePath() + fileName_;
}

// The mutex is not recursive and stays held while body runs, so a body must use its Session and
// never call run or runTransaction on the same object.
bool MappingDatabase::run(const std::function<void(Session&)>& body) {
    ThreadCallWatch::note();
    const std::string target = path();
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failed open db_ is still null, so the next operation tries the file again.
    if (db_ == nullptr || openPath_ != target) {
        closeLocked();
        if (!openLocked(target)) return false;
    }
    Session session(*this);
    body(session);
    // A statement left stepping would keep the file's read lock between operations.
    for (auto& entry : statements_) entry.second.reset();
    return true;
}

bool MappingDatabase::runTransaction(const std::function<bool(Session&)>& body) {
    bool committed = false;
    const bool opened = run([&](Session& session) {
        // IMMEDIATE: the write lock is taken (or waited for) before the first
        // statement, so another connection cannot slip in between them.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            session.logError();
            return;
        }
        if (body(session)) {
            // No statement of the body is left stepping when the transaction ends.
            for (auto& entry : statements_) entry.second.reset();
            committed = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!committed) session.logError();
        }
        // Reached when the body returned false and also when COMMIT failed. A COMMIT refused
        // because the file is busy leaves the transaction open, and the next BEGIN on this
        // connection would then fail.
        if (!committed) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    });
    return opened && committed;
}

bool MappingDatabase::openLocked(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // Only the last failed path is remembered: failures on A, A, B, A log three lines, and a
        // successful open clears it.
        if (failedPath_ != path) {
            util_log_native(std::string("error=") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) +
                            " path=" + path);
            failedPath_ = path;
        }
        // SQLite usually hands back a handle even when opening fails; it holds the error text read
        // above and must still be closed. Closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    failedPath_.clear();
    // Another connection (another job's, another process's) may hold the
    // file's lock for a moment: a statement waits for it as long as the
    // address book's store waits, then fails with "database is locked".
    sqlite3_busy_timeout(db, QXCLocalDB::kBusyTimeoutMs);
    db_ = db;
    openPath_ = path;
    // A failing creation statement is logged, the remaining ones still run, and the file counts as
    // open.
    for (const std::string& sql : createStatements_) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            util_log_native(std::string("error=") + sqlite3_errmsg(db_));
        }
    }
    return true;
}

void MappingDatabase::closeLocked() {
    statements_.clear();  // finalized before their connection closes
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
    openPath_.clear();
}

// The cache key is the SQL text, so asking twice for the same text gives the same object and
// resets the first use. The pointer survives later additions, since map entries do not move, but
// not a close.
QXCSqlStatement* MappingDatabase::Session::statement(const char* sql) {
    auto found = owner_.statements_.find(sql);
    if (found == owner_.statements_.end()) {
        QXCSqlStatement statement;
        if (statement.prepare(owner_.db_, sql, true) != SQLITE_OK) {
            logError();
            return nullptr;
        }
        found = owner_.statements_.emplace(sql, std::move(statement)).first;
    }
    found->second.reset();
    return &found->second;
}

void MappingDatabase::Session::logError(const std::string& detail) const {
    std::string line = std::string("error=") + sqlite3_errmsg(owner_.db_);
    if (!detail.empty()) line += " " + detail;
    util_log_native(line);
}

bool MappingDatabase::Session::run(QXCSqlStatement& statement, const std::string& detail) const {
    // A statement that yields a row counts as a failure here.
    if (statement.step() == SQLITE_DONE) return true;
    logError(detail);
    return false;
}

int MappingDatabase::bindBlob(QXCSqlStatement& statement, int position, const std::string& bytes) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may go
    // away before the statement runs.
    return sqlite3_bind_blob(statement.get(), position, bytes.data(),
                             static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string MappingDatabase::columnBlob(const QXCSqlStatement& statement, int column) {
    const void* bytes = sqlite3_column_blob(statement.get(), column);
    int size = sqlite3_column_bytes(statement.get(), column);
    // SQL NULL and a zero-length blob both come back as an empty string. Otherwise the bytes are
    // copied, because SQLite's pointer lasts only until the statement moves on or is reset.
    if (bytes == nullptr || size <= 0) return std::string();
    return std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
}
