/*
 * Checks two SQLite-backed stores, one for column header mappings and one for custom labels, by
 * writing through their shared objects and looking at the outcome from outside. Results are read
 * back through the stores' own look-ups and also over a separate connection that sees the raw
 * rows, the file's change counter or the error log. The stores follow the TABULON_HOME variable,
 * so a test that points it elsewhere has to put it back before it goes on. Label order depends on
 * the manual clock, which stands still until a test advances it. The later tests add a competing
 * connection or several threads to check locking and concurrent look-ups.
 */
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/QXCLocalDB.h"
#include "oldversion/engine/mapping/CustomLabelsDB.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/tests/MappingTestSupport.h"
#include "platform/native/util_log.h"
#include "tests/support/OtherConnectionLock.h"

namespace {

using Field = ColumnHeaderMapField;
using scratch::OtherConnectionLock;

// The fixture works out the file paths itself instead of asking the stores, so a store that moved
// its file would fail the path checks.
class MappingStoresTest : public MappingTest {
  protected:
    // Built from home_ at each call, so it keeps naming the test's own home even while
    // TABULON_HOME points to another folder.
    std::string mapPath() const { return home_ + "/Library/mapfields_custom.sqlite"; }
    std::string labelsPath() const { return home_ + "/Library/mapfields_customlabels.sqlite"; }

