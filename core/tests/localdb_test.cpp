// The local store against real database files in fresh temporary folders.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCLocalDB.h"
#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

namespace {

using Strings = std::vector<std::string>;

// The member order matters: `folder` is declared first, so it is built before `path` is read from
// it. Swapping the two would call `path()` on an object that does not exist yet.
struct TempDir {
    scratch::Folder folder{"qxlocaldb_"};
    std::string path = folder.path();
};

// Reads in binary, so the bytes come back unchanged and can be compared one for one. A file that
// cannot be opened gives an empty string, the same as an empty file, so a test that has to tell
// the two apart checks for existence separately.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces whatever the file held. The stream is flushed and closed when it goes out of scope, so
// a store or raw connection opened after the call reads the complete bytes. A failed write is not
// reported here; it shows up in the checks that follow.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Direct access to a database file, beside the store's own connection.
struct RawDb {
    // Starts as null so that the destructor has a defined value to pass on; `sqlite3_close`
    // accepts null and does nothing.
    sqlite3* db = nullptr;
    // Opens the file for reading and writing and creates it when it is missing, which is how the
    // version-1 stores in the upgrade tests come into being. The result is not checked here, so a
    // failed open appears in the first `exec` or `rows`.
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    // `sqlite3_close` refuses to close while a prepared statement is still alive, so code that
    // prepares its own statement on `db` has to finalize it before this object goes out of scope.
    ~RawDb() { sqlite3_close(db); }
    // Runs one or more statements separated by semicolons and stops at the first that fails,
    // returning its code. Rows are discarded. Without a "begin" in the text each statement commits
    // alone, so those ahead of a failing one stay in the file.
    int exec(const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Rows of a query, columns joined by "|", rows by "\n".
    std::string rows(const std::string& sql) {
        std::string out;
        sqlite3_stmt* st = nullptr;
        // A query that does not compile comes back as text rather than ending the test, so the
        // comparison at the caller fails and prints SQLite's own message.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return "<error: " + std::string(sqlite3_errmsg(db)) + ">";
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i > 0) out += "|";
                const unsigned char* t = sqlite3_column_text(st, i);
                // SQL NULL is printed as the word NULL, which keeps it apart from an empty string
                // in the expected texts.
                out += t != nullptr ? reinterpret_cast<const char*>(t) : "NULL";
            }
            // The newline follows every row, the last one included. A single value 2 therefore
            // reads "2\n", two columns read "1.1|2\n", and a query without rows gives "".
            out += "\n";
        }
        sqlite3_finalize(st);
        return out;
    }
    // Asks SQLite's table description for a column of that name. A table that does not exist has
    // no columns to list, so the answer is then false. Both names are pasted into the SQL, so they
    // must be plain names without quotes.
    bool hasColumn(const std::string& table, const std::string& column) {
        return rows("select name from pragma_table_info('" + table + "') where name = '" + column +
                    "'") != "";
    }
};

// The version-1 schema as older releases created it.
const char* kVersion1Schema =
    "create table settings (version varchar(40), versioncode int);"
    "insert into settings values ('1.0', 1);"
    "create table qx_sources (id INTEGER PRIMARY KEY, from_type tinyint, title varchar(80), "
    "note varchar(255), has_icon tinyint, dev_os_type tinyint, dev_source_id varchar(60), "
    "modified integer, created integer);"
    "create table qx_groups (id INTEGER PRIMARY KEY, source_id INTEGER, name varchar(120), "
    "dev_group_id varchar(60), modified integer, created integer);"
    "create table qx_contacts (id INTEGER PRIMARY KEY, source_id INTEGER, dev_contact_id "
    "varchar(60), type tinyint, name_order_type tinyint, detail_json text, note text, has_image "
    "tinyint, orderno integer, modified integer, created integer);"
    "create index source_id on qx_contacts (source_id, orderno, id);"
    "create virtual table qx_contacts_index using fts4 (contact_id INTEGER PRIMARY KEY, "
    "source_id INTEGER, words);"
    "create table qx_group_contacts (group_id INTEGER, contact_id INTEGER, source_id INTEGER, "
    "modified integer, created integer, primary key (group_id, contact_id));";

// googletest builds a new fixture object for each test, so every test starts with its own folder
// and an empty, open store. Tests that need another file, or a closed one, reset `db` and open a
// store themselves.
class LocalDBTest : public ::testing::Test {
  protected:
    // Declared ahead of `db` because members are destroyed in reverse order: the store closes its
    // database file first, and only then does the folder object go.
    TempDir dir;
    std::unique_ptr<QXCLocalDB> db;

    std::string dbPath() const { return dir.path + "/qxcontacts.db"; }
    // Ends in a slash although `makeStore` passes the root without one. The store adds it, as
    // RootsAndPhotoFolders checks, so expected photo paths can be built by appending to this.
    std::string root() const { return dir.path + "/files/"; }

    // Gives back a store with its roots set but no database open; the caller opens it and checks
    // the result. Every store gets the same two roots, so one opened later in a test finds the
    // photo folders of the one before it. The checks are EXPECT because ASSERT can only be used in
    // a function that returns void.
    std::unique_ptr<QXCLocalDB> makeStore() {
        auto store = std::make_unique<QXCLocalDB>();
        EXPECT_EQ(store->setFileRootPath(dir.path + "/files"), 0);
        EXPECT_EQ(store->setTempFileRootPath(dir.path + "/tempfiles"), 0);
        return store;
    }
    // A fatal failure in here makes googletest skip the test body, so the bodies can use `db`
    // without checking that it opened.
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        db = makeStore();
        ASSERT_EQ(db->open(dbPath()), 0);
    }
    // The code of the store's last error, or 0 when it holds none. Many failures share the one
    // result QXC_ERR_LOCAL_DB; this code tells which place raised it. Read it straight after the
    // failing call, before another call can replace the error.
    int site() const {
        auto e = db->getLastError();
        return e ? e->getErrorCode() : 0;
    }
    // Returns the row id the store wrote into `identifier` while adding. A failed add is recorded
    // without stopping the test, so the checks after it may fail as a consequence. Type 1 is what
    // the tests use for a copy of a phone's contacts.
    std::string addSource(const std::string& title, int32_t type = 0) {
        QXCContactSource s;
        s.title = title;
        s.sourceType = type;
        EXPECT_EQ(db->addContactSource(s), 0);
        return s.identifier;
    }
    // Adds a contact with only the given texts set and returns the id the store filled in.
    // `sourceId` has to be the id of an existing source, normally the result of `addSource`.
    std::string addContact(const std::string& sourceId, const std::string& first,
                           const std::string& last = "", const std::string& devId = "") {
        QXCContact c;
        c.firstName = first;
        c.lastName = last;
        c.devContactId = devId;
        EXPECT_EQ(db->addContact(sourceId, c), 0);
        return c.identifier;
    }
};

// Checks the version stamp of a new file, then closes the store and reads the rows back through a
// second one, so that the answers must come from the file and not from memory.
TEST_F(LocalDBTest, NewFileGetsTheSchemaAndReopensWithItsRows) {
    std::string version;
    int32_t code = 0;
    ASSERT_EQ(db->getVersion(version, code), 0);
    EXPECT_EQ(version, "1.1");
    EXPECT_EQ(code, 2);
    std::string sid = addSource("Kept");
    std::string cid = addContact(sid, "Ann", "Lee");
    // The create script never runs over existing tables.
    EXPECT_EQ(db->createTables(), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 107);
    // Closing the first store before the next one is made leaves the file as the only carrier of
    // the rows.
    db.reset();

    db = makeStore();
    ASSERT_EQ(db->open(dbPath()), 0);
    std::shared_ptr<QXCContactSource> source;
    // The single-record reads answer with a count: 1 for a record found, 0 for none, and
    // QXC_ERR_LOCAL_DB for a failure. That is why success is 1 here and 0 for the list reads.
    EXPECT_EQ(db->getContactSource(sid, source), 1);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->title, "Kept");
    std::vector<std::shared_ptr<QXCContact>> contacts;
    ASSERT_EQ(db->getContacts(sid, contacts), 0);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]->identifier, cid);
    RawDb raw(dbPath());
    EXPECT_EQ(raw.rows("select version, versioncode from settings"), "1.1|2\n");
    // One contact was added, so one search row is expected. Reopening the store must neither lose
    // it nor write it a second time.
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index"), "1\n");
}

// Builds a version-1 file by hand with rows in every table, lets `open` upgrade it, and then uses
// the old rows through the store's normal calls: read, search, update and delete.
TEST_F(LocalDBTest, UpgradesAVersion1StoreAndKeepsItsRows) {
    db.reset();
    std::string path = dir.path + "/v1.db";
    {
        // The block ends the raw connection before the store opens the file, so the upgrade runs
        // without a second connection holding it.
        RawDb raw(path);
        ASSERT_EQ(raw.exec(kVersion1Schema), SQLITE_OK);
        // The inserts name no columns, so the values follow the order in the version-1 schema.
        // Three sources with `from_type` 0, 1 and 2 cover the values the upgrade treats
        // differently.
        ASSERT_EQ(
            raw.exec("insert into qx_sources values (1, 0, 'phone', 'n1', 0, 0, 'dev', 10, 11);"
                     "insert into qx_sources values (2, 1, 'other', '', 1, 1, '', 12, 13);"
                     "insert into qx_sources values (3, 2, 'file', '', 0, 0, '', 14, 15);"
                     "insert into qx_contacts values (7, 3, 'd7', 0, 1, "
                     "'{\"first\":\"Old\"}', NULL, 0, 0, 20, 21);"
                     "insert into qx_contacts_index (contact_id, source_id, words) values "
                     "(7, 3, 'Old ');"
                     "insert into qx_groups values (4, 3, 'Friends', 'g4', 30, 31);"
                     "insert into qx_group_contacts values (4, 7, 3, 40, 41);"),
            SQLITE_OK);
    }
    db = makeStore();
    ASSERT_EQ(db->open(path), 0);
    RawDb raw(path);
    EXPECT_EQ(raw.rows("select version, versioncode from settings"), "1.1|2\n");
    // The upgrade adds `type`, which is 0 for these rows, and exchanges the old `from_type` values
    // 0 and 1 while 2 stays. Source 1 goes from 0 to 1, source 2 from 1 to 0, and source 3 keeps
    // 2.
    EXPECT_EQ(raw.rows("select id, type, from_type, title from qx_sources order by id"),
              "1|0|1|phone\n2|0|0|other\n3|0|2|file\n");
    // The first element is written as `std::pair` so that the list has a type to deduce; the other
    // entries can then be bare braces. A missing column is reported by table and name, and the
    // loop goes on to the rest.
    for (auto [table, column] : {std::pair{"qx_sources", "dev_account_name"},
                                 {"qx_sources", "dev_account_type"},
                                 {"qx_contacts", "dev_version"},
                                 {"qx_contacts", "touched"},
                                 {"qx_groups", "dev_version"},
                                 {"qx_groups", "touched"}})
        EXPECT_TRUE(raw.hasColumn(table, column)) << table << "." << column;

    std::vector<std::shared_ptr<QXCContact>> contacts;
    ASSERT_EQ(db->getContacts("3", contacts), 0);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]->firstName, "Old");
    Strings members;
    ASSERT_EQ(db->getGroupContactIds("4", members), 0);
    EXPECT_EQ(members, Strings{"7"});
    Strings hits;
    ASSERT_EQ(db->searchSourceContacts("3", "old", 0, 10, hits), 0);
    EXPECT_EQ(hits, Strings{"7"});
    // The old search row is keyed by its contact now: changing and deleting
    // the contact reach it.
    EXPECT_EQ(raw.rows("select docid, contact_id from qx_contacts_index"), "7|7\n");
    // Changes the upgraded contact through the store and searches for both names. `hits` is reused
    // from call to call, so the checks also show that a search replaces the list it is given
    // instead of adding to it.
    contacts[0]->firstName = "Renamed";
    ASSERT_EQ(db->updateContact("3", *contacts[0]), 0);
    ASSERT_EQ(db->searchSourceContacts("3", "renamed", 0, 10, hits), 0);
    EXPECT_EQ(hits, Strings{"7"});
    ASSERT_EQ(db->searchSourceContacts("3", "old", 0, 10, hits), 0);
    EXPECT_TRUE(hits.empty());
    ASSERT_EQ(db->deleteContact("3", "7"), 0);
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index"), "0\n");
    // A new row gets the id after the old ones.
    EXPECT_EQ(addSource("New"), "4");
}

