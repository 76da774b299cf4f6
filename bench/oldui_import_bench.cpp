// The old version's import road on generated files of N rows (1,000, 10,000,
// 30,000 and 100,000; the own layout's .xls file stops at 60,000, under the format's
// 65,536 rows): the own workbook layout (.xls) and the Gmail CSV layout, each
// with names, a mobile number, a company and a birthday. Three steps, as the
// screens run them on their worker threads: read (copy, recognise, count),
// preview (every contact read, its list entry kept and indexed for search)
// and run (every contact written to an empty device store, duplicates by
// full name, saved in batches). Each reports rows per second and the
// process's peak resident memory (run one benchmark per process with
// --benchmark_filter for a peak of its own); the time per row should stay
// flat from 10,000 to 100,000 rows (linear in the rows).
//
// BM_OldImportContacts is the engine's import alone: every contact of the
// file read into memory and kept, as the current engine's import reads a
// workbook into contacts. OLDUI_IMPORT_BENCH_FILE=path reads that file
// instead of the generated one (bench/xlsx_import_compare.sh passes a Gmail
// CSV written by python's csv module).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/QXSearchIndex.h"
#include "oldversion/ui/OldJobState.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "oldversion/ui/import/ImportFileReader.h"
#include "oldversion/ui/import/ImportLayoutReader.h"
#include "oldversion/ui/import/ImportRunWorker.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util.h"
#include "tests/support/TempFolder.h"