    // The same two objects stay in use when a test switches TABULON_HOME, so a store must not hold
    // on to the first path it opened.
    CustomMapFieldsDB& maps = CustomMapFieldsDB::shared();
    CustomLabelsDB& labels = CustomLabelsDB::shared();
};

TEST_F(MappingStoresTest, FilesAndTablesAreInTheLibraryFolder) {
    EXPECT_EQ(maps.dbPath(), mapPath());
    EXPECT_EQ(labels.dbPath(), labelsPath());
    maps.addMapField(
        Field::initWithColumnHeader(std::string("Mobile 2"), 14, std::string("Mobile")), false,
        false);
    // The header has blanks around and inside it and the record has no label, so one row shows
    // both how the key is made and how a missing label is stored.
    maps.addMapFieldCustomized(
        Field::initWithColumnHeaderCount(std::string(" Home  Street "), 23, 2), true);
    labels.addCustomLabel("  Gym ", CustomLabelsDB::kPhone);

    // All three tables are expected even though nothing is put into app_mapfields, so creating
    // them does not depend on a first row.
    EXPECT_EQ(
        sqliteRows(mapPath(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
        (std::vector<std::string>{"app_mapfields", "custom_mapfields", "user_mapfields"}));
    // The key column holds the reduced header: "Mobile 2" loses its digit and blank and is
    // lowercased to "mobile".
    EXPECT_EQ(sqliteRows(mapPath(), "SELECT columnheader, typeof(data) FROM user_mapfields"),
              (std::vector<std::string>{"mobile|blob"}));
    // sqliteRows prints NULL for a null column, so the gap between the two bars shows that a
    // missing label is stored as an empty string. A row can then be found by field and label with
    // a plain comparison.
    EXPECT_EQ(sqliteRows(mapPath(), "SELECT fieldid, label, columnheader FROM custom_mapfields"),
              (std::vector<std::string>{"23||homestreet"}));
    EXPECT_TRUE(sqliteRows(mapPath(), "SELECT * FROM app_mapfields").empty());
    // "  Gym " gives two texts: the lowercased key "gym", which finds the entry again, and the
    // trimmed value "Gym", which is shown. The time is the manual clock's, in whole seconds.
    EXPECT_EQ(
        sqliteRows(labelsPath(), "SELECT labeltype, labelkey, labelvalue, modified FROM labels"),
        (std::vector<std::string>{"0|gym|Gym|" + std::to_string(clock_.wallSeconds())}));
    EXPECT_EQ(sqliteRows(labelsPath(),
                         "SELECT name FROM sqlite_master WHERE type='index' AND "
                         "name='modified'"),
              (std::vector<std::string>{"modified"}));

    // The stored archive is the record's own.
    std::vector<std::string> data = sqliteRows(mapPath(), "SELECT data FROM user_mapfields");
    // Stops the test here if the row is missing, because data[0] is read next.
    ASSERT_EQ(data.size(), 1u);
    Field decoded;
    // The blob passes through sqliteRows as a C string, which ends at the first zero byte, so this
    // check relies on the archive containing none.
    ASSERT_EQ(Field::unarchive(data[0], decoded), 0);
    // The archive keeps the header as it was given, digit included; only the key column is
    // reduced.
    EXPECT_EQ(decoded.columnHeader, std::optional<std::string>("Mobile 2"));
    EXPECT_EQ(decoded.fieldLabel, std::optional<std::string>("Mobile"));
}

TEST_F(MappingStoresTest, HeaderKeysAndLookUps) {
    // Digits and blanks are dropped and letters lowercased, while accents and an inner line break
    // stay. "Home Street 12" therefore becomes "homestreet", and "1 2 3" leaves an empty key.
    struct Case {
        const char* header;
        const char* key;
    } cases[] = {{"Phone 2", "phone"},
                 {"phone1", "phone"},
                 {"  PHONE\t", "phone"},
                 {"Home Street 12", "homestreet"},
                 {"Téléphone 3", "téléphone"},
                 {"Line\nBreak", "line\nbreak"},
                 {"1 2 3", ""},
                 {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(CustomMapFieldsDB::headerKey(c.header), c.key) << c.header;

    maps.addMapField(
        Field::initWithColumnHeader(std::string("Mobile 2"), 14, std::string("Mobile")), false,
        false);
    // All three spellings reduce to "mobile", the key stored for "Mobile 2". The record found
    // carries the stored header, not the one asked for.
    for (const char* header : {"mobile1", "MOBILE", " Mobile 7 "}) {
        std::optional<Field> found = maps.getMapFieldWithColumnHeader(header);
        ASSERT_TRUE(found.has_value()) << header;
        EXPECT_EQ(found->mapToField, 14);
        EXPECT_EQ(found->fieldLabel, std::optional<std::string>("Mobile"));
        EXPECT_EQ(found->columnHeader, std::optional<std::string>("Mobile 2"));
    }
    // Keys must match whole: "mobil" is only the beginning of "mobile" and finds nothing.
    EXPECT_FALSE(maps.getMapFieldWithColumnHeader("Mobil").has_value());

    // A header of digits and spaces is never looked up: no file is even made.
    setenv("TABULON_HOME", (home_ + "/other").c_str(), 1);
    EXPECT_FALSE(maps.getMapFieldWithColumnHeader(" 12 3 ").has_value());
    EXPECT_FALSE(util_file_exists(home_ + "/other/Library/mapfields_custom.sqlite"));
    // Without this the Email mapping below would go into the other home.
    setenv("TABULON_HOME", home_.c_str(), 1);

    // Removing goes by the header's key.
    maps.addMapField(Field::initWithColumnHeader(std::string("Email"), 15), false, false);
    // "EMAIL 3" reduces to "email", the same key as the stored "Email".
    maps.removeMapField("EMAIL 3");
    EXPECT_FALSE(maps.getMapFieldWithColumnHeader("Email").has_value());
}

TEST_F(MappingStoresTest, TheSameRecordIsWrittenOnce) {
    Field mobile = Field::initWithColumnHeader(std::string("Mobile"), 14, std::string("Mobile"));
    maps.addMapField(mobile, false, false);
    const uint32_t afterFirst = sqliteChangeCounter(mapPath());
    // sqliteChangeCounter gives 0 for a file too short to have a header. Ruling that out keeps the
    // later equality check from passing on two zeros.
    ASSERT_GT(afterFirst, 0u);

    // Equal records (colIndex, fieldCount and checked take no part; the header's case neither).
    maps.addMapField(mobile, false, false);
    mobile.colIndex = 7;
    mobile.fieldCount = 3;
    mobile.checked = true;
    maps.addMapField(mobile, false, false);
    Field upper = mobile;
    upper.columnHeader = "MOBILE";
    maps.addMapField(upper, false, false);
    // Three more adds have run since the first, and an unmoved counter means that none of them
    // committed anything.
    EXPECT_EQ(sqliteChangeCounter(mapPath()), afterFirst);

    // A label that differs in case is another record: it replaces the stored one.
    Field changed = mobile;
    changed.fieldLabel = "mobile";
    maps.addMapField(changed, false, false);
    EXPECT_GT(sqliteChangeCounter(mapPath()), afterFirst);
    EXPECT_EQ(maps.getMapFieldWithColumnHeader("Mobile")->fieldLabel,
              std::optional<std::string>("mobile"));
    // The header's key is still "mobile", so the changed record takes over the row and the count
    // stays at one.
    EXPECT_EQ(sqliteRows(mapPath(), "SELECT count(*) FROM user_mapfields"),
              (std::vector<std::string>{"1"}));

    // Custom export columns are keyed by field and trimmed label: the second replaces the first.
    maps.addMapFieldCustomized(
        Field::initWithColumnHeader(std::string("Cell"), 14, std::string(" Mobile ")), true);
    maps.addMapFieldCustomized(
        Field::initWithColumnHeader(std::string("Handy"), 14, std::string("Mobile")), true);
    EXPECT_EQ(sqliteRows(mapPath(), "SELECT fieldid, label FROM custom_mapfields"),
              (std::vector<std::string>{"14|Mobile"}));
    // The label asked for is trimmed as well, so "Mobile  " reaches the row stored under "Mobile".
    EXPECT_EQ(maps.getMapFieldWithFieldId(14, std::string("Mobile  "))->columnHeader,
              std::optional<std::string>("Handy"));
    // No label is a key of its own, not a wildcard: the row for field 14 with label "Mobile" does
    // not answer it.
    EXPECT_FALSE(maps.getMapFieldWithFieldId(14, std::nullopt).has_value());
    maps.removeAllCustomMapFields();
    EXPECT_FALSE(maps.getMapFieldWithFieldId(14, std::string("Mobile")).has_value());
}

// The Custom export's choice is replaced whole, in one commit: exactly the
// new columns are left (a later record of one field and label replacing an
// earlier one), and a column the file refuses keeps the stored choice as it was.
TEST_F(MappingStoresTest, TheCustomChoiceIsReplacedInOneTransaction) {
    ASSERT_TRUE(
        maps.replaceAllCustomMapFields({Field::initWithColumnHeader(std::string("Given"), 2),
                                        Field::initWithColumnHeader(std::string("Born"), 13)}));
    // Field 2 comes before 13 because the ids sort as numbers; as text, "13" would come first.
    // Nothing follows the bar because these records have no label.
    const std::vector<std::string> first = {"2|", "13|"};
    const char* rows = "SELECT fieldid, label FROM custom_mapfields ORDER BY 1, 2";
    EXPECT_EQ(sqliteRows(mapPath(), rows), first);

    const uint32_t before = sqliteChangeCounter(mapPath());
    ASSERT_TRUE(maps.replaceAllCustomMapFields(
        {Field::initWithColumnHeader(std::string("Cell"), 14, std::string(" Mobile ")),
         Field::initWithColumnHeader(std::string("Handy"), 14, std::string("Mobile")),
         Field::initWithColumnHeader(std::string("Born"), 13)}));
    // The counter moves once per commit, so a step of exactly one shows that clearing the old rows
    // and inserting the new ones share a transaction.
    EXPECT_EQ(sqliteChangeCounter(mapPath()), before + 1);
    // Three records leave two rows: " Mobile " and "Mobile" trim to the same label for field 14,
    // so "Handy" replaces "Cell". Field 2 is gone because it was not in the new list.
    const std::vector<std::string> second = {"13|", "14|Mobile"};
    EXPECT_EQ(sqliteRows(mapPath(), rows), second);
    EXPECT_EQ(maps.getMapFieldWithFieldId(14, std::string("Mobile"))->columnHeader,
              std::optional<std::string>("Handy"));

    // The trigger refuses field 13 alone, so the replacement below fails on one of its records
    // while the other would be accepted. That makes the rollback visible.
    EXPECT_EQ(scratch::execOnOtherConnection(mapPath(),
                                             "CREATE TRIGGER refuse_birthday BEFORE INSERT ON custom_mapfields WHEN "
                                             "NEW.fieldid = 13 BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        maps.replaceAllCustomMapFields({Field::initWithColumnHeader(std::string("Given"), 2),
                                        Field::initWithColumnHeader(std::string("Born"), 13)}));
    const std::string log = testing::internal::GetCapturedStderr();
    // The trigger's own message has to reach the log, so the failure is reported with SQLite's
    // reason and not only as a false result.
    EXPECT_NE(log.find("error=refused"), std::string::npos) << log;
    // The old rows are back too, so the removal that begins a replacement is undone together with
    // the inserts.
    EXPECT_EQ(sqliteRows(mapPath(), rows), second);
    EXPECT_EQ(maps.getMapFieldWithFieldId(14, std::string("Mobile"))->columnHeader,
              std::optional<std::string>("Handy"));
}

TEST_F(MappingStoresTest, UserMappingsWinOverCustomExportColumns) {
    maps.addMapFieldCustomized(
        Field::initWithColumnHeader(std::string("Work Phone"), 14, std::string("Work")), true);
    // A Custom export column is recognised when its file comes back...
    std::optional<Field> found = maps.getMapFieldWithColumnHeader("Work Phone 2");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->fieldLabel, std::optional<std::string>("Work"));
    // ...until the user maps that header for import.
    maps.addMapField(Field::initWithColumnHeader(std::string("workphone"), 14, std::string("Main")),
                     false, false);
    // Both tables now hold the key "workphone", one row labelled "Work" and one "Main"; the
    // look-up must prefer the user's row.
    found = maps.getMapFieldWithColumnHeader("Work Phone");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->fieldLabel, std::optional<std::string>("Main"));
}

TEST_F(MappingStoresTest, ARecordThatDoesNotDecodeCountsAsMissing) {
    maps.addMapField(Field::initWithColumnHeader(std::string("Note"), 29), false, false);
    maps.addMapFieldCustomized(Field::initWithColumnHeader(std::string("Note"), 29), true);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(mapPath().c_str(), &db), SQLITE_OK);
    // Damages the two tables differently, with bytes that are no archive in one and a null in the
    // other, so both kinds of unreadable data are covered.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE user_mapfields SET data = x'00ff7b22'; "
                           "UPDATE custom_mapfields SET data = NULL;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // "Note" is in both tables, so neither the user's row nor the custom column behind it may be
    // returned.
    EXPECT_FALSE(maps.getMapFieldWithColumnHeader("Note").has_value());
    EXPECT_FALSE(maps.getMapFieldWithFieldId(29, std::nullopt).has_value());
    // Storing over it writes the new record.
    maps.addMapField(Field::initWithColumnHeader(std::string("Note"), 29), false, false);
    // An equal record is normally not written again. A damaged row must not count as equal, or it
    // could never be repaired by storing the mapping anew.
    ASSERT_TRUE(maps.getMapFieldWithColumnHeader("Note").has_value());
    EXPECT_EQ(maps.getMapFieldWithColumnHeader("Note")->mapToField, 29);
}

TEST_F(MappingStoresTest, AnUnwritableLibraryFolderFindsNothing) {
    // The Library folder of this home is a file: nothing can be opened there
    // (whoever runs the test, root included).
    const std::string other = home_ + "/blocked";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    // The temporary stream closes at the end of the statement, so the file is in place before any
    // store tries to open something below it.
    std::ofstream(other + "/Library") << "not a folder";
    setenv("TABULON_HOME", other.c_str(), 1);
    maps.addMapField(Field::initWithColumnHeader(std::string("Mobile"), 14), false, false);
    EXPECT_FALSE(maps.getMapFieldWithColumnHeader("Mobile").has_value());
    EXPECT_FALSE(maps.getMapFieldWithFieldId(14, std::nullopt).has_value());
    labels.addCustomLabel("Gym", CustomLabelsDB::kPhone);
    EXPECT_TRUE(labels.getAllLabelsWithType(CustomLabelsDB::kPhone).empty());
    // There is no result to check; the removal only has to return without a usable file, as the
    // adds above do.
    labels.removeCustomLabel("Gym", CustomLabelsDB::kPhone);

    // Back in a usable home, the stores work again.
    setenv("TABULON_HOME", home_.c_str(), 1);
    // The same store objects are used again, so a failed open must not be remembered.
    maps.addMapField(Field::initWithColumnHeader(std::string("Mobile"), 14), false, false);
    EXPECT_TRUE(maps.getMapFieldWithColumnHeader("Mobile").has_value());
}

TEST_F(MappingStoresTest, CustomLabelsNewestFirst) {
    labels.addCustomLabel("Gym", CustomLabelsDB::kPhone);
    // Entries are ordered by a time in whole seconds, so the clock has to move between adds for
    // the order to be definite.
    clock_.advance(std::chrono::seconds(5));
    labels.addCustomLabel("Boat", CustomLabelsDB::kPhone);
    clock_.advance(std::chrono::seconds(5));
    labels.addCustomLabel("Gym", CustomLabelsDB::kEmail);  // another type, another entry
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone),
              (std::vector<std::string>{"Boat", "Gym"}));
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kEmail),
              (std::vector<std::string>{"Gym"}));
    EXPECT_TRUE(labels.getAllLabelsWithType(CustomLabelsDB::kAddress).empty());

    // The same text again keeps its time and place; a change of case renames and moves it first.
    clock_.advance(std::chrono::seconds(5));
    // Trimmed, this is the stored "Gym", so its first time stays and "Boat", five seconds younger,
    // remains ahead.
    labels.addCustomLabel(" Gym ", CustomLabelsDB::kPhone);
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone),
              (std::vector<std::string>{"Boat", "Gym"}));
    clock_.advance(std::chrono::seconds(5));
    // The key "gym" is the same but the text differs, so the entry is rewritten with the current
    // time, which is now later than Boat's.
    labels.addCustomLabel("gym", CustomLabelsDB::kPhone);
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone),
              (std::vector<std::string>{"gym", "Boat"}));

    // Removing ignores case and surrounding blanks; text reaches SQLite only as values.
    labels.removeCustomLabel("  BOAT ", CustomLabelsDB::kPhone);
    clock_.advance(std::chrono::seconds(5));
    labels.addCustomLabel("x'); DROP TABLE labels; --", CustomLabelsDB::kPhone);
    // The quote and the SQL come back as plain text, and the table is still there to list them.
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone),
              (std::vector<std::string>{"x'); DROP TABLE labels; --", "gym"}));
}