TEST_F(LocalDBTest, UpgradeDropsSearchRowsOfContactsThatNoLongerExist) {
    // Version 1 left the search rows of deleted contacts behind (ids 8 and 9
    // here); after the upgrade the next new contacts get exactly those ids.
    db.reset();
    std::string path = dir.path + "/v1stale.db";
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec(kVersion1Schema), SQLITE_OK);
        // Only contact 7 exists, while the search table holds rows for 7, 8 and 9.
        ASSERT_EQ(raw.exec("insert into qx_sources values (3, 2, 'file', '', 0, 0, '', 14, 15);"
                           "insert into qx_contacts values (7, 3, '', 0, 1, "
                           "'{\"first\":\"Kept\"}', NULL, 0, 0, 20, 21);"
                           "insert into qx_contacts_index (contact_id, source_id, words) values "
                           "(7, 3, 'Kept '), (8, 3, 'Gone '), (9, 3, 'Gone ');"),
                  SQLITE_OK);
    }
    db = makeStore();
    ASSERT_EQ(db->open(path), 0);
    RawDb raw(path);
    EXPECT_EQ(raw.rows("select docid, contact_id from qx_contacts_index"), "7|7\n");
    // A new id is one above the highest contact id, so the additions after 7 get 8 and 9. Had the
    // stale search rows stayed, the word "Gone" would now belong to these two new contacts and the
    // search below would return them.
    EXPECT_EQ(addContact("3", "Fresh"), "8");
    EXPECT_EQ(addContact("3", "Second"), "9");
    Strings hits;
    ASSERT_EQ(db->searchSourceContacts("3", "gone", 0, 10, hits), 0);
    EXPECT_TRUE(hits.empty());
    ASSERT_EQ(db->searchSourceContacts("3", "fresh", 0, 10, hits), 0);
    EXPECT_EQ(hits, Strings{"8"});
    ASSERT_EQ(db->searchSourceContacts("3", "kept", 0, 10, hits), 0);
    EXPECT_EQ(hits, Strings{"7"});
}

// An upgrade has to be all or nothing. This makes one stop in the middle, checks that the file
// still is a version-1 store, removes the obstacle and lets the same store object upgrade it.
TEST_F(LocalDBTest, AFailedUpgradeLeavesVersion1AndCanRunAgain) {
    db.reset();
    std::string path = dir.path + "/v1.db";
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec(kVersion1Schema), SQLITE_OK);
        ASSERT_EQ(raw.exec("insert into qx_sources values (1, 0, 'phone', '', 0, 0, '', 1, 1);"
                           // A column the upgrade adds is already there: it fails part-way.
                           "alter table qx_groups add dev_version varchar(40);"),
                  SQLITE_OK);
    }
    db = makeStore();
    EXPECT_EQ(db->open(path), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 185);
    // The failed open must not leave the store attached to a half-understood file; the same object
    // is opened again further down.
    EXPECT_FALSE(db->isOpen());
    {
        RawDb raw(path);
        // The version number, the absent `type` column and the unchanged `from_type` together show
        // that the steps done before the failure were taken back.
        EXPECT_EQ(raw.rows("select versioncode from settings"), "1\n");
        EXPECT_FALSE(raw.hasColumn("qx_sources", "type"));
        EXPECT_EQ(raw.rows("select from_type from qx_sources"), "0\n");
        // Takes away the column that stood in the way, so the second attempt meets a plain
        // version-1 schema.
        ASSERT_EQ(raw.exec("alter table qx_groups drop column dev_version"), SQLITE_OK);
    }
    ASSERT_EQ(db->open(path), 0);
    RawDb raw(path);
    // `from_type` went from 0 to 1 exactly once. Since the upgrade exchanges 0 and 1, an exchange
    // left over from the failed attempt would have been turned back to 0 by this one.
    EXPECT_EQ(raw.rows("select type, from_type from qx_sources"), "0|1\n");
    EXPECT_EQ(raw.rows("select versioncode from settings"), "2\n");
}

TEST_F(LocalDBTest, FilesThatDoNotReadAreRefusedAndLeftUntouched) {
    // A real store with rows, to be damaged in several ways.
    std::string sid = addSource("S");
    // The last names alone come to 200 × 300 = 60,000 bytes, so the database spans many pages and
    // cutting it in half loses real content.
    for (int i = 0; i < 200; ++i)
        addContact(sid, "Name" + std::to_string(i), std::string(300, 'x'));
    db.reset();
    std::string good = read_file(dbPath());
    ASSERT_GT(good.size(), 8192u);

    struct Case {
        const char* name;
        // The bytes and the SQL are alternatives: a case with `sql` set begins with the undamaged
        // copy and is changed by SQLite itself, so the file stays a valid database with something
        // missing from it.
        std::string bytes;  // empty: prepared with SQL instead
        const char* sql;
    } cases[] = {
        {"not sqlite", "name,phone\nAnn,555\n", nullptr},
        {"truncated", good.substr(0, good.size() / 2), nullptr},
        {"header only", good.substr(0, 100), nullptr},
        {"settings row missing", "", "delete from settings"},
        {"settings table missing", "", "drop table settings"},
    };
    for (const Case& c : cases) {
        std::string path = dir.path + "/case.db";
        // The cases share one path, so the previous case's file goes first.
        util_remove_file(path);
        if (c.sql != nullptr) {
            write_file(path, good);
            // The raw connection ends with this block. Its change is then completely in the file
            // before the bytes are recorded as `before`.
            RawDb raw(path);
            ASSERT_EQ(raw.exec(c.sql), SQLITE_OK) << c.name;
        } else {
            write_file(path, c.bytes);
        }
        // Taken after the damage and before the store sees the file, so any later difference comes
        // from the store.
        std::string before = read_file(path);
        auto store = makeStore();
        EXPECT_EQ(store->open(path), QXC_ERR_LOCAL_DB) << c.name;
        auto error = store->getLastError();
        ASSERT_TRUE(error) << c.name;
        // The five kinds of damage are refused at the same place, including the one where the
        // settings table exists but has no row.
        EXPECT_EQ(error->getErrorCode(), 90) << c.name;
        EXPECT_FALSE(store->isOpen()) << c.name;
        // Nothing reaches the file afterwards either.
        QXCContactSource s;
        EXPECT_EQ(store->addContactSource(s), QXC_ERR_LOCAL_DB) << c.name;
        // The store is destroyed before the comparison so that anything written while closing
        // would be caught too.
        store.reset();
        EXPECT_EQ(read_file(path), before) << c.name;
    }
}

// Another process (a second instance, a backup tool) may hold the file's lock
// for a moment. The store waits for it, at the open and at a write, instead of
// failing at once; a lock held past its patience fails the call with SQLite's
// own words and leaves every row stored before, and the next call works.
TEST_F(LocalDBTest, ALockHeldForAMomentIsWaitedForOneHeldOnFailsThatCallAlone) {
    // This source is the row that must outlive every case; the loop looks for it at the front of
    // the list each time.
    const std::string kept = addSource("Kept");
    const std::string path = dbPath();
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        // Says which call meets the lock: opening the file, or adding a source through a store
        // that is already open.
        bool atOpen;
        bool releasedSoon;  // after 200 ms; otherwise once the call has returned
    } cases[] = {
        {"open, brief lock", true, true},
        {"write, brief lock", false, true},
        {"write, lock held on", false, false},
    };
    for (const Case& c : cases) {
        // The open is only affected by the lock if the file is not open yet, so the store is
        // closed before the other connection takes it.
        if (c.atOpen) db.reset();
        RawDb other(path);
        // "begin exclusive" takes the lock at once instead of at the first write. The inserted
        // settings row is never committed; the count at the end of the test shows that every
        // rollback removed it.
        ASSERT_EQ(other.exec("begin exclusive; insert into settings values ('x', 0);"), SQLITE_OK)
            << c.name;
        std::thread release;
        if (c.releasedSoon) {
            // The lock has to be released from another thread because this one is blocked inside
            // the store's call. The thread uses `other` by reference, so it must be joined before
            // `other` goes out of scope. Keep ASSERT out of the stretch up to the join: returning
            // with a joinable thread ends the program.
            release = std::thread([&other] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                other.exec("rollback");
            });
        }
        const auto start = Clock::now();
        int rc = 0;
        QXCContactSource added;
        added.title = c.name;
        if (c.atOpen) {
            db = makeStore();
            rc = db->open(path);
        } else {
            rc = db->addContactSource(added);
        }
        // Measured before the join, so it covers the store's call alone and not the wait for the
        // helper thread.
        const auto waited = Clock::now() - start;
        if (release.joinable()) release.join();
        if (c.releasedSoon) {
            EXPECT_EQ(rc, 0) << c.name << ": " << (db->getLastError() ? db->getLastError()->detail : "");
        } else {
            EXPECT_EQ(rc, QXC_ERR_LOCAL_DB) << c.name;
            ASSERT_TRUE(db->getLastError()) << c.name;
            EXPECT_EQ(db->getLastError()->detail, "database is locked") << c.name;
            // An immediate failure would carry the same error text, so the time is what proves
            // that the store kept trying before it gave up.
            EXPECT_GE(waited, std::chrono::seconds(1)) << c.name;
            EXPECT_EQ(other.exec("rollback"), SQLITE_OK) << c.name;
            // The failure stays with that call: the same write works now.
            EXPECT_EQ(db->addContactSource(added), 0) << c.name;
        }
        std::vector<QXCLocalDB::SourcePtr> sources;
        ASSERT_EQ(db->getAllContactSources(sources), 0) << c.name;
        ASSERT_FALSE(sources.empty()) << c.name;
        EXPECT_EQ(sources.front()->identifier, kept) << c.name;
        EXPECT_EQ(sources.front()->title, "Kept") << c.name;
    }
    RawDb check(path);
    // The case at the open adds no source, and each of the two write cases adds one. The title of
    // the held lock appears once although it was written twice, so the failed attempt left no row.
    EXPECT_EQ(check.rows("select title from qx_sources order by id"),
              "Kept\nwrite, brief lock\nwrite, lock held on\n");
    EXPECT_EQ(check.rows("select count(*) from settings"), "1\n");
}

