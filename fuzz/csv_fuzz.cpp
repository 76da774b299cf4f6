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
        for (;;) {
            int fields = 0;
            const unsigned char* row = nullptr;
            if (csv_read_row(&fields, &row) <= 0 || !row) break;
            for (int i = 0; i < fields; ++i) {
                const unsigned char* bytes = nullptr;
                size_t length = 0;
                csv_row_field(row, fields, i, &bytes, &length);
            }
        }
    }
    csv_close();
    return 0;
}
