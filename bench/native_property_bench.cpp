// Resolving spreadsheet column headers through the old version's vocabulary:
// 10,000 headers in the ten languages (with sequence numbers, custom-labelled
// phone columns, English headers under another language, and unknown headers),
// each turned into a property name ID, and the IDs turned back into headers.
// Each checks what it did: some headers recognised and the unknown ones not,
// and a header given for every ID.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "oldversion/engine/NativePropertyObject.h"

namespace {

// One input of the header benchmark: the header text and the language it is looked up under, which
// need not be the language it was written in.
struct Lookup {
    std::string header;
    std::string language;
};

// Draws from a fixed seed, so runs over the same vocabulary get the same headers. About half stay
// as the vocabulary has them, and four cases in eight alter or replace them.
std::vector<Lookup> makeHeaders(size_t count) {
    const NativePropertyObject& vocabulary = NativePropertyObject::shared();
    std::vector<std::string> languages;
    for (const auto& entry : vocabulary.nativeProperties()) languages.push_back(entry.first);
    std::mt19937 random(20240611);
    std::vector<Lookup> out;
    out.reserve(count);
    while (out.size() < count) {
        const std::string& language = languages[random() % languages.size()];
        const auto& headers = vocabulary.nativeProperties().at(language);
        std::string header =
            NativePropertyObject::normalizeHeader(headers[random() % headers.size()]);
        switch (random() % 8) {
            case 0:
                // Gives numbers from 2 to 6: a draw of 8 leaves 8 % 5 = 3 and appends 5.
                header += std::to_string(2 + random() % 5);
                break;  // Mobile3
            case 1:
                header = "Car" + vocabulary.nativePhoneSuffixes().at(language);
                break;
            case 2:
                // The closing x keeps the digits from ending the header, where case 0 puts its
                // sequence number.
                header = "Unknown" + std::to_string(random() % 100) + "x";
                break;
            case 3:  // an English header under another language
                // The index runs from 0 to 57, so the English list must hold at least 58 headers.
                // If the language drawn is English too, this is just another ordinary header.
                header = NativePropertyObject::normalizeHeader(
                    vocabulary.nativeProperties().at("en")[random() % 58]);
                break;
            default:
                break;
        }
        out.push_back({header, language});
    }
    return out;
}

void BM_HeaderToPropertyID(benchmark::State& state) {
    const NativePropertyObject& vocabulary = NativePropertyObject::shared();
    // Built before the timed loop, so that only the lookups are measured.
    const std::vector<Lookup> lookups = makeHeaders(10000);
    int64_t recognised = 0;
    for (auto _ : state) {
        for (const Lookup& lookup : lookups) {
            int id = 0, seq = 0;
            std::string custom;
            // A return of 0 counts as recognised, and the sum runs over all passes.
            recognised +=
                vocabulary.nativeProperty(lookup.header, lookup.language, id, custom, seq) == 0;
            benchmark::DoNotOptimize(id);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
    // Both ends matter: a sum of zero means nothing was recognised, and a full sum means that even
    // the made-up headers were accepted.
    if (recognised <= 0 || recognised >= state.iterations() * static_cast<int64_t>(lookups.size()))
        state.SkipWithError("the headers were not told apart");
    // The inverted rate is in seconds per lookup: 10,000 lookups in 2 ms give 2e-7, which the
    // console prints as 200n.
    state.counters["ns_per_lookup"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(lookups.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // Each pass looks up the same headers, so dividing by the passes gives the count for one.
    state.counters["recognised"] =
        static_cast<double>(recognised) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HeaderToPropertyID)->Unit(benchmark::kMillisecond);

void BM_PropertyIDToHeader(benchmark::State& state) {
    const NativePropertyObject& vocabulary = NativePropertyObject::shared();
    std::vector<std::pair<int, std::string>> ids;
    std::mt19937 random(7);
    for (int i = 0; i < 10000; ++i) {
        // Odd turns ask for German and even ones for Chinese, 5,000 each. The ID list must hold at
        // least 59 entries.
        ids.emplace_back(vocabulary.propertyNameIDs()[random() % 59], i % 2 ? "de" : "zh-Hans");
    }
    int64_t unnamed = 0;
    for (auto _ : state) {
        for (const auto& [id, language] : ids) {
            // A fresh string each time, so a header left unset shows up as empty and not as the
            // previous ID's text.
            std::string header;
            vocabulary.propertyNameID(id, language, header, "Car", 2);
            unnamed += header.empty();
            benchmark::DoNotOptimize(header);
        }
    }
    if (unnamed != 0) state.SkipWithError("an ID was given no header");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}
BENCHMARK(BM_PropertyIDToHeader)->Unit(benchmark::kMillisecond);

}  // namespace