// Having no store table at all is different from having lost one. A store without its settings
// table is refused as damaged in the test of unreadable files, while a database with only foreign
// tables is accepted and gets the schema.
TEST_F(LocalDBTest, AnotherDatabaseWithoutStoreTablesGetsTheSchemaBesideItsOwn) {
    db.reset();
    std::string path = dir.path + "/other.db";
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec("create table notes (t text); insert into notes values ('keep');"),
                  SQLITE_OK);
    }
    db = makeStore();
    ASSERT_EQ(db->open(path), 0);
    RawDb raw(path);
    EXPECT_EQ(raw.rows("select t from notes"), "keep\n");
    EXPECT_EQ(raw.rows("select versioncode from settings"), "2\n");
}

// Covers the two root settings and the folders made under them. The roots can be set on a store
// that has no database open, which the first half relies on.
TEST_F(LocalDBTest, RootsAndPhotoFolders) {
    QXCLocalDB store;
    EXPECT_EQ(store.setFileRootPath(""), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(store.getLastError()->getErrorCode(), 268);
    EXPECT_EQ(store.setTempFileRootPath(""), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(store.getLastError()->getErrorCode(), 286);
    // With or without a slash at the end of the argument, the stored root ends in exactly one, so
    // paths can be built by plain appending.
    EXPECT_EQ(store.setFileRootPath(dir.path + "/a"), 0);
    EXPECT_EQ(store.getFileRootPath(), dir.path + "/a/");
    EXPECT_EQ(store.setFileRootPath(dir.path + "/a/"), 0);
    EXPECT_EQ(store.getFileRootPath(), dir.path + "/a/");

    // Asking for a photo folder also creates it; nothing else in the test made this one.
    std::string local = db->getLocalContactsImageFolder("12");
    EXPECT_EQ(local, root() + "local_contacts/source_12/");
    EXPECT_TRUE(util_dir_exists(local));
    std::string dev = db->getDevContactsImageFolder("ABC-1:ABAccount");
    EXPECT_EQ(dev, root() + "dev_contacts/source_ABC-1:ABAccount/");
    EXPECT_TRUE(util_dir_exists(dev));
    // A container id cannot lead out of the store's root.
    for (std::string key : {"../../../escape", "a/../../b", "/tmp/x", ".."}) {
        std::string folder = db->getDevContactsImageFolder(key);
        // The path must still begin with the fixed prefix, and the first slash after the prefix
        // must be the last character. Together these mean that the whole key became one folder
        // name, whatever slashes or dots it contained.
        EXPECT_EQ(folder.rfind(root() + "dev_contacts/source_", 0), 0u) << key;
        EXPECT_EQ(folder.find('/', (root() + "dev_contacts/source_").size()), folder.size() - 1)
            << key;
        EXPECT_TRUE(util_dir_exists(folder)) << key;
    }
    EXPECT_FALSE(util_dir_exists(dir.path + "/escape"));
    // Two different keys must not share a folder. If a slash were turned into %2F while a percent
    // sign was left alone, "a/b" and "a%2Fb" would both end up as the second name.
    EXPECT_NE(db->getDevContactsImageFolder("a/b"), db->getDevContactsImageFolder("a%2Fb"));
}

// The store holds every contact: its file, its side files and its photo
// folders are the owner's alone, also those an older run left wider.
TEST_F(LocalDBTest, TheStoreAndItsFoldersAreOwnerOnly) {
    // Returns the nine permission bits, or 01000 when the path cannot be read. That value lies
    // outside the 0777 mask, so a missing file can never pass for one with the expected mode.
    auto mode = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 01000u;
    };
    EXPECT_EQ(mode(dbPath()), 0600u);
    // Creates `local_contacts` and the source's folder below it, so the loop can check every level
    // of the path and not only the last.
    const std::string photos = db->getLocalContactsImageFolder("7");
    for (const std::string& folder : {root(), root() + "local_contacts/", photos, dir.path + "/tempfiles"})
        EXPECT_EQ(mode(folder), 0700u) << folder;

    db.reset();
    ASSERT_EQ(chmod(dbPath().c_str(), 0644), 0);
    // An empty journal gives SQLite nothing to roll back, so it does not change the data at the
    // next open; it only stands in as a side file with a wide mode. The explicit chmod calls make
    // the starting modes independent of the process's umask.
    write_file(dbPath() + "-journal", "");
    ASSERT_EQ(chmod((dbPath() + "-journal").c_str(), 0644), 0);
    db = makeStore();
    ASSERT_EQ(db->open(dbPath()), 0);
    EXPECT_EQ(mode(dbPath()), 0600u);
    EXPECT_EQ(mode(dbPath() + "-journal"), 0600u);
}

// First how the next id is found, then how transactions behave when they are opened twice or not
// at all.
TEST_F(LocalDBTest, NextIdAndTransactions) {
    int64_t id = 0;
    EXPECT_EQ(db->getNextId(QXCLocalDB::TableContacts, id), 0);
    EXPECT_EQ(id, 1);
    std::string sid = addSource("S");
    for (const char* name : {"a", "b", "c", "d", "e"}) addContact(sid, name);
    // The ids are 1 to 5. With 3 and 4 deleted the highest is still 5, so the next is 6: gaps are
    // not filled. Once 5 is deleted as well the highest is 2 and the next is 3, so ids of deleted
    // rows at the end are used again.
    ASSERT_EQ(db->deleteContact(sid, "3"), 0);
    ASSERT_EQ(db->deleteContact(sid, "4"), 0);
    EXPECT_EQ(db->getNextId(QXCLocalDB::TableContacts, id), 0);
    EXPECT_EQ(id, 6);
    ASSERT_EQ(db->deleteContact(sid, "5"), 0);
    EXPECT_EQ(db->getNextId(QXCLocalDB::TableContacts, id), 0);
    EXPECT_EQ(id, 3);
    // No table belongs to the number 3. The call fails and still sets `id`, to 1, so the result
    // has to be checked before the id is used.
    EXPECT_EQ(db->getNextId(3, id), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(id, 1);
    // Ids beyond 32 bits stay whole.
    RawDb raw(dbPath());
    // One source exists at this point, so the update without a condition gives a single row the
    // new id.
    ASSERT_EQ(raw.exec("update qx_sources set id = 5000000000"), SQLITE_OK);
    EXPECT_EQ(db->getNextId(QXCLocalDB::TableSources, id), 0);
    EXPECT_EQ(id, 5000000001);

    // Rolling back with nothing open succeeds, while committing with nothing open fails further
    // down. Cleanup code can therefore call the rollback without knowing whether a transaction was
    // begun.
    EXPECT_EQ(db->rollbackTransaction(), 0);  // none open
    ASSERT_EQ(db->beginTransaction(), 0);
    // Transactions do not nest. The refused second begin leaves the first one open, which the
    // successful rollback after it shows.
    EXPECT_EQ(db->beginTransaction(), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 222);
    addSource("rolled back");
    EXPECT_EQ(db->rollbackTransaction(), 0);
    std::vector<std::shared_ptr<QXCContactSource>> sources;
    ASSERT_EQ(db->getAllContactSources(sources), 0);
    EXPECT_EQ(sources.size(), 1u);
    EXPECT_EQ(db->commitTransaction(), QXC_ERR_LOCAL_DB);  // none open
    EXPECT_EQ(site(), 236);
}

// Writes a source with every field set, reads it back, and changes it through both update calls.
// The texts hold quotes, comment marks and statement ends, so a value pasted into SQL instead of
// bound would break the statement or change its meaning.
TEST_F(LocalDBTest, SourcesRoundTripFieldForField) {
    QXCContactSource s;
    s.sourceType = 1;
    s.sourceFrom = 2;
    s.title = "Bob's \"list\" -- 100% ; drop table qx_sources;";
    s.note = "note";
    s.hasIcon = true;
    s.devOSType = 1;
    s.devSourceId = "dev'src";
    s.devAccountName = "acc \"name\"";
    s.devAccountType = "type%_";
    // Larger than 32 bits can hold, so a narrowing anywhere on the way would show. A source keeps
    // the times it is given, unlike a contact, whose row gets times of its own.
    s.modified = 1234567890123;
    s.created = 42;
    ASSERT_EQ(db->addContactSource(s), 0);
    EXPECT_EQ(s.identifier, "1");
    addContact(s.identifier, "Ann");
    addContact(s.identifier, "Bo");
    std::string empty = addSource("empty");

    std::vector<std::shared_ptr<QXCContactSource>> all;
    ASSERT_EQ(db->getAllContactSources(all), 0);
    ASSERT_EQ(all.size(), 2u);
    const QXCContactSource& r = *all[0];
    EXPECT_EQ(r.identifier, "1");
    EXPECT_EQ(r.sourceType, 1);
    EXPECT_EQ(r.sourceFrom, 2);
    EXPECT_EQ(r.title, s.title);
    EXPECT_EQ(r.note, "note");
    EXPECT_TRUE(r.hasIcon);
    EXPECT_EQ(r.devOSType, 1);
    EXPECT_EQ(r.devSourceId, s.devSourceId);
    EXPECT_EQ(r.devAccountName, s.devAccountName);
    EXPECT_EQ(r.devAccountType, s.devAccountType);
    EXPECT_EQ(r.modified, s.modified);
    EXPECT_EQ(r.created, 42);
    // The count is worked out from the contact rows; `s` never set it. The second source has no
    // contacts and must report 0 rather than be left out of the list.
    EXPECT_EQ(r.contactsCount, 2);
    EXPECT_EQ(r.imageFolder, root() + "local_contacts/source_1/");
    EXPECT_EQ(all[1]->contactsCount, 0);

    // A title that spells a column name is stored as text.
    ASSERT_EQ(db->updateContactSourceTitle("1", "note"), 0);
    std::shared_ptr<QXCContactSource> one;
    ASSERT_EQ(db->getContactSource("1", one), 1);
    EXPECT_EQ(one->title, "note");
    EXPECT_EQ(one->note, "note");
    s.title = "it's -- \"new\"";
    s.note = "%";
    s.hasIcon = false;
    // `s.identifier` was filled by the add, and that is how the update finds row 1.
    ASSERT_EQ(db->updateContactSource(s), 0);
    ASSERT_EQ(db->getContactSource("1", one), 1);
    EXPECT_EQ(one->title, s.title);
    EXPECT_EQ(one->note, "%");
    EXPECT_FALSE(one->hasIcon);
    EXPECT_GE(one->modified, s.created);

    std::shared_ptr<QXCContactSource> none;
    // An id that no row has is an answer and not an error: the result is 0 and the pointer stays
    // null.
    EXPECT_EQ(db->getContactSource("99", none), 0);
    EXPECT_FALSE(none);
}

// Sends ids that are not plain numbers to calls for sources, contacts, searches and groups. Every
// call must fail, and the tables must read the same afterwards as before.
TEST_F(LocalDBTest, IdsThatAreNotDigitsFailWithoutReachingSql) {
    std::string sid = addSource("S");
    addContact(sid, "Ann");
    RawDb raw(dbPath());
    std::string before =
        raw.rows("select * from qx_sources") + raw.rows("select * from qx_contacts");
    // The list covers an empty id, trailing SQL, letters, a sign, a decimal point, a leading
    // space, and twenty digits. The last consists of digits only but exceeds the largest 64-bit
    // integer, 9223372036854775807, so checking the characters alone would not be enough.
    for (std::string bad : {"", "1 or 1=1", "abc", "1; drop table qx_contacts", "-1", "1.0",
                            "99999999999999999999", " 1"}) {
        std::shared_ptr<QXCContactSource> s;
        std::vector<std::shared_ptr<QXCContact>> contacts;
        Strings ids;
        // The calls run while the array is being filled, in the order written. When the loop
        // starts all of them are done, so the store's last error is that of the final entry, 1160.
        // For the others the number only labels the failure message.
        struct Op {
            int site;
            int result;
        } ops[] = {
            {467, db->getContactSource(bad, s)},
            {539, db->updateContactSourceTitle(bad, "x")},
            {664, db->getContacts(bad, contacts)},
            {883, db->deleteContact(sid, bad)},
            {931, db->searchSourceContacts(bad, "a", 0, 10, ids)},
            {1111, db->addContactGroupMember(sid, bad, "1")},
            {1160, db->deleteContactGroup(bad)},
        };
        for (const Op& op : ops) EXPECT_EQ(op.result, QXC_ERR_LOCAL_DB) << bad << " " << op.site;
        EXPECT_EQ(site(), 1160);
    }
    EXPECT_EQ(raw.rows("select * from qx_sources") + raw.rows("select * from qx_contacts"), before);
    // Ids reach the full-text table as integers, so its joins match.
    EXPECT_EQ(raw.rows("select typeof(contact_id), typeof(source_id) from qx_contacts_index"),
              "integer|integer\n");
}

// Fills the fields the store keeps, so that a field forgotten on the way in or out shows as a
// difference. `tag` goes into the device id and the first name only, to tell contacts apart. The
// photo fields keep their defaults, because setting them needs a real file.
QXCContact full_contact(const std::string& tag) {
    QXCContact c;
    c.devContactId = "dev-" + tag;
    c.devVersion = "v'1";
    c.contactType = 0;
    c.nameOrder = 0;
    c.namePrefix = "Dr.";
    c.firstName = "Ann" + tag;
    c.middleName = "M";
    c.lastName = "O'Neil \"Lee\"";
    c.previousFamilyName = "Prev";
    c.nameSuffix = "Jr";
    c.nickName = "nick%_";
    c.organizationName = "Org -- Inc";
    c.departmentName = "Dept";
    c.jobTitle = "Boss";
    c.phoneticFirstName = "an";
    c.phoneticMiddleName = "em";
    c.phoneticLastName = "li";
    c.phoneticOrganizationName = "org";
    c.note = "line1\nline2 \"quoted\" 'single' 100% -- ; drop table qx_contacts;";
    // The label types run from 0 for the phone number to 7 for the date, one per list, so entries
    // that ended up in the wrong list would not compare equal.
    c.phoneNumbers.push_back(
        QXCLabeledString(QXCLabel(0, "_$!<Mobile>!$_", "mobile"), "+1 (555) 010-0100"));
    c.emailAddresses.push_back(QXCLabeledString(QXCLabel(1, "", "work"), "ann@example.com"));
    QXCLabeledPostalAddress a;
    a.label = QXCLabel(2, "_$!<Home>!$_", "home");
    a.street = "1 Main St";
    a.subLocality = "Sub";
    a.city = "Town";
    a.subAdministrativeArea = "County";
    a.state = "ST";
    a.postalCode = "12345";
    a.country = "Land";
    a.ISOCountryCode = "ld";
    c.postalAddresses.push_back(a);
    c.urlAddresses.push_back(
        QXCLabeledString(QXCLabel(3, "", "blog"), "https://x.example/?a=1&b=%20"));
    c.contactRelations.push_back(QXCLabeledString(QXCLabel(4, "_$!<Friend>!$_", "friend"), "Bo"));
    QXCLabeledSocialProfile p;
    p.label = QXCLabel(5, "", "twitter");
    p.urlString = "https://t.example/ann";
    p.username = "ann";
    p.userIdentifier = "u1";
    p.service = "Twitter";
    c.socialProfiles.push_back(p);
    QXCLabeledIMAddress im;
    im.label = QXCLabel(6, "", "skype");
    im.username = "ann.im";
    im.service = "Skype";
    c.imAddresses.push_back(im);
    c.birthday = QXCBirthday(1990, 3, 15);
    // The year 0 has to come back as 0; a reader that dropped zero years, or the whole date with
    // them, would fail here.
    c.nonGregorianBirthday = QXCBirthday(0, 2, 1);
    QXCLabeledDay d;
    d.label = QXCLabel(7, "_$!<Anniversary>!$_", "anniversary");
    d.date = QXCBirthday(2001, 6, 30);
    c.associatedDates.push_back(d);
    return c;
}

// Compares the number, the key and the text separately, since the samples include labels with an
// empty key.
void expect_same_label(const QXCLabel& a, const QXCLabel& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.label, b.label);
}

void expect_same_birthday(const QXCBirthday& a, const QXCBirthday& b) {
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
}

}  // namespace

