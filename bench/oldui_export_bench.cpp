// The old version's Export tab worker (ExportWorker::run, as Start runs it)
// in the Mixed layout over device stores of 10,000, 30,000 and 100,000
// generated contacts (every field kind, a fifth with a photo; photos go out
// as files beside the workbook, so each export is an archive with its
// "images/" folder), without and with a password (the archive then
// encrypted). An .xls sheet holds 65,536 rows, so the 100,000 contacts go out
// as two exports of 50,000 contacts picked in the picker (the first half of
// the store, then the second), each a whole run of the worker that loads the
// whole store; smaller stores go out at once as "All Contacts".
//
// Counters: time_per_contact (flat over the three sizes when the cost is linear
// in the contacts), peak_rss_MiB (the process's resident memory at its
// highest during the run, sampled every 10 ms, the store's own memory
// included), rss_growth_MiB (that peak over the resident memory before the
// run) and the archive's size.
//
// 50,000 contacts (the most one export takes) without a password, beside
// them, show the cost of the whole store's load against the rows'.
//
// The smoke pass runs the 1,000-contact size only:
//   oldui_export_bench --benchmark_filter='/contacts:1000/'
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/DevStoreWorkspace.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/OldJobState.h"
#include "oldversion/ui/export/ExportWorker.h"

namespace {

// Rows of one export: fewer than an .xls sheet holds.
constexpr int32_t kRowsPerExport = 50000;

struct QuietProgress : ExportProgress {
    void updateCurrentExportContact(const std::string&) override {}
    void updateExportFileProgress(const std::string&) override {}
};

// The resident memory's highest value while it lives, sampled on a thread.
class PeakSampler {
  public:
    PeakSampler() : peak_(bench_resident_mib()), thread_([this] { loop(); }) {}
    ~PeakSampler() { stop(); }
    double stop() {
        if (thread_.joinable()) {
            done_.store(true);
            thread_.join();
        }
        return peak_;
    }

  private:
    void loop() {
        while (!done_.load()) {
            peak_ = std::max(peak_, bench_resident_mib());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        peak_ = std::max(peak_, bench_resident_mib());
    }
    double peak_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One store of `contacts` generated contacts at a time (the last asked for),
// with old-version settings of its own home.
struct ExportWorkspace {
    std::unique_ptr<DevStoreWorkspace> store;
    int64_t contacts = -1;
    // The store's contacts, in its order.
    std::vector<std::string> ids;

    // The settings written behind reach the workspace before it goes.
    ~ExportWorkspace() { ParamsObject::waitForWrites(); }

    bool prepare(int64_t wanted) {
        if (contacts == wanted && store && store->store) return true;
        setGlobalParams(nullptr);
        ParamsObject::waitForWrites();
        store.reset();
        store = std::make_unique<DevStoreWorkspace>("oldui_export", static_cast<size_t>(wanted), 7);
        contacts = wanted;
        if (!store->store) return false;
        auto params = std::make_shared<ParamsObject>();
        params->loadFromFile(ParamsObject::kFileName);
        params->initArrays();
        params->setAParam("Export_Property_Style", "Mixed");
        params->setAParam("Export_FileName", "bench");
        params->setAParam("Export_MergeDuplicates", "No");
        params->setAParam("Excel_Language", "en");
        setGlobalParams(params);
        ids.clear();
        for (const DevContact& c : ContactsUtilObject().peoples) ids.push_back(c.identifier);
        return static_cast<int64_t>(ids.size()) == wanted;
    }
};

ExportWorkspace& workspace() {
    static ExportWorkspace ws;
    return ws;
}

void BM_OldExportMixed(benchmark::State& state) {
    const int64_t contacts = state.range(0);
    const bool password = state.range(1) != 0;
    if (!workspace().prepare(contacts)) return state.SkipWithError("no store");
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    params->setAParam("Password_Protected", password ? "Yes" : "No");
    params->setAParam(ParamsObject::kPasswordKey, password ? "bench-secret" : "");
    const int32_t total = ContactsUtilObject().getCount();
    if (total != contacts) return state.SkipWithError("store holds another count");

    double peak = 0, growth = 0;
    uint64_t archiveBytes = 0;
    for (auto _ : state) {
        const double start = bench_resident_mib();
        PeakSampler sampler;
        for (int32_t first = 0; first < total; first += kRowsPerExport) {
            ExportRequest request;
            request.totalCount = total;
            request.fromRow = 1;
            request.toRow = total;
            if (total > kRowsPerExport) {
                // More than a sheet holds: a picked share of the contacts.
                const auto& ids = workspace().ids;
                request.inAGroup = true;
                request.checkedContactIds.assign(ids.begin() + first,
                                                 ids.begin() + std::min(total, first + kRowsPerExport));
            }
            OldJobState job;
            QuietProgress progress;
            const ExportOutcome outcome = ExportWorker::run(request, job, progress);
            if (outcome.kind != ExportOutcome::kDone) return state.SkipWithError(outcome.message.c_str());
            state.PauseTiming();
            archiveBytes = CommonUtilObject::sizeOfFilePath(outcome.exportFilePath);
            // The next run's final name is free again, as after a transfer.
            std::remove(outcome.exportFilePath.c_str());
            state.ResumeTiming();
        }
        peak = sampler.stop();
        growth = peak - start;
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["rss_growth_MiB"] = growth;
    state.counters["archive_MiB"] = static_cast<double>(archiveBytes) / 1048576.0;
    state.counters["time_per_contact"] = benchmark::Counter(static_cast<double>(state.iterations() * contacts),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * contacts);
}
// Each store size with and without a password, so that each store is seeded once.
BENCHMARK(BM_OldExportMixed)
    ->ArgNames({"contacts", "password"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Args({50000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
