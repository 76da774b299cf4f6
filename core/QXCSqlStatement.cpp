/*
 * Wraps the SQLite C calls around one handle, stmt_, where null means that nothing is held. A
 * statement is prepared, bound, stepped and read column by column, then reset to be bound again.
 * Failures come back as SQLite result codes, not exceptions.
 */
#include "core/QXCSqlStatement.h"

#include <sqlite3.h>

#include <utility>

QXCSqlStatement::~QXCSqlStatement() {
    finalize();
}

// The source is left null, so only one of the two destructors finalizes the handle.
QXCSqlStatement::QXCSqlStatement(QXCSqlStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)) {}

QXCSqlStatement& QXCSqlStatement::operator=(QXCSqlStatement&& other) noexcept {
    // Without this test, a self-move would finalize the statement and lose it.
    if (this != &other) {
        finalize();
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void QXCSqlStatement::finalize() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

int QXCSqlStatement::prepare(sqlite3* db, const std::string& sql, bool persistent) {
    finalize();
    if (db == nullptr) return SQLITE_MISUSE;
    unsigned int flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
    // The length counts the closing zero byte ("select 1" passes 9), which spares SQLite a copy of
    // the text. Empty SQL gives SQLITE_OK with a null handle, so valid() can be false after
    // success.
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1), flags, &stmt_,
                                nullptr);
    if (rc != SQLITE_OK) finalize();
    return rc;
}

int QXCSqlStatement::bindInt64(int position, int64_t value) {
    return sqlite3_bind_int64(stmt_, position, static_cast<sqlite3_int64>(value));
}

int QXCSqlStatement::bindText(int position, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's string may go
    // at once.
    return sqlite3_bind_text(stmt_, position, value.data(), static_cast<int>(value.size()),
                             SQLITE_TRANSIENT);
}

int QXCSqlStatement::bindTextInPlace(int position, std::string_view value) {
    // SQLite reads a null pointer as NULL: an empty text is bound as one of
    // length 0 at a valid address, as a copy of it would be.
    return sqlite3_bind_text(stmt_, position, value.empty() ? "" : value.data(),
                             static_cast<int>(value.size()), SQLITE_STATIC);
}

int QXCSqlStatement::step() {
    return sqlite3_step(stmt_);
}

void QXCSqlStatement::reset() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings, so pointers from bindTextInPlace would otherwise remain
    // bound.
    sqlite3_clear_bindings(stmt_);
}

bool QXCSqlStatement::columnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int32_t QXCSqlStatement::columnInt(int column) const {
    return static_cast<int32_t>(sqlite3_column_int(stmt_, column));
}

int64_t QXCSqlStatement::columnInt64(int column) const {
    return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

std::string QXCSqlStatement::columnText(int column) const {
    return std::string(columnView(column));
}

std::string_view QXCSqlStatement::columnView(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return std::string_view();
    // Asked after the text, since that call may convert the value: an integer 42 becomes "42",
    // size 2.
    int size = sqlite3_column_bytes(stmt_, column);
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}
