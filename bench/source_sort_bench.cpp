// Sorting the display order of a working set of 100,000 synthetic contacts
// (names in Latin with accents, Cyrillic, Greek, Chinese and Japanese) by the
// current locale's collation of full names, as QXSourceContainer::sortContacts
// does it, against a plain byte sort of the same names through the same steps
// (take the displayed contacts, compute the full names, order, apply the
// permutation to the display order).
// Before every timed sort the display order is put back to the generated one.
//
// Counters: contacts per second; the collation's locale is printed once.
// SOURCE_SORT_BENCH_CONTACTS in the environment sets another number of
// contacts, and BENCH_MIN_TIME another minimum time in seconds. Each sort checks that it kept every contact and ordered them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "platform/foundation/IndexedCollation.h"
#include "services/model/QXSourceContainer.h"

namespace {

const size_t kContacts = static_cast<size_t>(bench_size_from_env("SOURCE_SORT_BENCH_CONTACTS", 100000));

struct Fixture {
    std::shared_ptr<QXSourceContainer> container;
    std::vector<int32_t> generatedOrder;
};

// Whether the display order holds every contact, its full names in the order
// `before` gives (true when a name may not come before the one ahead of it).
template <typename Before>
bool displayedInOrder(Fixture& f, Before before) {
    QXCSourceContainer::ContactList contacts;
    f.container->getQXCSourceContainer()->getAllContacts(contacts, std::string());
    if (contacts.size() != kContacts) return false;
    for (size_t i = 1; i < contacts.size(); ++i)
        if (before(contacts[i]->fullName(), contacts[i - 1]->fullName())) return false;
    return true;
}

Fixture& fixture() {
    static Fixture* made = [] {
        auto* f = new Fixture;
        auto core = std::make_shared<QXCSourceContainer>();
        ContactGenerator generator;
        for (auto& contact : generator.generate(kContacts)) core->addContact(contact);
        f->container = std::make_shared<QXSourceContainer>(core);
        for (int32_t i = 0; i < static_cast<int32_t>(kContacts); ++i)
            f->generatedOrder.push_back(i);
        std::printf("collation locale: %s\n", IndexedCollation::current().localeName().c_str());
        return f;
    }();
    return *made;
}

void BM_SortContactsCollation(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.container->reorderContactsByContactIndex(f.generatedOrder);
        state.ResumeTiming();
        f.container->sortContacts();
    }
    const IndexedCollation& collation = IndexedCollation::current();
    if (!displayedInOrder(f, [&collation](const std::string& a, const std::string& b) {
            return collation.compare(a, b) < 0;
        }))
        state.SkipWithError("the contacts are not in the collation's order");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kContacts));
}
BENCHMARK(BM_SortContactsCollation)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time_from_env(3.0));

void BM_SortContactsPlainBytes(benchmark::State& state) {
    Fixture& f = fixture();
    QXCSourceContainer& core = *f.container->getQXCSourceContainer();
    for (auto _ : state) {
        state.PauseTiming();
        f.container->reorderContactsByContactIndex(f.generatedOrder);
        state.ResumeTiming();
        QXCSourceContainer::ContactList contacts;
        core.getAllContacts(contacts, std::string());
        std::vector<std::string> names;
        names.reserve(contacts.size());
        for (const auto& contact : contacts) names.push_back(contact->fullName());
        std::vector<size_t> order(names.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&names](size_t a, size_t b) { return names[a] < names[b]; });
        QXCSourceContainer::ContactList sorted;
        sorted.reserve(order.size());
        for (size_t position : order) sorted.push_back(contacts[position]);
        core.displayOrder.assign(std::move(sorted));
    }
    if (!displayedInOrder(f, [](const std::string& a, const std::string& b) { return a < b; }))
        state.SkipWithError("the contacts are not in byte order");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kContacts));
}
BENCHMARK(BM_SortContactsPlainBytes)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time_from_env(3.0));

// The collation's share alone: sort keys of the 100,000 names and their order.
void BM_CollationSortedOrderOnly(benchmark::State& state) {
    Fixture& f = fixture();
    QXCSourceContainer::ContactList contacts;
    f.container->getQXCSourceContainer()->getAllContacts(contacts, std::string());
    std::vector<std::string> names;
    for (const auto& contact : contacts) names.push_back(contact->fullName());
    const IndexedCollation& collation = IndexedCollation::current();
    std::vector<size_t> order;
    for (auto _ : state) {
        order = collation.sortedOrder(names);
        benchmark::DoNotOptimize(order.data());
    }
    if (order.size() != names.size()) state.SkipWithError("the order does not place every name");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kContacts));
}
BENCHMARK(BM_CollationSortedOrderOnly)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time_from_env(3.0));

}  // namespace
