// The device contact store with 100,000 generated contacts: saving them in one
// save request, enumerating them back with every property (in the store's
// order and in the user's sort order), and as the baseline, reading the same
// rows straight from the SQLite file with one plain SELECT.
// DEVICE_STORE_BENCH_CONTACTS in the environment sets another number of
// contacts; the save and every read check that they hold them all.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "core/QXCUtil.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/TempFolder.h"

namespace {

// Measures bulk writes and reads of a contact store over one shared set of generated contacts. The
// first benchmark to run builds the workspace, which generates the contacts and saves them once
// into filled.db; the reads, including the plain SQLite one, go to that file and skip with an
// error if it could not be filled. The save benchmark writes copies of the same contacts into a
// separate save.db, so it leaves the data of the reads alone. Every benchmark reports its rate in
// contacts, which makes the figures comparable. A setting of 500 gives 500 contacts; 0 or plain
// text falls back to 100000.
const size_t kContacts = static_cast<size_t>(bench_size_from_env("DEVICE_STORE_BENCH_CONTACTS", 100000));

// Owns the scratch folder, the generated contacts and the filled store for the life of the
// process.
struct Workspace {
    std::string dir;
    std::vector<DevContact> contacts;
    std::shared_ptr<DevContactStore> filled;  // holds every contact, for the reads

