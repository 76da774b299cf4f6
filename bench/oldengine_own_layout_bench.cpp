// The old engine's own workbook layout over a device store of 100,000
// contacts with 10 phone numbers each (six labels, one of them a label of the
// user's own) and a photo each:
// - the Separate column set computed from every contact;
// - the Separate export with photos as files beside the workbook; an .xls
//   sheet holds 65,536 rows, so 100,000 contacts go into two workbooks of
//   50,000, as an export run splits them; memory is sampled while the rows
//   are written and reported as its growth over the start (flat in the count
//   when the growth does not rise with the rows);
// - importing the rows of those workbooks back into records, photos read
//   from their files: the rows alone, and an import run that merges each
//   record into its duplicate among the 100,000 phone contacts (by full
//   name; the Separate layout files a "Main" number under "Work", so every
//   contact gains a number and is saved);
// - importing a sheet of N rows whose contacts were renamed since their
//   export: each photo cell "<n>(<new name>).jpg" finds its photo
//   "<n>(<old name>).jpg" by its number in a folder of N photos.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldXlsCells.h"
#include "oldversion/engine/ParamsObject.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/ImageUtil.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int32_t kContacts = 100000;
constexpr int32_t kPerWorkbook = 50000;

std::string photo() {
    RgbaImage image;
    image.width = 48;
    image.height = 48;
    image.pixels.resize(48 * 48 * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 13);
    std::string bytes;
    ImageUtil::encodeJpeg(image, 85, bytes);
    return bytes;
}

struct Workspace {
    std::string dir;
    std::string images;
    std::shared_ptr<DevContactStore> store;

