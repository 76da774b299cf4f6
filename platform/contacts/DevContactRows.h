// The stored rows of a contact read, not yet decoded (DevContactStore::
// enumerateContactRows). The reading thread only copies each row's column
// bytes; decoding a row needs neither the store nor its lock, so any thread
// may do it later, and several threads may decode rows of one batch at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/DevContact.h"

class DevContactRows {
  public:
    DevContactRows() = default;

    size_t size() const { return rows_; }
    [[nodiscard]] bool empty() const { return rows_ == 0; }
    // The bytes the rows hold.
    size_t byteSize() const { return bytes_.size(); }
    // The keys the rows were read with.
    DevFetchKeys keys() const { return keys_; }

    // The stored identifier of a row (empty for a row past the end).
    std::string_view identifier(size_t row) const { return column(row, 0); }
    // The number of the contact's row in the store: the same number as in
    // GroupMembers::contactRowIds, unique among the contacts (-1 for a row
    // past the end).
    [[nodiscard]] int64_t rowId(size_t row) const {
        return row < rowIds_.size() ? rowIds_[row] : -1;
    }
    // The contact of a row with the properties of the read's keys, as the
    // store's own fetches give it; false (and the contact's lists left
    // empty) when the row's stored record is damaged or there is no such row.
    [[nodiscard]] bool decode(size_t row, DevContact& contact) const;

    // Empties the rows and keeps their memory for the next batch.
    void clear();
    void swap(DevContactRows& other) noexcept;

  private:
    friend class DevContactStore;
    class View;

    // The bytes of a column of a row (an integer column: its 8 bytes).
    std::string_view column(size_t row, int index) const;
    // A row is appended column by column, in the order of the read's columns,
    // then ended with its row id.
    void appendColumn(std::string_view bytes) {
        bytes_.append(bytes.data(), bytes.size());
        ends_.push_back(bytes_.size());
    }
    void appendColumn(int64_t value) {
        appendColumn(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
    }
    void endRow(int64_t rowId) {
        rowIds_.push_back(rowId);
        ++rows_;
    }

    DevFetchKeys keys_ = 0;
    std::string bytes_;
    std::vector<size_t> ends_;  // per row and column: the end of its bytes
    std::vector<int64_t> rowIds_;
    size_t rows_ = 0;
};