// Shared with the manager's tests: every stored field of two contacts.
void expect_same_contact(const QXCContact& a, const QXCContact& b) {
    // The id, the photo's path and the two times are left out on purpose: they depend on where and
    // when a contact is stored, so tests that care about them check them on their own.
    EXPECT_EQ(a.devContactId, b.devContactId);
    EXPECT_EQ(a.devVersion, b.devVersion);
    EXPECT_EQ(a.contactType, b.contactType);
    EXPECT_EQ(a.nameOrder, b.nameOrder);
    // A loop over member pointers needs them to be of one type. These two names compare directly,
    // while the fields in the second loop are of another type and are compared through `str()`.
    for (auto f : {&QXCContact::firstName, &QXCContact::lastName}) EXPECT_EQ(a.*f, b.*f);
    for (auto f :
         {&QXCContact::namePrefix, &QXCContact::middleName, &QXCContact::previousFamilyName,
          &QXCContact::nameSuffix, &QXCContact::nickName, &QXCContact::organizationName,
          &QXCContact::departmentName, &QXCContact::jobTitle, &QXCContact::phoneticFirstName,
          &QXCContact::phoneticMiddleName, &QXCContact::phoneticLastName,
          &QXCContact::phoneticOrganizationName, &QXCContact::note})
        EXPECT_EQ((a.*f).str(), (b.*f).str());
    EXPECT_EQ(a.hasImage, b.hasImage);
    // An ASSERT inside the lambda returns from the lambda only. When one list has the wrong length
    // its entries are not indexed, and the remaining lists are still compared.
    const auto same_strings = [](const std::vector<QXCLabeledString>& x,
                                 const std::vector<QXCLabeledString>& y) {
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
            expect_same_label(x[i].label, y[i].label);
            EXPECT_EQ(x[i].value, y[i].value);
        }
    };
    same_strings(a.phoneNumbers, b.phoneNumbers);
    same_strings(a.emailAddresses, b.emailAddresses);
    same_strings(a.urlAddresses, b.urlAddresses);
    same_strings(a.contactRelations, b.contactRelations);
    // Here an ASSERT leaves the whole function, so a difference in the number of addresses also
    // skips the comparisons after it. It has to come before the loop, which indexes both lists by
    // the length of the first.
    ASSERT_EQ(a.postalAddresses.size(), b.postalAddresses.size());
    for (size_t i = 0; i < a.postalAddresses.size(); ++i) {
        const auto &x = a.postalAddresses[i], &y = b.postalAddresses[i];
        expect_same_label(x.label, y.label);
        // Puts the eight parts into one list so that a mismatch prints both addresses completely.
        const auto parts = [](const QXCLabeledPostalAddress& p) {
            return std::vector<std::string>{p.street,  p.subLocality, p.city,    p.subAdministrativeArea,
                                            p.state,   p.postalCode,  p.country, p.ISOCountryCode};
        };
        EXPECT_EQ(parts(x), parts(y));
    }
    ASSERT_EQ(a.socialProfiles.size(), b.socialProfiles.size());
    for (size_t i = 0; i < a.socialProfiles.size(); ++i) {
        const auto &x = a.socialProfiles[i], &y = b.socialProfiles[i];
        expect_same_label(x.label, y.label);
        EXPECT_EQ(x.urlString, y.urlString);
        EXPECT_EQ(x.username, y.username);
        EXPECT_EQ(x.userIdentifier, y.userIdentifier);
        EXPECT_EQ(x.service, y.service);
    }
    ASSERT_EQ(a.imAddresses.size(), b.imAddresses.size());
    for (size_t i = 0; i < a.imAddresses.size(); ++i) {
        expect_same_label(a.imAddresses[i].label, b.imAddresses[i].label);
        EXPECT_EQ(a.imAddresses[i].username, b.imAddresses[i].username);
        EXPECT_EQ(a.imAddresses[i].service, b.imAddresses[i].service);
    }
    expect_same_birthday(a.birthday, b.birthday);
    expect_same_birthday(a.nonGregorianBirthday, b.nonGregorianBirthday);
    ASSERT_EQ(a.associatedDates.size(), b.associatedDates.size());
    for (size_t i = 0; i < a.associatedDates.size(); ++i) {
        expect_same_label(a.associatedDates[i].label, b.associatedDates[i].label);
        expect_same_birthday(a.associatedDates[i].date, b.associatedDates[i].date);
    }
}

// `full_contact` sits in the unnamed namespace and cannot be seen from other test sources; this
// wrapper has external linkage and makes the same sample available to them.
QXCContact make_full_contact(const std::string& tag) {
    return full_contact(tag);
}

