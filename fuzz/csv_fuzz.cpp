// The CSV reader on any bytes: open (encoding and row count), every row and
// every field of it. Each input is read twice, with the fast scans and one
// character at a time: the encoding, the counts (at open and before each
// row), every row's result, failure and bytes must be the same both ways.
#include <cstdint>
#include <string>

#include "formats/csv/CsvReader.h"
#include "formats/csv/CsvReaderInternal.h"
#include "fuzz/FuzzFiles.h"

namespace {

// What one reading of the file gave, as text to compare.
std::string readAll(const std::string& path, size_t size, bool fast) {
    csv_set_fast_scans(fast);
    std::string seen;
    int encoding = 0, second = 0, rows = 0;
    const int opened = csv_open(path.c_str(), &encoding, &second, &rows);
    seen += "open " + std::to_string(opened) + " " + std::to_string(encoding) + " " +
            std::to_string(rows);
    if (opened == 0) {
        // 0 is a row delivered, -1 a row skipped (the next call reads on);
        // a row of no fields is the end. Every row takes input, so the
        // bound only guards against a reader that stops taking it.
        for (size_t guard = 0; guard <= size + 1; ++guard) {
            seen += "\ncount " + std::to_string(csv_count_rows());
            int fields = 0;
            const unsigned char* row = nullptr;
            const int rc = csv_read_row(&fields, &row);
            seen += "\nrow " + std::to_string(rc) + " " + std::to_string(fields) + " " +
                    std::to_string(csv_last_failure());
            if (rc < 0) continue;
            if (fields == 0 || !row) break;
            for (int i = 0; i < fields; ++i) {
                const unsigned char* bytes = nullptr;
                size_t length = 0;
                if (!csv_row_field(row, fields, i, &bytes, &length)) __builtin_trap();  // inside the row
                seen += " " + std::to_string(length) + ":";
                seen.append(reinterpret_cast<const char*>(bytes), length);
            }
        }
    }
    csv_close();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzFiles::write("in.csv", data, size);
    if (path.empty()) return 0;
    const std::string fast = readAll(path, size, true);
    const std::string slow = readAll(path, size, false);
    csv_set_fast_scans(true);
    if (fast != slow) __builtin_trap();  // the fast scans took something else
    return 0;
}
