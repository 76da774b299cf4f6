// The rows of a CSV import that the reader could not deliver, kept for the
// import's result so that no row disappears without a word: how many, why
// (larger than the reader's row limit, or not readable as CSV) and the first
// row of each kind.
#pragma once

#include <cstdint>
#include <string>

#include "formats/csv/CsvReader.h"

struct CsvRefusedRows {
    int32_t tooLarge = 0;          // rows past CSV_ROW_DATA_LIMIT
    int32_t unreadable = 0;        // misplaced quotes, too many fields
    int32_t firstTooLarge = 0;     // row number in the file (the title line is 1); 0: none
    int32_t firstUnreadable = 0;

    void clear() { *this = CsvRefusedRows(); }
    // Counts the row at `rowNumber` (the title line is 1) that the reader
    // refused for `why` (csv_last_failure).
    void add(int32_t rowNumber, CsvFailure why);
    int32_t count() const { return tooLarge + unreadable; }
    // What the import's result says about these rows, translated, one
    // sentence per kind; empty when every row was read.
    std::string message(const std::string& fileName) const;
};
