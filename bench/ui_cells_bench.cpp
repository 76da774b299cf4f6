// The contact list's table with 100,000 contact rows (synthetic contacts with
// names in several scripts, a phone or an e-mail): the model reset with the
// first paint, and a scroll through 1,000 rows painting at each row; and the
// highlight label's text set with its layout for 10,000 search hits.
//
// Counters: rows filled (rows described for painting) per run, and the process's peak
// resident memory (peak_rss_MB, the kernel's high-water mark) after the run.
// Runs headless on Qt's offscreen platform.
// UI_CELLS_BENCH_CONTACTS in the environment sets another number of contact
// rows (the scroll and the hits take as many as there are). Each benchmark
// checks that rows were painted, and the label that it laid its texts out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/UiBenchApplication.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/model/QXContactObj.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/drawing/QXHighlightLabel.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

namespace {

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':') return std::stol(line.substr(len + 1));
    return 0;
}

// One offscreen application with the built resources and a fresh home.
void ensureApplication() {
    static bool made = false;
    if (made) return;
    made = true;
    ui_bench_application("tabulon-ui-bench");
}

const std::vector<std::shared_ptr<QXContactObj>>& contacts() {
    static std::vector<std::shared_ptr<QXContactObj>> list;
    if (list.empty()) {
        ContactGenerator gen;
        const auto count = static_cast<size_t>(bench_size_from_env("UI_CELLS_BENCH_CONTACTS", 100000));
        for (auto& c : gen.generate(count)) list.push_back(std::make_shared<QXContactObj>(c));
    }
    return list;
}

// The list screen's shape: a phone-sized table of contact rows 68 high,
// described to the table's model as the contact list describes them.
class ContactList : public TableViewDataSource, public TableViewDelegate {
  public:
    ContactList() : table(std::make_unique<TableView>()) {
        table->resize(414, 736);
        table->setDataSource(this);
        table->setDelegate(this);
        table->show();
    }
    int numberOfRowsInSection(TableView*, int) override { return static_cast<int>(contacts().size()); }
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kQXContactRowHeight; }
    TableRow rowForIndexPath(TableView*, IndexPath ip) override {
        return QXContactRow(*contacts()[static_cast<size_t>(ip.row)], false, false, std::string());
    }
    std::unique_ptr<TableView> table;
};

void BM_ContactTableResetAndFirstPaint(benchmark::State& state) {
    ensureApplication();
    contacts();
    ContactList list;
    OffscreenApplication::processEvents();
    size_t fills = 0;
    for (auto _ : state) {
        list.table->resetRowPaintCount();
        list.table->reloadData();
        list.table->doItemsLayout();
        list.table->viewport()->repaint();
        fills = list.table->rowPaintCount();
    }
    if (fills == 0) state.SkipWithError("no row was painted");
    state.counters["rows_filled"] = static_cast<double>(fills);
    state.counters["peak_rss_MB"] = statusKb("VmHWM") / 1024.0;
}
BENCHMARK(BM_ContactTableResetAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ContactTableScroll1000Rows(benchmark::State& state) {
    ensureApplication();
    contacts();
    ContactList list;
    list.table->reloadData();
    list.table->doItemsLayout();
    OffscreenApplication::processEvents();
    size_t fills = 0;
    const int last = static_cast<int>(std::min<size_t>(1000, contacts().size() - 1));
    for (auto _ : state) {
        list.table->scrollToRowAtIndexPath({0, 0}, true);
        list.table->resetRowPaintCount();
        for (int i = 1; i <= last; ++i) {
            list.table->scrollToRowAtIndexPath({0, i}, true);
            list.table->viewport()->repaint();
        }
        fills = list.table->rowPaintCount();
    }
    if (fills == 0) state.SkipWithError("the rows scrolled through were not painted");
    state.counters["rows_filled"] = static_cast<double>(fills);
    state.counters["peak_rss_MB"] = statusKb("VmHWM") / 1024.0;
}
BENCHMARK(BM_ContactTableScroll1000Rows)->Unit(benchmark::kMillisecond);

void BM_HighlightLabelSetAndLayout10000(benchmark::State& state) {
    ensureApplication();
    std::vector<QString> texts;
    for (size_t i = 0; i < std::min<size_t>(10000, contacts().size()); ++i) {
        const QString name = QString::fromStdString(contacts()[i]->displayName());
        const int cut = static_cast<int>(std::min<qsizetype>(2, name.size()));
        texts.push_back("<em>" + name.left(cut) + "</em>" + name.mid(cut));
    }
    QXHighlightLabel label;
    label.setWordWrap(true);
    long height = 0;
    for (auto _ : state) {
        for (const QString& t : texts) {
            label.setText(t);
            height += label.heightForWidth(300);
        }
    }
    benchmark::DoNotOptimize(height);
    if (height <= 0) state.SkipWithError("the texts were not laid out");
    state.counters["peak_rss_MB"] = statusKb("VmHWM") / 1024.0;
}
BENCHMARK(BM_HighlightLabelSetAndLayout10000)->Unit(benchmark::kMillisecond);

}  // namespace