namespace {

// Follows one contact and its photo through add, read, update, a copy that fails, clearing and
// deletion. The steps build on each other: the objects read back in one are changed and stored in
// the next.
TEST_F(LocalDBTest, ContactsRoundTripFieldForFieldWithTheirPhotos) {
    std::string sid = addSource("S");
    std::string photo = dir.path + "/photo.png";
    write_file(photo, "PNG-bytes-of-ann");
    QXCContact c = full_contact("1");
    c.hasImage = true;
    c.imageFilePath = photo;
    // Values no current clock would give. The checks on `r` show that the row's times come from
    // the moment of adding and that these two are ignored.
    c.modified = 5;
    c.created = 6;
    time_t before = time(nullptr);
    ASSERT_EQ(db->addContact(sid, c), 0);
    EXPECT_EQ(c.identifier, "1");
    EXPECT_EQ(c.imageFilePath, photo);  // points at the file copied from
    std::string dest = root() + "local_contacts/source_" + sid + "/1";
    EXPECT_EQ(read_file(dest), "PNG-bytes-of-ann");

    std::string readSource;
    std::shared_ptr<QXCContact> r;
    ASSERT_EQ(db->getContact("1", readSource, r), 1);
    EXPECT_EQ(readSource, sid);
    expect_same_contact(c, *r);
    EXPECT_EQ(r->identifier, "1");
    EXPECT_EQ(r->imageFilePath, dest);
    EXPECT_GE(r->created, before);  // the row's own times
    EXPECT_EQ(r->modified, r->created);
    std::shared_ptr<QXCContact> missing;
    EXPECT_EQ(db->getContact("77", readSource, missing), 0);
    EXPECT_FALSE(missing);

    // Update: fields change, the photo moves in from elsewhere.
    std::string photo2 = dir.path + "/photo2.png";
    write_file(photo2, "second-photo");
    r->jobTitle = "Chief \"of\" -- staff";
    // Adding copies the photo and leaves the original and its path alone. Updating moves it:
    // afterwards the contact points at the store's file and the original is gone.
    r->imageFilePath = photo2;
    ASSERT_EQ(db->updateContact(sid, *r), 0);
    EXPECT_EQ(r->imageFilePath, dest);
    EXPECT_EQ(read_file(dest), "second-photo");
    EXPECT_FALSE(util_file_exists(photo2));
    std::shared_ptr<QXCContact> r2;
    ASSERT_EQ(db->getContact("1", readSource, r2), 1);
    expect_same_contact(*r, *r2);
    // A second update copies nothing.
    ASSERT_EQ(db->updateContact(sid, *r2), 0);
    EXPECT_EQ(read_file(dest), "second-photo");

    // A copy that cannot be made leaves the original where it was.
    std::string photo3 = dir.path + "/photo3.png";
    write_file(photo3, "third");
    util_remove_file(dest);
    ASSERT_EQ(mkdir(dest.c_str(), 0777), 0);  // the destination is a folder: the copy fails
    r2->imageFilePath = photo3;
    // The update succeeds even though the photo could not be copied. The contact keeps pointing at
    // `photo3`, whose file is untouched, so the picture is not lost and the update can be
    // repeated.
    ASSERT_EQ(db->updateContact(sid, *r2), 0);
    EXPECT_EQ(read_file(photo3), "third");
    EXPECT_EQ(r2->imageFilePath, photo3);
    // Puts an ordinary file back under the contact's name, so that the next step has something to
    // remove.
    rmdir(dest.c_str());
    write_file(dest, "second-photo");

    // Clearing the photo removes the file.
    r2->hasImage = false;
    ASSERT_EQ(db->updateContact(sid, *r2), 0);
    EXPECT_FALSE(util_file_exists(dest));
    EXPECT_EQ(r2->imageFilePath, "");

    // A new contact without a photo does not inherit a file left under its id.
    ASSERT_EQ(db->deleteContact(sid, "1"), 0);
    write_file(dest, "left behind");
    QXCContact plain;
    plain.firstName = "Plain";
    ASSERT_EQ(db->addContact(sid, plain), 0);
    // The table is empty after the delete, so the new contact gets id 1 again and with it the path
    // where the old file lies.
    EXPECT_EQ(plain.identifier, "1");
    EXPECT_FALSE(util_file_exists(dest));
}

// A book read in many batches (some on worker threads, with buffers reused
// from batch to batch) comes back whole and in row order: each contact with
// its own row values, detail fields and photo path, whatever the lengths of
// the texts before it in its batch.
TEST_F(LocalDBTest, ALargeBookLoadsEveryRowInOrderWithItsOwnValues) {
    const std::string sid = addSource("Large", 1);  // a phone copy
    const std::string photo = dir.path + "/photo.png";
    write_file(photo, "PNG");
    constexpr int kCount = 1700;
    std::vector<QXCContact> written;
    written.reserve(kCount);
    // One transaction for the whole loop; otherwise each of the 1,700 contacts would be committed
    // to disk separately.
    ASSERT_EQ(db->beginTransaction(), 0);
    for (int i = 0; i < kCount; ++i) {
        // Every fifth contact has every field; texts of varying lengths.
        QXCContact c = i % 5 == 0 ? make_full_contact(std::to_string(i)) : QXCContact();
        // The remainders used here and below differ from field to field, so neighbouring contacts
        // differ in text length and in which fields are empty. A reused buffer that kept part of
        // an earlier row would therefore produce a visible mismatch.
        c.firstName = "first " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'x');
        c.devContactId = i % 3 == 0 ? "" : "dev-" + std::to_string(i) + std::string(i % 23, 'd');
        c.devVersion = i % 4 == 0 ? "" : "v" + std::to_string(i * 7);
        c.contactType = i % 2;
        c.nameOrder = i % 6 == 0 ? 0 : 1;
        c.hasImage = i % 7 == 0;
        if (c.hasImage) c.imageFilePath = photo;
        ASSERT_EQ(db->addContact(sid, c), 0);
        // Moved into the list only after the add, which has filled in `identifier`; the expected
        // order is worked out from that id.
        written.push_back(std::move(c));
    }
    ASSERT_EQ(db->commitTransaction(), 0);
    // The store's order is the reverse of the insertion for every other row.
    RawDb raw(dbPath());
    // Even ids get their negative as position and sort first, highest id in front; odd ids follow
    // in rising order. With ids 1 to 4 the positions are 1, -2, 3 and -4, which gives the order 4,
    // 2, 1, 3.
    ASSERT_EQ(raw.exec("update qx_contacts set orderno = case when id % 2 = 0 then -id else id "
                       "end"),
              SQLITE_OK);
    std::vector<const QXCContact*> expected;
    // Builds the same order without SQL: backwards over the even ids, then forwards over the odd
    // ones. The pointers lead into `written`, which must not grow from here on.
    for (int i = kCount - 1; i >= 0; --i)
        if (std::stoll(written[i].identifier) % 2 == 0) expected.push_back(&written[i]);
    for (const QXCContact& c : written)
        if (std::stoll(c.identifier) % 2 != 0) expected.push_back(&c);

    std::vector<std::shared_ptr<QXCContact>> loaded;
    ASSERT_EQ(db->getContacts(sid, loaded), 0);
    ASSERT_EQ(loaded.size(), expected.size());
    const std::string folder = db->getLocalContactsImageFolder(sid);
    for (size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(expected[i]->firstName);
        const QXCContact& got = *loaded[i];
        EXPECT_EQ(got.identifier, expected[i]->identifier);
        expect_same_contact(*expected[i], got);
        EXPECT_EQ(got.firstName, expected[i]->firstName);
        EXPECT_EQ(got.imageFilePath, got.hasImage ? folder + got.identifier : "");
        // Stops at the first contact that differs, since one shifted row would otherwise report
        // nearly every contact behind it.
        if (::testing::Test::HasFailure()) break;
    }
}

// Contacts added together (detail texts and search words made on worker
// threads, batch after batch) are stored as one addContact after another
// stores them: the same ids in list order, rows, search words and photos; each
// with the display position it was given, and a file left under one of the
// new ids goes when its contact has no photo. The count is told per batch.
TEST_F(LocalDBTest, ContactsAddedTogetherAreStoredAsOneByOne) {
    const std::string photo = dir.path + "/photo.png";
    write_file(photo, "PNG");
    constexpr int kCount = 600;  // three batches
    // Depends on nothing but `i`, so calling it twice gives two equal contacts, one for each way
    // of adding.
    auto make = [&](int i) {
        QXCContact c = i % 5 == 0 ? make_full_contact(std::to_string(i)) : QXCContact();
        c.firstName = "first " + std::to_string(i);
        c.lastName = "last" + std::string(static_cast<size_t>(i % 9), 'y');
        c.devContactId = i % 3 == 0 ? "" : "dev-" + std::to_string(i);
        c.devVersion = "v" + std::to_string(i);
        c.hasImage = i % 7 == 0;
        if (c.hasImage) c.imageFilePath = photo;
        return c;
    };
    const std::string single = addSource("One by one"), together = addSource("Together");
    std::vector<QXCContact> one, many;
    for (int i = 0; i < kCount; ++i) one.push_back(make(i)), many.push_back(make(i));
    ASSERT_EQ(db->beginTransaction(), 0);
    for (QXCContact& c : one) ASSERT_EQ(db->addContact(single, c), 0);
    ASSERT_EQ(db->commitTransaction(), 0);

    // Ids are counted over the whole contacts table and not per source, so the second source's
    // contacts continue right after the last one of the first.
    const int64_t firstId = std::stoll(one.back().identifier) + 1;
    const std::string folder = db->getLocalContactsImageFolder(together);
    // The file lies under the id that the contact at index 1 is going to get. That contact has no
    // photo, because only multiples of 7 do, so the add must remove the file.
    const std::string leftOver = folder + std::to_string(firstId + 1);  // contact 1: no photo
    write_file(leftOver, "left behind");
    std::vector<QXCLocalDB::NewContact> rows;
    // Each entry points at a contact in `many`, into which the new id is written, so the vector
    // must not be resized before the add is done. Positions run backwards, from 599 for the first
    // contact to 0 for the last, so they cannot be confused with the list order.
    for (int i = 0; i < kCount; ++i) rows.emplace_back(&many[static_cast<size_t>(i)], kCount - 1 - i);
    std::vector<int64_t> told;
    ASSERT_EQ(db->beginTransaction(), 0);
    ASSERT_EQ(db->addContacts(together, rows, [&](int64_t n) { told.push_back(n); }), 0);
    ASSERT_EQ(db->commitTransaction(), 0);
    // The callback gets the running total after each batch and not the size of the batch: 256,
    // then 512, then 600 for the last, shorter one.
    EXPECT_EQ(told, (std::vector<int64_t>{256, 512, kCount}));
    EXPECT_FALSE(util_file_exists(leftOver));

    RawDb raw(dbPath());
    auto stored = [&](const std::string& sid) {
        // Every column but the id, the source and the times as they are; of
        // those, their kinds and how they stand to one another and to now.
        return raw.rows("select c.dev_contact_id, c.type, c.name_order_type, c.detail_json, "
                        "c.has_image, c.dev_version, i.words, typeof(c.id), typeof(c.source_id), "
                        "i.contact_id = c.id, i.source_id = c.source_id, typeof(c.modified), "
                        "typeof(c.created), c.modified = c.created, "
                        "abs(c.modified - cast(strftime('%s', 'now') as integer)) < 3600 from "
                        "qx_contacts c join qx_contacts_index i on i.docid = c.id where "
                        "c.source_id = " + sid + " order by c.id");
    };
    EXPECT_EQ(stored(together), stored(single));
    // The full-text table's own records are the ones its module writes: each
    // row's kinds of values and document size, and the document count.
    auto records = [&](const std::string& sid) {
        return raw.rows("select typeof(i.contact_id), typeof(i.source_id), hex(d.size) from "
                        "qx_contacts_index i join qx_contacts_index_docsize d on d.docid = i.docid "
                        "where i.source_id = " + sid + " order by i.docid");
    };
    EXPECT_EQ(records(together), records(single));
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index"), "1200\n");
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index_docsize"), "1200\n");
    // The value begins with the document count as a variable-length integer with the low seven
    // bits first: B0 gives 48, and 09 gives 9 × 128 = 1152, together 1200.
    EXPECT_EQ(raw.rows("select hex(value) from qx_contacts_index_stat"), "B00900000000\n");  // 1200 documents
    // A special insert that stores no row: it makes the full-text module compare its index with
    // the stored text and returns an error code when they disagree.
    EXPECT_EQ(raw.exec("insert into qx_contacts_index (qx_contacts_index) values ('integrity-check')"), SQLITE_OK);
    const std::string singleFolder = db->getLocalContactsImageFolder(single);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const QXCContact& c = many[static_cast<size_t>(i)];
        ASSERT_EQ(c.identifier, std::to_string(firstId + i));
        EXPECT_EQ(raw.rows("select orderno from qx_contacts where id = " + c.identifier),
                  std::to_string(kCount - 1 - i) + "\n");
        // The same index must have a photo in both folders or in neither, which covers the copied
        // photos as well as the removed leftover.
        EXPECT_EQ(util_file_exists(folder + c.identifier),
                  util_file_exists(singleFolder + one[static_cast<size_t>(i)].identifier));
    }
    Strings found;
    ASSERT_EQ(db->searchSourceContacts(together, "first 599", 0, 10, found), 0);
    EXPECT_EQ(found, Strings{many.back().identifier});
}

