/*
 * Checks QXSearchIndex from filling to finding: entries are added, published in one transaction to
 * an SQLite file, and searched on a background thread whose result travels through a queue to a
 * delegate. The fixture owns that queue and runs it by hand, so the order is asyncSearch,
 * waitForSearch, runUntilIdle, and the recorder is called only in the last step. Several tests
 * reach the same file over a second connection, to count the rows or to make a commit or an insert
 * fail.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/QXSearchIndex.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util_log.h"
#include "tests/support/OtherConnectionLock.h"

namespace {

// Keeps results and queries in step: the same position in both belongs to one delivery. It is
// called while the test runs the queue, on the test's own thread, and so needs no lock.
class Recorder : public QXSearchIndexDelegate {
  public:
    void didSearch(QXSearchIndex&, const std::shared_ptr<QXSearchResult>& result,
                   const std::string& query) override {
        results.push_back(result);
        queries.push_back(query);
    }
    std::vector<std::shared_ptr<QXSearchResult>> results;
    std::vector<std::string> queries;
};

class QXSearchIndexTest : public OldEngineTest {
  protected:
    void SetUp() override {
        OldEngineTest::SetUp();
        recorder_ = std::make_shared<Recorder>();
    }

    // The index gets a plain pointer to queue_, so it must not outlive the fixture; the tests hold
    // it in local variables, which go first.
    std::shared_ptr<QXSearchIndex> makeIndex(const std::string& name = "ImportedContactsIndex") {
        return QXSearchIndex::initWithName(name, recorder_, ContactsObject::userDataClass(),
                                           &queue_);
    }

    // The number becomes the record id as text, and that text is the uid which hits and
    // getUserDataWithUid work with.
    static ContactsObject record(int uid, const std::string& first, const std::string& last) {
        ContactsObject r;
        r.recordId = std::to_string(uid);
        r.firstName = first;
        r.lastName = last;
        return r;
    }

    // The names bring an apostrophe, a hyphen and quotes, and record 4 holds the words of the
    // search syntax (NEAR, OR, AND, NOT) as plain data. Expected uids in the tests refer to these
    // numbers.
    void fill(QXSearchIndex& index) {
        index.setEntry(record(0, "John", "Smith"));
        index.setEntry(record(1, "Anna", "Smithers"));
        index.setEntry(record(2, "Joan", "O'Neil"));
        index.setEntry(record(3, "Jean-Luc", "Picard"));
        ContactsObject quoted = record(4, "Mary \"Q\"", "NEAR");
        quoted.note = "OR AND NOT";
        index.setEntry(quoted);
        index.setEntry(ContactsObject());  // no texts: not stored
        // The first entry opens the transaction and publishChanges closes it; until then another
        // connection does not see the rows.
        EXPECT_TRUE(index.transactionStarted());
        EXPECT_TRUE(index.publishChanges());
        EXPECT_FALSE(index.transactionStarted());
    }

    // Runs one search to its end and gives the uids found, sorted.
    std::set<std::string> search(QXSearchIndex& index, const std::string& text) {
        size_t before = recorder_->results.size();
        index.asyncSearch(text);
        // The thread must have ended before the queue runs, or the queue could be idle before the
        // result has been put in it.
        index.waitForSearch();
        queue_.runUntilIdle();
        // Exactly one delivery for a search, also when nothing is found or the text is empty.
        EXPECT_EQ(recorder_->results.size(), before + 1) << text;
        std::set<std::string> uids;
        // Without this check, a missing delivery would read the result of an earlier search, or
        // the back of an empty vector.
        if (recorder_->results.size() == before + 1) {
            for (const auto& hit : recorder_->results.back()->hits) uids.insert(hit->userDataUid());
        }
        return uids;
    }

    MainQueue queue_;
    std::shared_ptr<Recorder> recorder_;
};

// Opens its own read-only connection, so it sees only committed rows and does not create a missing
// file. Gives -1 when the query fails, to tell that apart from an empty table.
int64_t countRows(const std::string& path, const char* table) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // The table name is joined into the text because SQLite binds values only, not names.
    std::string sql = std::string("SELECT count(*) FROM ") + table;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

TEST_F(QXSearchIndexTest, NamesAndTheIndexFile) {
    // Blank names and names with a slash give no index. The name becomes part of a file name, so a
    // slash could lead out of the library folder.
    EXPECT_EQ(makeIndex("   "), nullptr);
    EXPECT_EQ(makeIndex(""), nullptr);
    EXPECT_EQ(makeIndex("../outside"), nullptr);
    EXPECT_EQ(makeIndex("a/b"), nullptr);
    auto index = makeIndex("  Preview ");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->indexName(), "Preview");
    EXPECT_EQ(index->indexDbPath(),
              CommonUtilObject::libraryFilePath() + "qxindex2_Preview.sqlite");
    EXPECT_EQ(countRows(index->indexDbPath(), "userdata"), 0);
    EXPECT_EQ(countRows(index->indexDbPath(), "userindex"), 0);
    fill(*index);
    EXPECT_EQ(countRows(index->indexDbPath(), "userdata"), 5);
    EXPECT_EQ(countRows(index->indexDbPath(), "userindex"), 5);
    // A new index of the same name starts empty.
    auto again = makeIndex("Preview");
    // Making the index again dropped the five rows, although the first object still exists.
    EXPECT_EQ(countRows(again->indexDbPath(), "userdata"), 0);

    // Uses the prefix "qxindex_" without the 2 of the present file name; deleteIndex has to reach
    // a file of that name as well.
    std::string old = CommonUtilObject::libraryFilePath() + "qxindex_Old.sqlite";
    ASSERT_EQ(foundation_write_file_atomically(old, "stale"), 0);
    QXSearchIndex::deleteIndex("Old");
    EXPECT_NE(readBytes(old), "stale");
}

TEST_F(QXSearchIndexTest, WordsWithTheirSuffixes) {
    const std::string word30 = "abcdefghijklmnopqrstuvwxyz0123";
    std::string words = QXSearchIndex::wordsText({word30});
    std::vector<std::string> parts;
    // A space follows each word, the last one too, so splitting at the spaces loses nothing.
    for (size_t b = 0, e; (e = words.find(' ', b)) != std::string::npos; b = e + 1)
        parts.push_back(words.substr(b, e - b));
    ASSERT_EQ(parts.size(), 30u);  // itself and 29 suffixes
    // Pieces are cut at 24 characters: the first runs from character 0 to 23, the next from 1 to
    // 24, and from the seventh on the suffix is short enough to stay whole.
    EXPECT_EQ(parts[0], word30.substr(0, 24));
    EXPECT_EQ(parts[1], word30.substr(1, 24));
    EXPECT_EQ(parts[29], "3");
    EXPECT_EQ(QXSearchIndex::wordsText({"Jean-Luc"}).substr(0, 9), "Jean-Luc ");  // no separator
    // The apostrophe parts the words, and the suffixes are then made for each: "O", "Ne" and "e".
    EXPECT_EQ(QXSearchIndex::wordsText({"O'Ne"}), "O Ne e ");
    // Suffixes start at characters and not at bytes; the two bytes of "ë" stay together.
    EXPECT_EQ(QXSearchIndex::wordsText({"Zoë"}), "Zoë oë ë ");
    EXPECT_EQ(QXSearchIndex::wordsText({" ,.!@\"' "}), "");
    // A long text stops growing past the limit.
    std::string big(200000, 'x');
    // Without the limit, 200000 suffixes of up to 24 characters and a space would come to about 5
    // million bytes. The 64 leaves room for the last piece, which may pass the limit.
    EXPECT_LT(QXSearchIndex::wordsText({big}).size(), QXSearchIndex::kMaxWordsLength + 64);
}

TEST_F(QXSearchIndexTest, PrefixSuffixAndMultiWordSearches) {
    auto index = makeIndex();
    fill(*index);
    using Uids = std::set<std::string>;
    // A search word matches the start of a stored piece. As the suffixes are stored too, "ith"
    // finds "ith" from Smith and "ithers" from Smithers. Each word has to match within one record:
    // "jo sm" finds John Smith but not Joan O'Neil. Signs are dropped, so "-john" asks for john
    // and does not exclude it.
    const std::pair<const char*, Uids> cases[] = {
        {"smith", {"0", "1"}},
        {"ith", {"0", "1"}},    // the end of a name
        {"John Smith", {"0"}},  // every word, not a phrase
        {"jo sm", {"0"}},
        {"Smith John", {"0"}},
        {"smithers anna", {"1"}},
        {"neil", {"2"}},
        {"luc", {"3"}},
        {"\"John", {"0"}},         // quotes are plain text
        {"John\" OR \"Anna", {}},  // OR is a word to find, not an operator
        {"OR", {"4"}},
        {"NEAR Mary", {"4"}},
        {"sm* -john", {"0"}},
        {"(", {}},
        {"", {}},
        {"zzz", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(search(*index, text), want) << text;
    EXPECT_EQ(index->queryString(), "zzz");
    EXPECT_EQ(recorder_->queries.back(), "zzz");

    std::shared_ptr<QXSearchIndexable> data = index->getUserDataWithUid("2");
    ASSERT_NE(data, nullptr);
    // The cast holds because the index was made with the user data class of ContactsObject.
    EXPECT_EQ(static_cast<ContactsObject&>(*data).lastName, "O'Neil");
    EXPECT_EQ(index->getUserDataWithUid("99"), nullptr);
}

TEST_F(QXSearchIndexTest, HitsCarryTheirObjects) {
    auto index = makeIndex();
    for (int i = 0; i < 120; ++i) index->setEntry(record(i, "Same", "Name" + std::to_string(i)));
    index->publishChanges();
    std::set<std::string> uids = search(*index, "same");
    EXPECT_EQ(uids.size(), 120u);
    const auto& hits = recorder_->results.back()->hits;
    // The word is given as it was searched, in small letters, not as the stored "Same".
    EXPECT_EQ(hits[0]->matchedWords(), std::vector<std::string>{"same"});
    for (const auto& hit : hits) {
        ASSERT_NE(hit->userData(), nullptr);  // the thread has ended: all loaded
        EXPECT_EQ(hit->userData()->getUID(), hit->userDataUid());
    }
}

TEST_F(QXSearchIndexTest, RestartedSearchesDeliverOnlyTheLast) {
    auto index = makeIndex();
    for (int i = 0; i < 500; ++i) index->setEntry(record(i, "Person", "N" + std::to_string(i)));
    index->publishChanges();
    // The queue is not run in between, so nothing can be delivered before the last search replaces
    // the others.
    for (int i = 0; i < 50; ++i) index->asyncSearch(i % 2 ? "person" : "n1");
    index->asyncSearch("n49");
    index->waitForSearch();
    queue_.runUntilIdle();
    // Searches that were replaced deliver nothing at all, not even an empty result.
    ASSERT_EQ(recorder_->results.size(), 1u);
    EXPECT_EQ(recorder_->queries[0], "n49");
    // 1 + 10 records. "N149" is not among them: its pieces are "N149", "149", "49" and "9", and
    // none starts with "n49".
    EXPECT_EQ(recorder_->results[0]->hits.size(), 11u);  // N49 and N490 to N499
    EXPECT_FALSE(index->queryWorking());
}

// A COMMIT kept out by another connection reading the file (past the wait):
// the failure is logged, the fill is undone and publishChanges says so; the
// index then takes a fill again.
TEST_F(QXSearchIndexTest, AFailedCommitLeavesTheIndexAsItWasAndSaysSo) {
    auto index = makeIndex();
    index->setEntry(record(0, "John", "Smith"));
    index->setEntry(record(1, "Anna", "Smithers"));
    // Remembered so that the log setting is put back after this test has read the log.
    const bool logging = util_log_enabled();
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    {
        // The SELECT matters: BEGIN alone takes no lock, while reading takes a shared one that
        // lasts until the block ends and keeps the COMMIT from writing.
        scratch::OtherConnectionLock reader(index->indexDbPath(),
                                            "BEGIN; SELECT count(*) FROM userdata;");
        ASSERT_TRUE(reader.ok()) << reader.error();
        EXPECT_FALSE(index->publishChanges());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    util_log_set_enabled(logging);
    EXPECT_NE(log.find("error=database is locked"), std::string::npos) << log;
    EXPECT_FALSE(index->transactionStarted());
    // Counted only after the block has released the reader. Both tables are empty, so the undo
    // covered the data and the search words alike.
    EXPECT_EQ(countRows(index->indexDbPath(), "userdata"), 0);
    EXPECT_EQ(countRows(index->indexDbPath(), "userindex"), 0);
    EXPECT_TRUE(search(*index, "smith").empty());
    EXPECT_EQ(index->getUserDataWithUid("0"), nullptr);

    index->setEntry(record(2, "Joan", "Smith"));
    EXPECT_TRUE(index->publishChanges());
    // Only the new record is found: the entries of the failed fill are not tried again, and the
    // caller would have to set them anew.
    EXPECT_EQ(search(*index, "smith"), std::set<std::string>{"2"});
}

// Refuses BEGIN on every connection opened while it lives.
class BeginRefused {
  public:
    // SQLite calls install for connections opened from here on in the whole process. The cast is
    // needed because the function is registered under a general pointer type.
    BeginRefused() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    // Has to name the same function to take it off the list. Connections already open keep their
    // authorizer.
    ~BeginRefused() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    // A copy would cancel the registration when it ends, while the original still counts on it.
    BeginRefused(const BeginRefused&) = delete;
    BeginRefused& operator=(const BeginRefused&) = delete;

  private:
    static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_set_authorizer(
            db,
            [](void*, int action, const char* what, const char*, const char*, const char*) {
                // SQLite asks this while it prepares a statement. For SQLITE_TRANSACTION the text
                // is the operation, so BEGIN fails to prepare, while COMMIT, ROLLBACK and ordinary
                // statements pass.
                return action == SQLITE_TRANSACTION && what != nullptr && std::string(what) == "BEGIN"
                           ? SQLITE_DENY
                           : SQLITE_OK;
            },
            nullptr);
        // Any other code would make opening the connection itself fail, not just BEGIN.
        return SQLITE_OK;
    }
};

// publishChanges says whether every entry of the fill reached the file: an
// index file that does not open and an insert that fails are failures (the
// next fill is judged on its own); a refused BEGIN is none when the entries
// then went in one by one.
TEST_F(QXSearchIndexTest, PublishReportsEntriesThatDidNotReachTheFile) {
    {
        auto index = makeIndex();
        // A folder takes the place of the file. This works after makeIndex because the first
        // setEntry is what opens the file for the fill.
        ASSERT_EQ(unlink(index->indexDbPath().c_str()), 0);
        ASSERT_EQ(mkdir(index->indexDbPath().c_str(), 0700), 0);  // no file opens there
        index->setEntry(record(0, "John", "Smith"));
        EXPECT_FALSE(index->transactionStarted());
        EXPECT_FALSE(index->publishChanges());
        // rmdir succeeds only on an empty folder, and it clears the path for the next block, which
        // uses the same index name.
        EXPECT_EQ(rmdir(index->indexDbPath().c_str()), 0);
    }
    {
        auto index = makeIndex();
        // With the word table gone, the data rows can still be inserted while the rows for
        // searching fail.
        ASSERT_EQ(scratch::execOnOtherConnection(index->indexDbPath(), "DROP TABLE userindex;"), "");
        index->setEntry(record(0, "John", "Smith"));
        index->setEntry(record(1, "Anna", "Smithers"));
        EXPECT_FALSE(index->publishChanges());
        EXPECT_EQ(countRows(index->indexDbPath(), "userdata"), 2);  // what was written stays
        // Puts the table back with the same columns, so the next fill can succeed on the same
        // index object.
        ASSERT_EQ(scratch::execOnOtherConnection(index->indexDbPath(),
                                                 "CREATE VIRTUAL TABLE userindex USING fts4(uid, words);"),
                  "");
        index->setEntry(record(2, "Joan", "Smith"));
        EXPECT_TRUE(index->publishChanges());
        // Records 0 and 1 have data rows but no search words, so only the later record is found.
        EXPECT_EQ(search(*index, "smith"), std::set<std::string>{"2"});
    }
    {
        auto index = makeIndex();
        {
            // Must be in place before the first setEntry, which opens the connection for the fill.
            BeginRefused refused;
            index->setEntry(record(0, "John", "Smith"));
            index->setEntry(record(1, "Anna", "Smithers"));
            EXPECT_TRUE(index->publishChanges());
        }
        EXPECT_FALSE(index->transactionStarted());
        // Runs after the block, so the search opens its connection without the refusal. Both
        // records are there although no transaction held them.
        EXPECT_EQ(search(*index, "smith"), (std::set<std::string>{"0", "1"}));
    }
}

TEST_F(QXSearchIndexTest, MissingFileAndGoneDelegate) {
    auto index = makeIndex();
    unlink(index->indexDbPath().c_str());
    // A missing file still leads to one delivery, with no hits.
    EXPECT_TRUE(search(*index, "john").empty());
    // A result for a delegate that has gone is dropped.
    index->asyncSearch("john");
    index->waitForSearch();
    // Dropped between the end of the search and the run of the queue, so the waiting result finds
    // no delegate.
    recorder_.reset();
    EXPECT_NO_FATAL_FAILURE(queue_.runUntilIdle());
    // A result for an index that has gone is dropped.
    auto other = makeIndex("Other");
    other->asyncSearch("john");
    // No wait comes before this: the index may go while its search is still under way, and running
    // the queue afterwards must not touch it.
    other.reset();
    queue_.runUntilIdle();
}

}  // namespace
