// The search tab over 100,000 stored contacts in 5 address books of 20,000:
// one keystroke in the bar, timed from the key to its result painted (the
// search's rest of 0.1 s on the real clock, the search off the main thread
// over the words folded when the tab showed, the table reloaded and its
// first screen drawn), and the whole list (the empty search) the same way.
//
// Counters: sections and rows listed after the run, rows filled (cells
// configured), the longest main-thread step in wall and CPU time (and each
// kind's longest: events, main queue, paint), and the process's peak
// resident memory. Runs headless on Qt's
// offscreen platform, on a local store made once in a temporary home.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/MainThreadSteps.h"
#include "bench/gen/UiBenchApplication.h"
#include "core/QXCContactManager.h"
#include "core/QXCSourceContainer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/tabs/QXContactSearchVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

namespace {

constexpr size_t kContacts = 100000;
constexpr int kBooks = 5;

struct SearchTab {
    std::unique_ptr<AppWindow> window;
    QXContactSearchVC* screen = nullptr;

    SearchTab() {
        ui_bench_application("tabulon-ui-search-bench");
        if (QXLocalDB::shared().open() != 0) ui_bench_fail("the store did not open");

        ContactGeneratorOptions options;
        options.seed = 11;
        auto contacts = ContactGenerator(options).generate(kContacts);
        QXCContactManager* manager = QXContactManager::shared().contactManager();
        const size_t perBook = kContacts / kBooks;
        for (int book = 0; book < kBooks; ++book) {
            QXCContactSource source;
            source.title = "Book " + std::to_string(book + 1);
            QXCSourceContainer container(source);
            for (size_t i = book * perBook; i < (book + 1) * perBook; ++i)
                container.addContact(std::make_shared<QXCContact>(*contacts[i]));
            if (manager->addSourceContainer(container) != 0) ui_bench_fail("the store refused a book");
        }

        screen = new QXContactSearchVC();
        window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        OffscreenApplication::processEvents();
    }
};

// The tab lives from its first use until main closes it, while the
// application still runs: a window left to the static destructors would be
// torn down after parts of Qt it needs.
std::unique_ptr<SearchTab>& tabSlot() {
    static std::unique_ptr<SearchTab> instance;
    return instance;
}

SearchTab& tab() {
    std::unique_ptr<SearchTab>& slot = tabSlot();
    if (!slot) slot = std::make_unique<SearchTab>();
    return *slot;
}

void closeTab() {
    std::unique_ptr<SearchTab>& slot = tabSlot();
    if (!slot) return;
    slot->window->close();
    slot.reset();
    OffscreenApplication::processEvents();
}

int listedRows(QXContactSearchVC* screen) {
    int rows = 0;
    for (const auto& section : screen->sections()) rows += static_cast<int>(section.contacts.size());
    return rows;
}

// The books are loaded and folded once, when the tab shows.
void loadOnce(SearchTab& t) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    // The whole list: the first rows show while the books are still read.
    bench_run_main_until(*t.window, [&] { return listedRows(t.screen) == static_cast<int>(kContacts); });
}

// Sets the bar's text as one keystroke, then runs the main thread until the
// result for that text shows (after the search's rest on the real clock).
// Counters: the time from the key to the result painted (the rest
// included), and the longest single main-thread step, in wall and CPU time.
void searchAndDraw(benchmark::State& state, const char* const* texts, size_t count) {
    SearchTab& t = tab();
    loadOnce(t);
    QLineEdit* field = t.screen->searchTextField();
    size_t next = 0;
    double stall = 0, cpuStall = 0, total = 0;
    MainThreadStepKinds kinds;
    t.screen->tableView()->resetRowPaintCount();
    for (auto _ : state) {
        const char* text = texts[next++ % count];
        const auto start = BenchClock::now();
        const double cpuStart = threadCpuMs();
        field->setText(QString::fromUtf8(text));
        stall = std::max(stall, msSince(start));
        cpuStall = std::max(cpuStall, threadCpuMs() - cpuStart);
        stall = std::max(stall, bench_run_main_until(
                                    *t.window, [&] { return t.screen->shownText() == QString::fromUtf8(text); },
                                    &cpuStall, &kinds));
        total += msSince(start);
    }
    bench_set_step_counters(state, stall, cpuStall, kinds);
    state.counters["key_to_result_ms"] = total / static_cast<double>(state.iterations());
    state.counters["sections"] = static_cast<double>(t.screen->sections().size());
    state.counters["rows"] = listedRows(t.screen);
    state.counters["rows_filled_per_run"] =
        static_cast<double>(t.screen->tableView()->rowPaintCount()) / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = bench_peak_mib();
}

void BM_SearchTab_SearchAndFirstScreen(benchmark::State& state) {
    // Two texts in turn, so that every run searches anew.
    static const char* const texts[] = {"an", "ma"};
    searchAndDraw(state, texts, 2);
}
BENCHMARK(BM_SearchTab_SearchAndFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SearchTab_AllContactsFirstScreen(benchmark::State& state) {
    static const char* const texts[] = {"", " "};
    searchAndDraw(state, texts, 2);
}
BENCHMARK(BM_SearchTab_AllContactsFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

// The tab opened anew over the stored books: from the window shown to the
// first rows of the whole list painted (books loaded and their words folded
// on the background queue, then the empty search), and to every contact
// listed, with the longest main-thread step on the way.
void BM_SearchTab_OpenToFirstScreen(benchmark::State& state) {
    tab();  // the store, made once
    double stall = 0, cpuStall = 0, total = 0, whole = 0;
    MainThreadStepKinds kinds;
    int rows = 0;
    for (auto _ : state) {
        auto* screen = new QXContactSearchVC();
        AppWindow window;
        window.resize(414, 736);
        const auto start = BenchClock::now();
        const double cpuStart = threadCpuMs();
        window.setRootViewController(new NavigationController(screen));
        window.makeKeyAndVisible();
        stall = std::max(stall, msSince(start));
        cpuStall = std::max(cpuStall, threadCpuMs() - cpuStart);
        stall = std::max(stall, bench_run_main_until(
                                    window, [&] { return !screen->sections().empty(); }, &cpuStall, &kinds));
        total += msSince(start);
        // The list then grows to every contact while the books are read.
        stall = std::max(stall, bench_run_main_until(
                                    window, [&] { return listedRows(screen) == static_cast<int>(kContacts); },
                                    &cpuStall, &kinds));
        whole += msSince(start);
        rows = listedRows(screen);
        window.close();
        OffscreenApplication::processEvents();
    }
    bench_set_step_counters(state, stall, cpuStall, kinds);
    state.counters["open_to_first_screen_ms"] = total / static_cast<double>(state.iterations());
    state.counters["open_to_whole_list_ms"] = whole / static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_SearchTab_OpenToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    closeTab();
    benchmark::Shutdown();
    return 0;
}