TEST_F(MappingStoresTest, AWriteWaitsForAnotherConnectionsBriefLock) {
    // Both files exist and are open before another connection takes them.
    labels.addCustomLabel("Seed", CustomLabelsDB::kPhone);
    // This is also the row that the third case removes.
    maps.addMapField(Field::initWithColumnHeader(std::string("Email"), 15), false, false);

    // Each case names the file to lock, the kind of lock, the write that must wait and a check
    // that it took effect. BEGIN IMMEDIATE keeps other writers out; BEGIN EXCLUSIVE can also keep
    // readers out, so the look-up made before a write may have to wait as well.
    struct Case {
        const char* name;
        std::string path;
        const char* begin;
        std::function<void()> write;
        std::function<bool()> written;
    } cases[] = {
        {"label under a write lock", labelsPath(), "BEGIN IMMEDIATE;",
         [&] { labels.addCustomLabel("Gym", CustomLabelsDB::kPhone); },
         [&] {
             return labels.getAllLabelsWithType(CustomLabelsDB::kPhone) ==
                    std::vector<std::string>{"Gym", "Seed"};
         }},
        {"mapping under an exclusive lock", mapPath(), "BEGIN EXCLUSIVE;",
         [&] {
             maps.addMapField(Field::initWithColumnHeader(std::string("Mobile"), 14), false, false);
         },
         [&] { return maps.getMapFieldWithColumnHeader("Mobile").has_value(); }},
        {"removal under a write lock", mapPath(), "BEGIN IMMEDIATE;",
         [&] { maps.removeMapField("Email"); },
         [&] { return !maps.getMapFieldWithColumnHeader("Email").has_value(); }},
    };
    for (Case& c : cases) {
        // Makes "Gym" younger than "Seed", as the first case's expected order needs.
        clock_.advance(std::chrono::seconds(5));
        util_log_set_enabled(true);
        testing::internal::CaptureStderr();
        OtherConnectionLock lock(c.path, c.begin);
        // Does not stop the test on failure, so the capture is still ended and the writer joined
        // below.
        EXPECT_TRUE(lock.ok()) << c.name << " " << lock.error();
        std::promise<void> started;
        std::thread writer([&] {
            started.set_value();
            c.write();
        });
        // Waits until the thread is running, so a slow thread start does not use up the pause in
        // which the write should meet the lock.
        started.get_future().wait();
        // The write meets the lock meanwhile; it is let go well within the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.release();
        // The write must be over before the log is read and the result checked; the thread also
        // refers to variables that end with this round.
        writer.join();
        std::string log = testing::internal::GetCapturedStderr();
        // A write that gave up on the busy file instead of waiting would have logged an error.
        EXPECT_EQ(log.find("error="), std::string::npos) << c.name << "\n" << log;
        EXPECT_TRUE(c.written()) << c.name;
    }
}