// A large add appends its rows under the ids the tables give next; when the
// search tables' highest id is not the contacts' (the highest contact's
// search row gone, a search row left far above), each new search row is
// still written under its own contact's id, and the search finds it.
TEST_F(LocalDBTest, ALargeAddWritesSearchRowsUnderTheirContactsIdsWhateverTheTablesHold) {
    struct Case {
        const char* what;
        const char* change;  // $ stands for the highest contact's id
    };
    const Case cases[] = {
        {"as the store keeps them", ""},
        {"the highest contact's search row gone", "delete from qx_contacts_index where docid = $"},
        {"a search row left far above",
         "insert into qx_contacts_index (docid, contact_id, source_id, words) values "
         "($ + 100000, $ + 100000, 1, 'stray')"},
    };
    constexpr int kCount = 100;  // three statements of many rows, and four alone
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run on one database, each with a new source. What an earlier case left in the
        // tables, such as the missing search row, is still there when a later one starts.
        const std::string sid = addSource(c.what);
        const std::string highest = addContact(sid, "old", "one");
        RawDb raw(dbPath());
        std::string change = c.change;
        // Replaces one "$" per round until none is left. An id consists of digits, so the
        // replacement never brings in a new "$" and the loop ends.
        for (size_t at; (at = change.find('$')) != std::string::npos;) change.replace(at, 1, highest);
        ASSERT_EQ(raw.exec(change), SQLITE_OK);
        // Created at full size, so the pointers collected in `rows` stay valid while the loop sets
        // the names.
        std::vector<QXCContact> many(kCount);
        std::vector<QXCLocalDB::NewContact> rows;
        for (int i = 0; i < kCount; ++i) {
            many[static_cast<size_t>(i)].firstName = "n" + std::to_string(i) + "x";
            rows.emplace_back(&many[static_cast<size_t>(i)], i);
        }
        ASSERT_EQ(db->beginTransaction(), 0);
        ASSERT_EQ(db->addContacts(sid, rows, nullptr), 0);
        ASSERT_EQ(db->commitTransaction(), 0);
        const std::string newRows = " from qx_contacts c where c.source_id = " + sid + " and c.id > " + highest;
        // Checks that the new ids run without a gap: 100 rows, the lowest one above the old
        // highest contact and the highest 100 above it. The two comparisons print as 1, which
        // gives "100|1|1".
        EXPECT_EQ(raw.rows("select count(*), min(c.id) = " + highest + " + 1, max(c.id) = " + highest + " + " +
                           std::to_string(kCount) + newRows),
                  std::to_string(kCount) + "|1|1\n");
        // Looks into the full-text module's own tables. For every new contact there must be a
        // content row under the same id, holding that id and the words, and a size row. The
        // contacts have only a first name, so the words are that name and one space.
        EXPECT_EQ(raw.rows("select count(*)" + newRows +
                           " and exists (select 1 from qx_contacts_index_content s where s.docid = c.id and "
                           "s.c0contact_id = c.id and s.c2words = json_extract(c.detail_json, '$.first') || ' ') "
                           "and exists (select 1 from qx_contacts_index_docsize d where d.docid = c.id)"),
                  std::to_string(kCount) + "\n");
        EXPECT_EQ(raw.exec("insert into qx_contacts_index (qx_contacts_index) values ('integrity-check')"),
                  SQLITE_OK);
        // The indexes sit on the borders between statements. With 32 rows to a statement, 0 and 31
        // are the ends of the first, 32 begins the second, 95 ends the third, and 96 and 99 are
        // the first and last of the four added alone.
        for (int i : {0, 31, 32, 95, 96, kCount - 1}) {
            Strings found;
            ASSERT_EQ(db->searchSourceContacts(sid, "n" + std::to_string(i) + "x", 0, 10, found), 0);
            EXPECT_EQ(found, Strings{many[static_cast<size_t>(i)].identifier}) << i;
        }
    }
}

// A large add into a nearly empty table makes the index by device identifier
// again after its rows: committed, the index is there as the create script
// made it and finds every contact; rolled back, the drop goes with the rows.
TEST_F(LocalDBTest, ALargeAddLeavesTheDeviceIdIndexAsTheStoreMadeIt) {
    RawDb raw(dbPath());
    const std::string indexSql =
        "select sql from sqlite_master where name = 'source_dev_contact_id'";
    // The creation text is kept as the yardstick: after each round the index must have the very
    // same definition.
    const std::string made = raw.rows(indexSql);
    ASSERT_NE(made, "");
    constexpr int kCount = 5000;
    // The rollback comes first on purpose. It leaves the contacts table empty, so the committed
    // round starts from an empty table as well and its contacts get the ids 1 to 5000 that the
    // last loop expects.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        const std::string sid = addSource("Large", 1);  // a phone copy
        std::vector<QXCContact> many(kCount);
        std::vector<QXCLocalDB::NewContact> rows;
        for (int i = 0; i < kCount; ++i) {
            many[static_cast<size_t>(i)].firstName = "n" + std::to_string(i);
            // Identifiers out of their sort order, as a folder's UIDs come.
            many[static_cast<size_t>(i)].devContactId = "dev-" + std::to_string((i * 7919) % kCount);
            rows.emplace_back(&many[static_cast<size_t>(i)], i);
        }
        ASSERT_EQ(db->beginTransaction(), 0);
        ASSERT_EQ(db->addContacts(sid, rows, nullptr), 0);
        if (commit) {
            ASSERT_EQ(db->commitTransaction(), 0);
        } else {
            ASSERT_EQ(db->rollbackTransaction(), 0);
        }
        EXPECT_EQ(raw.rows(indexSql), made);
        // SQLite's own check also compares indexes with their tables, so it would notice an index
        // that missed rows or kept rows that were rolled back.
        EXPECT_EQ(raw.rows("pragma integrity_check"), "ok\n");
        EXPECT_EQ(raw.rows("select count(*) from qx_contacts"), commit ? "5000\n" : "0\n");
    }
    // The plan has to name the index, which shows that the query planner uses it and not merely
    // that it exists. The source id is 2 because both rounds added a source before their
    // transaction began.
    EXPECT_NE(raw.rows("explain query plan select id from qx_contacts where source_id = 2 and "
                       "dev_contact_id = 'dev-1'")
                  .find("source_dev_contact_id"),
              std::string::npos);
    for (int i : {0, 1, 2500, kCount - 1}) {
        Strings ids, sources;
        ASSERT_EQ(db->findContactIdWithDevContactId("dev-" + std::to_string((i * 7919) % kCount),
                                                    ids, sources),
                  0);
        // The contact at index i was added as number i + 1 into an empty table, so finding exactly
        // that id through its identifier ties the rebuilt index to the right row.
        EXPECT_EQ(ids, Strings{std::to_string(i + 1)}) << i;
    }
}

// A row whose detail text does not read would come back as a contact with
// no name and no details: the read fails instead (the store's -101, its site
// and the row's id), whichever batch the row falls in, and the row is left as
// it is; the other rows still read one by one.
TEST_F(LocalDBTest, ARowWhoseDetailDoesNotReadFailsTheReadAndStaysAsItIs) {
    const std::string sid = addSource("Book");
    constexpr int kCount = 1300;  // three batches
    Strings ids;
    ASSERT_EQ(db->beginTransaction(), 0);
    for (int i = 0; i < kCount; ++i) ids.push_back(addContact(sid, "c" + std::to_string(i), "Lee"));
    ASSERT_EQ(db->commitTransaction(), 0);
    struct Case {
        const char* what;
        const char* detail;
        // An index into `ids`. The cases take the first row, the last one and two in between, so a
        // bad row is met at different places of the read.
        int row;
    };
    const Case cases[] = {
        {"cut short", R"({"firstName":"Ann","lastName":"Le)", 0},
        {"not JSON", "Ann Lee", 700},
        {"the wrong shape", R"(["firstName","Ann"])", kCount - 1},
        {"empty", "", 511},
    };
    RawDb raw(dbPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& id = ids[static_cast<size_t>(c.row)];
        const std::string select = "select detail_json from qx_contacts where id = " + id;
        const std::string good = raw.rows(select);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.db, "update qx_contacts set detail_json = ? where id = ?", -1, &st, nullptr),
                  SQLITE_OK);
        // The text is bound and not pasted, because some of the cases contain quotes.
        // SQLITE_STATIC lets SQLite use the memory without copying it, which is fine for a string
        // literal that outlives the statement.
        sqlite3_bind_text(st, 1, c.detail, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, std::stoll(id));
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        const std::string bad = raw.rows(select);

        std::vector<std::shared_ptr<QXCContact>> loaded;
        // The read fails as a whole and hands over nothing, not even the rows ahead of the bad
        // one, so a caller cannot take a partial book for a complete one.
        EXPECT_EQ(db->getContacts(sid, loaded), QXC_ERR_LOCAL_DB);
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(site(), 664);
        ASSERT_TRUE(db->getLastError());
        // The blank after the id belongs to the search: without it "contact 1" would also be found
        // in a message about contact 12.
        EXPECT_NE(db->getLastError()->detail.find("contact " + id + " "), std::string::npos)
            << db->getLastError()->detail;
        std::string source;
        std::shared_ptr<QXCContact> one;
        EXPECT_EQ(db->getContact(id, source, one), QXC_ERR_LOCAL_DB);
        EXPECT_EQ(site(), 715);
        EXPECT_FALSE(one);
        // Another row of the same source is still readable alone. Row 0 normally serves for this;
        // when row 0 is the damaged one, row 1 takes its place.
        EXPECT_EQ(db->getContact(ids[static_cast<size_t>(c.row == 0 ? 1 : 0)], source, one), 1);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->lastName, "Lee");
        EXPECT_EQ(raw.rows(select), bad);  // left as it is

        // Repairs the row with a neighbour's text so that the next case has only its own bad row.
        // The name is then the neighbour's, which does not matter, as only the number of contacts
        // is checked afterwards.
        raw.exec("update qx_contacts set detail_json = (select detail_json from qx_contacts where id = " +
                 ids[static_cast<size_t>(c.row == 0 ? 1 : 0)] + ") where id = " + id);
        loaded.clear();
        ASSERT_EQ(db->getContacts(sid, loaded), 0);
        EXPECT_EQ(loaded.size(), static_cast<size_t>(kCount));
        EXPECT_NE(good, "");
    }
}

