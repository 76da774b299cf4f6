// Opening an address book of 100,000 synthetic contacts to its main screen:
// the screen made with the stored source, shown in a phone-sized window and
// painted at once, then painted until the working set (loaded from the local
// store off the main thread, with its counts of duplicates and incomplete
// contacts) has arrived; and closing it, with the main thread's longest step.
//
// Counters: contacts loaded per run, and the process's peak resident memory
// (peak_rss_MB) after the runs; and the store's load alone, for the split. Runs headless on Qt's offscreen platform.
// UI_SOURCE_MAIN_BENCH_CONTACTS in the environment sets another number of
// contacts; the opens and the loads check that the whole book arrived.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/MainThreadSteps.h"
#include "bench/gen/UiBenchApplication.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

namespace {

const int kContacts = static_cast<int>(bench_size_from_env("UI_SOURCE_MAIN_BENCH_CONTACTS", 100000));

// One offscreen application on a fresh home whose local store holds one
// local book of kContacts contacts; gives that book's record.
std::shared_ptr<QXContactSource> storedBook() {
    static std::shared_ptr<QXContactSource> book;
    if (book) return book;
    ui_bench_application("tabulon-ui-source-main-bench");
    if (QXLocalDB::shared().open() != 0) return nullptr;
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Bench");
    ContactGenerator gen;
    for (auto& c : gen.generate(kContacts)) container->addContact(std::make_shared<QXContactObj>(c));
    if (QXContactManager::shared().addSourceContainer(container) != 0) return nullptr;
    book = container->source();
    return book;
}

// The book's main screen in a phone-sized window, painted once.
struct ShownBook {
    std::unique_ptr<AppWindow> window;
    QXSourceMainVC* screen = nullptr;

    explicit ShownBook(const std::shared_ptr<QXContactSource>& book) {
        window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        screen = new QXSourceMainVC();
        screen->source = book;
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        benchmark::DoNotOptimize(window->grab().toImage().constBits());
    }
    // Runs the main thread until the book has arrived; its longest step.
    double waitForBook() {
        return bench_run_main_until(*window, [&] { return screen->container != nullptr; });
    }
};

// A book is opened from the application's window, which has been shown and
// painted by then: the process's first window pays for loading the fonts,
// making the styles and rasterizing the first glyphs (some 40 ms), which the
// application's start-up pays for (bench/startup_bench.sh measures it). The
// same screen without a book is shown and painted once, off the clock, so
// that the opens measure the open alone, the first one included.
void warmFirstWindow() {
    static const bool warmed = [] {
        ShownBook first(nullptr);
        first.window.reset();
        for (int i = 0; i < 3; ++i) OffscreenApplication::processEvents();
        return true;
    }();
    (void)warmed;
}

// Opens the book and paints until its counts show. The main thread's work
// comes in steps (the show with its first paint, each turn of Qt's events,
// each turn of the main queue, each paint); between steps it waits a
// millisecond for the book to arrive. Counters: the first painted rows, the
// counts painted, and the longest single step on the main thread (its stall),
// all in milliseconds, the worst of the runs.
void BM_OpenBookToMainScreen(benchmark::State& state) {
    const auto book = storedBook();
    if (!book) {
        state.SkipWithError("the book could not be stored");
        return;
    }
    int loaded = 0;
    double firstPaint = 0, counts = 0, stall = 0;
    warmFirstWindow();
    for (auto _ : state) {
        const auto start = BenchClock::now();
        ShownBook shown(book);
        const double painted = msSince(start);
        firstPaint = std::max(firstPaint, painted);
        stall = std::max(stall, painted);
        stall = std::max(stall, shown.waitForBook());
        counts = std::max(counts, msSince(start));
        loaded = shown.screen->container ? shown.screen->container->getContactsCount() : 0;
        benchmark::DoNotOptimize(loaded);
        // Closing the book is not part of opening it: the window and the
        // screens it deletes later go before the next run.
        state.PauseTiming();
        shown.window.reset();
        for (int i = 0; i < 3; ++i) OffscreenApplication::processEvents();
        state.ResumeTiming();
    }
    if (loaded != kContacts) state.SkipWithError("the book did not load whole");
    state.counters["contacts"] = loaded;
    state.counters["first_paint_ms"] = firstPaint;
    state.counters["counts_painted_ms"] = counts;
    state.counters["longest_main_stall_ms"] = stall;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_OpenBookToMainScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

// Closing the open book: the window with its screens deleted, then the main
// thread's steps run until the background queue has been idle for a few
// rounds (whatever the close handed it has ended and reported back).
// Counter: the longest single main-thread step of the close, the worst of
// the runs; the time is the close to that quiet.
void BM_CloseBookMainScreen(benchmark::State& state) {
    const auto book = storedBook();
    if (!book) {
        state.SkipWithError("the book could not be stored");
        return;
    }
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ShownBook shown(book);
        shown.waitForBook();
        QWidget painted;  // the steps paint a window: an empty one once the book's is gone
        painted.resize(414, 736);
        state.ResumeTiming();
        const auto start = BenchClock::now();
        shown.window.reset();
        stall = std::max(stall, msSince(start));
        int quiet = 0;
        stall = std::max(stall, bench_run_main_until(painted, [&] {
                             quiet = GlobalQueue::shared().idle() ? quiet + 1 : 0;
                             return quiet > 3;
                         }));
    }
    state.counters["longest_main_stall_ms"] = stall;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_CloseBookMainScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

// The store's part alone: the working set loaded, no screen.
void BM_LoadBookOnly(benchmark::State& state) {
    const auto book = storedBook();
    if (!book) {
        state.SkipWithError("the book could not be stored");
        return;
    }
    int loaded = 0;
    for (auto _ : state) {
        std::shared_ptr<QXSourceContainer> container;
        if (QXContactManager::shared().loadSourceContainer(book->identifier(), container) == 1)
            loaded = container->getContactsCount();
        benchmark::DoNotOptimize(loaded);
    }
    if (loaded != kContacts) state.SkipWithError("the book did not load whole");
    state.counters["contacts"] = loaded;
}
BENCHMARK(BM_LoadBookOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
