// The spreadsheet import task on any bytes, taken as a .zip, an .xlsx or an
// .xls file by the input's first byte: extraction, the workbook reader and
// the row loop into a container.
#include <cstdint>
#include <string>

#include "core/QXCSourceContainer.h"
#include "formats/sheet/QXCImportFromExcelFileTask.h"
#include "fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"in.zip", "in.xlsx", "in.xls"};
    const std::string path = FuzzFiles::write(kNames[data[0] % 3], data + 1, size - 1);
    if (path.empty()) return 0;
    QXCSourceContainer box;
    QXCImportFromExcelFileTask task(path, FuzzFiles::emptyFolder("unzip"));
    if (task.importToContainer(&box) == 0) task.waitTillFinish();
    return 0;
}
