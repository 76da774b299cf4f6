// Duplicate detection of the old engine over a device store of 100,000
// generated contacts: building the keys (initKeyContacts) for each key type,
// and an import of 100,000 records against them with the merge option, every
// field kind marked as an own-layout workbook marks them. Of the records a
// quarter equal their phone contact (nothing saved), a quarter bring another
// note, a quarter another phone number (both saved), and a quarter match no
// contact (the caller would add them). Counters: the engine's memory and the
// process's peak resident memory, and what the import did.
// OLDENGINE_DUPLICATES_BENCH_CONTACTS in the environment sets another number
// of contacts. Each benchmark checks its result: keys made, and every record
// of the import either handled or left to add, at least the unmatched
// quarter left to add, none failed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "core/QXCUtil.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/TempFolder.h"

namespace {

const size_t kContacts = static_cast<size_t>(bench_size_from_env("OLDENGINE_DUPLICATES_BENCH_CONTACTS", 100000));

// The seeded store file, made once; every run works on a copy of it.
struct Workspace {
    std::string dir;
    std::string seeded;
    int runs = 0;

    Workspace() {
        dir = scratch::makeFolder("qxbench_duplicates_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();
        std::shared_ptr<DevContactStore> store;
        seeded = dir + "/seeded.db";
        if (DevContactStore::open(seeded, store) != kDevContactsOk) {
            seeded.clear();
            return;
        }
        ContactGeneratorOptions options;
        options.seed = 31;
        ContactGenerator generator(options);
        DevSaveRequest request;
        request.reserve(kContacts);
        for (size_t i = 0; i < kContacts; ++i) {
            request.addContact(bench_dev_contact(*generator.next()), "");
        }
        if (store->seedForTesting(request) != kDevContactsOk) seeded.clear();
    }
    ~Workspace() { scratch::removeFolder(dir); }

    std::shared_ptr<DevContactStore> freshStore() {
        std::shared_ptr<DevContactStore> store;
        if (seeded.empty()) return store;
        const std::string path = dir + "/run" + std::to_string(++runs) + ".db";
        std::error_code error;
        std::filesystem::copy_file(seeded, path, error);
        if (error || DevContactStore::open(path, store) != kDevContactsOk) return nullptr;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        return store;
    }
};

Workspace& workspace() {
    static Workspace ws;
    return ws;
}

void BM_InitKeyContacts(benchmark::State& state, const char* keyType) {
    std::shared_ptr<DevContactStore> store = workspace().freshStore();
    if (!store) return state.SkipWithError("no store");
    ContactsUtilObject engine(store);
    if (engine.getCount() != static_cast<int32_t>(kContacts))
        return state.SkipWithError("load failed");
    const double loadedMiB = bench_resident_mib();
    for (auto _ : state) {
        engine.initKeyContacts(keyType);
    }
    if (engine.keyContacts.empty()) state.SkipWithError("no keys were made");
    state.counters["keys"] = static_cast<double>(engine.keyContacts.size());
    state.counters["engine_loaded_MiB"] = loadedMiB;
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK_CAPTURE(BM_InitKeyContacts, fullName, "fullName")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_InitKeyContacts, mobile, "mobile")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_InitKeyContacts, emailAddress, "emailAddress")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The import's records, made from the phone contacts as described above.
std::vector<ContactsObject> importRecords(ContactsUtilObject& engine) {
    std::vector<ContactsObject> records;
    records.reserve(kContacts);
    for (int32_t i = 0; i < engine.getCount(); ++i) {
        ContactsObject record = *engine.getAContact(i);
        switch (i % 4) {
            case 1:
                record.note = "Imported note " + std::to_string(i);
                break;
            case 2:
                record.addPhoneNumber("+1 555 " + std::to_string(100000 + i), "Home");
                break;
            case 3:
                record.firstName = "Nobody " + std::to_string(i);
                record.lastName = "Unmatched";
                break;
            default:
                break;
        }
        records.push_back(std::move(record));
    }
    engine.accessedImagesSize = 0;
    return records;
}

void BM_UpdateDuplicateRecords(benchmark::State& state) {
    std::vector<ContactsObject> records;
    int32_t handled = 0, added = 0, saves = 0, failed = 0;
    double importMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DevContactStore> store = workspace().freshStore();
        if (!store) return state.SkipWithError("no store");
        auto engine = std::make_unique<ContactsUtilObject>(store);
        if (records.empty()) records = importRecords(*engine);
        engine->duplicatesMergeOption = ContactsUtilObject::kMergeOptionMerge;
        engine->fieldImported.fill(false);
        for (size_t field = 0; field < 20; ++field) engine->fieldImported[field] = true;
        handled = added = saves = 0;
        const double before = bench_resident_mib();
        state.ResumeTiming();

        engine->initKeyContacts("fullName");
        for (const ContactsObject& record : records) {
            const int32_t unsaved = engine->unSavedCount;
            if (engine->updateDuplicateRecord(record)) {
                ++handled;
            } else {
                ++added;
            }
            if (engine->unSavedCount != unsaved) ++saves;
            // The import run writes the pending memberships now and then.
            if (engine->unSavedCount >= 300 && !engine->saveToAddressBook()) state.SkipWithError("save refused");
        }
        if (!engine->saveToAddressBook()) state.SkipWithError("save refused");

        state.PauseTiming();
        importMiB = bench_resident_mib() - before;
        failed = engine->failedDuplicateUpdates;
        engine.reset();
        store.reset();
        state.ResumeTiming();
    }
    if (failed != 0 || static_cast<size_t>(handled + added) != records.size() ||
        static_cast<size_t>(added) < records.size() / 4)
        state.SkipWithError("the import did not handle its records");
    state.counters["handled"] = handled;
    state.counters["to_add"] = added;
    state.counters["saved"] = saves;
    state.counters["failed"] = failed;
    state.counters["import_MiB"] = importMiB;
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_UpdateDuplicateRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
