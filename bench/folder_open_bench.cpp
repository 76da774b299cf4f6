// The device store over an address-books folder, each step a process of its
// own for bench/folder_compare.sh (beside khard listing the same folder):
//   - BM_FolderWrite: writes FOLDER_CARDS generated contacts as vCard files
//     (one a file, as the store writes them) into FOLDER_ROOT/contacts;
//   - BM_FolderOpenToCounts: opens the store over FOLDER_ROOT with its cache
//     at FOLDER_CACHE (removed first unless FOLDER_KEEP_CACHE is set: a first
//     open; watched, as the process's own store is) and counts the contacts
//     and groups of every address book, as the sources screen shows them;
//     `counts_s` is the time from the process's start to the counts (the
//     store may finish its cache after them; the process waits for that
//     before it ends);
//   - BM_FolderPhoneCopy: the first phone copy of the folder's contacts
//     (the device bridge over the store of FOLDER_ROOT, the home in
//     FOLDER_HOME), its progress counted.
// Counters: cards, groups, the peak RSS in KB (maxrss_kb) and per card, and
// the private part of the resident memory at the end (anon_kb).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/native/util.h"
#include "services/device/QXDevContactManager.h"
#include "services/store/QXLocalDB.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The peak resident size, and the private (anonymous) part of what is
// resident at the end: the rest are pages of files mapped, the store's own
// file among them, which the kernel may drop and read again at will.
void peakCounters(benchmark::State& state, int64_t cards) {
    double kb = bench_peak_mib() * 1024.0;
    double anon = static_cast<double>(bench_status_kib("RssAnon"));
    state.counters["maxrss_kb"] = kb;
    state.counters["anon_kb"] = anon;
    state.counters["kb_per_card"] = cards > 0 ? kb / static_cast<double>(cards) : 0;
}

// Seconds since this process started (the kernel's start time, in clock ticks).
double secondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t pos = text.rfind(')');
    if (pos == std::string::npos) return 0;
    std::istringstream fields(text.substr(pos + 2));
    std::string field;
    // Fields from the state (3rd) on; the start time is the 22nd.
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return 0;
    timespec now;
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 -
           double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

void BM_FolderWrite(benchmark::State& state) {
    const std::string root = env("FOLDER_ROOT");
    const size_t cards = static_cast<size_t>(std::atoll(env("FOLDER_CARDS").c_str()));
    if (root.empty() || cards == 0) return state.SkipWithError("FOLDER_ROOT and FOLDER_CARDS");
    for (auto _ : state) {
        const std::string book = root + "/contacts";
        AppHome::makeFolders(book, 0700);
        ContactGeneratorOptions options;
        options.seed = 17;
        ContactGenerator generator(options);
        for (size_t i = 0; i < cards; ++i) {
            DevContact c = bench_dev_contact(*generator.next());
            std::string uid = "bench-" + std::to_string(i);
            std::vector<std::string> categories;
            if (i % 5 == 0) categories.push_back("Group " + std::to_string(i % 40));
            std::ofstream(book + "/" + uid + ".vcf", std::ios::binary)
                << DevContactCard().write(c, categories, uid);
        }
        state.counters["cards"] = static_cast<double>(cards);
    }
}
BENCHMARK(BM_FolderWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FolderOpenToCounts(benchmark::State& state) {
    const std::string root = env("FOLDER_ROOT"), cache = env("FOLDER_CACHE");
    if (root.empty() || cache.empty()) return state.SkipWithError("FOLDER_ROOT and FOLDER_CACHE");
    int64_t contacts = 0, groups = 0;
    double countsAt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (env("FOLDER_KEEP_CACHE").empty())
            for (const char* suffix : {"", "-wal", "-shm"}) util_remove_file(cache + suffix);
        state.ResumeTiming();
        std::shared_ptr<DevContactStore> store;
        if (DevContactStore::openFolder(cache, root, false, store) != kDevContactsOk)
            return state.SkipWithError("open failed");
        // Watched as the process's own store is, so that one read of the
        // folder serves every count.
        if (store->startWatchingFolder() != kDevContactsOk) return state.SkipWithError("watch failed");
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        std::vector<DevContainer> containers;
        if (store->fetchContainers(containers) != kDevContactsOk)
            return state.SkipWithError("read failed");
        contacts = groups = 0;
        for (const DevContainer& c : containers) {
            int64_t n = 0;
            std::vector<DevGroup> g;
            if (store->countContacts(DevContactPredicate::inContainer(c.identifier), n) ||
                store->fetchGroupsInContainer(c.identifier, g))
                return state.SkipWithError("count failed");
            contacts += n;
            groups += static_cast<int64_t>(g.size());
        }
        countsAt = secondsSinceProcessStart();
    }
    state.counters["cards"] = static_cast<double>(contacts);
    state.counters["counts_s"] = countsAt;
    state.counters["groups"] = static_cast<double>(groups);
    peakCounters(state, contacts);
}
BENCHMARK(BM_FolderOpenToCounts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FolderPhoneCopy(benchmark::State& state) {
    const std::string root = env("FOLDER_ROOT"), home = env("FOLDER_HOME");
    if (root.empty() || home.empty()) return state.SkipWithError("FOLDER_ROOT and FOLDER_HOME");
    int64_t copied = 0, reports = 0;
    // Seconds from the start to the last card file read, to the first copied
    // contact's count (the accounts read from the store) and to the end.
    double readEnd = 0, copyStart = 0, copyEnd = 0;
    for (auto _ : state) {
        state.PauseTiming();
        util_remove_dir(home);
        AppHome::makeFolders(home, 0700);
        setenv("TABULON_HOME", home.c_str(), 1);
        if (QXLocalDB::shared().open() != 0) return state.SkipWithError("no local store");
        std::shared_ptr<DevContactStore> store;
        if (DevContactStore::openFolder(home + "/device.db", root, false, store) != kDevContactsOk)
            return state.SkipWithError("open failed");
        if (store->startWatchingFolder() != kDevContactsOk) return state.SkipWithError("watch failed");
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContactStore::setSharedForTesting(store);
        state.ResumeTiming();
        QXDevContactManager bridge;
        const auto start = std::chrono::steady_clock::now();
        auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        bridge.setCopyProgress([&](QXDevContactManager::CopyStep step, int64_t done, int64_t) {
            ++reports;
            if (step == QXDevContactManager::CopyStep::ReadingCards) readEnd = since();
            if (step == QXDevContactManager::CopyStep::CopyingContacts) {
                if (done == 0) copyStart = since();
                copied = done;
            }
        });
        if (bridge.recreatePhoneContactsCopy() != 0) return state.SkipWithError("copy failed");
        copyEnd = since();
        state.PauseTiming();
        int64_t n = 0;
        if (store->countContacts(DevContactPredicate::all(), n) != kDevContactsOk)
            return state.SkipWithError("count failed");
        state.counters["cards"] = static_cast<double>(n);
        DevContactStore::setSharedForTesting(nullptr);
        state.ResumeTiming();
    }
    state.counters["copied"] = static_cast<double>(copied);
    state.counters["progress_reports"] = static_cast<double>(reports);
    state.counters["cards_read_s"] = readEnd;
    state.counters["accounts_read_s"] = copyStart;
    state.counters["copied_s"] = copyEnd;
    peakCounters(state, static_cast<int64_t>(state.counters["cards"]));
}
BENCHMARK(BM_FolderPhoneCopy)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
