// The .xls reader on any bytes: open, every row and cell of the first sheet
// (within a bound), the pictures, close.
#include <cstdint>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzFiles::write("in.xls", data, size);
    if (path.empty()) return 0;
    int first = 0, end = 0;
    if (xls_read_open(path.c_str(), &first, &end) == 0) {
        std::vector<char> value(102400);
        char type[XLS_TYPE_NAME_SIZE];
        // Rows and columns are bounded so that one input stays quick; the
        // reader itself must cope with any count.
        for (int row = first; row < end && row < first + 2000; ++row) {
            int firstCol = 0, colEnd = 0;
            if (xls_read_seek_row(row, &firstCol, &colEnd) != 1) continue;
            for (int col = firstCol; col < colEnd && col < firstCol + 64; ++col)
                xls_read_cell_text(row, col, type, value.data(), static_cast<int>(value.size()));
        }
        xls_read_cell_images(FuzzFiles::emptyFolder("images").c_str(), "___");
    }
    xls_read_close();
    xls_read_free();
    return 0;
}