namespace {

enum Layout { kOwn = 0, kGmail = 1 };

struct Home {
    std::string dir;
    Home() {
        dir = scratch::makeFolder("qxbench_oldimport_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();
    }
    // The engine's jobs end with work left on the background queue (a job's
    // working folder is removed there when its last holder lets it go), and
    // the device store keeps its files open: a removal of the home while that
    // removal runs fails half-way and leaves the rest of the home behind.
    ~Home() {
        GlobalQueue::shared().waitIdle();
        DevContactStore::setSharedForTesting(nullptr);
        scratch::removeFolder(dir);
    }
};

Home& home() {
    static Home h;
    return h;
}

std::string nameOf(const char* stem, int64_t i) { return std::string(stem) + std::to_string(i); }

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void xlsText(int columns, int column, const std::string& text) {
    const std::u16string u = utf16(text);
    xls_write_cell_simple(columns, column, "unicode", static_cast<int>(u.size()), u.data());
}

// The file of that layout and size in the shared documents folder (made once).
std::string sampleFile(Layout layout, int64_t rows) {
    static std::map<std::pair<int, int64_t>, std::string> made;
    auto& name = made[{layout, rows}];
    if (!name.empty()) return name;
    home();
    name = (layout == kOwn ? "own-" : "gmail-") + std::to_string(rows) + (layout == kOwn ? ".xls" : ".csv");
    const std::string path = CommonUtilObject::documentFilePath() + name;
    if (layout == kOwn) {
        const char* titles[] = {"Group name", "First name", "Last name", "Mobile", "Company", "Birthday"};
        const int columns = 6;
        xls_write_open(path.c_str(), static_cast<int>(rows + 1), columns);
        for (int c = 0; c < columns; ++c) xlsText(columns, c, titles[c]);
        for (int64_t i = 0; i < rows; ++i) {
            xlsText(columns, 0, "Friends");
            xlsText(columns, 1, nameOf("Given", i));
            xlsText(columns, 2, nameOf("Family", i));
            xlsText(columns, 3, "+1 555 " + std::to_string(1000000 + i));
            xlsText(columns, 4, nameOf("Company", i % 997));
            const std::string day = "19" + std::to_string(50 + i % 40) + "0" + std::to_string(1 + i % 9) + "1" +
                                    std::to_string(i % 9);
            xls_write_cell_simple(columns, 5, "date", 0, day.c_str());
        }
        xls_write_close();
    } else {
        std::ofstream out(path);
        out << "Name,Given Name,Family Name,Name Prefix,Name Suffix,Initials,Nickname,Group Membership,Notes,"
               "Birthday,Organization 1 - Name,Phone 1 - Type,Phone 1 - Value\n";
        for (int64_t i = 0; i < rows; ++i) {
            out << nameOf("Given", i) << ' ' << nameOf("Family", i) << ',' << nameOf("Given", i) << ','
                << nameOf("Family", i) << ",,,,,Friends,,19" << (50 + i % 40) << "-0" << (1 + i % 9) << "-1"
                << (i % 9) << ',' << nameOf("Company", i % 997) << ",Mobile,+1 555 " << (1000000 + i) << '\n';
        }
    }
    return name;
}

// A fresh, empty device store for the run.
std::shared_ptr<DevContactStore> freshStore() {
    static int n = 0;
    std::shared_ptr<DevContactStore> store;
    if (DevContactStore::open(home().dir + "/device-" + std::to_string(++n) + ".db", store) !=
        kDevContactsOk)
        store.reset();
    if (store) store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    DevContactStore::setSharedForTesting(store);
    return store;
}

ImportReadOutcome readStep(const std::string& name,
                           const std::string& folder = CommonUtilObject::documentFilePath()) {
    ImportReadRequest request{folder, name, std::string()};
    OldJobState job;
    ZipPasswordExchange passwords;
    return ImportFileReader::read(request, job, passwords, [](const std::string&) {}, [] {});
}

class NoProgress : public ImportRunProgress {
  public:
    void updateImportFileProgress(const std::string&) override {}
    void updateExportFileProgress(const std::string&) override {}
    void updateCurrentExportContact(const std::string&) override {}
};

void BM_OldImportRead(benchmark::State& state) {
    const std::string name = sampleFile(static_cast<Layout>(state.range(0)), state.range(1));
    freshStore();
    int32_t rows = 0;
    for (auto _ : state) rows = readStep(name).importedRowNum;
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = bench_peak_mib();
}

// Reads every contact of the file read, as the preview does, handing each to `take`.
template <typename Take>
void forEachContact(const ImportReadOutcome& read, Take take) {
    ImportLayoutReader::readForPreview(read.dataFilePath, read.importedRootPath, read.fileFormat, read.unzipRootPath,
                                       read.workFolder ? read.workFolder->path() : std::string(), [] { return true; },
                                       [&](ContactsObject& c, int32_t) { take(std::move(c)); });
}

void BM_OldImportPreview(benchmark::State& state) {
    const std::string name = sampleFile(static_cast<Layout>(state.range(0)), state.range(1));
    freshStore();
    const ImportReadOutcome read = readStep(name);
    size_t entries = 0;
    for (auto _ : state) {
        // As the preview loads: every contact read, its entry kept and indexed.
        QXSearchIndex::deleteIndex("ImportedContactsIndex");
        std::shared_ptr<QXSearchIndex> index =
            QXSearchIndex::initWithName("ImportedContactsIndex", {}, ContactsObject::userDataClass());
        std::vector<std::string> list;
        forEachContact(read, [&](ContactsObject c) {
            c.recordId = std::to_string(list.size());
            list.push_back(c.getFullName());
            if (index) index->setEntry(c);
        });
        if (index) index->publishChanges();
        entries = list.size();
    }
    state.counters["rows"] = static_cast<double>(entries);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = bench_peak_mib();
}

void BM_OldImportContacts(benchmark::State& state) {
    freshStore();
    const char* given = getenv("OLDUI_IMPORT_BENCH_FILE");
    ImportReadOutcome read;
    if (given != nullptr && *given != '\0') {
        const std::string path(given);
        const size_t slash = path.rfind('/');
        read = slash == std::string::npos ? readStep(path, "./")
                                          : readStep(path.substr(slash + 1), path.substr(0, slash + 1));
    } else {
        read = readStep(sampleFile(static_cast<Layout>(state.range(0)), state.range(1)));
    }
    if (read.kind != ImportReadOutcome::kRead) return state.SkipWithError("the file did not read");
    size_t kept = 0;
    for (auto _ : state) {
        std::vector<ContactsObject> contacts;
        contacts.reserve(static_cast<size_t>(std::max(read.importedRowNum, 0)));
        forEachContact(read, [&](ContactsObject c) { contacts.push_back(std::move(c)); });
        kept = contacts.size();
        state.PauseTiming();  // releasing the contacts is not part of the import
        contacts = {};
        state.ResumeTiming();
    }
    if (kept != static_cast<size_t>(read.importedRowNum)) state.SkipWithError("wrong contact count");
    state.counters["rows"] = static_cast<double>(kept);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(kept), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = bench_peak_mib();
}

void BM_OldImportRun(benchmark::State& state) {
    const std::string name = sampleFile(static_cast<Layout>(state.range(0)), state.range(1));
    freshStore();
    const ImportReadOutcome read = readStep(name);
    int32_t imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DevContactStore> store = freshStore();
        state.ResumeTiming();
        ImportRunRequest request;
        request.importedFileName = name;
        request.importedRootPath = read.importedRootPath;
        request.dataFilePath = read.dataFilePath;
        request.fileFormat = read.fileFormat;
        request.importedRowNum = read.importedRowNum;
        request.fromRow = 1;
        request.toRow = read.importedRowNum;
        ImportRunControl control;
        NoProgress progress;
        imported = ImportRunWorker::run(request, control, progress).rowsImported;
    }
    state.counters["rows"] = imported;
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(imported), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = bench_peak_mib();
}

void importSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "rows"});
    // An .xls sheet holds at most 65,536 rows: the own layout's largest file is 60,000.
    for (int layout : {kOwn, kGmail})
        for (int64_t rows : {int64_t{1000}, int64_t{10000}, int64_t{30000}, int64_t{layout == kOwn ? 60000 : 100000}})
            b->Args({layout, rows});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_OldImportRead)->Apply(importSizes);
BENCHMARK(BM_OldImportPreview)->Apply(importSizes);
BENCHMARK(BM_OldImportContacts)->Apply(importSizes)->UseRealTime();
BENCHMARK(BM_OldImportRun)->Apply(importSizes);

}  // namespace
