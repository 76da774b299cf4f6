// Owner of one prepared SQLite statement: finalizes it when destroyed, binds
// values by position (first parameter 1) and reads columns of the current row.
// Every value reaches SQLite as a bound parameter, never as SQL text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class QXCSqlStatement {
  public:
    QXCSqlStatement() = default;
    ~QXCSqlStatement();
    QXCSqlStatement(QXCSqlStatement&& other) noexcept;
    QXCSqlStatement& operator=(QXCSqlStatement&& other) noexcept;
    QXCSqlStatement(const QXCSqlStatement&) = delete;
    QXCSqlStatement& operator=(const QXCSqlStatement&) = delete;

    // Prepares `sql` on `db` (finalizing what this object held). Returns the
    // SQLite result code; on failure the object holds nothing.
    int prepare(sqlite3* db, const std::string& sql, bool persistent = false);
    bool valid() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Binds return the SQLite result code.
    int bindInt64(int position, int64_t value);
    int bindText(int position, const std::string& value);
    // Binds the text where it lies, without a copy: it must stay there,
    // unchanged, until reset() (which clears the bindings).
    int bindTextInPlace(int position, std::string_view value);

    // sqlite3_step.
    int step();
    // Resets the statement and clears its bindings for the next use.
    void reset();

    bool columnIsNull(int column) const;
    int32_t columnInt(int column) const;
    int64_t columnInt64(int column) const;
    // A NULL reads as the empty string.
    std::string columnText(int column) const;
    // The same text in the statement's own memory, valid until the next step.
    std::string_view columnView(int column) const;

  private:
    void finalize();
    sqlite3_stmt* stmt_ = nullptr;
};
