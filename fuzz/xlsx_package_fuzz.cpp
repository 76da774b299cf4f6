// The .xlsx reader on any bytes taken as a package: open (extraction,
// relationships, workbook, shared strings, styles, first sheet, pictures),
// every row within a bound, close.
#include <cstdint>
#include <string>

#include "formats/xlsx/XLSXFunc.h"
#include "fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzFiles::write("in.xlsx", data, size);
    if (path.empty()) return 0;
    XLSXFunc reader;
    // Half the inputs are read through a buffer of a few bytes.
    if (size && data[size / 2] & 1) reader.setStreamChunk(size_t(data[size / 2]) % 13 + 1);
    if (reader.open(path, FuzzFiles::folder() + "work/") == 0) {
        std::string type, value, raw, picture;
        for (int32_t row = reader.getStartRow();
             row < reader.getEndRow() && row < reader.getStartRow() + 2000; ++row) {
            int32_t first = 0, last = 0;
            if (reader.readRow(row, first, last) != 1) continue;
            for (int32_t col = first; col < last && col < first + 64; ++col)
                reader.getImageCell(row, col, type, value, raw, picture);
        }
    }
    reader.close();
    return 0;
}
