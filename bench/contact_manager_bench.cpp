// Saving a 100,000-contact source through QXCContactManager and loading it
// back, beside two baselines on the same rows: plain prepared inserts in one
// transaction, and one plain SELECT. Peak memory is reported as a counter
// (peak resident set of the process so far, in MiB). The manager's loads
// run back to back with the heap kept as the application keeps it.
// CONTACT_MANAGER_BENCH_CONTACTS in the environment sets another number of
// contacts; every save and load checks that it stored or read them all.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCContactManager.h"
#include "core/QXCLocalDB.h"
#include "core/QXCSourceContainer.h"
#include "core/QXCUtil.h"
#include "platform/native/util_memory.h"
#include "tests/support/TempFolder.h"

namespace {

// Times storing and loading a large contact source through the manager, beside plain SQLite
// statements on the same contacts. One static workspace supplies a scratch folder and the
// generated contacts to all benchmarks. The save benchmarks start every pass from a newly made
// store, with that preparation outside the timing. The load benchmarks share one store file,
// filled by the first call of loaded_store_path and only read from then on. Outcomes are checked
// after the loops, so a failed run reports an error instead of a time.
const size_t kContacts = static_cast<size_t>(bench_size_from_env("CONTACT_MANAGER_BENCH_CONTACTS", 100000));

// Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. The mark never falls while the process
// runs, so a benchmark also shows any higher peak left by those before it.
double peak_rss_mib() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Owns the scratch folder from construction to destruction. The contacts are generated once here
// and then shared by all the benchmarks.
struct Workspace {
    std::string dir;
    std::vector<std::shared_ptr<QXCContact>> contacts;
    Workspace() {
        dir = scratch::makeFolder("qxbench_");
        ContactGeneratorOptions options;
        options.seed = 7;
        contacts = ContactGenerator(options).generate(kContacts);
    }
    ~Workspace() { scratch::removeFolder(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // A store with the schema and no rows at `name`.
    std::unique_ptr<QXCLocalDB> freshStore(const std::string& name) const {
        // The old file has to go first, or open would find the rows of the previous pass. The
        // "files" folder is common to all store names, so it is emptied whichever name is given.
        util_remove_file(path(name));
        util_remove_dir(path("files"));
        auto store = std::make_unique<QXCLocalDB>();
        // The conditions run from left to right and stop at the first failure, so both root paths
        // are set before the store is opened. A null result means that one of the three steps
        // failed.
        if (store->setFileRootPath(path("files")) != 0 || store->setTempFileRootPath(path("tempfiles")) != 0 ||
            store->open(path(name)) != 0)
            return nullptr;
        return store;
    }
};

Workspace& workspace() {
    // Built on first use, so the contacts are not generated until a benchmark needs them.
    static Workspace ws;
    return ws;
}

// A stored source holding every generated contact, for the load benchmarks.
const std::string& loaded_store_path() {
    static std::string path = [] {
        Workspace& ws = workspace();
        auto store = ws.freshStore("load.db");
        QXCContactManager manager(store.get());
        QXCContactSource source;
        source.title = "Bench";
        QXCSourceContainer container(source);
        // The container gets copies, so nothing done to its contacts while they are stored can
        // reach the workspace's list.
        for (const auto& c : ws.contacts) container.addContact(std::make_shared<QXCContact>(*c));
        // A store that did not take the book has nothing to load: none of the
        // load benchmarks can run.
        if (manager.addSourceContainer(container) != 0) {
            std::fprintf(stderr, "contact_manager_bench: the book to load could not be stored\n");
            // std::exit still destroys static objects, so the workspace's destructor runs and
            // removes the scratch folder.
            std::exit(1);
        }
        // The manager and then the store are destroyed as the lambda returns, in reverse order of
        // declaration, so the manager never outlives its store and the load benchmarks open the
        // file after this store is gone.
        return ws.path("load.db");
    }();
    return path;
}

void BM_SaveBaseline_PlainInserts(benchmark::State& state) {
    Workspace& ws = workspace();
    // Argument 1 makes both texts before the loop, leaving only the database work in the timing;
    // argument 0 makes them row by row inside it. The difference is the cost of producing the
    // texts.
    const bool precomputed = state.range(0) != 0;
    std::vector<std::string> jsons(ws.contacts.size()), words(ws.contacts.size());
    if (precomputed) {
        for (size_t i = 0; i < ws.contacts.size(); ++i) {
            ws.contacts[i]->toJson(jsons[i]);
            ws.contacts[i]->getSearchText(words[i]);
        }
    }
    size_t refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The store is opened only to create the schema and is closed at once, before the plain
        // connection below opens the same file.
        ws.freshStore("baseline.db").reset();
        sqlite3* db = nullptr;
        sqlite3_open(ws.path("baseline.db").c_str(), &db);
        state.ResumeTiming();
        // Without an explicit transaction SQLite would commit after every insert, and the commits
        // would swamp the measurement.
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        // Both prepared inserts below write source_id 1 as a literal, which refers to this row.
        sqlite3_exec(db,
                     "insert into qx_sources (id, type, from_type, title) values (1, 0, 0, 'B')",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* row = nullptr;
        sqlite3_stmt* index = nullptr;
        // Prepared once and run for each contact. The literals for source_id and orderno take no
        // parameter number, so parameter 2 is dev_contact_id and parameter 7 is dev_version.
        sqlite3_prepare_v2(db,
                           "insert into qx_contacts (id, source_id, dev_contact_id, type, "
                           "name_order_type, detail_json, has_image, orderno, dev_version, "
                           "modified, created) values (?, 1, ?, ?, ?, ?, ?, 0, ?, ?, ?)",
                           -1, &row, nullptr);
        sqlite3_prepare_v2(db,
                           "insert into qx_contacts_index (contact_id, source_id, words) values "
                           "(?, 1, ?)",
                           -1, &index, nullptr);
        std::string json, text;
        int64_t id = 1;
        for (size_t i = 0; i < ws.contacts.size(); ++i, ++id) {
            const QXCContact& c = *ws.contacts[i];
            // The pointers choose between the ready texts and the two reused buffers, so the
            // binding code below is the same for both arguments.
            const std::string* j = &jsons[i];
            const std::string* w = &words[i];
            if (!precomputed) {
                c.toJson(json);
                c.getSearchText(text);
                j = &json;
                w = &text;
            }
            sqlite3_bind_int64(row, 1, id);
            // SQLITE_STATIC makes SQLite use the caller's memory without copying it, so bound text
            // must stay unchanged until the step is done. The reused buffers are rewritten only in
            // the next round, after both statements have been stepped and reset.
            sqlite3_bind_text(row, 2, c.devContactId.data(),
                              static_cast<int>(c.devContactId.size()), SQLITE_STATIC);
            sqlite3_bind_int(row, 3, c.contactType);
            sqlite3_bind_int(row, 4, c.nameOrder);
            sqlite3_bind_text(row, 5, j->data(), static_cast<int>(j->size()), SQLITE_STATIC);
            sqlite3_bind_int(row, 6, c.hasImage ? 1 : 0);
            sqlite3_bind_text(row, 7, c.devVersion.data(), static_cast<int>(c.devVersion.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(row, 8, c.modified);
            sqlite3_bind_int64(row, 9, c.created);
            refused += sqlite3_step(row) != SQLITE_DONE;
            // A stepped statement must be reset before it can be bound again for the next contact.
            sqlite3_reset(row);
            sqlite3_bind_int64(index, 1, id);
            sqlite3_bind_text(index, 2, w->data(), static_cast<int>(w->size()), SQLITE_STATIC);
            refused += sqlite3_step(index) != SQLITE_DONE;
            sqlite3_reset(index);
        }
        // Statements are finalized before the connection is closed, because sqlite3_close refuses
        // while any are still open.
        sqlite3_finalize(row);
        sqlite3_finalize(index);
        // The commit is inside the timing, since this is where the transaction is made durable.
        refused += sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK;
        sqlite3_close(db);
    }
    if (refused != 0) state.SkipWithError("the store refused an insert");
    state.counters["contacts"] = static_cast<double>(ws.contacts.size());
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_SaveManager_AddSourceContainer(benchmark::State& state) {
    Workspace& ws = workspace();
    int result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = ws.freshStore("manager.db");
        QXCContactManager manager(store.get());
        QXCContactSource source;
        source.title = "Bench";
        QXCSourceContainer container(source);
        for (const auto& c : ws.contacts) container.addContact(c);
        // Filling the container is preparation; the timed part starts with the manager's call.
        state.ResumeTiming();
        result = manager.addSourceContainer(container);
        // Closing the store is left out of the timing, which resumes before the next pass.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    if (result != 0) state.SkipWithError("addSourceContainer failed");
    state.counters["contacts"] = static_cast<double>(ws.contacts.size());
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_LoadBaseline_PlainSelect(benchmark::State& state) {
    const std::string& path = loaded_store_path();
    // Argument 1 also parses each detail text and argument 0 only copies the columns, so the
    // difference is the cost of the JSON.
    const bool parse = state.range(0) != 0;
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "select id, dev_contact_id, type, name_order_type, detail_json, "
                           "has_image, dev_version, modified, created from qx_contacts where "
                           "source_id = 1 order by orderno, id",
                           -1, &st, nullptr);
        // Declared inside the loop, so releasing all the contacts at the end of each pass is timed
        // as well.
        std::vector<std::shared_ptr<QXCContact>> contacts;
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto c = std::make_shared<QXCContact>();
            c->identifier = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const unsigned char* dev = sqlite3_column_text(st, 1);
            // A NULL column comes back as a null pointer, which must not be assigned to a
            // std::string.
            if (dev != nullptr) c->devContactId = reinterpret_cast<const char*>(dev);
            c->contactType = sqlite3_column_int(st, 2);
            c->nameOrder = sqlite3_column_int(st, 3);
            const char* json = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
            // sqlite3_column_bytes is asked after sqlite3_column_text, so it gives the length of
            // the UTF-8 text just fetched, without the terminator.
            if (parse && json != nullptr)
                c->fromJson(std::string(json, static_cast<size_t>(sqlite3_column_bytes(st, 4))));
            c->hasImage = sqlite3_column_int(st, 5) != 0;
            c->modified = sqlite3_column_int64(st, 7);
            c->created = sqlite3_column_int64(st, 8);
            contacts.push_back(std::move(c));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        rows = contacts.size();
        benchmark::DoNotOptimize(contacts.data());
    }
    if (rows != kContacts) state.SkipWithError("the select did not read every contact");
    state.counters["contacts"] = static_cast<double>(rows);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_LoadManager_LoadSourceContainer(benchmark::State& state) {
    const std::string& path = loaded_store_path();
    Workspace& ws = workspace();
    // Opened once before the loop, whereas the plain select opens and closes its connection in
    // every pass.
    QXCLocalDB store;
    if (store.setFileRootPath(ws.path("files")) != 0 || store.setTempFileRootPath(ws.path("tempfiles")) != 0 ||
        store.open(path) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    QXCContactManager manager(&store);
    // The heap as the application's book service keeps it: freed pages stay
    // for the next load, and the trim a dropped book asks for waits until the
    // loads have stopped (here: after the runs, outside the timing).
    util_hold_free_memory();
    bool trimWanted = false;
    // The callback refers to a local variable, so it must not stay installed after this function
    // returns; the previous one is kept to be put back.
    auto replaced = QXCSourceContainer::setHeapTrim([&trimWanted] { trimWanted = true; });
    int32_t count = 0;
    for (auto _ : state) {
        std::shared_ptr<QXCSourceContainer> container;
        // The only source in this file is the one loaded_store_path stored, under id 1. A result
        // of 1 means it was loaded; anything else ends the run.
        if (manager.loadSourceContainer("1", container) != 1) {
            state.SkipWithError("load failed");
            // Leaves only the loop, not the function, so the previous trim callback is still
            // restored below.
            break;
        }
        count = container->getContactsCount();
    }
    QXCSourceContainer::setHeapTrim(std::move(replaced));
    if (trimWanted) util_release_free_memory();
    if (count != static_cast<int32_t>(kContacts)) state.SkipWithError("the book did not load whole");
    state.counters["contacts"] = static_cast<double>(count);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

}  // namespace

// Iterations(3) fixes the number of passes instead of letting the library choose it from the
// running time. Benchmarks run in the order registered, which matters for the peak memory counter
// because it carries over from one to the next.
BENCHMARK(BM_SaveBaseline_PlainInserts)
    ->ArgName("precomputed_text")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveManager_AddSourceContainer)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBaseline_PlainSelect)
    ->ArgName("parse_json")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManager_LoadSourceContainer)->Iterations(3)->Unit(benchmark::kMillisecond);
