/*
 * Keeps one row per label type and lower-cased label, and lists a type's labels by their last
 * change. Adding looks the key up first and then leaves, updates or inserts the row; removing
 * derives the same key, so any spelling that differs only in case or outer blanks reaches the same
 * row. Each operation runs inside one database_.run call, so the look-up and the write that
 * depends on it are not separated by another operation on the store.
 */
#include "oldversion/engine/mapping/CustomLabelsDB.h"

#include <sqlite3.h>

#include "core/QXCUtil.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/Clock.h"

namespace {

constexpr const char* kSelect =
    "SELECT labelvalue FROM labels WHERE labeltype = ? and labelkey = ?;";
constexpr const char* kUpdate =
    "UPDATE labels set labelvalue = ?, modified = ? WHERE labeltype = ? and labelkey = ?;";
constexpr const char* kInsert =
    "INSERT INTO labels (labeltype, labelkey, labelvalue, modified) VALUES (?, ?, ?, ?);";
constexpr const char* kDelete = "DELETE FROM labels WHERE labeltype = ? and labelkey = ?;";
constexpr const char* kList =
    "SELECT labelvalue FROM labels WHERE labeltype = ? ORDER BY modified desc;";

}  // namespace

CustomLabelsDB& CustomLabelsDB::shared() {
    // Created once on first use, even with several threads calling, and never destroyed, so it
    // stays usable while the process shuts down.
    static CustomLabelsDB* instance = new CustomLabelsDB();
    return *instance;
}

CustomLabelsDB::CustomLabelsDB()
    : database_(kFileName,
                {"CREATE TABLE IF NOT EXISTS labels (labeltype integer, labelkey, labelvalue, "
                 "modified integer, primary key (labeltype, labelkey) ); CREATE INDEX IF NOT "
                 "EXISTS modified on labels (modified);"}) {}

void CustomLabelsDB::addCustomLabel(const std::string& label, int type) {
    // For " Gym " the value is "Gym" and the key "gym". Adding "GYM" later finds that row and
    // replaces the value.
    const std::string value = old_trim_blanks(label);
    const std::string key = util_to_lower(value);
    const int64_t now = Clock::current().wallSeconds();
    database_.run([&](MappingDatabase::Session& session) {
        QXCSqlStatement* select = session.statement(kSelect);
        if (select == nullptr) return;
        select->bindInt64(1, type);
        select->bindText(2, key);
        int rc = select->step();
        if (rc == SQLITE_ROW) {
            bool same = select->columnText(0) == value;
            // The column text is compared before the reset, which ends the read of the row about
            // to be updated.
            select->reset();
            // Leaving here also keeps the old modified time, so adding an identical label again
            // does not move it up the list.
            if (same) return;
            QXCSqlStatement* update = session.statement(kUpdate);
            if (update == nullptr) return;
            update->bindText(1, value);
            update->bindInt64(2, now);
            update->bindInt64(3, type);
            update->bindText(4, key);
            session.run(*update);
            return;
        }
        // Only SQLITE_DONE proves that the key is absent; after an error nothing is inserted.
        if (rc != SQLITE_DONE) {
            session.logError();
            return;
        }
        QXCSqlStatement* insert = session.statement(kInsert);
        if (insert == nullptr) return;
        insert->bindInt64(1, type);
        insert->bindText(2, key);
        insert->bindText(3, value);
        insert->bindInt64(4, now);
        session.run(*insert);
    });
}

void CustomLabelsDB::removeCustomLabel(const std::string& label, int type) {
    const std::string key = util_to_lower(old_trim_blanks(label));
    database_.run([&](MappingDatabase::Session& session) {
        QXCSqlStatement* remove = session.statement(kDelete);
        if (remove == nullptr) return;
        remove->bindInt64(1, type);
        remove->bindText(2, key);
        session.run(*remove);
    });
}

std::vector<std::string> CustomLabelsDB::getAllLabelsWithType(int type) {
    std::vector<std::string> labels;
    database_.run([&](MappingDatabase::Session& session) {
        QXCSqlStatement* list = session.statement(kList);
        if (list == nullptr) return;
        list->bindInt64(1, type);
        int rc;
        while ((rc = list->step()) == SQLITE_ROW) labels.push_back(list->columnText(0));
        if (rc != SQLITE_DONE) session.logError();
    });
    return labels;
}
