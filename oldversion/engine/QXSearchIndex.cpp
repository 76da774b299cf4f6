/*
 * Keeps a full-text index of objects in an SQLite file: setEntry writes an object's words to one
 * table and its archive to another, both under its uid, and publishChanges commits them.
 * asyncSearch starts a thread that turns the text into a query, collects the matching uids, loads
 * the first objects, posts the result to the queue and then loads the rest. That thread shares a
 * stop flag and a generation number with its callers: the flag ends its loops early, the number
 * drops outdated results on the queue.
 */
#include "oldversion/engine/QXSearchIndex.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "core/QXCLocalDB.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util_native.h"

namespace {

// There is no uniqueness and no SQL index on uid: setting one uid twice gives two rows, and a
// look-up scans the table until it meets a match.
constexpr const char* kCreateUserData = "CREATE TABLE IF NOT EXISTS userdata (uid, data blob);";
// FTS4 tokenizes both columns, so the search names the words column in its MATCH to keep uid text
// from matching.
constexpr const char* kCreateUserIndex =
    "CREATE VIRTUAL TABLE IF NOT EXISTS userindex USING fts4(uid, words);";

void logError(sqlite3* db) {
    util_log_native(std::string("error=") + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A connection closed with its owner.
class Connection {
  public:
    Connection(const std::string& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still gives a handle, which has to be closed; db_ then turns
            // null, the sign of failure that callers test through get().
            sqlite3_close(db_);
            db_ = nullptr;
        } else {
            sqlite3_busy_timeout(db_, QXCLocalDB::kBusyTimeoutMs);
        }
    }
    // Closing null does nothing. SQLite refuses to close while statements are open, so a Statement
    // is declared after its Connection and goes first.
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement finalized with its owner.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            logError(db);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs the statement; a failure is logged, and false.
bool execLogged(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    logError(db);
    return false;
}

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == '.' || c == '\'' || c == '"' || c == '!' || c == '@';
}

// Byte offsets of the characters (code points) of a UTF-8 text.
std::vector<size_t> characterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "né" is the bytes 6E C3
        // A9, so its starts are 0 and 1.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

// Appends the characters [from, from + kMaxWordLength) of a piece and a blank;
// gives the number of characters appended.
size_t appendCut(std::string& words, const std::string& piece, const std::vector<size_t>& starts,
                 size_t from) {
    // The range counts characters, not bytes. For a word of 30 ASCII letters, from 0 gives to = 24
    // and the cut ends at starts[24]; from 10 gives min(30, 34) = 30 and it ends with the piece.
    size_t to = std::min(starts.size(), from + QXSearchIndex::kMaxWordLength);
    size_t end = to < starts.size() ? starts[to] : piece.size();
    words.append(piece, starts[from], end - starts[from]);
    words += ' ';
    return to - from + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

std::string QXSearchIndex::libraryFilePath() {
    return CommonUtilObject::libraryFilePath();
}

std::shared_ptr<QXSearchIndex> QXSearchIndex::initWithName(
    const std::string& name, std::weak_ptr<QXSearchIndexDelegate> delegate,
    QXSearchUserDataClass userDataClass, MainQueue* queue, const std::string& folder) {
    std::string trimmed = old_trim_blanks(name);
    // A name with a "/" would put the file outside the library folder.
    if (trimmed.empty() || trimmed.find('/') != std::string::npos) return nullptr;
    // The private constructor rules out make_shared; a shared owner is needed because search calls
    // weak_from_this.
    std::shared_ptr<QXSearchIndex> index(new QXSearchIndex());
    index->indexDelegate_ = std::move(delegate);
    index->indexName_ = trimmed;
    index->userDataClass_ = std::move(userDataClass);
    index->queue_ = queue != nullptr ? queue : &MainQueue::main();
    index->indexDbPath_ = (folder.empty() ? libraryFilePath() : folder) + "qxindex2_" + trimmed + ".sqlite";
    unlink(index->indexDbPath_.c_str());  // every index starts empty
    // Made owner-only here; SQLite keeps the mode, and gives it to its
    // journal files.
    const int fd = ::open(index->indexDbPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    Connection connection(index->indexDbPath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (connection.get() == nullptr) {
        util_log_native("error=cannot open " + index->indexDbPath_);
    } else {
        execLogged(connection.get(), kCreateUserData);
        execLogged(connection.get(), kCreateUserIndex);
    }
    // A failure to open or to make the tables is only logged here; publishChanges reports it once
    // an entry cannot be written.
    return index;
}

void QXSearchIndex::deleteIndex(const std::string& name) {
    if (name.find('/') != std::string::npos) return;
    std::string path = libraryFilePath() + "qxindex_" + name + ".sqlite";
    unlink(path.c_str());
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (connection.get() != nullptr) {
        sqlite3_exec(connection.get(), "DELETE FROM userdata;", nullptr, nullptr, nullptr);
        sqlite3_exec(connection.get(), "DELETE FROM userindex;", nullptr, nullptr, nullptr);
    }
}

void QXSearchIndex::removeLibraryFiles(const std::string& name) {
    if (name.find('/') != std::string::npos) return;
    const std::string current = libraryFilePath() + "qxindex2_" + name + ".sqlite";
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((current + suffix).c_str());
    unlink((libraryFilePath() + "qxindex_" + name + ".sqlite").c_str());
}

QXSearchIndex::~QXSearchIndex() {
    // The search thread uses this object through a plain pointer, so it must have ended before any
    // member goes.
    stopSearch();
    if (database_ != nullptr) {
        sqlite3_exec(database_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(database_);
    }
}

// ---------------------------------------------------------------------------
// Writing

std::string QXSearchIndex::wordsText(const std::vector<std::string>& texts) {
    std::string words;
    size_t length = 0;  // in characters
    for (const std::string& text : texts) {
        size_t begin = 0;
        while (begin <= text.size()) {
            size_t end = begin;
            while (end < text.size() && !isSeparator(text[end])) ++end;
            if (end > begin) {
                std::string piece = text.substr(begin, end - begin);
                std::vector<size_t> starts = characterStarts(piece);
                length += appendCut(words, piece, starts, 0);
                // FTS4 matches a prefix only at the start of a word, so each suffix is stored as a
                // word of its own: "Anna" becomes "Anna nna na a ", counted with blanks as 5 + 4 +
                // 3 + 2 = 14, and typing "nn" finds it through "nna".
                for (size_t k = 1; k < starts.size(); ++k) {
                    length += appendCut(words, piece, starts, k);
                    if (length > kMaxWordsLength) break;
                }
            }
            begin = end + 1;
        }
    }
    return words;
}

void QXSearchIndex::setEntry(const QXSearchIndexable& object) {
    // The first entry after a publish opens the connection and the transaction; later ones reuse
    // both.
    if (!transactionStarted_) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(indexDbPath_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            logError(db);
            sqlite3_close(db);
            // transactionStarted_ stays false, so the next entry tries to open the file again,
            // while this mark lasts until publishChanges reports it.
            entryFailed_ = true;
            return;
        }
        sqlite3_busy_timeout(db, QXCLocalDB::kBusyTimeoutMs);
        database_ = db;
        // A refused BEGIN leaves the connection committing each insert on
        // its own; publishChanges then has nothing to commit.
        execLogged(database_, "BEGIN;");
        transactionStarted_ = true;
    }
    std::string archive = object.archive();
    std::string uid = object.getUID();
    std::vector<std::string> texts = object.textToIndex();
    // An object without texts gets no row in either table, so it cannot be fetched by uid either.
    if (texts.empty()) return;
    std::string words = wordsText(texts);
    {
        Statement insert(database_, "INSERT INTO userindex (uid, words) VALUES(?, ?);");
        if (insert) {
            // SQLITE_STATIC makes SQLite read these buffers without copying, so uid and words must
            // stay alive and unchanged until the statement is finalized at the end of the block.
            sqlite3_bind_text(insert.get(), 1, uid.data(), static_cast<int>(uid.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert.get(), 2, words.data(), static_cast<int>(words.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                logError(database_);
                entryFailed_ = true;
            }
        } else {
            entryFailed_ = true;
        }
    }
    // A failed insert of the words does not stop this one: the object can then be fetched by uid
    // although no search finds it.
    Statement insert(database_, "INSERT INTO userdata (uid, data) VALUES(?, ?);");
    if (insert) {
        sqlite3_bind_text(insert.get(), 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert.get(), 2, archive.data(), static_cast<int>(archive.size()),
                          SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            logError(database_);
            entryFailed_ = true;
        }
    } else {
        entryFailed_ = true;
    }
}

bool QXSearchIndex::publishChanges() {
    // An entry that did not reach the file (it could not be opened, an insert
    // failed) leaves the index finding less than was set: the caller is told.
    bool published = !entryFailed_;
    entryFailed_ = false;
    // A null connection means that no entry was set, which gives true, or that the file did not
    // open, which gives false.
    if (database_ != nullptr) {
        // Without an open transaction (BEGIN was refused) every insert has
        // already been committed on its own.
        if (sqlite3_get_autocommit(database_) == 0 && !execLogged(database_, "COMMIT;")) {
            // The fill did not reach the file (another connection kept the
            // commit out past the wait, a full disk): a refused COMMIT leaves
            // the transaction open, so it is undone and the index stays as it
            // was, and the caller is told.
            sqlite3_exec(database_, "ROLLBACK;", nullptr, nullptr, nullptr);
            published = false;
        }
        sqlite3_close(database_);
        database_ = nullptr;
    }
    transactionStarted_ = false;
    return published;
}

// ---------------------------------------------------------------------------
// Searching

std::string QXSearchIndex::queryText(const std::string& searchText) {
    // Every run of letters, digits and non-ASCII characters is one term (the
    // default tokenizer makes no other tokens); all terms must match, each as
    // a prefix. A term is quoted, so a word such as OR or NEAR is no operator.
    std::string query;
    size_t i = 0;
    while (i < searchText.size()) {
        auto isTokenChar = [](unsigned char c) { return c >= 0x80 || std::isalnum(c); };
        while (i < searchText.size() && !isTokenChar(static_cast<unsigned char>(searchText[i])))
            ++i;
        size_t begin = i;
        while (i < searchText.size() && isTokenChar(static_cast<unsigned char>(searchText[i]))) ++i;
        if (i == begin) continue;
        if (!query.empty()) query += ' ';
        query += '"';
        query.append(searchText, begin, i - begin);
        // The star goes inside the quotes, where FTS4 takes it as the prefix mark of the term
        // before it. The text O'Neil jo gives "O*" "Neil*" "jo*", and terms side by side are
        // joined with AND.
        query += "*\"";
    }
    return query;
}

void QXSearchIndex::asyncSearch(const std::string& text) {
    // The running search is stopped before it delivers anything.
    stopSearch();
    // Reset only after the old thread was joined, or that thread could miss the stop. The join is
    // also needed because assigning to a joinable std::thread ends the process.
    stopQuery_ = false;
    // Raised before the thread starts, so a result of the previous search still waiting in the
    // queue fails the comparison when its turn comes.
    uint64_t generation = ++generation_;
    queryWorking_ = true;
    searchThread_ = std::thread(&QXSearchIndex::search, this, text, generation);
}

void QXSearchIndex::stopSearch() {
    if (searchThread_.joinable()) {
        // The flag is looked at between rows and between object loads, so the join can last as
        // long as one such step.
        stopQuery_ = true;
        searchThread_.join();
    }
}

void QXSearchIndex::waitForSearch() {
    if (searchThread_.joinable()) searchThread_.join();
}

std::shared_ptr<QXSearchIndexable> QXSearchIndex::loadUserData(sqlite3* db,
                                                               const std::string& uid) const {
    Statement select(db, "SELECT data FROM userdata WHERE uid = ?");
    if (!select) return nullptr;
    sqlite3_bind_text(select.get(), 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
    if (sqlite3_step(select.get()) != SQLITE_ROW) return nullptr;
    // The blob's memory belongs to the statement, so it is copied into a string before the return
    // finalizes it. An empty blob comes back as null and gives no object.
    const void* bytes = sqlite3_column_blob(select.get(), 0);
    int size = sqlite3_column_bytes(select.get(), 0);
    if (bytes == nullptr || !userDataClass_) return nullptr;
    return userDataClass_(std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
}

void QXSearchIndex::search(std::string text, uint64_t generation) {
    // These words go to the hits and can differ from the query's terms: the split is at blanks and
    // tabs only, so "O'Neil" stays one word here and makes two terms there.
    auto words = std::make_shared<std::vector<std::string>>();
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find_first_of(" \t", begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) words->push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    auto result = std::make_shared<QXSearchResult>();
    Connection connection(indexDbPath_, SQLITE_OPEN_READONLY);
    sqlite3* db = connection.get();
    const std::string query = queryText(text);
    if (db != nullptr && !query.empty()) {
        Statement select(db, "SELECT uid FROM userindex WHERE words MATCH ?");
        if (select) {
            sqlite3_bind_text(select.get(), 1, query.data(), static_cast<int>(query.size()),
                              SQLITE_STATIC);
            while (!stopQuery_ && sqlite3_step(select.get()) == SQLITE_ROW) {
                const unsigned char* uid = sqlite3_column_text(select.get(), 0);
                result->hits.push_back(std::make_shared<QXSearchHit>(
                    words, uid ? reinterpret_cast<const char*>(uid) : ""));
            }
        }
    }
    // With 120 hits, 0 to 49 are loaded before the result is posted and 50 to 119 after it; with
    // 8, all are loaded before.
    const size_t first = std::min(result->hits.size(), kHitsLoadedFirst);
    for (size_t i = 0; i < first && !stopQuery_ && db != nullptr; ++i) {
        result->hits[i]->setUserData(loadUserData(db, result->hits[i]->userDataUid()));
    }
    if (!stopQuery_) {
        // A weak reference keeps a queued result from holding the index alive; once the index is
        // gone, the result is dropped.
        std::weak_ptr<QXSearchIndex> weakSelf = weak_from_this();
        queue_->post([weakSelf, generation, result, text] {
            std::shared_ptr<QXSearchIndex> self = weakSelf.lock();
            // A newer search has started: this result is stale.
            if (!self || self->generation_.load() != generation) return;
            std::shared_ptr<QXSearchIndexDelegate> delegate;
            {
                // The lock ends before the delegate is called, so the delegate may call
                // queryString or setIndexDelegate, which take the same mutex.
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->queryString_ = text;
                delegate = self->indexDelegate_.lock();
            }
            if (delegate) delegate->didSearch(*self, result, text);
        });
    }
    // The receiver may already be reading the list of hits, so it must not change from here on;
    // only the objects are set, under each hit's own lock.
    for (size_t i = first; i < result->hits.size() && !stopQuery_ && db != nullptr; ++i) {
        result->hits[i]->setUserData(loadUserData(db, result->hits[i]->userDataUid()));
    }
    // Cleared after the last load, so queryWorking can still be true when the delegate is called.
    queryWorking_ = false;
}

std::shared_ptr<QXSearchIndexable> QXSearchIndex::getUserDataWithUid(const std::string& uid) const {
    // A connection of its own lets this run beside a search; entries not yet committed are not
    // found.
    Connection connection(indexDbPath_, SQLITE_OPEN_READONLY);
    if (connection.get() == nullptr) return nullptr;
    return loadUserData(connection.get(), uid);
}

std::string QXSearchIndex::queryString() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queryString_;
}

void QXSearchIndex::setIndexDelegate(std::weak_ptr<QXSearchIndexDelegate> delegate) {
    // A posted result reads the delegate when it is delivered, so a change also counts for a
    // search already running.
    std::lock_guard<std::mutex> lock(mutex_);
    indexDelegate_ = std::move(delegate);
}
