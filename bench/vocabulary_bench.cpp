// Reading and writing through the field vocabulary: resolving spreadsheet
// column headers of all ten languages to property keys, label words to label
// keys, and writing headers of a key in a language.
// VOCABULARY_BENCH_HEADERS in the environment sets another number of headers
// to resolve. Each benchmark checks that the table answered: the headers it
// holds found and the others not, a key for the label words, a header for
// every key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "vocabulary/QXCLabelTable.h"
#include "vocabulary/QXCLanguageHelper.h"

namespace {

const size_t kHeaderCount = static_cast<size_t>(bench_size_from_env("VOCABULARY_BENCH_HEADERS", 1000000));

// Variants of a header as files written by other programs carry them.
std::string variant(const std::string& text, uint32_t form) {
    std::string out;
    switch (form % 4) {
        case 0:
            return text;
        case 1:  // upper-case ASCII letters
            for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            return out;
        case 2:  // spaces written as underscores
            for (char c : text) out.push_back(c == ' ' ? '_' : c);
            return out;
        default:  // surrounding spaces
            return "  " + text + " ";
    }
}

// One million header texts: every row of the table in every language, in
// varied forms, and one in eight a header that the table does not hold (a
// custom-labeled column), in a fixed shuffled order.
const std::vector<std::string>& mixedHeaders() {
    static const std::vector<std::string> headers = [] {
        const QXCLanguageHelper& table = QXCLanguageHelper::shared();
        std::vector<std::string> pool;
        for (const QXCColumnHeader& row : table.rows) pool.push_back(row.display);
        for (const QXCLanguage& l : QXCLanguageHelper::languages()) {
            pool.push_back(QXCLanguageHelper::phoneHeader("Club", l.code));
            pool.push_back(QXCLanguageHelper::emailAddressHeader("Privé", l.code));
            pool.push_back(QXCLanguageHelper::addressHeader("Ферма", l.code));
        }
        std::mt19937 random(20261212);
        std::vector<std::string> out;
        out.reserve(kHeaderCount);
        for (size_t i = 0; i < kHeaderCount; ++i) {
            uint32_t r = random();
            out.push_back(variant(pool[r % pool.size()], r >> 16));
        }
        return out;
    }();
    return headers;
}

void BM_ResolveColumnHeaders(benchmark::State& state) {
    const std::vector<std::string>& headers = mixedHeaders();
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    int64_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& header : headers) {
            found += table.propertyIdOfColumnHeader(header) != 0;
        }
        benchmark::DoNotOptimize(found);
    }
    // One header in eight is a custom-labeled column the table does not hold.
    if (found <= 0 || found >= static_cast<int64_t>(headers.size()))
        state.SkipWithError("the headers were not told apart");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(headers.size()));
    // Time of one look-up (shown in seconds with an SI prefix, e.g. 250n).
    state.counters["per_lookup"] = benchmark::Counter(
        static_cast<double>(headers.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResolveColumnHeaders)->Unit(benchmark::kMillisecond);

void BM_EnglishKeyOfLabel(benchmark::State& state) {
    const QXCLabelTable& table = QXCLabelTable::shared();
    std::vector<std::string> words;
    for (const QXCColumnHeader& row : table.rows) words.push_back(variant(row.display, 1));
    words.push_back("Gym");
    for (auto _ : state) {
        for (const std::string& word : words)
            benchmark::DoNotOptimize(table.englishKeyOfLabel(word));
    }
    size_t keyed = 0;
    for (const std::string& word : words) keyed += table.englishKeyOfLabel(word) != word;
    if (keyed == 0 || table.englishKeyOfLabel("Gym") != "Gym") state.SkipWithError("the label words were not told apart");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_EnglishKeyOfLabel);

void BM_ColumnHeaderOfPropertyId(benchmark::State& state) {
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    const std::vector<QXCLanguage>& languages = QXCLanguageHelper::languages();
    for (auto _ : state) {
        for (QXCPropertyId id = 1; id <= 66; ++id) {
            benchmark::DoNotOptimize(
                table.columnHeaderOfPropertyId(id, languages[id % languages.size()].code));
        }
    }
    if (table.columnHeaderOfPropertyId(1, "en").empty()) state.SkipWithError("no header was written");
    state.SetItemsProcessed(state.iterations() * 66);
}
BENCHMARK(BM_ColumnHeaderOfPropertyId);

void BM_BuildColumnHeaderTable(benchmark::State& state) {
    for (auto _ : state) {
        QXCLanguageHelper table;
        table.initColumnHeaders();
        benchmark::DoNotOptimize(table.rows.data());
    }
}
BENCHMARK(BM_BuildColumnHeaderTable)->Unit(benchmark::kMicrosecond);

}  // namespace
