// The old engine over a device store of 100,000 generated contacts (a fifth
// with photos) in 100 groups: loading them into a ContactsUtilObject (time and
// memory), walking them in a group sort order with getASortedContact (whose
// group names come from the membership index, not from scanning every group),
// and the preview's search index: filling it with 100,000 records and the
// time of single searches (median and 95th percentile as counters).
// OLDENGINE_DEVICE_BENCH_CONTACTS in the environment sets another number of
// contacts. Each benchmark checks that it saw every contact, and the searches
// that each one was answered.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "bench/gen/DevStoreWorkspace.h"
#include "core/QXCUtil.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/QXSearchIndex.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/MainQueue.h"

namespace {

const size_t kContacts = static_cast<size_t>(bench_size_from_env("OLDENGINE_DEVICE_BENCH_CONTACTS", 100000));
constexpr size_t kGroups = 100;

// 100 groups: every contact in one, every third in a second one as well.
DevStoreWorkspace& workspace() {
    static DevStoreWorkspace ws(
        "oldengine", kContacts, 23,
        [](DevSaveRequest& request, const std::vector<std::string>& contactIds) {
            std::vector<std::string> groupIds;
            for (size_t g = 0; g < kGroups; ++g) {
                DevGroup group;
                group.name = "Group " + std::to_string(g);
                groupIds.push_back(request.addGroup(group, ""));
            }
            for (size_t i = 0; i < contactIds.size(); ++i) {
                request.addMember(contactIds[i], groupIds[i % kGroups]);
                if (i % 3 == 0) request.addMember(contactIds[i], groupIds[(i * 7 + 1) % kGroups]);
            }
        });
    return ws;
}

void BM_OldEngineLoad(benchmark::State& state) {
    DevStoreWorkspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    double engineMiB = 0;
    for (auto _ : state) {
        double before = bench_resident_mib();
        ContactsUtilObject engine(ws.store);
        state.PauseTiming();
        engineMiB = bench_resident_mib() - before;
        if (engine.getCount() != static_cast<int32_t>(kContacts) || engine.groups.size() != kGroups) {
            state.SkipWithError("load failed");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["engine_MiB"] = engineMiB;
    state.counters["peak_rss_MiB"] = bench_peak_mib();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_OldEngineLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// Sorting by group and last name, then every record in that order, as an
// export run reads them.
void BM_OldEngineSortedWalkByGroup(benchmark::State& state) {
    DevStoreWorkspace& ws = workspace();
    if (!ws.store) return state.SkipWithError("no store");
    ContactsUtilObject engine(ws.store);
    for (auto _ : state) {
        engine.genSortedContacts("groupAndLastName");
        size_t bytes = 0;
        for (int32_t n = 0; n < engine.getCount(); ++n) {
            std::optional<ContactsObject> record = engine.getASortedContact(n);
            if (!record) {
                state.SkipWithError("walk failed");
                break;
            }
            bytes += record->groupName.size() + record->imageData.size();
        }
        benchmark::DoNotOptimize(bytes);
        engine.accessedImagesSize = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_OldEngineSortedWalkByGroup)->Unit(benchmark::kMillisecond)->Iterations(3);

// The records of the preview, read once.
const std::vector<ContactsObject>& previewRecords() {
    static std::vector<ContactsObject> records = [] {
        std::vector<ContactsObject> list;
        DevStoreWorkspace& ws = workspace();
        if (!ws.store) return list;
        ContactsUtilObject engine(ws.store);
        list.reserve(kContacts);
        for (int32_t i = 0; i < engine.getCount(); ++i) {
            ContactsObject record = *engine.getAContact(i);
            record.recordId = std::to_string(i);
            record.imageData.clear();
            list.push_back(std::move(record));
        }
        return list;
    }();
    return records;
}

class NoDelegate : public QXSearchIndexDelegate {
  public:
    void didSearch(QXSearchIndex&, const std::shared_ptr<QXSearchResult>& result,
                   const std::string&) override {
        hits += result->hits.size();
        ++searches;
    }
    size_t hits = 0;
    size_t searches = 0;
};

void BM_SearchIndexFill(benchmark::State& state) {
    const std::vector<ContactsObject>& records = previewRecords();
    if (records.size() != kContacts) return state.SkipWithError("no records");
    MainQueue queue;
    auto delegate = std::make_shared<NoDelegate>();
    for (auto _ : state) {
        auto index = QXSearchIndex::initWithName("BenchFill", delegate,
                                                 ContactsObject::userDataClass(), &queue);
        for (const ContactsObject& record : records) index->setEntry(record);
        const bool published = index->publishChanges();
        state.PauseTiming();
        const bool held = published && index->getUserDataWithUid(records.front().recordId) &&
                          index->getUserDataWithUid(records.back().recordId);
        state.ResumeTiming();
        if (!held) state.SkipWithError("the index does not hold the records");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_SearchIndexFill)->Unit(benchmark::kMillisecond)->Iterations(1);

// One search from start to delivery; the queries run in turn, and the
// counters give the median and 95th percentile over all searches run.
void BM_SearchIndexQuery(benchmark::State& state) {
    const std::vector<ContactsObject>& records = previewRecords();
    if (records.size() != kContacts) return state.SkipWithError("no records");
    MainQueue queue;
    auto delegate = std::make_shared<NoDelegate>();
    auto index = QXSearchIndex::initWithName("BenchQuery", delegate,
                                             ContactsObject::userDataClass(), &queue);
    for (const ContactsObject& record : records) index->setEntry(record);
    index->publishChanges();
    // Names, parts of names, two words, numbers, and a word found nowhere.
    std::vector<std::string> queries;
    for (size_t i = 0; i < 40; ++i) {
        const ContactsObject& r = records[(i * 2503) % records.size()];
        std::string first = r.firstName.empty() ? r.company : r.firstName;
        std::string last = r.lastName;
        queries.push_back(first.substr(0, std::min<size_t>(first.size(), 3)));
        if (last.size() > 3) queries.push_back(last.substr(last.size() - 3));
        if (!first.empty() && !last.empty())
            queries.push_back(first.substr(0, 2) + " " + last.substr(0, 2));
    }
    queries.push_back("555");
    queries.push_back("zzzzqq");
    std::vector<double> times;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& query = queries[next++ % queries.size()];
        // Timed up to the delivery (the first 50 hits loaded), as the
        // preview sees it; the rest of the hits load afterwards.
        const size_t searches = delegate->searches;
        auto start = std::chrono::steady_clock::now();
        index->asyncSearch(query);
        queue.runUntil([&] { return delegate->searches > searches; }, std::chrono::seconds(60));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        state.PauseTiming();
        index->stopSearch();
        state.ResumeTiming();
    }
    if (delegate->searches != times.size() || delegate->hits == 0)
        state.SkipWithError("a search was not answered");
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
        state.counters["hits_per_search"] =
            static_cast<double>(delegate->hits) / static_cast<double>(times.size());
    }
}
BENCHMARK(BM_SearchIndexQuery)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
