// The device bridge with a 100,000-contact phone account (generated contacts,
// a fifth of them with photos, 50 groups): loading the account into a source
// container, synchronising the phone copy after 100 changes, and rebuilding
// the phone copy. The baseline reads the same rows (contacts, groups and
// memberships of the account) straight from the device store's SQLite file.
//
// DEV_BRIDGE_BENCH_CONTACTS in the environment sets another number of
// contacts (at least 100).
//
// Links tabulon_services and tabulon_platform_contacts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCUtil.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "services/device/QXDevContactManager.h"
#include "services/device/QXDevContactMap.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "tests/support/TempFolder.h"

namespace {

const size_t kContacts = static_cast<size_t>(bench_size_from_env("DEV_BRIDGE_BENCH_CONTACTS", 100000));
// Serves both as the number of groups and as the stride that deals contacts out to them, so at
// 100,000 contacts each group gets 2,000 first members.
constexpr size_t kGroups = 50;

// A fresh home for every shared instance of the process, made before main.
struct BenchHome {
    std::string dir;
    BenchHome() {
        dir = scratch::makeFolder("qxbench_devbridge_");
        // The last argument replaces a TABULON_HOME already set in the environment, so the run
        // stays inside its scratch folder. The device store and the generated photos are put
        // beside "home", not in it.
        setenv("TABULON_HOME", (dir + "/home").c_str(), 1);
    }
    ~BenchHome() { scratch::removeFolder(dir); }
};
// Has to be constructed before anything reads TABULON_HOME. The static Workspace is completed
// later, so it is destroyed first and the folder is removed after it.
BenchHome gHome;

struct Workspace {
    std::shared_ptr<DevContactStore> store;
    std::string account;
    std::string storePath;
    // Stays false on each early return of the constructor; the benchmarks test it and skip instead
    // of running on a half-built store.
    bool ok = false;