// Covers the display order, then what disappears along with a contact, and last what disappears
// along with a source, using a second source to show that nothing of another one is taken.
TEST_F(LocalDBTest, OrderDeleteAndSourceRemoval) {
    std::string sid = addSource("S");
    std::string other = addSource("Other");
    Strings ids;
    for (const char* name : {"a", "b", "c"}) ids.push_back(addContact(sid, name));
    std::string otherContact = addContact(other, "o");
    // Gives c, a and b the positions 0, 1 and 2, so the expected order differs both from the order
    // of adding and from the alphabet.
    ASSERT_EQ(db->updateContactOrderNo(sid, ids[2], 0), 0);
    ASSERT_EQ(db->updateContactOrderNo(sid, ids[0], 1), 0);
    ASSERT_EQ(db->updateContactOrderNo(sid, ids[1], 2), 0);
    std::vector<std::shared_ptr<QXCContact>> contacts;
    ASSERT_EQ(db->getContacts(sid, contacts), 0);
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0]->firstName, "c");
    EXPECT_EQ(contacts[1]->firstName, "a");
    EXPECT_EQ(contacts[2]->firstName, "b");

    QXCContactGroup g;
    g.name = "name";
    ASSERT_EQ(db->addContactGroup(sid, g), 0);
    ASSERT_EQ(db->addContactGroupMember(sid, g.identifier, ids[0]), 0);
    // Deleting a contact must also take its group membership and its search row. Since ids at the
    // end of the table are used again, a leftover of either would attach itself to a later
    // contact.
    ASSERT_EQ(db->deleteContact(sid, ids[0]), 0);
    Strings members;
    ASSERT_EQ(db->getGroupContactIds(g.identifier, members), 0);
    EXPECT_TRUE(members.empty());
    RawDb raw(dbPath());
    EXPECT_EQ(raw.rows("select count(*) from qx_group_contacts"), "0\n");
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index where contact_id = " + ids[0]),
              "0\n");

    // Deleting a source removes its folder, computed from its id, and nothing
    // the record names.
    std::string folder = db->getLocalContactsImageFolder(sid);
    write_file(folder + ids[1], "photo");
    std::string elsewhere = dir.path + "/precious/";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    write_file(elsewhere + "keep", "keep");
    std::shared_ptr<QXCContactSource> source;
    ASSERT_EQ(db->getContactSource(sid, source), 1);
    // The record now names a folder outside the store's root. The file in it must still exist
    // after the delete.
    source->imageFolder = elsewhere;
    ASSERT_EQ(db->deleteContactSource(*source), 0);
    EXPECT_FALSE(util_dir_exists(folder));
    EXPECT_EQ(read_file(elsewhere + "keep"), "keep");
    EXPECT_EQ(raw.rows("select source_id, count(*) from qx_contacts group by source_id"),
              other + "|1\n");
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index"), "1\n");
    EXPECT_EQ(raw.rows("select count(*) from qx_groups"), "0\n");
    EXPECT_EQ(raw.rows("select id from qx_sources"), other + "\n");

    // Without removeFolder the folder and the source row stay.
    std::shared_ptr<QXCContactSource> o;
    ASSERT_EQ(db->getContactSource(other, o), 1);
    std::string otherFolder = db->getLocalContactsImageFolder(other);
    // This call empties the source of its contacts but keeps the source row itself, and with false
    // as the second argument its photo folder stays too.
    ASSERT_EQ(db->deleteSourceData(*o, false), 0);
    EXPECT_TRUE(util_dir_exists(otherFolder));
    EXPECT_EQ(raw.rows("select count(*) from qx_contacts"), "0\n");
    EXPECT_EQ(raw.rows("select count(*) from qx_sources"), "1\n");
}

// Covers which texts a query finds, paging within one source, and the search over every source
// with its grouped result.
TEST_F(LocalDBTest, SearchThroughTheFullTextTable) {
    std::string s1 = addSource("One");
    std::string s2 = addSource("Two");
    // SQLite's LIKE ignores letter case for ASCII letters only, so the Cyrillic and accented
    // queries below pass only if the store handles the case of other letters itself.
    std::string ivan = addContact(s2, "Иван", "Петров");
    std::string elodie = addContact(s2, "Élodie", "Durand");
    std::string joanna = addContact(s1, "Joanna", "Smith");
    std::string abc = addContact(s1, "abc");
    std::string pct = addContact(s1, "100%", "sure");
    QXCContact withPhone;
    withPhone.firstName = "Phil";
    // Stored with a hyphen but searched for as 5550100, so separators in a number do not prevent a
    // hit.
    withPhone.phoneNumbers.push_back(QXCLabeledString(QXCLabel(0, "", "mobile"), "555-0100"));
    ASSERT_EQ(db->addContact(s1, withPhone), 0);

    struct Case {
        std::string source, query;
        Strings hits;
    } cases[] = {
        {s2, "иван", {ivan}},     {s2, "ИВАН", {ivan}},
        {s2, "Иван", {ivan}},     {s2, "пЕТРОВ", {ivan}},
        {s2, "élodie", {elodie}}, {s2, "ÉLODIE", {elodie}},
        {s2, "éLoDiE", {elodie}}, {s1, "  Ann ", {joanna}},
        {s1, "JOANNA", {joanna}}, {s1, "a_c", {abc}},
        {s1, "0%s", {pct}},       {s1, "5550100", {withPhone.identifier}},
        {s1, "\"", {}},           {s1, "'", {}},
        {s2, "joanna", {}},
    };
    // A query may match inside a word, and blanks around it are dropped: "  Ann " finds Joanna.
    // Underscore and percent act as LIKE wildcards, so "a_c" reaches abc and "0%s" reaches "100%
    // sure". A lone quote finds nothing instead of breaking the statement.
    for (const Case& c : cases) {
        Strings hits;
        ASSERT_EQ(db->searchSourceContacts(c.source, c.query, 0, 100, hits), 0) << c.query;
        EXPECT_EQ(hits, c.hits) << c.query;
    }
    Strings all;
    // An empty query matches every contact of the source: Joanna, abc, 100% and Phil.
    ASSERT_EQ(db->searchSourceContacts(s1, "", 0, 100, all), 0);
    EXPECT_EQ(all.size(), 4u);

    // Paging in display order.
    std::string s3 = addSource("Many");
    Strings ids;
    for (int i = 0; i < 45; ++i) ids.push_back(addContact(s3, "Match" + std::to_string(i)));
    Strings page;
    // The two numbers are the offset and the page size: 20 and 20 give the 21st to the 40th of the
    // 45 matches. An offset beyond the last match gives an empty page and still succeeds.
    ASSERT_EQ(db->searchSourceContacts(s3, "match", 20, 20, page), 0);
    EXPECT_EQ(page, Strings(ids.begin() + 20, ids.begin() + 40));
    ASSERT_EQ(db->searchSourceContacts(s3, "match", 100, 20, page), 0);
    EXPECT_TRUE(page.empty());

    // Over all sources: one record per source with hits, ascending source id.
    addContact(s2, "Joanne");
    std::vector<std::shared_ptr<QXCSkeletonSource>> found;
    // Both Joanna and Joanne contain the query, in one source each. The source named "Many" has no
    // match and so gets no record, not one with an empty list.
    ASSERT_EQ(db->searchAllContacts("JOAN", found), 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->identifier, s1);
    EXPECT_EQ(found[0]->title, "One");
    EXPECT_EQ(found[0]->contactIds, Strings{joanna});
    EXPECT_EQ(found[1]->identifier, s2);
    EXPECT_EQ(found[1]->getContactsCount(), 1);
    ASSERT_EQ(db->searchAllContacts("élodie", found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->contactIds, Strings{elodie});
}

// A name stored with combining accents (NFD, as some systems write files) and
// one stored precomposed (NFC) are both found by either spelling of the query,
// in any letter case, inside one book and over all books.
TEST_F(LocalDBTest, SearchFindsANameWhicheverWayItsAccentsAreWritten) {
    const std::string book = addSource("Accents");
    // The literals are split because a hex escape takes in every hex digit that follows it:
    // "\x81e" would be read as one number. The split ends the escape in front of the plain "e" or
    // "d".
    const std::string decomposed = addContact(book, "Rene\xCC\x81" "e", "Go\xCC\x88" "del");  // NFD
    const std::string composed = addContact(book, "Ren\xC3\xA9" "e", "G\xC3\xB6" "del");       // NFC
    // The same name without accents. It must not appear in any result, so treating both spellings
    // alike may not be done by simply dropping the accents.
    addContact(book, "Rene", "Godel");
    const Strings both = {decomposed, composed};
    for (const char* query : {"G\xC3\xB6" "del", "Go\xCC\x88" "del", "G\xC3\x96" "DEL", "GO\xCC\x88" "DEL",
                              "ren\xC3\xA9" "e g\xC3\xB6", "e\xCC\x81" "e"}) {
        SCOPED_TRACE(query);
        Strings hits;
        ASSERT_EQ(db->searchSourceContacts(book, query, 0, 10, hits), 0);
        EXPECT_EQ(hits, both);
        std::vector<std::shared_ptr<QXCSkeletonSource>> found;
        ASSERT_EQ(db->searchAllContacts(query, found), 0);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->contactIds, both);
    }
}

// A new store's search table keeps its words but builds no term index (the
// search reads them with LIKE); a table made before with its index keeps it
// as it is, and both stores search, change and delete alike.
TEST_F(LocalDBTest, ANewSearchTableKeepsNoTermIndexAndAnOlderOneWorksAsBefore) {
    const std::string oldPath = dir.path + "/indexed.db";
    const char* oldTable =
        "CREATE VIRTUAL TABLE qx_contacts_index using fts4 (contact_id INTEGER PRIMARY KEY, "
        "source_id INTEGER, words)";
    {
        // The store creates the complete schema first; then only the search table is exchanged for
        // one with the older definition. The two stores therefore differ in that table alone.
        auto made = makeStore();
        ASSERT_EQ(made->open(oldPath), 0);
    }
    {
        RawDb raw(oldPath);
        ASSERT_EQ(raw.exec("drop table qx_contacts_index; " + std::string(oldTable)), SQLITE_OK);
    }
    struct Store {
        std::string path;
        bool termIndex;
    };
    std::string results[2];
    int at = 0;
    for (const Store& store : {Store{dbPath(), false}, Store{oldPath, true}}) {
        SCOPED_TRACE(store.path);
        // Assigning the new store closes the one from before, which in the first round is the
        // store `SetUp` opened on the same file.
        db = makeStore();
        ASSERT_EQ(db->open(store.path), 0);
        const std::string s1 = addSource("One"), s2 = addSource("Two");
        std::vector<QXCContact> many(300);
        std::vector<QXCLocalDB::NewContact> rows;
        for (size_t i = 0; i < many.size(); ++i) {
            // Names repeat every 17 contacts and last names alternate, so most queries have many
            // hits, in ASCII and in Cyrillic. Positions fall from 300 to 1, so the display order
            // is the reverse of the id order.
            many[i].firstName = "Name" + std::to_string(i % 17);
            many[i].lastName = i % 2 ? "Smith" : "Иванов";
            rows.emplace_back(&many[i], static_cast<int64_t>(many.size() - i));
        }
        ASSERT_EQ(db->beginTransaction(), 0);
        ASSERT_EQ(db->addContacts(s1, rows, nullptr), 0);
        ASSERT_EQ(db->commitTransaction(), 0);
        const std::string joan = addContact(s2, "Joan", "Name3");
        // Index 5 is one of the Smiths, as is index 7, which is deleted next. Both changes
        // therefore show in the "smith" results as well as in "renamed".
        many[5].lastName = "Renamed";
        ASSERT_EQ(db->updateContact(s1, many[5]), 0);
        ASSERT_EQ(db->deleteContact(s1, many[7].identifier), 0);

        // Collects every query's ids in order and the number of hits per source in one text. Both
        // databases start empty and get the same rows, so their ids agree and the two texts can be
        // compared directly at the end.
        std::string& seen = results[at++];
        for (const char* query : {"name3", "ИВАНОВ", "renamed", "smith", "name1", "nobody"}) {
            Strings hits;
            ASSERT_EQ(db->searchSourceContacts(s1, query, 0, 1000, hits), 0);
            seen += std::string(query) + ":";
            for (const std::string& id : hits) seen += id + ",";
            std::vector<std::shared_ptr<QXCSkeletonSource>> found;
            ASSERT_EQ(db->searchAllContacts(query, found), 0);
            for (const auto& source : found)
                seen += source->identifier + "=" + std::to_string(source->getContactsCount()) + ";";
            seen += "\n";
        }
        Strings renamed;
        ASSERT_EQ(db->searchSourceContacts(s1, "renamed", 0, 10, renamed), 0);
        EXPECT_EQ(renamed, Strings{many[5].identifier});
        db.reset();
        RawDb raw(store.path);
        EXPECT_EQ(raw.exec("insert into qx_contacts_index (qx_contacts_index) values "
                           "('integrity-check')"),
                  SQLITE_OK);
        // 300 added together, one added alone and one deleted.
        EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index"), "300\n");
        EXPECT_EQ(raw.rows("select count(*) from qx_contacts_index where docid = " + joan +
                           " and contact_id = " + joan + " and source_id = " + s2),
                  "1\n");
        // This table lists the segments of the full-text module's term index. It stays empty when
        // no words are indexed, although the words themselves are stored and searched.
        EXPECT_EQ(raw.rows("select count(*) > 0 from qx_contacts_index_segdir"),
                  store.termIndex ? "1\n" : "0\n");
        const std::string sql =
            raw.rows("select sql from sqlite_master where name = 'qx_contacts_index'");
        if (store.termIndex) EXPECT_EQ(sql, std::string(oldTable) + "\n");
        else EXPECT_NE(sql.find("notindexed=words"), std::string::npos) << sql;
    }
    EXPECT_EQ(results[0], results[1]);
}

