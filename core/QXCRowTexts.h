// The texts of a batch of rows read from the local store, back to back in one
// buffer, each row's fields found by where they end. The store's reader
// copies a batch of rows in one pass and hands it to worker threads, which
// read the fields back as string views.
//
// The end offsets are 64 bits wide: a batch of large rows may pass 4 GiB,
// where a 32-bit offset would wrap and hand one row's text to another.
// clear() keeps the buffers' memory, so a batch can be filled again without
// allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

template <size_t Fields>
class QXCRowTexts {
  public:
    using Offset = uint64_t;
    static_assert(Fields > 0);

    void clear() {
        texts_.clear();
        ends_.clear();
    }
    void reserve(size_t rows) { ends_.reserve(rows * Fields); }

    // Appends the next field: the fields of a row in order, then the next row.
    void append(std::string_view text) {
        texts_.append(text);
        ends_.push_back(static_cast<Offset>(texts_.size()));
    }

    size_t rowCount() const { return ends_.size() / Fields; }
    // Bytes held for all rows.
    size_t bytes() const { return texts_.size(); }

    std::string_view field(size_t row, size_t field) const {
        const size_t at = row * Fields + field;
        const Offset begin = at == 0 ? 0 : ends_[at - 1];
        return std::string_view(texts_).substr(static_cast<size_t>(begin),
                                               static_cast<size_t>(ends_[at] - begin));
    }

  private:
    std::string texts_;
    std::vector<Offset> ends_;  // Fields per row
};