    Workspace() {
        dir = scratch::makeFolder("qxbench_dev_");
        ContactGeneratorOptions options;
        // The fixed seed keeps the input the same from run to run, so that timings can be
        // compared.
        options.seed = 11;
        options.photoFolder = dir + "/photos/";
        AppHome::makeFolders(options.photoFolder, 0700);
        for (const auto& c : ContactGenerator(options).generate(kContacts))
            contacts.push_back(bench_dev_contact(*c));
        filled = freshStore("filled.db");
        // A store that could not be saved whole is dropped, so a null `filled` is the one sign of
        // failure the reads have to test.
        if (filled && save(*filled) != kDevContactsOk) filled.reset();
    }
    ~Workspace() {
        // The store is let go before its folder, so that its files are not deleted under an open
        // database.
        filled.reset();
        scratch::removeFolder(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Returns an empty, authorized store, or null when it cannot be opened. No store may still be
    // open under the same name, since its files are deleted first.
    std::shared_ptr<DevContactStore> freshStore(const std::string& name) const {
        util_remove_file(path(name));
        // SQLite keeps recent writes in the -wal file and its index in -shm; leftovers beside a
        // new database could be taken for its own.
        util_remove_file(path(name) + "-wal");
        util_remove_file(path(name) + "-shm");
        std::shared_ptr<DevContactStore> store;
        if (DevContactStore::open(path(name), store) != kDevContactsOk) return nullptr;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        return store;
    }
    int32_t save(DevContactStore& store) const {
        DevSaveRequest request;
        request.reserve(contacts.size());
        for (const DevContact& c : contacts) request.addContact(c, "");
        return store.executeSaveRequest(request);
    }
};

Workspace& workspace() {
    // Built on the first call, which each benchmark makes before its loop, so generating and
    // filling stay out of the timings.
    static Workspace ws;
    return ws;
}

// The contacts are copied outside the timing (they stand for the ones a
// caller has just converted) and moved into the request.
void BM_DeviceStoreSave(benchmark::State& state) {
    Workspace& ws = workspace();
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DevContactStore> store = ws.freshStore("save.db");
        std::vector<DevContact> contacts = ws.contacts;
        state.ResumeTiming();
        DevSaveRequest request;
        request.reserve(contacts.size());
        for (DevContact& c : contacts) request.addContact(std::move(c), "");
        if (!store || store->executeSaveRequest(request) != kDevContactsOk)
            state.SkipWithError("save failed");
        state.PauseTiming();
        int64_t saved = 0;
        // A store that did not open counts as whole here, because the save check above has already
        // reported it.
        const bool whole = !store || (store->countContacts(DevContactPredicate::all(), saved) == kDevContactsOk &&
                                      saved == static_cast<int64_t>(kContacts));
        // Closing the store and freeing the emptied contacts happen while the clock is stopped.
        store.reset();
        contacts.clear();
        state.ResumeTiming();
        if (!whole) state.SkipWithError("the store does not hold every contact saved");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
// Three fixed iterations bound the work: at the default size, 300,000 contacts saved.
BENCHMARK(BM_DeviceStoreSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void enumerate(benchmark::State& state, DevSortOrder order, DevFetchKeys keys) {
    Workspace& ws = workspace();
    if (!ws.filled) return state.SkipWithError("no store");
    for (auto _ : state) {
        size_t n = 0, bytes = 0;
        int32_t rc = ws.filled->enumerateContacts(
            {DevContactPredicate::all(), keys, order}, [&](const DevContact& c, bool&) {
                ++n;
                // Reading a few fields gives the callback a result that depends on the contact;
                // the sum itself is not reported.
                bytes += c.givenName.size() + c.phoneNumbers.size() + c.imageData.size();
            });
        if (rc != kDevContactsOk || n != kContacts) state.SkipWithError("enumeration failed");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}

void BM_DeviceStoreEnumerateAllKeys(benchmark::State& state) {
    enumerate(state, DevSortOrder::None, kDevKeysAll);
}
BENCHMARK(BM_DeviceStoreEnumerateAllKeys)->Unit(benchmark::kMillisecond);

void BM_DeviceStoreEnumerateAllKeysUserOrder(benchmark::State& state) {
    enumerate(state, DevSortOrder::UserDefault, kDevKeysAll);
}
BENCHMARK(BM_DeviceStoreEnumerateAllKeysUserOrder)->Unit(benchmark::kMillisecond);

void BM_DeviceStoreEnumerateIdentifiers(benchmark::State& state) {
    enumerate(state, DevSortOrder::None, kDevKeyIdentifierOnly);
}
BENCHMARK(BM_DeviceStoreEnumerateIdentifiers)->Unit(benchmark::kMillisecond);

// Baseline: the same rows and columns read with one plain SELECT, each value's
// bytes touched, nothing decoded.
void BM_SqliteBaselineReadRows(benchmark::State& state) {
    Workspace& ws = workspace();
    if (!ws.filled) return state.SkipWithError("no store");
    sqlite3* db = nullptr;
    // A second, read-only connection to the file that `filled` still holds open.
    if (sqlite3_open_v2(ws.path("filled.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        return state.SkipWithError("open failed");
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT identifier, contact_type, name_prefix, given_name, middle_name, "
            "family_name, previous_family_name, name_suffix, nickname, "
            "organization_name, department_name, job_title, phonetic_given_name, "
            "phonetic_middle_name, phonetic_family_name, phonetic_organization_name, "
            "note, details, image FROM contacts ORDER BY seq",
            -1, &stmt, nullptr);
        size_t n = 0, bytes = 0;
        // A failed prepare leaves the statement null and a failed step ends the loop, so both show
        // up as a row count other than kContacts.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++n;
            // The bound must match the 19 columns of the SELECT.
            for (int i = 0; i < 19; ++i) {
                const void* p = sqlite3_column_blob(stmt, i);
                // The size is asked for after the blob, since fetching the blob may convert the
                // value and change its length.
                int size = sqlite3_column_bytes(stmt, i);
                // NULL and empty values are passed over, as they have no last byte to read; a
                // UTF-8 text ending in "a" adds 97.
                if (p && size > 0) bytes += static_cast<const unsigned char*>(p)[size - 1];
            }
        }
        sqlite3_finalize(stmt);
        if (n != kContacts) state.SkipWithError("baseline read failed");
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_SqliteBaselineReadRows)->Unit(benchmark::kMillisecond);

}  // namespace
