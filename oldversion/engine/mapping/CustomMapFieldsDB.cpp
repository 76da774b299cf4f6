/*
 * Stores column mappings as archives in two tables: user mappings under a normalised header,
 * Custom export columns under field number and label. Writes go through storeMapField, either
 * alone or as a step of the transaction that replaces the whole Custom choice. Look-ups normalise
 * their input as the writes do, then decode the first matching row through firstMapping. The key
 * rules in headerKey and trimmedLabel therefore decide which stored rows can be found again, and
 * changing them would leave existing rows out of reach.
 */
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"

#include <sqlite3.h>

#include "core/QXCUtil.h"
#include "oldversion/engine/OldTextUtil.h"

namespace {

constexpr const char* kSelectUser = "SELECT data FROM user_mapfields WHERE columnheader = ?;";
constexpr const char* kSelectCustom =
    "SELECT data FROM custom_mapfields WHERE fieldid = ? AND label = ?;";
constexpr const char* kSelectCustomByHeader =
    "SELECT data FROM custom_mapfields WHERE columnheader = ?;";
constexpr const char* kUpdateUser = "UPDATE user_mapfields set data = ? WHERE columnheader = ?;";
constexpr const char* kUpdateCustom =
    "UPDATE custom_mapfields set data = ? WHERE fieldid = ? AND label = ?;";
constexpr const char* kInsertUser =
    "INSERT INTO user_mapfields (columnheader, data) VALUES (?, ?);";
constexpr const char* kInsertCustom =
    "INSERT INTO custom_mapfields (fieldid, label, columnheader, data) VALUES (?, ?, ?, ?);";
constexpr const char* kDeleteUser = "DELETE FROM user_mapfields WHERE columnheader = ?;";
constexpr const char* kDeleteAllCustom = "DELETE FROM custom_mapfields;";

// A missing label becomes the empty text, because in SQL a comparison with NULL matches no row.
// Case is kept, so "Home" and "home" are separate columns of the same field.
std::string trimmedLabel(const ColumnHeaderMapField::OptionalText& label) {
    return label ? old_trim_blanks(*label) : std::string();
}

// The mapping of the first row of a bound SELECT of `data`; nullopt when there
// is no row or its archive does not decode.
std::optional<ColumnHeaderMapField> firstMapping(MappingDatabase::Session& session,
                                                 QXCSqlStatement& statement) {
    int rc = statement.step();
    if (rc == SQLITE_ROW) {
        ColumnHeaderMapField field;
        // unarchive returns 0 when it has decoded the record.
        if (ColumnHeaderMapField::unarchive(MappingDatabase::columnBlob(statement, 0), field) ==
            0) {
            return field;
        }
        return std::nullopt;
    }
    if (rc != SQLITE_DONE) session.logError();
    return std::nullopt;
}

}  // namespace

CustomMapFieldsDB& CustomMapFieldsDB::shared() {
    // Never destroyed, so a thread still running at process exit does not meet a destroyed store.
    static CustomMapFieldsDB* instance = new CustomMapFieldsDB();
    return *instance;
}

CustomMapFieldsDB::CustomMapFieldsDB()
    : database_(kFileName,
                {"CREATE TABLE IF NOT EXISTS app_mapfields (columnheader, data blob, primary key "
                 "(columnheader) );",
                 "CREATE TABLE IF NOT EXISTS user_mapfields (columnheader, data blob, primary key "
                 "(columnheader) );",
                 "CREATE TABLE IF NOT EXISTS custom_mapfields (fieldid integer, label, "
                 "columnheader, data blob, primary key (fieldid, label) );"}) {}

std::string CustomMapFieldsDB::headerKey(const std::string& header) {
    // The trim takes tabs off the ends only; the loop below drops spaces and digits but no tabs,
    // so a tab inside the header stays in the key. "E-mail 2 Address" becomes "e-mailaddress".
    std::string lowered = old_trim_blanks(util_to_lower(header));
    std::string key;
    key.reserve(lowered.size());
    for (char c : lowered) {
        if (c == ' ' || (c >= '0' && c <= '9')) continue;
        key += c;
    }
    return key;
}

void CustomMapFieldsDB::addMapField(const ColumnHeaderMapField& field, bool /*appReserved*/,
                                    bool customized) {
    database_.run(
        [&](MappingDatabase::Session& session) { storeMapField(session, field, customized); });
}