    Workspace() {
        dir = scratch::makeFolder("qxbench_ownlayout_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();
        images = dir + "/images/";
        mkdir(images.c_str(), 0700);
        auto params = std::make_shared<ParamsObject>();
        params->loadFromFile(ParamsObject::kFileName);
        params->setAParam("Excel_Language", "en");
        setGlobalParams(params);
        if (DevContactStore::open(dir + "/device.db", store) != kDevContactsOk) return;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        const char* labels[] = {kDevLabelPhoneNumberMobile, kDevLabelWork, kDevLabelHome,
                                kDevLabelPhoneNumberMain, kDevLabelOther, "Car"};
        const std::string jpeg = photo();
        DevSaveRequest request;
        request.reserve(kContacts);
        for (int32_t i = 0; i < kContacts; ++i) {
            DevContact c;
            c.givenName = "Given" + std::to_string(i);
            c.familyName = "Family" + std::to_string(i % 977);
            c.organizationName = "Company " + std::to_string(i % 101);
            for (int p = 0; p < 10; ++p) {
                c.phoneNumbers.push_back(
                    {labels[p % 6], "0" + std::to_string(600000000 + i * 10 + p)});
            }
            c.emailAddresses = {{kDevLabelWork, "user" + std::to_string(i) + "@example.test"}};
            c.imageData = jpeg;
            request.addContact(std::move(c), "");
        }
        if (store->seedForTesting(request) != kDevContactsOk) store.reset();
        DevContactStore::setSharedForTesting(store);
    }
    ~Workspace() {
        DevContactStore::setSharedForTesting(nullptr);
        store.reset();
        setGlobalParams(nullptr);
        ParamsObject::waitForWrites();
        scratch::removeFolder(dir);
    }
    std::string workbook(int part) const { return dir + "/contacts" + std::to_string(part) + ".xls"; }
};

Workspace& workspace() {
    static Workspace ws;
    return ws;
}

ContactsUtilObject& engine() {
    static ContactsUtilObject instance(workspace().store);
    return instance;
}

void BM_OwnLayoutSeparateColumns(benchmark::State& state) {
    if (!workspace().store) return state.SkipWithError("no store");
    ContactsUtilObject& e = engine();
    size_t columns = 0;
    for (auto _ : state) {
        std::string message;
        auto set = e.getProperties(ContactsUtilObject::kLayoutSeparate, false, false, true, false,
                                   message);
        columns = set ? set->size() : 0;
    }
    state.counters["columns"] = static_cast<double>(columns);
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_OwnLayoutSeparateColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

// Exports `rows` contacts per workbook until all 100,000 are written.
void BM_OwnLayoutSeparateExport(benchmark::State& state) {
    if (!workspace().store) return state.SkipWithError("no store");
    const int32_t perWorkbook = static_cast<int32_t>(state.range(0));
    ContactsUtilObject& e = engine();
    std::string message;
    auto columns =
        e.getProperties(ContactsUtilObject::kLayoutSeparate, false, false, true, false, message);
    if (!columns) return state.SkipWithError(message.c_str());
    double growth = 0;
    for (auto _ : state) {
        // Every run writes its photo files into an empty folder.
        state.PauseTiming();
        util_remove_dir_contents(workspace().images);
        state.ResumeTiming();
        const double start = bench_resident_mib();
        int part = 0;
        for (int32_t first = 0; first < kContacts; first += perWorkbook, ++part) {
            const int32_t count = std::min(perWorkbook, kContacts - first);
            if (e.exportExcelBegin(workspace().workbook(part), workspace().images, false, *columns,
                                   false, "default", count, false, 0) != 0) {
                return state.SkipWithError("begin failed");
            }
            e.rowNo = first;
            std::string name;
            for (int32_t n = 0; n < count; ++n) {
                if (e.exportExcelARow(name) != 0) return state.SkipWithError("row failed");
                if (n % 5000 == 4999) growth = std::max(growth, bench_resident_mib() - start);
            }
            if (e.exportExcelEnd() != 0) return state.SkipWithError("end failed");
            e.accessedImagesSize = 0;
        }
    }
    state.counters["rss_growth_MiB"] = growth;
    state.counters["workbooks"] = (kContacts + perWorkbook - 1) / perWorkbook;
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_OwnLayoutSeparateExport)
    ->Arg(10000)
    ->Arg(25000)
    ->Arg(kPerWorkbook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Reads back the rows of the two 50,000-row workbooks, photos included.
void BM_OwnLayoutSeparateImport(benchmark::State& state) {
    Workspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    {
        ContactsUtilObject& e = engine();
        std::string message;
        auto columns =
            e.getProperties(ContactsUtilObject::kLayoutSeparate, false, false, true, false, message);
        for (int part = 0; part < 2; ++part) {
            if (!columns || e.exportExcelBegin(ws.workbook(part), ws.images, false, *columns,
                                               false, "default", kPerWorkbook, false, 0) != 0) {
                return state.SkipWithError("export failed");
            }
            e.rowNo = part * kPerWorkbook;
            std::string name;
            for (int32_t n = 0; n < kPerWorkbook; ++n) e.exportExcelARow(name);
            e.exportExcelEnd();
        }
    }
    int64_t imported = 0;
    for (auto _ : state) {
        imported = 0;
        for (int part = 0; part < 2; ++part) {
            ContactsUtilObject& reader = engine();
            ImportErrorObject error;
            if (reader.importExcelBegin(ws.workbook(part), ws.images, false, error) != 0) {
                return state.SkipWithError(error.errorMessage.c_str());
            }
            while (reader.rowNo < reader.rowNum) {
                std::optional<ContactsObject> record;
                const int rc = reader.importExcelAContact(record, error);
                if (rc < 0) return state.SkipWithError(error.errorMessage.c_str());
                if (rc == 1) {
                    ++imported;
                    benchmark::DoNotOptimize(record->imageData.size());
                }
            }
            reader.importExcelEnd();
        }
    }
    if (imported != kContacts) state.SkipWithError("not every row was imported");
    state.counters["imported"] = static_cast<double>(imported);
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_OwnLayoutSeparateImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// The import run with merge: one engine reads the rows and merges each record
// into its phone contact, adding those without one; it saves every 300
// contacts and reloads the phone contacts after 20 MB of pictures read, as
// the import screen does. Runs last: it changes the store.
void BM_OwnLayoutSeparateImportMerge(benchmark::State& state) {
    Workspace& ws = workspace();
    if (!ws.store || !util_file_exists(ws.workbook(1))) return state.SkipWithError("no workbooks");
    int64_t merged = 0, added = 0;
    double failed = 0;
    int64_t reloads = 0;
    double startMiB = bench_resident_mib();
    double growth = 0;
    for (auto _ : state) {
        ContactsUtilObject run(ws.store);
        run.duplicatesMergeOption = ContactsUtilObject::kMergeOptionMerge;
        run.initKeyContacts("fullName");
        startMiB = bench_resident_mib();
        for (int part = 0; part < 2; ++part) {
            ImportErrorObject error;
            if (run.importExcelBegin(ws.workbook(part), ws.images, false, error) != 0) {
                return state.SkipWithError(error.errorMessage.c_str());
            }
            while (run.rowNo < run.rowNum) {
                std::optional<ContactsObject> record;
                const int rc = run.importExcelAContact(record, error);
                if (rc < 0) return state.SkipWithError(error.errorMessage.c_str());
                if (rc != 1) continue;
                if (run.updateDuplicateRecord(*record)) {
                    ++merged;
                } else if (run.addAContact(*record) == 0) {
                    ++added;
                }
                // The import run's flush test: save every 300 contacts or 2 MB of
                // pictures, reload after 20 MB of pictures read.
                if (run.unSavedCount > 299 || run.unSavedImagesSize > 2047999) {
                    if (!run.saveToAddressBook()) state.SkipWithError("save refused");
                }
                if (run.accessedImagesSize > ContactsUtilObject::kImagesSizeLimit) {
                    if (!run.saveToAddressBook()) state.SkipWithError("save refused");
                    run.reloadAddressBook();
                    run.accessedImagesSize = 0;
                    ++reloads;
                }
                if ((merged + added) % 5000 == 0) {
                    growth = std::max(growth, bench_resident_mib() - startMiB);
                }
            }
            run.importExcelEnd();
        }
        if (!run.saveToAddressBook()) state.SkipWithError("save refused");
        failed = run.failedDuplicateUpdates;
    }
    state.counters["merged"] = static_cast<double>(merged);
    state.counters["added"] = static_cast<double>(added);
    state.counters["failed_updates"] = failed;
    state.counters["rss_growth_MiB"] = growth;
    state.counters["reloads"] = static_cast<double>(reloads);
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_OwnLayoutSeparateImportMerge)->Unit(benchmark::kMillisecond)->Iterations(1);

// A sheet of `rows` contacts (first name and photo) and its photo folder,
// the names in the sheet changed since the photos were written.
struct RenamedSheet {
    std::string dir;
    std::string sheet;
    std::string images;

    explicit RenamedSheet(int rows) {
        dir = scratch::makeFolder("qxbench_renamed_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();
        images = dir + "/images/";
        mkdir(images.c_str(), 0700);
        sheet = dir + "/contacts.xls";
        if (xls_write_open(sheet.c_str(), rows + 1, 2) != 0) return;
        old_xls_write_text(2, 0, "Firstname");
        old_xls_write_text(2, 1, "Image");
        for (int i = 1; i <= rows; ++i) {
            const std::string number = std::to_string(i);
            std::ofstream(images + number + "(Old" + number + ").jpg") << "photo " << i;
            old_xls_write_text(2, 0, "New" + number);
            old_xls_write_text(2, 1, number + "(New" + number + ").jpg");
        }
        xls_write_close();
    }
    ~RenamedSheet() { scratch::removeFolder(dir); }
};

void BM_OwnLayoutRenamedRowsFindNumberedPhotos(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    static std::map<int, RenamedSheet> sheets;
    const RenamedSheet& sheet = sheets.try_emplace(rows, rows).first->second;
    int64_t photos = 0;
    for (auto _ : state) {
        ContactsUtilObject reader;
        ImportErrorObject error;
        if (reader.importExcelBegin(sheet.sheet, sheet.images, false, error) != 0)
            return state.SkipWithError(error.errorMessage.c_str());
        photos = 0;
        while (reader.rowNo < reader.rowNum) {
            std::optional<ContactsObject> record;
            const int rc = reader.importExcelAContact(record, error);
            if (rc < 0) return state.SkipWithError(error.errorMessage.c_str());
            if (rc == 1 && !record->imageData.empty()) ++photos;
        }
        reader.importExcelEnd();
    }
    if (photos != rows) state.SkipWithError("not every row found its photo");
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_OwnLayoutRenamedRowsFindNumberedPhotos)
    ->ArgName("rows")
    ->Arg(1000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
