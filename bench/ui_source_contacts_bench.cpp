// The contacts list of an address book of 100,000 synthetic contacts (all
// field kinds, unicode names), headless on Qt's offscreen platform:
// - opening: the screen made on the working set and shown in a phone-sized
//   window (the sections built by the collation, the table reloaded, the
//   first screen of rows drawn), then closed;
// - the sections alone (loadData);
// - opening the list of the same book stored and loaded back through the
//   book service, whose worker made its sections with the load;
// - one search keystroke on the open list, timed from the key to its hits
//   painted (the search's rest of 0.1 s on the real clock, the search on the
//   background queue, the table reloaded and drawn), with the longest single
//   step of the main thread meanwhile; the first keystroke apart, since it
//   also takes (or folds) every contact's search words;
// - the same keystroke in the list of a group of every contact (its members
//   sorted by name, searched over the book's words as the book service
//   folds them when it loads the book).
//
// With TABULON_BENCH_PHOTOS=1 in the environment a fifth of the contacts
// get a small photo file (in the bench's home), as a real book has, so that
// the rows painted include photos.
// With TABULON_BENCH_PHONE=1 every contact has a device contact, as in a
// phone book, which every search's hits then carry.
//
// Counters: sections, rows listed after the run, rows filled per run (cells
// configured), key_to_result_ms, longest_main_stall_ms and longest_main_step_cpu_ms
// (the longest step in the main thread's CPU time) of the keystrokes,
// and the process's peak resident memory.
//
// UI_SOURCE_CONTACTS_BENCH_CONTACTS in the environment sets another number of
// contacts. Each benchmark checks its result: every contact listed, sections
// made, the keystrokes' hits shown.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/MainThreadSteps.h"
#include "bench/gen/UiBenchApplication.h"
#include "platform/contacts/DevContactTypes.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactSearchIndex.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/book/QXSourceContactsVC.h"
#include "ui/main/book/QXSourceGroupContactsVC.h"

namespace {

const size_t kContacts = static_cast<size_t>(bench_size_from_env("UI_SOURCE_CONTACTS_BENCH_CONTACTS", 100000));

// The working set, made once on a fresh home and sorted as the book's main
// screen leaves it.
std::shared_ptr<QXSourceContainer> workingSet() {
    static std::shared_ptr<QXSourceContainer> container;
    if (container) return container;
    ui_bench_application("tabulon-ui-source-contacts-bench");
    // The one-time guide stays out of the measured drawing.
    if (UserDefaults::standard().setBool(QXSourceContactsVC::kGuideShowedKey, true) != kPlatformOk) {
        std::fprintf(stderr, "ui_source_contacts_bench: the guide's setting could not be written\n");
        std::exit(1);
    }
    container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Bench");
    ContactGeneratorOptions options;
    options.seed = 7;
    if (const char* photos = std::getenv("TABULON_BENCH_PHOTOS"); photos != nullptr && std::string(photos) == "1") {
        options.photoFolder = std::string(std::getenv("TABULON_HOME")) + "/bench-photos/";
        std::filesystem::create_directories(options.photoFolder);
    }
    for (auto& c : ContactGenerator(options).generate(kContacts))
        container->addContact(std::make_shared<QXContactObj>(c));
    if (const char* phone = std::getenv("TABULON_BENCH_PHONE"); phone != nullptr && std::string(phone) == "1") {
        for (int32_t no = 0; no < container->getContactsCount(); ++no) {
            std::shared_ptr<QXContactObj> contact;
            if (container->getContactByNo(no, contact) != 1) continue;
            auto dev = std::make_shared<DevContact>();
            dev->identifier = "bench-" + std::to_string(no);
            container->updateDevContactByIndex(contact->index(), std::move(dev));
        }
    }
    container->sortContacts();
    return container;
}

void pump() {
    for (int i = 0; i < 3; ++i) {
        OffscreenApplication::processEvents();
        MainQueue::main().runDue();
    }
}

struct OpenList {
    std::unique_ptr<AppWindow> window;
    QXSourceContactsVC* screen = nullptr;