bool CustomMapFieldsDB::storeMapField(MappingDatabase::Session& session,
                                      const ColumnHeaderMapField& field, bool customized) {
    // For a user mapping this is the row's key; for a Custom column it is just stored beside the
    // data, so that a look-up by header can find it.
    const std::string key = headerKey(field.columnHeader.value_or(""));
    const std::string label = trimmedLabel(field.fieldLabel);
    QXCSqlStatement* select = session.statement(customized ? kSelectCustom : kSelectUser);
    if (select == nullptr) return false;
    if (customized) {
        select->bindInt64(1, field.mapToField);
        select->bindText(2, label);
    } else {
        select->bindText(1, key);
    }
    // A row whose archive does not decode counts as missing, so the new
    // record replaces it through the update below.
    int found = select->step();
    // Whether a row exists and whether it decodes are tracked separately: a row with an unreadable
    // archive must be updated, since an insert would collide with its primary key.
    bool exists = found == SQLITE_ROW;
    std::optional<ColumnHeaderMapField> stored;
    if (exists) {
        ColumnHeaderMapField decoded;
        if (ColumnHeaderMapField::unarchive(MappingDatabase::columnBlob(*select, 0), decoded) ==
            0) {
            stored = decoded;
        }
    } else if (found != SQLITE_DONE) {
        session.logError();
        return false;
    }
    // The blob has been decoded by now, so the read can be ended before the same row is written.
    select->reset();
    // An unchanged mapping counts as success, so a replacement that contains the same record twice
    // carries on.
    if (stored && stored->sameAs(field)) return true;
    const std::string archive = field.archive();
    if (exists) {
        QXCSqlStatement* update = session.statement(customized ? kUpdateCustom : kUpdateUser);
        if (update == nullptr) return false;
        // Parameters follow the order of the question marks in the SQL: the data comes first in an
        // update but last in an insert.
        MappingDatabase::bindBlob(*update, 1, archive);
        if (customized) {
            update->bindInt64(2, field.mapToField);
            update->bindText(3, label);
        } else {
            update->bindText(2, key);
        }
        return session.run(*update);
    }
    QXCSqlStatement* insert = session.statement(customized ? kInsertCustom : kInsertUser);
    if (insert == nullptr) return false;
    if (customized) {
        insert->bindInt64(1, field.mapToField);
        insert->bindText(2, label);
        insert->bindText(3, key);
        MappingDatabase::bindBlob(*insert, 4, archive);
    } else {
        insert->bindText(1, key);
        MappingDatabase::bindBlob(*insert, 2, archive);
    }
    return session.run(*insert, "columnheader=" + key);
}

void CustomMapFieldsDB::removeMapField(const std::string& columnHeader) {
    const std::string key = headerKey(columnHeader);
    database_.run([&](MappingDatabase::Session& session) {
        // Touches the import maps only; a Custom column with the same header key stays and can
        // still be found by getMapFieldWithColumnHeader.
        QXCSqlStatement* remove = session.statement(kDeleteUser);
        if (remove == nullptr) return;
        remove->bindText(1, key);
        session.run(*remove);
    });
}

void CustomMapFieldsDB::removeAllCustomMapFields() {
    database_.run([&](MappingDatabase::Session& session) {
        QXCSqlStatement* remove = session.statement(kDeleteAllCustom);
        if (remove != nullptr) session.run(*remove);
    });
}

bool CustomMapFieldsDB::replaceAllCustomMapFields(const std::vector<ColumnHeaderMapField>& fields) {
    // The removal and all inserts share one transaction, and returning false from any step gives
    // up the whole replacement. An empty list is valid and leaves no Custom columns.
    return database_.runTransaction([&](MappingDatabase::Session& session) {
        QXCSqlStatement* remove = session.statement(kDeleteAllCustom);
        if (remove == nullptr || !session.run(*remove)) return false;
        // Each record is looked up again before it is written, so a second one with the same field
        // and trimmed label finds the row just inserted and updates it instead of breaking the
        // primary key.
        for (const ColumnHeaderMapField& field : fields)
            if (!storeMapField(session, field, true)) return false;
        return true;
    });
}

std::optional<ColumnHeaderMapField> CustomMapFieldsDB::getMapFieldWithColumnHeader(
    const std::string& columnHeader) {
    const std::string key = headerKey(columnHeader);
    // A blank header or one made only of digits and spaces, such as "2024", has an empty key.
    // Without this check it would match any Custom column stored without a header.
    if (key.empty()) return std::nullopt;
    std::optional<ColumnHeaderMapField> result;
    database_.run([&](MappingDatabase::Session& session) {
        // The order gives the import map precedence. A failed statement, a missing row or an
        // unreadable archive in the first table moves on to the second.
        for (const char* sql : {kSelectUser, kSelectCustomByHeader}) {
            QXCSqlStatement* select = session.statement(sql);
            if (select == nullptr) continue;
            select->bindText(1, key);
            // In custom_mapfields the header is not part of the primary key, so several columns
            // may share it; the first row SQLite returns is used.
            result = firstMapping(session, *select);
            if (result) return;
        }
    });
    return result;
}

std::optional<ColumnHeaderMapField> CustomMapFieldsDB::getMapFieldWithFieldId(
    int fieldId, const ColumnHeaderMapField::OptionalText& label) {
    // Trimmed as in storeMapField, so " Work " finds the column stored as "Work".
    const std::string trimmed = trimmedLabel(label);
    std::optional<ColumnHeaderMapField> result;
    database_.run([&](MappingDatabase::Session& session) {
        // Uses the same SELECT as the existence check in storeMapField, so a column is found here
        // under exactly the field and label that identify it when it is stored.
        QXCSqlStatement* select = session.statement(kSelectCustom);
        if (select == nullptr) return;
        select->bindInt64(1, fieldId);
        select->bindText(2, trimmed);
        result = firstMapping(session, *select);
    });
    return result;
}