// A group's members added together are the rows one add after another
// gives: the same row ids, groups, contacts and source, in the same order,
// for lists shorter, as long as and longer than one insert statement takes;
// a repeated member or a bad id fails the add.
TEST_F(LocalDBTest, MembersAddedTogetherAreStoredAsOneByOne) {
    const std::string single = addSource("One by one"), together = addSource("Together");
    // 127, 128 and 129 lie around the number of rows one statement takes, 300 needs more than two
    // full statements, and 0 must succeed without adding anything.
    const std::vector<size_t> counts = {0, 1, 127, 128, 129, 300};
    Strings singleIds, togetherIds;
    std::vector<std::pair<std::string, std::string>> groups;  // one by one, together
    ASSERT_EQ(db->beginTransaction(), 0);  // one commit for the whole build
    // The two sources take turns, so their ids interleave: 1, 3, 5 for one and 2, 4, 6 for the
    // other. The spacing is then equal in both, and `stored` can compare distances instead of ids.
    for (int i = 0; i < 300; ++i) {
        singleIds.push_back(addContact(single, "c" + std::to_string(i)));
        togetherIds.push_back(addContact(together, "c" + std::to_string(i)));
    }
    for (size_t count : counts) {
        QXCContactGroup one, many;
        one.name = many.name = "g" + std::to_string(count);
        ASSERT_EQ(db->addContactGroup(single, one), 0);
        ASSERT_EQ(db->addContactGroup(together, many), 0);
        // Members in a scrambled order: the rows keep the order given.
        Strings manyMembers;
        for (size_t i = 0; i < count; ++i) {
            // 7 and 300 have no common factor, so no contact comes twice within 300 steps. The
            // order begins 0, 7, 14 and returns to 1 at step 43.
            const size_t at = (i * 7) % 300;
            ASSERT_EQ(db->addContactGroupMember(single, one.identifier, singleIds[at]), 0);
            manyMembers.push_back(togetherIds[at]);
        }
        ASSERT_EQ(db->addContactGroupMembers(together, many.identifier, manyMembers), 0);
        groups.emplace_back(one.identifier, many.identifier);
    }
    ASSERT_EQ(db->commitTransaction(), 0);

    RawDb raw(dbPath());
    auto stored = [&](const std::string& gid) {
        // Each row: its place among the group's rows, the contact's place
        // among its source's contacts, whether the source is the contact's.
        return raw.rows(
            "select g.rowid - (select min(rowid) from qx_group_contacts where group_id = " + gid +
            "), g.contact_id - (select min(id) from qx_contacts where source_id = g.source_id), "
            "g.source_id = c.source_id, g.modified = g.created from qx_group_contacts g join "
            "qx_contacts c on c.id = g.contact_id where g.group_id = " + gid + " order by g.rowid");
    };
    for (size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE(counts[i]);
        EXPECT_EQ(stored(groups[i].second), stored(groups[i].first));
        EXPECT_EQ(raw.rows("select count(*) from qx_group_contacts where group_id = " +
                           groups[i].second),
                  std::to_string(counts[i]) + "\n");
    }

    QXCContactGroup failing;
    failing.name = "failing";
    ASSERT_EQ(db->addContactGroup(together, failing), 0);
    Strings repeated(togetherIds.begin(), togetherIds.begin() + 200);
    // The contact at index 150 is already in the list, and a group may hold a contact only once,
    // so the whole call fails.
    repeated.push_back(togetherIds[150]);
    EXPECT_EQ(db->addContactGroupMembers(together, failing.identifier, repeated), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 1111);
    EXPECT_EQ(db->addContactGroupMembers(together, failing.identifier, {togetherIds[0], "x1"}),
              QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 1111);
}

// Works with one local source and two phone copies that share device ids on purpose, so that each
// lookup has to pick the right source as well as the right id.
TEST_F(LocalDBTest, GroupsMembershipsAndPhoneLookups) {
    std::string local = addSource("Local", 0);
    std::string copyA = addSource("Phone A", 1);
    std::string copyB = addSource("Phone B", 1);
    std::string a1 = addContact(copyA, "a1", "", "devX");
    std::string a2 = addContact(copyA, "a2", "", "devY");
    std::string b1 = addContact(copyB, "b1", "", "devX");
    // The same device id in a local source. The lookup by device id further down returns only the
    // contacts of the two phone copies, so this one must be missing there.
    addContact(local, "l1", "", "devX");

    std::vector<std::shared_ptr<QXCContactGroup>> groups;
    ASSERT_EQ(db->getAllContactGroups(copyA, groups), 0);
    EXPECT_TRUE(groups.empty());
    QXCContactGroup g1, g2, gb;
    g1.name = "Friends \"close\" -- 50%";
    g1.devGroupId = "devG1";
    g1.devVersion = "v1";
    g2.name = "name";
    g2.devGroupId = "devG2";
    gb.name = "B";
    gb.devGroupId = "devG1";
    ASSERT_EQ(db->addContactGroup(copyA, g1), 0);
    ASSERT_EQ(db->addContactGroup(copyA, g2), 0);
    ASSERT_EQ(db->addContactGroup(copyB, gb), 0);
    ASSERT_EQ(db->getAllContactGroups(copyA, groups), 0);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->identifier, g1.identifier);
    EXPECT_EQ(groups[0]->name, g1.name);
    EXPECT_EQ(groups[0]->devGroupId, "devG1");
    EXPECT_EQ(groups[0]->devVersion, "v1");
    EXPECT_EQ(groups[1]->name, "name");

    // Members come in display order, not in the order they joined.
    ASSERT_EQ(db->addContactGroupMember(copyA, g1.identifier, a2), 0);
    ASSERT_EQ(db->addContactGroupMember(copyA, g1.identifier, a1), 0);
    // Joining a group twice is an error and not silently ignored; the membership that already
    // exists stays as it was.
    EXPECT_EQ(db->addContactGroupMember(copyA, g1.identifier, a1), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 1111);
    Strings members;
    ASSERT_EQ(db->getGroupContactIds(g1.identifier, members), 0);
    EXPECT_EQ(members, (Strings{a1, a2}));
    Strings devIds;
    ASSERT_EQ(db->getGroupContactDevIds(g1.identifier, devIds), 0);
    EXPECT_EQ(devIds, (Strings{"devX", "devY"}));

    // The given list replaces the contact's memberships: `a1` leaves the first group because the
    // list does not name it. An empty list, used below, takes the contact out of every group.
    ASSERT_EQ(db->updateContactGroups(copyA, a1, {g2.identifier}), 0);
    ASSERT_EQ(db->getGroupContactIds(g1.identifier, members), 0);
    EXPECT_EQ(members, Strings{a2});
    EXPECT_EQ(db->updateContactGroups(copyA, a1, {g1.identifier, g1.identifier}), QXC_ERR_LOCAL_DB);
    EXPECT_EQ(site(), 1209);
    ASSERT_EQ(db->updateContactGroups(copyA, a1, {}), 0);
    ASSERT_EQ(db->getGroupContactIds(g2.identifier, members), 0);
    EXPECT_TRUE(members.empty());

    // By phone ids: an unknown phone group is skipped; contacts of another
    // source are not taken.
    ASSERT_EQ(db->updateContactGroupsWithDevId(copyA, a1, {"devG2", "devNone"}), 0);
    ASSERT_EQ(db->getGroupContactIds(g2.identifier, members), 0);
    EXPECT_EQ(members, Strings{a1});
    // Both device ids exist in the first phone copy, but the second has only "devX". The group
    // therefore gets `b1` alone, and "devY" is passed over without an error.
    ASSERT_EQ(db->updateGroupContactsWithDevId(copyB, gb.identifier, {"devX", "devY"}), 0);
    ASSERT_EQ(db->getGroupContactIds(gb.identifier, members), 0);
    EXPECT_EQ(members, Strings{b1});

    Strings contactIds, sourceIds;
    // The two lists run in parallel: the source at a position belongs to the contact at the same
    // position.
    ASSERT_EQ(db->findContactIdWithDevContactId("devX", contactIds, sourceIds), 0);
    EXPECT_EQ(contactIds, (Strings{a1, b1}));
    EXPECT_EQ(sourceIds, (Strings{copyA, copyB}));
    // The quotes are part of the value looked for, so nothing matches. The lists still held the
    // hits of the call before, and a search without a hit empties them.
    ASSERT_EQ(db->findContactIdWithDevContactId("devX' or '1'='1", contactIds, sourceIds), 0);
    EXPECT_TRUE(contactIds.empty());

    std::string groupId = "keep", sourceId = "keep";
    // Without a match the call returns 0 and leaves both texts as they were, unlike the contact
    // lookup, which clears its lists. Callers have to go by the result.
    EXPECT_EQ(db->findGroupIdWithDevGroupId("devNone", groupId, sourceId), 0);
    EXPECT_EQ(groupId, "keep");
    // Both phone copies have a group with this device id. The call reports a single one, and it is
    // the group added last.
    EXPECT_EQ(db->findGroupIdWithDevGroupId("devG1", groupId, sourceId), 1);
    EXPECT_EQ(groupId, gb.identifier);  // the last row
    EXPECT_EQ(sourceId, copyB);

    g1.name = "Renamed 'x'";
    g1.devVersion = "v2";
    ASSERT_EQ(db->updateContactGroup(g1), 0);
    ASSERT_EQ(db->getAllContactGroups(copyA, groups), 0);
    EXPECT_EQ(groups[0]->name, "Renamed 'x'");
    EXPECT_EQ(groups[0]->devVersion, "v2");
    // Removes the group only; the contacts that belonged to it are still in their source, as the
    // count at the end shows.
    ASSERT_EQ(db->deleteContactGroup(g1.identifier), 0);
    ASSERT_EQ(db->getAllContactGroups(copyA, groups), 0);
    EXPECT_EQ(groups.size(), 1u);
    std::vector<std::shared_ptr<QXCContact>> contacts;
    ASSERT_EQ(db->getContacts(copyA, contacts), 0);
    EXPECT_EQ(contacts.size(), 2u);
}

}  // namespace