    explicit OpenList(const std::shared_ptr<QXSourceContainer>& container) {
        window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        screen = new QXSourceContactsVC();
        screen->container = container;
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        pump();
        QImage drawn = window->grab().toImage();
        benchmark::DoNotOptimize(drawn.constBits());
    }
};

// One list kept open for the runs that measure a part of it; never closed,
// since the application is gone when statics are destroyed.
OpenList& sharedList() {
    static OpenList* list = new OpenList(workingSet());
    return *list;
}

int listedRows(QXSourceContactsVC* screen) {
    TableView* table = screen->tableView();
    int rows = 0;
    for (int s = 0; s < screen->numberOfSectionsInTableView(table); ++s) rows += screen->numberOfRowsInSection(table, s);
    return rows;
}

void BM_ContactsList_Open(benchmark::State& state) {
    const auto container = workingSet();
    int sections = 0, rows = 0;
    size_t filled = 0;
    for (auto _ : state) {
        OpenList list(container);
        sections = static_cast<int>(list.screen->sectionTitleArray().size());
        rows = listedRows(list.screen);
        filled += list.screen->tableView()->rowPaintCount();
        list.window.reset();
        OffscreenApplication::processEvents();
    }
    if (rows != static_cast<int>(kContacts)) state.SkipWithError("not every contact was listed");
    state.counters["sections"] = sections;
    state.counters["rows"] = rows;
    state.counters["rows_filled_per_run"] = static_cast<double>(filled) / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_ContactsList_Open)->Unit(benchmark::kMillisecond)->Iterations(5);

// The book stored in the local store and loaded back through the book
// service, as the book's main screen has it: its sections come made on the
// service's worker with the load. Null when it could not be stored.
std::shared_ptr<QXSourceContainer> serviceLoadedSet() {
    static std::shared_ptr<QXSourceContainer> loaded;
    if (loaded) return loaded;
    const auto made = workingSet();
    if (QXLocalDB::shared().open() != 0 || QXContactManager::shared().addSourceContainer(made) != 0) return nullptr;
    bool arrived = false;
    QXBookService::shared().loadBook(made->source()->identifier(),
                                     [&](std::shared_ptr<QXSourceContainer> book, const QXBookError&) {
                                         loaded = std::move(book);
                                         arrived = true;
                                     });
    while (!arrived) {
        GlobalQueue::shared().waitIdle();
        MainQueue::main().runDue();
    }
    return loaded;
}

// Opening the list of a book the service loaded: the sections are copied,
// not made. The time is the open to its first rows drawn (all on the main
// thread, so also its longest step).
void BM_ContactsList_OpenLoadedBook(benchmark::State& state) {
    const auto container = serviceLoadedSet();
    if (!container) {
        state.SkipWithError("the book could not be stored");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        OpenList list(container);
        rows = listedRows(list.screen);
        state.PauseTiming();
        list.window.reset();
        OffscreenApplication::processEvents();
        state.ResumeTiming();
    }
    if (rows != static_cast<int>(kContacts)) state.SkipWithError("not every contact was listed");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ContactsList_OpenLoadedBook)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ContactsList_SectionsOnly(benchmark::State& state) {
    OpenList& list = sharedList();
    for (auto _ : state) {
        list.screen->loadData();
        benchmark::DoNotOptimize(list.screen->sectionArray().data());
    }
    if (list.screen->sectionTitleArray().empty() || listedRows(list.screen) != static_cast<int>(kContacts))
        state.SkipWithError("the sections do not hold every contact");
    state.counters["sections"] = static_cast<double>(list.screen->sectionTitleArray().size());
}
BENCHMARK(BM_ContactsList_SectionsOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

// Sets the bar's text as one keystroke and runs the main thread until the
// list shows that text's hits; adds the time from the key to them painted
// to `total` and keeps the longest main-thread step in `stall`.
// The longest main-thread step of the keystrokes in CPU time.
double gCpuStall = 0;
// Each kind of step's longest, in wall and CPU time.
MainThreadStepKinds gKinds;

template <typename Screen>
void keystrokeOn(AppWindow& window, Screen* screen, const char* text, double& stall, double& total) {
    const QString typed = QString::fromUtf8(text);
    const auto start = BenchClock::now();
    const double cpuStart = threadCpuMs();
    screen->searchTextField()->setText(typed);
    stall = std::max(stall, msSince(start));
    gCpuStall = std::max(gCpuStall, threadCpuMs() - cpuStart);
    stall = std::max(stall, bench_run_main_until(window, [&] { return screen->shownText() == typed; }, &gCpuStall, &gKinds));
    total += msSince(start);
}
void keystroke(OpenList& list, const char* text, double& stall, double& total) {
    keystrokeOn(*list.window, list.screen, text, stall, total);
}

void keystrokeCounters(benchmark::State& state, double stall, double total) {
    bench_set_step_counters(state, stall, gCpuStall, gKinds);
    state.counters["key_to_result_ms"] = total / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = bench_peak_mib();
}

// The first keystroke on a new list; with `foldedOnLoad`, of a book the book
// service loaded, whose words were folded on its worker with the load, so
// that the keystroke only scans them.
void firstSearchKeystroke(benchmark::State& state, bool foldedOnLoad) {
    double stall = 0, total = 0;
    gCpuStall = 0;
    gKinds = {};
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<OpenList>(workingSet());
        if (foldedOnLoad) {
            auto index = std::make_shared<QXContactSearchIndex>();
            index->prepare(*workingSet());
            QXBookService::shared().keepSearchIndex(workingSet(), std::move(index));
        }
        state.ResumeTiming();
        keystroke(*list, "ma", stall, total);
        state.PauseTiming();
        list.reset();
        OffscreenApplication::processEvents();
        state.ResumeTiming();
    }
    keystrokeCounters(state, stall, total);
}
void BM_ContactsList_FirstSearchKeystroke(benchmark::State& state) { firstSearchKeystroke(state, false); }
BENCHMARK(BM_ContactsList_FirstSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_ContactsList_FirstSearchKeystroke_FoldedOnLoad(benchmark::State& state) { firstSearchKeystroke(state, true); }
BENCHMARK(BM_ContactsList_FirstSearchKeystroke_FoldedOnLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ContactsList_SearchKeystroke(benchmark::State& state) {
    OpenList& list = sharedList();
    double stall = 0, total = 0;
    keystroke(list, "m", stall, total);  // the words are folded before the runs
    stall = total = gCpuStall = 0;
    gKinds = {};
    // One more letter, then one less, so that every run searches anew.
    static const char* const texts[] = {"ma", "mar"};
    size_t next = 0;
    list.screen->tableView()->resetRowPaintCount();
    for (auto _ : state) keystroke(list, texts[next++ % 2], stall, total);
    if (listedRows(list.screen) == 0) state.SkipWithError("the search found no contact");
    state.counters["rows"] = listedRows(list.screen);
    state.counters["rows_filled_per_run"] = static_cast<double>(list.screen->tableView()->rowPaintCount()) /
                                            static_cast<double>(state.iterations());
    keystrokeCounters(state, stall, total);
}
BENCHMARK(BM_ContactsList_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

// The group of every contact, its list opened on the working set whose
// words the book service keeps folded (as after its load), then the same
// keystrokes as above.
void BM_GroupList_SearchKeystroke(benchmark::State& state) {
    const auto container = workingSet();
    auto group = QXContactGroup::initWithName("Everyone");
    container->addGroup(group);
    for (int32_t no = 0; no < container->getContactsCount(); ++no) {
        std::shared_ptr<QXContactObj> contact;
        if (container->getContactByNo(no, contact) == 1) container->addGroupMember(group->index(), contact->index());
    }
    auto index = std::make_shared<QXContactSearchIndex>();
    index->prepare(*container);
    QXBookService::shared().keepSearchIndex(container, std::move(index));
    auto window = std::make_unique<AppWindow>();
    window->resize(414, 736);
    auto* screen = new QXSourceGroupContactsVC();
    screen->container = container;
    screen->group = group;
    window->setRootViewController(new NavigationController(screen));
    window->makeKeyAndVisible();
    pump();
    GlobalQueue::shared().waitIdle();  // whatever the list starts on opening ends untimed
    double stall = 0, total = 0;
    keystrokeOn(*window, screen, "m", stall, total);
    stall = total = gCpuStall = 0;
    gKinds = {};
    static const char* const texts[] = {"ma", "mar"};
    size_t next = 0;
    for (auto _ : state) keystrokeOn(*window, screen, texts[next++ % 2], stall, total);
    if (screen->contactsArray().empty()) state.SkipWithError("the search found no member");
    state.counters["rows"] = static_cast<double>(screen->contactsArray().size());
    keystrokeCounters(state, stall, total);
    window->close();
    window.reset();
    pump();
}
BENCHMARK(BM_GroupList_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

