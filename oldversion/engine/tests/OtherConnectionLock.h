// Another connection to a store's SQLite file: one holding a lock until
// released (or destroyed), where "BEGIN IMMEDIATE;" keeps readers in and
// "BEGIN EXCLUSIVE;" keeps everyone out; and one running a statement.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

class OtherConnectionLock {
  public:
    OtherConnectionLock(const std::string& path, const char* begin) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
    }
    ~OtherConnectionLock() { release(); }
    OtherConnectionLock(const OtherConnectionLock&) = delete;
    OtherConnectionLock& operator=(const OtherConnectionLock&) = delete;
    void release() {
        if (db_ == nullptr) return;
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Runs SQL on the file through a connection of its own.
inline void execOnOtherConnection(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}
