// The search tab over 100,000 stored contacts in 5 address books of 20,000:
// a search typed into the bar (the store's search, the table reloaded, the
// first screen of rows drawn, each row read from the store), and the whole
// list (the empty search) with its first screen drawn.
//
// Counters: sections and rows listed after the run, rows filled (cells
// configured), and the process's peak resident memory. Runs headless on Qt's
// offscreen platform, on a local store made once in a temporary home.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/UiBenchApplication.h"
#include "core/QXCContactManager.h"
#include "core/QXCSourceContainer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/QXContactSearchVC.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXThemeHelper.h"

namespace {

constexpr size_t kContacts = 100000;
constexpr int kBooks = 5;

struct SearchTab {
    std::unique_ptr<AppWindow> window;
    QXContactSearchVC* screen = nullptr;

    SearchTab() {
        ui_bench_application("tabulon-ui-search-bench", true);
        if (QXLocalDB::shared().open() != 0) std::abort();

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
            if (manager->addSourceContainer(container) != 0) std::abort();
        }

        screen = new QXContactSearchVC();
        window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        OffscreenApplication::processEvents();
    }
};

SearchTab& tab() {
    static SearchTab instance;
    return instance;
}

int listedRows(QXContactSearchVC* screen) {
    int rows = 0;
    for (const auto& section : screen->sections()) rows += static_cast<int>(section.contacts.size());
    return rows;
}

// Sets the bar's text (which searches and reloads) and draws the window.
void searchAndDraw(benchmark::State& state, const char* const* texts, size_t count) {
    SearchTab& t = tab();
    QLineEdit* field = t.screen->searchTextField();
    size_t next = 0;
    t.screen->tableView()->resetCellFillCount();
    for (auto _ : state) {
        field->setText(QString::fromUtf8(texts[next++ % count]));
        QImage drawn = t.window->grab().toImage();
        benchmark::DoNotOptimize(drawn.constBits());
    }
    state.counters["sections"] = static_cast<double>(t.screen->sections().size());
    state.counters["rows"] = listedRows(t.screen);
    state.counters["rows_filled_per_run"] =
        static_cast<double>(t.screen->tableView()->cellFillCount()) / static_cast<double>(state.iterations());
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

}  // namespace
