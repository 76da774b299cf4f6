// "Delete all" of the missing-names screen over a stored local book of N
// contacts without a name (each with a phone number of its own): the screen
// deletes its whole list through the book service and closes. Timed from the
// start of the run until the screen has closed and the main queue is idle;
// the book is stored anew (untimed) for each run. Run at 1,000 and 10,000.
//
// Counters: contacts left in the working set and in the store (both 0), and
// the process's peak resident memory. Runs headless on Qt's offscreen
// platform with the real local store in a home of its own under the
// temporary folder.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/UiBenchApplication.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXLabeledString.h"
#include "ui/main/book/QXSourceNoFieldVC.h"

namespace {

// Stores a book of `count` contacts without a name and loads it as its screens see it.
std::shared_ptr<QXSourceContainer> storeNameless(int count) {
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Bench");
    for (int at = 0; at < count; ++at) {
        auto contact = std::make_shared<QXContactObj>();
        QXLabeledString phone(std::shared_ptr<QXCLabeledString>{});
        phone.setValue("555 " + std::to_string(100000 + at));
        contact->setPhoneNumbers({phone});
        container->addContact(contact);
    }
    return ui_bench_store_book("tabulon-ui-delete-all-bench", container);
}

void BM_DeleteAllWithoutName(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    int leftShown = -1, leftStored = -1;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = storeNameless(count);
        if (!book || book->getContactsCount() != count) {
            state.SkipWithError("the book could not be stored");
            return;
        }
        auto* screen = new QXSourceNoFieldVC();
        screen->container = book;
        screen->noFieldType = QXCNoFieldTypeName;
        screen->allowClearAll = true;
        auto window = std::make_unique<UiBenchWindow>(screen);
        if (screen->contactsArray.size() != static_cast<size_t>(count)) {
            state.SkipWithError("the screen does not list every contact");
            return;
        }
        state.ResumeTiming();

        screen->doClearAllContacts();
        ui_bench_run_until([&window] { return window->nav->topViewController() == window->root; });

        state.PauseTiming();
        leftShown = book->getContactsCount();
        QXBookError error;
        const auto stored = QXBookService::shared().loadBookNow(book->source()->identifier(), error);
        leftStored = stored ? stored->getContactsCount() : -1;
        if (!ui_bench_drop_book(std::move(window), std::move(book))) {
            state.SkipWithError("the store did not delete the book");
            break;
        }
        state.ResumeTiming();
    }
    if (leftShown != 0 || leftStored != 0) state.SkipWithError("not every contact was deleted");
    state.counters["contacts_left"] = leftShown;
    state.counters["stored_left"] = leftStored;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_DeleteAllWithoutName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
