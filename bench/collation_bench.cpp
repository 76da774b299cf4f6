// Sorting the full names of 100,000 synthetic contacts (several scripts) in
// the locale's collation order, as a source's display order is sorted: by
// collation keys made once per name, by the collator's comparison on every
// step, and, for scale, a plain byte sort of the same names. Also the cost of
// the keys alone, of placing every name in its index section, and of telling
// from its given, middle and family names which comes first.
// COLLATION_BENCH_NAMES in the environment sets another number of names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCContact.h"
#include "platform/native/util.h"
#include "platform/foundation/IndexedCollation.h"

namespace {

const size_t kNames = static_cast<size_t>(bench_size_from_env("COLLATION_BENCH_NAMES", 100000));

const std::vector<std::string>& names() {
    static const std::vector<std::string> all = [] {
        ContactGeneratorOptions options;
        options.seed = 7;
        std::vector<std::string> out;
        out.reserve(kNames);
        for (const auto& contact : ContactGenerator(options).generate(kNames)) {
            out.push_back(contact->fullName());
        }
        return out;
    }();
    return all;
}

// The given, middle and family names of the same contacts.
struct NameParts {
    std::string given, middle, family;
};

const std::vector<NameParts>& nameParts() {
    static const std::vector<NameParts> all = [] {
        ContactGeneratorOptions options;
        options.seed = 7;
        std::vector<NameParts> out;
        out.reserve(kNames);
        for (const auto& contact : ContactGenerator(options).generate(kNames)) {
            out.push_back({contact->firstName, contact->middleName, contact->lastName});
        }
        return out;
    }();
    return all;
}

const IndexedCollation& english() {
    static const IndexedCollation collation("en");
    return collation;
}

// Whether `order` places every name once, each not after the next by the
// collator's comparison.
bool sameOrder(const std::vector<std::string>& all, const std::vector<size_t>& order) {
    if (order.size() != all.size()) return false;
    std::vector<bool> seen(all.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= all.size() || seen[order[i]]) return false;
        seen[order[i]] = true;
        if (i > 0 && english().compare(all[order[i - 1]], all[order[i]]) > 0) return false;
    }
    return true;
}

void countItems(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNames));
}

// The display-order sort: one key per name, then a stable sort of the keys.
void BM_SortByCollationKey(benchmark::State& state) {
    const auto& all = names();
    std::vector<size_t> order;
    for (auto _ : state) {
        order = english().sortedOrder(all);
        benchmark::DoNotOptimize(order.data());
    }
    if (!sameOrder(all, order)) state.SkipWithError("the keys' order is not the collator's");
    countItems(state);
}

// The same order with the collator called on every comparison.
void BM_SortByCollatorCompare(benchmark::State& state) {
    const auto& all = names();
    for (auto _ : state) {
        std::vector<const std::string*> order;
        order.reserve(all.size());
        for (const std::string& name : all) order.push_back(&name);
        std::stable_sort(order.begin(), order.end(),
                         [](const std::string* a, const std::string* b) {
                             return english().compare(*a, *b) < 0;
                         });
        benchmark::DoNotOptimize(order.data());
    }
    countItems(state);
}

// A plain byte sort of the same names (not a correct order for people).
void BM_SortBytes(benchmark::State& state) {
    const auto& all = names();
    for (auto _ : state) {
        std::vector<const std::string*> order;
        order.reserve(all.size());
        for (const std::string& name : all) order.push_back(&name);
        std::stable_sort(order.begin(), order.end(),
                         [](const std::string* a, const std::string* b) { return *a < *b; });
        benchmark::DoNotOptimize(order.data());
    }
    countItems(state);
}

// Only the keys.
void BM_MakeCollationKeys(benchmark::State& state) {
    const auto& all = names();
    for (auto _ : state) {
        size_t bytes = 0;
        for (const std::string& name : all) bytes += english().sortKey(name).size();
        benchmark::DoNotOptimize(bytes);
        if (bytes == 0) state.SkipWithError("no name was given a key");
    }
    countItems(state);
}

// The index section of every name.
void BM_SectionForName(benchmark::State& state) {
    const auto& all = names();
    for (auto _ : state) {
        size_t sum = 0;
        for (const std::string& name : all) sum += english().sectionForString(name);
        benchmark::DoNotOptimize(sum);
    }
    countItems(state);
}

// Whether each name is shown family name first (by the script of its parts).
void BM_FamilyNameFirst(benchmark::State& state) {
    const auto& all = nameParts();
    for (auto _ : state) {
        size_t first = 0;
        for (const NameParts& n : all) first += util_is_family_name_first(n.given, n.middle, n.family);
        benchmark::DoNotOptimize(first);
    }
    countItems(state);
}

BENCHMARK(BM_SortByCollationKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByCollatorCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeCollationKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionForName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyNameFirst)->Unit(benchmark::kMillisecond);

}  // namespace
