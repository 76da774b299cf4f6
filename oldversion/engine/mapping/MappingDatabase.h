// One SQLite file of the column-mapping stores in the Library folder.
//
// The connection stays open between operations and one lock guards it, so
// each operation runs its statements as one serial unit while other threads
// wait, and a file of many columns is looked up without opening the database
// once per column. Statements are prepared once per connection.
//
// The file follows the home of the process: when the Library folder is another
// one than the open file's (tests give every case a fresh home), the next
// operation opens the file there and runs the creation statements again. A
// file that cannot be opened (a Library folder that cannot be written) is
// logged once per path; operations then run nothing, so look-ups find nothing
// and writes are dropped. A statement that meets another connection's lock
// waits for it as long as the address book's store does (QXCLocalDB's
// kBusyTimeoutMs) before it fails. Failing statements are logged
// ("error=<message>").
//
// Each operation counts as one store call for ThreadCallWatch (the tests'
// watch that the screens leave the stores to their workers).
//
// Owned by the process-wide store objects; any thread may call run().
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/QXCSqlStatement.h"

struct sqlite3;

class MappingDatabase {
  public:
    // What an operation sees while it holds the database.
    class Session {
      public:
        // The statement of `sql`, prepared once per connection and reset with
        // its bindings cleared; null when it cannot be prepared (logged).
        QXCSqlStatement* statement(const char* sql);
        // Logs "error=<last error text>" followed by `detail` when not empty.
        void logError(const std::string& detail = std::string()) const;
        // Runs a statement that gives no rows; a failure is logged with `detail`.
        // True when it ran to its end.
        bool run(QXCSqlStatement& statement, const std::string& detail = std::string()) const;

      private:
        friend class MappingDatabase;
        explicit Session(MappingDatabase& owner) : owner_(owner) {}
        MappingDatabase& owner_;
    };

    // fileName: the file's name in the Library folder; createStatements: run
    // one by one whenever the file is opened.
    MappingDatabase(std::string fileName, std::vector<std::string> createStatements);
    ~MappingDatabase();
    MappingDatabase(const MappingDatabase&) = delete;
    MappingDatabase& operator=(const MappingDatabase&) = delete;

    // The file's path in the current Library folder.
    std::string path() const;

    // Runs body with the file open, under the lock. False (body not run) when
    // the file cannot be opened.
    bool run(const std::function<void(Session&)>& body);
    // Runs body as one transaction: its changes are committed together when
    // it returns true, and none of them is kept when it returns false or the
    // commit fails (logged). True when committed.
    bool runTransaction(const std::function<bool(Session&)>& body);

    // Blob parameters and columns (the archives of the stores).
    static int bindBlob(QXCSqlStatement& statement, int position, const std::string& bytes);
    static std::string columnBlob(const QXCSqlStatement& statement, int column);

  private:
    bool openLocked(const std::string& path);
    void closeLocked();

    const std::string fileName_;
    const std::vector<std::string> createStatements_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string openPath_;
    std::string failedPath_;  // the path whose open failure was logged last
    std::map<std::string, QXCSqlStatement> statements_;
};
