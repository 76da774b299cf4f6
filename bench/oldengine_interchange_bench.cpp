// The old engine's interchange layouts over a device store of 100,000
// generated contacts (a fifth with photos): the Gmail CSV export and the
// import of that file, and the vCard export with its base64 photos and the
// import of that file. Each reports its time, the file's size and the
// process's peak resident memory (run one benchmark per process,
// --benchmark_filter, for a peak of its own) and the resident memory before
// the run, which the engine's loaded contacts take.
//
// For bench/oldengine_compare.sh:
//   OLDENGINE_BENCH_OUT=dir     the exports write contacts.csv and contacts.vcf
//                               there and leave them;
//   OLDENGINE_BENCH_CSV=file    the Gmail CSV import reads this file instead;
//   OLDENGINE_BENCH_VCF=file    the vCard import reads this file instead.
// OLDENGINE_INTERCHANGE_BENCH_CONTACTS in the environment sets another number
// of contacts. An import of our own export checks that it gave every contact.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevStoreWorkspace.h"
#include "core/QXCUtil.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"

namespace {

const size_t kContacts = static_cast<size_t>(bench_size_from_env("OLDENGINE_INTERCHANGE_BENCH_CONTACTS", 100000));

double fileMiB(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1048576.0 : 0;
}

DevStoreWorkspace& workspace() {
    static DevStoreWorkspace ws("interchange", kContacts, 29);
    return ws;
}

// Exports every contact through the row protocol; false on a failure.
template <typename Begin, typename Row, typename End>
bool exportAll(ContactsUtilObject& engine, Begin begin, Row row, End end) {
    if (begin() != 0) return false;
    std::string name;
    for (;;) {
        int32_t result = row(name);
        if (result == -1) break;
        if (result != 0) return false;
        // Long runs let go of photo memory as the export screen does.
        if (engine.accessedImagesSize > ContactsUtilObject::kImagesSizeLimit)
            engine.accessedImagesSize = 0;
    }
    end();
    return true;
}

// The folder the exports write to.
std::string outDir() {
    const char* out = getenv("OLDENGINE_BENCH_OUT");
    return out != nullptr && *out != '\0' ? std::string(out) : workspace().dir;
}

std::string gmailPath() {
    return outDir() + "/contacts.csv";
}

std::string vcardPath() {
    return outDir() + "/contacts.vcf";
}

// Whether an import reads a file named by `variable` rather than our export.
bool importsGivenFile(const char* variable) {
    const char* given = getenv(variable);
    return given != nullptr && *given != '\0';
}

// The file an import reads: the one named by `variable`, else our export.
std::string importPath(const char* variable, const std::string& exported) {
    return importsGivenFile(variable) ? std::string(getenv(variable)) : exported;
}

bool exportGmail(ContactsUtilObject& engine) {
    const std::string path = gmailPath();
    return exportAll(
        engine, [&] { return engine.exportGmailCSVBegin(path, "lastName", 0, false, 0); },
        [&](std::string& name) { return engine.exportGmailCSVARow(name); },
        [&] { return engine.exportGmailCSVEnd(); });
}

void BM_GmailCsvExport(benchmark::State& state) {
    DevStoreWorkspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    ContactsUtilObject engine(ws.store);
    state.counters["engine_rss_MiB"] = bench_resident_mib();
    for (auto _ : state) {
        if (!exportGmail(engine)) state.SkipWithError("export failed");
    }
    state.counters["file_MiB"] = fileMiB(gmailPath());
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_GmailCsvExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GmailCsvImport(benchmark::State& state) {
    DevStoreWorkspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    ContactsUtilObject engine(ws.store);
    const std::string path = importPath("OLDENGINE_BENCH_CSV", gmailPath());
    if (!util_file_exists(path) && !exportGmail(engine)) return state.SkipWithError("no file");
    size_t records = 0;
    state.counters["engine_rss_MiB"] = bench_resident_mib();
    for (auto _ : state) {
        records = 0;
        ImportErrorObject error;
        if (engine.importGmailCSVBegin(path, error) != 0) {
            state.SkipWithError("import failed");
            break;
        }
        while (engine.rowNo < engine.rowNum) {
            std::optional<ContactsObject> record;
            if (engine.importGmailCSVAContact(record, error) == 1) ++records;
        }
        engine.importGmailCSVEnd();
    }
    if (!importsGivenFile("OLDENGINE_BENCH_CSV") && records != kContacts)
        state.SkipWithError("the import of our export did not give every contact");
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_GmailCsvImport)->Unit(benchmark::kMillisecond)->Iterations(3);

bool exportVcard(ContactsUtilObject& engine) {
    const std::string path = vcardPath();
    return exportAll(
        engine, [&] { return engine.exportVCF(path, "lastName", 0, false, 0); },
        [&](std::string& name) { return engine.exportVCFARow(name); },
        [&] { return engine.exportVCFEnd(); });
}

void BM_VcardExport(benchmark::State& state) {
    DevStoreWorkspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    ContactsUtilObject engine(ws.store);
    state.counters["engine_rss_MiB"] = bench_resident_mib();
    for (auto _ : state) {
        if (!exportVcard(engine)) state.SkipWithError("export failed");
    }
    state.counters["file_MiB"] = fileMiB(vcardPath());
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_VcardExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VcardImport(benchmark::State& state) {
    DevStoreWorkspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    ContactsUtilObject engine(ws.store);
    const std::string path = importPath("OLDENGINE_BENCH_VCF", vcardPath());
    if (!util_file_exists(path) && !exportVcard(engine)) return state.SkipWithError("no file");
    size_t records = 0;
    state.counters["engine_rss_MiB"] = bench_resident_mib();
    for (auto _ : state) {
        records = 0;
        ImportErrorObject error;
        if (engine.importVCFBegin(path, error) != 0) {
            state.SkipWithError("import failed");
            break;
        }
        while (engine.rowNo < engine.rowNum) {
            std::optional<ContactsObject> record;
            if (engine.importVCFAContact(record, error) == 1) ++records;
        }
        engine.importVCFEnd();
    }
    if (!importsGivenFile("OLDENGINE_BENCH_VCF") && records != kContacts)
        state.SkipWithError("the import of our export did not give every contact");
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}
BENCHMARK(BM_VcardImport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
