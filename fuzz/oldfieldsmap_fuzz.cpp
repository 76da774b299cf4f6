// The old version's import with a column map (ImportWithFieldsMap) on any
// bytes, the reader picked by the first byte: 0 CSV, 1 .xlsx, 2 .xls. As the
// Map Fields screen does, the header row is read with each column's mapping
// and the first rows as texts; then the file is imported with that map, its
// pictures extracted, contact by contact to the last row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "fuzz/OldEngineFuzz.h"
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    oldEngineFuzzInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"in.csv", "in.xlsx", "in.xls"};
    const std::string path = FuzzFiles::write(kNames[data[0] % 3], data + 1, size - 1);
    if (path.empty()) return 0;
    const std::string root = FuzzFiles::emptyFolder("root");
    const std::string work = FuzzFiles::emptyFolder("work");

    std::vector<ColumnHeaderMapField> headers;
    {
        ImportWithFieldsMap preview(path, root, {});
        preview.workFolderPath = work;
        FieldsMapError error;
        if (preview.readColumnHeaders(headers, error) != 0) return 0;
        std::vector<std::string> row;
        for (int i = 0; i < 5 && preview.rowNo < preview.rowNum; ++i)
            if (preview.readARow(row, error) > 1) break;
        preview.readEnd();
    }
    ImportWithFieldsMap importer(path, root, headers);
    importer.workFolderPath = work;
    importer.loadFullImage = true;
    FieldsMapError error;
    if (importer.importBegin(error, true) == 0) {
        // Every read but a failed cell's advances the row.
        while (!importer.importIsLastRow()) {
            std::optional<ContactsObject> contact;
            if (importer.importAContact(contact, error) > 1) break;
        }
    }
    importer.importEnd();
    return 0;
}
