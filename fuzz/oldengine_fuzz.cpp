// The old version's importers and stored files on any bytes, the kind picked
// by the first byte: 0 vCard, 1 Gmail CSV, 2 Outlook CSV, 3 own-layout .xls,
// 4 own-layout .xlsx, 5 Outlook .xls, each read contact by contact; 6 an
// archived contact record, 7 an archived column map field, 8 the settings
// file.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "fuzz/OldEngineFuzz.h"
#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ImportErrorObject.h"
#include "oldversion/engine/ParamsObject.h"

namespace {

using Step = std::function<int32_t(std::optional<ContactsObject>&, ImportErrorObject&)>;

// Reads contacts until the importer has no more (bounded: every contact takes input).
void readAll(const Step& step, size_t size) {
    for (size_t i = 0; i <= size + 1; ++i) {
        std::optional<ContactsObject> record;
        ImportErrorObject error;
        int32_t rc = step(record, error);
        if (!record || rc < 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    oldEngineFuzzInitialize();
    (void)oldEngineFuzzStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] % 9;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const kNames[] = {"in.vcf", "in.csv", "in.csv", "in.xls", "in.xlsx", "in.xls"};
    if (kind <= 5) {
        const std::string path = FuzzFiles::write(kNames[kind], data + 1, size - 1);
        if (path.empty()) return 0;
        using E = ContactsUtilObject;
        // Begin, the contact step and End of each importer.
        struct Importer {
            int32_t (E::*begin)(const std::string&, ImportErrorObject&);
            int32_t (E::*step)(std::optional<ContactsObject>&, ImportErrorObject&);
            int32_t (E::*end)();
        };
        static const Importer kImporters[] = {
            {&E::importVCFBegin, &E::importVCFAContact, &E::importVCFEnd},
            {&E::importGmailCSVBegin, &E::importGmailCSVAContact, &E::importGmailCSVEnd},
            {&E::importOutlookCSVBegin, &E::importOutlookCSVAContact, &E::importOutlookCSVEnd},
            {nullptr, &E::importExcelAContact, &E::importExcelEnd},
            {nullptr, &E::importExcelAContact, &E::importExcelEnd},
            {&E::importOutlookExcelBegin, &E::importOutlookExcelAContact, &E::importExcelEnd},
        };
        const Importer& importer = kImporters[kind];
        E engine(oldEngineFuzzStore());
        ImportErrorObject error;
        int32_t begun = 0;
        if (importer.begin) {
            begun = (engine.*importer.begin)(path, error);
        } else {
            engine.importExcelFileFormat(path);
            begun = engine.importExcelBegin(path, FuzzFiles::emptyFolder("images"), true, error);
        }
        if (begun == 0) readAll([&](auto& r, auto& e) { return (engine.*importer.step)(r, e); }, size);
        (engine.*importer.end)();
        return 0;
    }
    if (kind == 6) {
        ContactsObject record;
        if (ContactsObject::unarchive(bytes, record) == 0) ContactsObject::unarchive(record.archive(), record);
    } else if (kind == 7) {
        ColumnHeaderMapField field;
        if (ColumnHeaderMapField::unarchive(bytes, field) == 0) ColumnHeaderMapField::unarchive(field.archive(), field);
    } else {
        // The settings file, where the old version keeps it.
        const std::string folder = CommonUtilObject::documentFilePath() + ParamsObject::kHiddenFolder;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        FILE* f = std::fopen((folder + "/" + ParamsObject::kFileName).c_str(), "wb");
        if (!f) return 0;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ParamsObject params;
        params.loadFromFile(ParamsObject::kFileName);
        params.initArrays();
    }
    return 0;
}
