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
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/UiBenchApplication.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/book/QXBookService.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXLabeledString.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/QXBaseTableViewController.h"
#include "ui/main/QXSourceDuplicatesVC.h"

namespace {

// Stores a book of `sets` sets of three and loads it as its screens see it.
std::shared_ptr<QXSourceContainer> storeSets(int sets) {
    static bool opened = false;
    if (!opened) {
        ui_bench_application("tabulon-ui-duplicates-bench", true);
        if (QXLocalDB::shared().open() != 0) return nullptr;
        opened = true;
    }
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
    if (QXContactManager::shared().addSourceContainer(container) != 0) return nullptr;
    QXBookError error;
    return QXBookService::shared().loadBookNow(container->source()->identifier(), error);
}

// Runs the background queue and the main thread until `done` holds.
template <typename Done>
void runUntil(Done done) {
    while (!done()) {
        GlobalQueue::shared().waitIdle();
        OffscreenApplication::processEvents();
        MainQueue::main().runDue();
    }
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
        auto window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        auto* nav = new NavigationController(new QXBaseTableViewController());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto* screen = new QXSourceDuplicatesVC();
        screen->container = book;
        nav->pushViewController(screen, false);
        runUntil([] { return true; });
        state.ResumeTiming();

        screen->doMergeAll();
        runUntil([screen] { return !screen->isMergingAll && !screen->isSaving(); });

        state.PauseTiming();
        merged = sets - book->getDupContactsCount(0);
        left = book->getContactsCount();
        window.reset();
        runUntil([] { return true; });
        if (QXContactManager::shared().deleteContactSource(book->source()) != 0)
            state.SkipWithError("the store did not delete the book");
        QXBookService::shared().release(std::move(book));
        GlobalQueue::shared().waitIdle();
        state.ResumeTiming();
    }
    if (merged != sets || left != sets) state.SkipWithError("not every set was merged");
    state.counters["sets_merged"] = merged;
    state.counters["contacts_left"] = left;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_MergeAllConflictFreeSets)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
