/*
 * Keeps a batch of undecoded contact rows in one byte string and decodes them on request. For a
 * row, the private view hands column slices to the shared row reader, which fills the contact.
 * Decoding changes nothing in the batch; clearing and swapping do.
 */
#include "platform/contacts/DevContactRows.h"

#include <cstring>
#include <utility>

#include "platform/contacts/DevContactRowReader.h"

// One row as devReadContactRow reads a statement row.
class DevContactRows::View {
  public:
    View(const DevContactRows& rows, size_t row) : rows_(rows), row_(row) {}
    std::string text(int i) const { return std::string(rows_.column(row_, i)); }
    int64_t integer(int i) const {
        std::string_view bytes = rows_.column(row_, i);
        int64_t value = 0;
        // An integer column was appended as its 8 raw bytes; a column of another size, such as an
        // empty one, reads as 0.
        if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    const void* blob(int i, size_t& size) const {
        std::string_view bytes = rows_.column(row_, i);
        size = bytes.size();
        return size ? bytes.data() : nullptr;
    }

  private:
    const DevContactRows& rows_;
    size_t row_;
};

std::string_view DevContactRows::column(size_t row, int index) const {
    if (row >= rows_ || index < 0 || index >= kDevContactRowColumns) return {};
    size_t at = row * kDevContactRowColumns + static_cast<size_t>(index);
    // A column begins where the one before it ends: row 2, column 3 is entry 2 * 20 + 3 = 43 and
    // begins at ends_[42].
    size_t begin = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(bytes_).substr(begin, ends_[at] - begin);
}

bool DevContactRows::decode(size_t row, DevContact& contact) const {
    if (row >= rows_) return false;
    return devReadContactRow(View(*this, row), keys_, contact);
}

void DevContactRows::clear() {
    bytes_.clear();
    ends_.clear();
    rowIds_.clear();
    rows_ = 0;
}

void DevContactRows::swap(DevContactRows& other) noexcept {
    std::swap(keys_, other.keys_);
    bytes_.swap(other.bytes_);
    ends_.swap(other.ends_);
    rowIds_.swap(other.rowIds_);
    std::swap(rows_, other.rows_);
}
