// The contacts of one group of 50,000 synthetic contacts:
// - Open: the screen opened over the group list's navigation stack (members
//   read from the working set, sorted by the collation of their full names,
//   the first screen of rows drawn);
// - SearchKeystroke: one keystroke in the search bar (the text only: it is
//   searched once it has rested, over the book's folded words, see
//   ui_source_contacts_bench's group list), and the first screen drawn;
// - KeystrokeAtOnce: the first keystroke typed the moment the screen has
//   opened, and the first screen drawn;
// - FoldSearchWords: folding the members' search words alone.
//
// Counters: rows listed after the run, rows filled (cells configured) per
// run, and the process's peak resident memory. Runs headless on Qt's
// offscreen platform; the working set is made in memory (the screen reads
// nothing from the stores). UI_GROUP_CONTACTS_BENCH_MEMBERS in the
// environment sets another number of members. Each benchmark checks its
// result: the whole group listed, some members found by the search, the
// words of every member folded.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/UiBenchApplication.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSearchWords.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/book/QXSourceGroupContactsVC.h"

namespace {

const int kMembers = static_cast<int>(bench_size_from_env("UI_GROUP_CONTACTS_BENCH_MEMBERS", 50000));

struct GroupOfMembers {
    std::shared_ptr<QXSourceContainer> container = std::make_shared<QXSourceContainer>();
    std::shared_ptr<QXContactGroup> group = QXContactGroup::initWithName("Everyone");

    GroupOfMembers() {
        ui_bench_application("tabulon-ui-group-contacts-bench");
        container->source()->setTitle("Bench");
        container->addGroup(group);
        ContactGeneratorOptions options;
        options.seed = 23;
        for (auto& c : ContactGenerator(options).generate(kMembers)) {
            auto contact = std::make_shared<QXContactObj>(c);
            container->addContact(contact);
            container->addGroupMember(group->index(), contact->index());
        }
        container->sortContacts();
    }
};

GroupOfMembers& members() {
    static GroupOfMembers instance;
    return instance;
}

// A window whose navigation stack holds a plain screen, as the group list.
struct Window {
    std::unique_ptr<AppWindow> window = std::make_unique<AppWindow>();
    NavigationController* nav = nullptr;

    Window() {
        window->resize(414, 736);
        nav = new NavigationController(new QXBaseTableViewController());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            OffscreenApplication::processEvents();
            MainQueue::main().runDue();
        }
    }
    QXSourceGroupContactsVC* open() {
        auto* screen = new QXSourceGroupContactsVC();
        screen->container = members().container;
        screen->group = members().group;
        nav->pushViewController(screen, false);
        settle();
        return screen;
    }
    void draw() {
        QImage drawn = window->grab().toImage();
        benchmark::DoNotOptimize(drawn.constBits());
    }
};

void BM_GroupContacts_Open(benchmark::State& state) {
    members();
    Window w;
    size_t rows = 0;
    size_t fills = 0;
    for (auto _ : state) {
        QXSourceGroupContactsVC* screen = w.open();
        w.draw();
        rows = screen->contactsArray().size();
        fills += screen->tableView()->rowPaintCount();
        state.PauseTiming();
        w.nav->popViewControllerAnimated(false);
        Window::settle();
        GlobalQueue::shared().waitIdle();
        state.ResumeTiming();
    }
    if (rows != static_cast<size_t>(kMembers)) state.SkipWithError("the group did not list whole");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_filled_per_run"] = static_cast<double>(fills) / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_GroupContacts_Open)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GroupContacts_KeystrokeAtOnce(benchmark::State& state) {
    members();
    Window w;
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QXSourceGroupContactsVC* screen = w.open();
        QLineEdit* field = screen->searchTextField();
        state.ResumeTiming();
        field->setText("m");
        w.draw();
        rows = screen->contactsArray().size();
        state.PauseTiming();
        w.nav->popViewControllerAnimated(false);
        Window::settle();
        GlobalQueue::shared().waitIdle();
        state.ResumeTiming();
    }
    if (rows == 0) state.SkipWithError("the search found no member");
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GroupContacts_KeystrokeAtOnce)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GroupContacts_SearchKeystroke(benchmark::State& state) {
    members();
    Window w;
    QXSourceGroupContactsVC* screen = w.open();
    GlobalQueue::shared().waitIdle();
    QLineEdit* field = screen->searchTextField();
    // One letter typed, then taken back: every run filters the whole group.
    static const char* const texts[] = {"m", "ma"};
    size_t next = 0;
    field->setText("m");
    screen->tableView()->resetRowPaintCount();
    for (auto _ : state) {
        field->setText(QString::fromUtf8(texts[++next % 2]));
        w.draw();
    }
    if (screen->contactsArray().empty()) state.SkipWithError("the search found no member");
    state.counters["rows"] = static_cast<double>(screen->contactsArray().size());
    state.counters["rows_filled_per_run"] =
        static_cast<double>(screen->tableView()->rowPaintCount()) / static_cast<double>(state.iterations());
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_GroupContacts_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GroupContacts_FoldSearchWords(benchmark::State& state) {
    auto& m = members();
    const auto all = m.container->getAllGroupContacts(m.group->index(), "");
    size_t folded = 0;
    for (auto _ : state) {
        QXContactSearchWords words(all);
        folded = words.size();
        benchmark::DoNotOptimize(folded);
    }
    if (folded != all.size()) state.SkipWithError("not every member's words were folded");
}
BENCHMARK(BM_GroupContacts_FoldSearchWords)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
