// Another connection to an SQLite file holding a lock until released, for
// tests: "BEGIN IMMEDIATE;" keeps readers in, "BEGIN EXCLUSIVE;" keeps
// everyone out, and "BEGIN; SELECT ..." holds a read lock that keeps a
// writer's COMMIT out; and SQL run on the file through a connection of its
// own. Header-only, without GoogleTest: a test checks ok() or the error.
#pragma once

#include <sqlite3.h>

#include <string>

namespace scratch {

class OtherConnectionLock {
  public:
    OtherConnectionLock(const std::string& path, const char* begin) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            return;
        }
        if (sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) error_ = sqlite3_errmsg(db_);
    }
    ~OtherConnectionLock() { release(); }
    OtherConnectionLock(const OtherConnectionLock&) = delete;
    OtherConnectionLock& operator=(const OtherConnectionLock&) = delete;

    // Whether the lock was taken; error() says why not.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void release() {
        if (db_ == nullptr) return;
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

  private:
    sqlite3* db_ = nullptr;
    std::string error_;
};

// Runs SQL on the file through a connection of its own: "" when it ran, else
// the reason.
inline std::string execOnOtherConnection(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return error;
}

}  // namespace scratch