    Workspace() {
        if (QXLocalDB::shared().open() != 0) return;
        storePath = gHome.dir + "/device.db";
        if (DevContactStore::open(storePath, store) != kDevContactsOk) return;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        // The bridges in the benchmarks are constructed without a store argument, so they reach
        // this store through the shared instance. That is why it is installed before any of them
        // is made.
        DevContactStore::setSharedForTesting(store);
        account = store->defaultContainerIdentifier();

        ContactGeneratorOptions options;
        options.seed = 13;
        options.photoFolder = gHome.dir + "/photos/";
        AppHome::makeFolders(options.photoFolder, 0700);
        DevSaveRequest request;
        request.reserve(kContacts * 2 + kGroups);
        std::vector<std::string> ids;
        ids.reserve(kContacts);
        ContactGenerator generator(options);
        for (size_t i = 0; i < kContacts; ++i) {
            QXContactObj object(generator.next());
            DevContact dev;
            QXDevContactMap::convert2CNContact(object, dev);
            // The request hands out the identifier before anything is saved. Keeping the
            // identifiers in generation order lets the loops below pick members by index.
            ids.push_back(request.addContact(dev, account));
        }
        for (size_t g = 0; g < kGroups; ++g) {
            DevGroup group;
            group.name = "Group " + std::to_string(g);
            std::string id = request.addGroup(group, account);
            // Each contact in one group, a tenth of them in a second one.
            for (size_t i = g; i < kContacts; i += kGroups) request.addMember(ids[i], id);
            // Group g starts at 7g and steps by 500, taking the contact after each position. Group
            // 3 has 3, 53, 103 and so on from the loop above, and here starts at 21 and adds 22,
            // 522, 1022. The starts differ by less than 500, so at 100,000 contacts no contact is
            // picked twice: 50 groups of 200 make the tenth. 7g + 1 and g never agree modulo 50,
            // so a second group is never the contact's first one.
            for (size_t i = (g * 7) % kContacts; i < kContacts; i += kGroups * 10)
                request.addMember(ids[(i + 1) % kContacts], id);
        }
        ok = store->seedForTesting(request) == kDevContactsOk;
        util_remove_dir(options.photoFolder);
    }
};

Workspace& workspace() {
    // Built on the first call, which the benchmarks make before their timed loops, and shared by
    // all of them. A setup that failed is not tried again.
    static Workspace ws;
    return ws;
}

std::shared_ptr<QXContactSource> accountSource() {
    for (const auto& source : QXDevContactManager().loadSources())
        if (source->devSourceId() == workspace().account) return source;
    return nullptr;
}

// `fresh`: the photo folder is emptied before each load (a first import);
// otherwise the photos of the previous load are there (a reload).
void loadAccount(benchmark::State& state, bool fresh) {
    Workspace& ws = workspace();
    if (!ws.ok) return state.SkipWithError("no store");
    // Looked up once, before the loop, so that listing the sources is not part of the measured
    // load.
    auto source = accountSource();
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            util_remove_dir_contents(source->imageFolder());
            state.ResumeTiming();
        }
        // A new manager for each iteration, so nothing held in the object itself carries over from
        // the previous load.
        QXDevContactManager bridge;
        std::shared_ptr<QXSourceContainer> container;
        bridge.loadSource(source, container, false);
        if (!container || container->getContactsCount() != static_cast<int32_t>(kContacts))
            state.SkipWithError("load failed");
        // Freeing the loaded contacts is kept out of the measured time.
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    // Counts contacts, not loads: three iterations of 100,000 report 300,000 items, shown as a
    // rate per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}

void BM_LoadAccountIntoSourceFirstTime(benchmark::State& state) {
    loadAccount(state, true);
}
BENCHMARK(BM_LoadAccountIntoSourceFirstTime)->Unit(benchmark::kMillisecond)->Iterations(3);

// Depends on an earlier load having filled the photo folder. In registration order the first-time
// benchmark has done that; when this one is selected alone, its own first iteration does.
void BM_LoadAccountIntoSourceAgain(benchmark::State& state) {
    loadAccount(state, false);
}
BENCHMARK(BM_LoadAccountIntoSourceAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the account's contact rows, its groups and their memberships
// read with plain SELECTs, each value's bytes touched, nothing decoded.
void BM_SqliteBaselineAccountRows(benchmark::State& state) {
    Workspace& ws = workspace();
    if (!ws.ok) return state.SkipWithError("no store");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(ws.storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return state.SkipWithError("open failed");
    // Adds to the caller's counters instead of resetting them, so one byte sum runs through all
    // three queries. Each query takes the account as its single parameter, and `columns` must
    // match its select list.
    auto readAll = [&](const char* sql, int columns, size_t& rows, size_t& bytes) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, ws.account.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < columns; ++i) {
                // The blob is requested before its size, so the size belongs to the converted
                // value. An empty or NULL value gives a null pointer and is passed over below.
                const void* p = sqlite3_column_blob(stmt, i);
                int size = sqlite3_column_bytes(stmt, i);
                // Adds the value of the last byte only, so the total is not a size: a value ending
                // in "A" adds 65. It gives the reads a result that is used.
                if (p && size > 0) bytes += static_cast<const unsigned char*>(p)[size - 1];
            }
        }
        sqlite3_finalize(stmt);
    };
    for (auto _ : state) {
        size_t contacts = 0, groups = 0, members = 0, bytes = 0;
        readAll(
            "SELECT identifier, contact_type, name_prefix, given_name, middle_name, "
            "family_name, previous_family_name, name_suffix, nickname, "
            "organization_name, department_name, job_title, phonetic_given_name, "
            "phonetic_middle_name, phonetic_family_name, phonetic_organization_name, "
            "note, details, image FROM contacts WHERE container = ? ORDER BY seq",
            19, contacts, bytes);
        readAll("SELECT identifier, name FROM contact_groups WHERE container = ? ORDER BY seq", 2,
                groups, bytes);
        readAll(
            "SELECT m.group_id, m.contact_id FROM memberships m JOIN contact_groups g ON "
            "g.identifier = m.group_id WHERE g.container = ? ORDER BY g.seq",
            2, members, bytes);
        if (contacts != kContacts || groups != kGroups) state.SkipWithError("baseline read failed");
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_SqliteBaselineAccountRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The second iteration rebuilds over the copy left by the first.
void BM_RebuildPhoneCopy(benchmark::State& state) {
    Workspace& ws = workspace();
    if (!ws.ok) return state.SkipWithError("no store");
    for (auto _ : state) {
        QXDevContactManager bridge;
        if (bridge.recreatePhoneContactsCopy() != 0) state.SkipWithError("rebuild failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_RebuildPhoneCopy)->Unit(benchmark::kMillisecond)->Iterations(2);

// 100 contacts changed on the phone (their first phone number), then one
// synchronisation of the 100,000-contact copy.
void BM_SyncHundredEvents(benchmark::State& state) {
    Workspace& ws = workspace();
    if (!ws.ok) return state.SkipWithError("no store");
    QXDevContactManager setup;
    // Gives the synchronisation a complete copy to start from. The check for exactly 100 events
    // below relies on this rebuild, and then each synchronisation, leaving no older events
    // pending.
    if (setup.recreatePhoneContactsCopy() != 0) return state.SkipWithError("rebuild failed");
    DevFetchRequest request;
    request.predicate = DevContactPredicate::inContainer(ws.account);
    // Identifiers are enough for choosing contacts; each chosen one is fetched in full just before
    // it is edited.
    request.keys = kDevKeyIdentifierOnly;
    std::vector<DevContact> all;
    if (ws.store->fetchContacts(request, all) != kDevContactsOk || all.empty())
        return state.SkipWithError("no contacts to change");
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DevSaveRequest changes;
        for (size_t i = 0; i < 100; ++i) {
            DevContact c;
            // Multiplying by 997 spreads the changes over the account: round 1, i = 3 gives 103 *
            // 997 = 102,691, which is index 2,691 of 100,000. As 997 shares no factor with
            // 100,000, the five rounds touch 500 different contacts.
            if (ws.store->fetchContact(all[(round * 100 + i) * 997 % all.size()].identifier,
                                       kDevKeysAll, c) != 1)
                return state.SkipWithError("a contact could not be read");
            // The new number goes in front and the existing ones move down. Its ending differs for
            // each edit (round 2, i = 7 gives 207), so every update is a real change.
            c.phoneNumbers.insert(c.phoneNumbers.begin(),
                                  {"_$!<Mobile>!$_", "+1 555 " + std::to_string(round * 100 + i)});
            changes.updateContact(c);
        }
        if (ws.store->executeSaveRequest(changes) != kDevContactsOk)
            return state.SkipWithError("the changes were refused");
        ++round;
        QXDevContactManager bridge;
        // Checked with the timer paused: another count would mean that the synchronisation
        // measures a different amount of work.
        if (bridge.getContactsChangeHistoryEventCount() != 100) {
            state.SkipWithError("unexpected event count");
            break;
        }
        state.ResumeTiming();
        if (bridge.syncPhoneContacts() != 0) state.SkipWithError("sync failed");
    }
    // Items here are the changed contacts, 500 over five iterations, not the size of the copy.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 100));
}
BENCHMARK(BM_SyncHundredEvents)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
