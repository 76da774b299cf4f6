// Rebuilding the duplicate and missing-field lists of a working set of
// 100,000 and of 1,000,000 synthetic contacts (5% repeated names, phones and
// e-mails; three contacts in four belong to one of 20 groups). The time per
// contact should stay about the same between the two sizes.
//
// Filling a container with 100,000 contacts that carry device identifiers
// and their 75,000 memberships: item by item (addContact, addGroupMember)
// and as lists (addContacts, addGroupMembers), which give the same result.
//
// Counters: the number of sets found; the resident memory of the filled
// container (base_rss_MB); the highest extra resident memory during a timed
// rebuild (rebuild_peak_MB, from the kernel's high-water mark reset just
// before it; the heap reuses what the previous rebuild freed); and the time
// and extra memory of the very first rebuild of the filled container
// (first_rebuild_ms, first_rebuild_peak_MB), which finds no freed memory to
// reuse.
//
// CONTAINER_BENCH_CONTACTS in the environment sets another smaller size (the
// larger is ten times it, and the fill uses it too), and BENCH_MIN_TIME
// another minimum time in seconds. Each benchmark checks
// its result: the contacts without a group, repeated sets found, every
// contact and membership filled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCSourceContainer.h"

namespace {

// A value of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unreadable.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t len = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
            return std::stol(line.substr(len + 1));
    }
    return 0;
}

// Resets the high-water mark of resident memory to the current value.
bool reset_peak_rss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

const long kSmall = bench_size_from_env("CONTAINER_BENCH_CONTACTS", 100000);

double firstRebuildMs = 0;
long firstRebuildPeakKb = 0;

// One filled container at a time, so that a run of both sizes does not hold
// the smaller one while measuring the larger.
QXCSourceContainer& container(size_t count) {
    static std::unique_ptr<QXCSourceContainer> held;
    static size_t heldCount = 0;
    if (!held || heldCount != count) {
        held.reset();
        held = std::make_unique<QXCSourceContainer>();
        ContactGeneratorOptions options;
        options.seed = 7;
        ContactGenerator generator(options);
        for (size_t i = 0; i < count; ++i) held->addContact(generator.next());
        for (int g = 0; g < 20; ++g) {
            auto group = std::make_shared<QXCContactGroup>();
            group->name = "Group " + std::to_string(g);
            held->addGroup(group);
        }
        for (size_t i = 0; i < count; ++i) {
            if (i % 4 != 0)
                held->addGroupMember(static_cast<int32_t>(i % 20), static_cast<int32_t>(i));
        }
        heldCount = count;
        // The first rebuild of a freshly filled container: nothing of an
        // earlier rebuild is left in the heap to reuse, so its extra memory
        // is the rebuild's whole need.
        bool reset = reset_peak_rss();
        long before = status_kb("VmRSS");
        auto start = std::chrono::steady_clock::now();
        held->regenDupNoContacts();
        auto stop = std::chrono::steady_clock::now();
        firstRebuildMs = std::chrono::duration<double, std::milli>(stop - start).count();
        firstRebuildPeakKb = reset ? status_kb("VmHWM") - before : 0;
    }
    return *held;
}

void BM_RegenDupNoContacts(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    QXCSourceContainer& sc = container(count);
    const long baseKb = status_kb("VmRSS");
    long peakExtraKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool reset = reset_peak_rss();
        long before = status_kb("VmRSS");
        state.ResumeTiming();
        sc.regenDupNoContacts();
        benchmark::ClobberMemory();
        state.PauseTiming();
        if (reset) peakExtraKb = std::max(peakExtraKb, status_kb("VmHWM") - before);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    // Every fourth contact is in no group; the generator repeats some names.
    if (sc.getMissingFieldContactsCount(QXCNoFieldTypeGroup) != static_cast<int32_t>((count + 3) / 4) ||
        sc.getDupContactsCount(QXCDupTypeName) <= 0)
        state.SkipWithError("the rebuilt lists are wrong");
    state.counters["dup_name_sets"] = sc.getDupContactsCount(QXCDupTypeName);
    state.counters["dup_phone_sets"] = sc.getDupContactsCount(QXCDupTypePhone);
    state.counters["dup_email_sets"] = sc.getDupContactsCount(QXCDupTypeEmail);
    state.counters["no_group"] = sc.getMissingFieldContactsCount(QXCNoFieldTypeGroup);
    state.counters["base_rss_MB"] = static_cast<double>(baseKb) / 1024.0;
    state.counters["rebuild_peak_MB"] = static_cast<double>(peakExtraKb) / 1024.0;
    state.counters["first_rebuild_ms"] = firstRebuildMs;
    state.counters["first_rebuild_peak_MB"] = static_cast<double>(firstRebuildPeakKb) / 1024.0;
}
// Arg 0: item by item; 1: as lists.
void BM_FillContainer(benchmark::State& state) {
    const size_t kCount = static_cast<size_t>(kSmall);
    static QXCSourceContainer::ContactList contacts;
    static std::vector<std::pair<int32_t, int32_t>> memberships;
    if (contacts.empty()) {
        ContactGeneratorOptions options;
        options.seed = 11;
        ContactGenerator generator(options);
        std::mt19937_64 rng(3);
        for (size_t i = 0; i < kCount; ++i) {
            auto contact = generator.next();
            char id[40];
            std::snprintf(id, sizeof id, "%016llX-%016llX", static_cast<unsigned long long>(rng()),
                          static_cast<unsigned long long>(rng()));
            contact->devContactId = id;
            contacts.push_back(std::move(contact));
        }
        // Each group's members in an order of their own, as a sorted member
        // read gives them.
        for (int32_t g = 0; g < 20; ++g) {
            std::vector<int32_t> members;
            for (size_t i = static_cast<size_t>(g); i < kCount; i += 20)
                if (i % 4 != 0) members.push_back(static_cast<int32_t>(i));
            std::shuffle(members.begin(), members.end(), rng);
            for (int32_t m : members) memberships.emplace_back(g, m);
        }
    }
    const bool lists = state.range(0) != 0;
    for (auto _ : state) {
        auto container = std::make_unique<QXCSourceContainer>();
        for (int g = 0; g < 20; ++g) container->addGroup(std::make_shared<QXCContactGroup>());
        if (lists) {
            container->addContacts(contacts);
            container->addGroupMembers(memberships);
        } else {
            for (const auto& contact : contacts) container->addContact(contact);
            for (const auto& [g, m] : memberships) container->addGroupMember(g, m);
        }
        benchmark::DoNotOptimize(container->getContactsCount());
        state.PauseTiming();
        size_t members = 0;
        for (int32_t g = 0; g < 20; ++g) members += container->getGroupContactsCount(g);
        const bool whole = container->getContactsCount() == static_cast<int32_t>(kCount) && members == memberships.size();
        container.reset();
        state.ResumeTiming();
        if (!whole) state.SkipWithError("the container was not filled whole");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_FillContainer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time_from_env(1.0));

BENCHMARK(BM_RegenDupNoContacts)
    ->Arg(kSmall)
    ->Arg(kSmall * 10)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench_min_time_from_env(3.0));

}  // namespace
