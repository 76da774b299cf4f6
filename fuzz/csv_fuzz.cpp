// The CSV reader on any bytes: open (encoding and row count), every row and
// every field of it.
#include <cstdint>
#include <string>

#include "formats/csv/CsvReader.h"
#include "fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzFiles::write("in.csv", data, size);
    if (path.empty()) return 0;
    int encoding = 0, second = 0, rows = 0;
    if (csv_open(path.c_str(), &encoding, &second, &rows) == 0) {
        csv_count_rows();
        // 0 is a row delivered, -1 a row skipped (the next call reads on);
        // a row of no fields is the end. Every row takes input, so the
        // bound only guards against a reader that stops taking it.
        for (size_t guard = 0; guard <= size + 1; ++guard) {
            int fields = 0;
            const unsigned char* row = nullptr;
            int rc = csv_read_row(&fields, &row);
            if (rc < 0) continue;
            if (fields == 0 || !row) break;
            for (int i = 0; i < fields; ++i) {
                const unsigned char* bytes = nullptr;
                size_t length = 0;
                if (!csv_row_field(row, fields, i, &bytes, &length)) __builtin_trap();  // inside the row
                // Touch every byte the walker hands out.
                volatile unsigned sum = 0;
                for (size_t b = 0; b < length; ++b) sum = sum + bytes[b];
            }
        }
    }
    csv_close();
    return 0;
}
