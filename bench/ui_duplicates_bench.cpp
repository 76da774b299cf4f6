// Merge All of the duplicates screen over a stored local book of N sets of
// three contacts by the same name that do not conflict (each has its own
// phone number): every set is merged silently through the book service
// (store first, then the working set), one set after another, and the
// duplicate lists are rebuilt once at the end. Timed from the start of the
// run until it has ended and the screen is idle; the book is stored anew
// (untimed) for each run. Run at 1,000 and 10,000 sets: the time must grow
// linearly (10x sets, at most 12x time).
//
// Counters: sets merged, contacts left, and the process's peak resident
// memory. Runs headless on Qt's offscreen platform with the real local store
// in a home of its own under the temporary folder.
// UI_DUPLICATES_BENCH_SETS in the environment sets another smaller number of
// sets (the larger is ten times it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/UiBenchApplication.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXLabeledString.h"
#include "ui/main/book/QXSourceDuplicatesVC.h"

namespace {

// Stores a book of `sets` sets of three and loads it as its screens see it.
std::shared_ptr<QXSourceContainer> storeSets(int sets) {
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Bench");
    char name[32];
    for (int set = 0; set < sets; ++set) {
        std::snprintf(name, sizeof name, "Person %06d", set);
        for (int k = 0; k < 3; ++k) {
            auto contact = std::make_shared<QXContactObj>();
            contact->setFirstName("Sam");
            contact->setLastName(name);
            QXLabeledString phone(std::shared_ptr<QXCLabeledString>{});
            phone.setValue("555 " + std::to_string(set * 3 + k));
            contact->setPhoneNumbers({phone});
            container->addContact(contact);
        }
    }
    return ui_bench_store_book("tabulon-ui-duplicates-bench", container);
}

void BM_MergeAllConflictFreeSets(benchmark::State& state) {
    const int sets = static_cast<int>(state.range(0));
    int merged = 0, left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = storeSets(sets);
        if (!book || book->getDupContactsCount(0) != sets) {
            state.SkipWithError("the book could not be stored");
            return;
        }
        auto* screen = new QXSourceDuplicatesVC();
        screen->container = book;
        auto window = std::make_unique<UiBenchWindow>(screen);
        state.ResumeTiming();

        screen->doMergeAll();
        ui_bench_run_until([screen] { return !screen->isMergingAll && !screen->isSaving(); });

        state.PauseTiming();
        merged = sets - book->getDupContactsCount(0);
        left = book->getContactsCount();
        if (!ui_bench_drop_book(std::move(window), std::move(book))) {
            state.SkipWithError("the store did not delete the book");
            break;
        }
        state.ResumeTiming();
    }
    if (merged != sets || left != sets) state.SkipWithError("not every set was merged");
    state.counters["sets_merged"] = merged;
    state.counters["contacts_left"] = left;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
const long kSets = bench_size_from_env("UI_DUPLICATES_BENCH_SETS", 1000);
BENCHMARK(BM_MergeAllConflictFreeSets)->Arg(kSets)->Arg(kSets * 10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