TEST_F(MappingStoresTest, AWriteHeldOffBeyondTheWaitFailsWithItsError) {
    labels.addCustomLabel("Seed", CustomLabelsDB::kPhone);
    clock_.advance(std::chrono::seconds(5));
    util_log_set_enabled(true);
    testing::internal::CaptureStderr();
    OtherConnectionLock lock(labelsPath(), "BEGIN IMMEDIATE;");
    EXPECT_TRUE(lock.ok()) << lock.error();
    // The async policy forces a real thread. A deferred call would not start until get(), after
    // the lock is gone, and would never meet it.
    std::future<void> write = std::async(
        std::launch::async, [&] { labels.addCustomLabel("Boat", CustomLabelsDB::kPhone); });
    // The write gives up by itself (a generous bound: the machine may be loaded).
    const auto bound =
        std::chrono::milliseconds(QXCLocalDB::kBusyTimeoutMs) + std::chrono::seconds(60);
    const bool returned = write.wait_for(bound) == std::future_status::ready;
    lock.release();  // lets a write that hangs end the test
    // Joins the write before the captured log is read, so its error line is complete.
    write.get();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned);
    EXPECT_NE(log.find("error=database is locked"), std::string::npos) << log;

    // Nothing stored before is lost, the failed label is not there, and the store works on.
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone),
              std::vector<std::string>{"Seed"});
    // The same add succeeds once the lock is gone, so the failed attempt must not leave a
    // transaction open or the store unusable.
    labels.addCustomLabel("Boat", CustomLabelsDB::kPhone);
    EXPECT_EQ(labels.getAllLabelsWithType(CustomLabelsDB::kPhone),
              (std::vector<std::string>{"Boat", "Seed"}));
}

TEST_F(MappingStoresTest, LookUpsOnSeveralThreadsGetTheirOwnResults) {
    // The headers differ by a letter, "Fielda" to "Fieldh", because digits are dropped from keys:
    // "Field1" and "Field2" would share the key "field" and overwrite each other.
    for (int i = 0; i < 8; ++i) {
        maps.addMapField(
            Field::initWithColumnHeader("Field" + std::string(1, char('a' + i)), i + 1), false,
            false);
    }
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock; they are read only
    // after all threads have been joined.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // For t = 2 this is "Fieldc 3", which reduces to "fieldc" and must give field 3. A
            // result mixed up with another thread's look-up would carry a different number.
            const std::string header = "Field" + std::string(1, char('a' + t)) + " 3";
            for (int n = 0; n < 200; ++n) {
                std::optional<Field> found = maps.getMapFieldWithColumnHeader(header);
                if (!found || found->mapToField != t + 1) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
