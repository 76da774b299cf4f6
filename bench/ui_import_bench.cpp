// The import road for a 100,000-row .xlsx workbook, headless on Qt's
// offscreen platform and the system clock (so the task's watch polls once a
// real second, as in the application):
//   - BM_PickToConfirmation: "File" on the import screen, the picked
//     workbook copied into the temporary folder and read by the file import
//     run, until the confirmation page shows with its counts;
//   - BM_ConfirmToResult: "OK" on the confirmation page, the 100,000 read
//     contacts merged into a book of 5 and the book stored, until the result
//     page shows;
//   - the floors: the import task alone (read into a working set, no screen,
//     no watch) and the store's rewrite alone.
// Counters: contacts per run and the process's peak resident memory.
// The import works on a book of its own and stores it; the book's working
// set is only marked changed (its screen loads it anew), so the second part
// checks what the store holds. UI_IMPORT_BENCH_ROWS sets the workbook's rows
// (the smoke pass uses a few hundred).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/BenchXlsxWriter.h"
#include "bench/gen/UiBenchApplication.h"
#include "formats/sheet/QXCImportFromExcelFileTask.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/OffscreenApplication.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/transfer/QXImportContainerVC.h"
#include "ui/transfer/QXImportMainVC.h"
#include "ui/transfer/QXImportSuccessVC.h"

namespace {

int workbookRows() {
    static const int count = static_cast<int>(bench_size_from_env("UI_IMPORT_BENCH_ROWS", 100000));
    return count;
}

// Contacts the stored book `sourceId` holds; -1 when it does not load.
int storedContacts(const std::string& sourceId) {
    std::shared_ptr<QXSourceContainer> stored;
    if (QXContactManager::shared().loadSourceContainer(sourceId, stored) != 1 || !stored) return -1;
    return stored->getContactsCount();
}

// A workbook of workbookRows() contacts under the import's English headers, in 50 groups.
std::string writeWorkbook(const std::string& path) {
    BenchXlsxWriter writer(path);
    std::string& xml = writer.xml;
    xml = std::string("<worksheet ") + BenchXlsxWriter::kNamespace + "><sheetData><row r=\"1\">";
    const char* headers[] = {"Groupname", "Firstname", "Lastname", "Mobile", "Emailaddresses", "Company"};
    for (int c = 0; c < 6; ++c) BenchXlsxWriter::textCell(xml, static_cast<char>('A' + c), 1, headers[c]);
    xml += "</row>";
    for (int i = 0, rows = workbookRows(); i < rows; ++i) {
        const int r = i + 2;
        const std::string n = std::to_string(i);
        xml += "<row r=\"" + std::to_string(r) + "\">";
        BenchXlsxWriter::textCell(xml, 'A', r, "Group " + std::to_string(i % 50));
        BenchXlsxWriter::textCell(xml, 'B', r, "Given" + n);
        BenchXlsxWriter::textCell(xml, 'C', r, "Family" + std::to_string(i % 997));
        BenchXlsxWriter::textCell(xml, 'D', r, "+1 555 " + std::to_string(1000000 + i));
        BenchXlsxWriter::textCell(xml, 'E', r, "person" + n + "@example.org");
        BenchXlsxWriter::textCell(xml, 'F', r, "Company " + std::to_string(i % 300));
        xml += "</row>";
        writer.write();
    }
    xml += "</sheetData></worksheet>";
    writer.close();
    return path;
}

// The offscreen application on a fresh home, and the workbook in a folder of
// the home's own beside the store (it goes with the home).
const std::string& workbook() {
    static const std::string path = [] {
        const std::string& home = ui_bench_application("tabulon-ui-import-bench");
        if (QXLocalDB::shared().open() != 0) ui_bench_fail("the store did not open");
        const std::string folder = home + "/bench-files";
        std::filesystem::create_directories(folder);
        return writeWorkbook(folder + "/hundred_thousand.xlsx");
    }();
    return path;
}

// A stored book of 5 contacts, loaded.
std::shared_ptr<QXSourceContainer> smallBook() {
    auto container = std::make_shared<QXSourceContainer>();
    container->source()->setTitle("Bench");
    for (int i = 0; i < 5; ++i) {
        auto contact = std::make_shared<QXContactObj>();
        contact->setFirstName("Kept" + std::to_string(i));
        container->addContact(contact);
    }
    if (QXContactManager::shared().addSourceContainer(container) != 0) return nullptr;
    std::shared_ptr<QXSourceContainer> loaded;
    if (QXContactManager::shared().loadSourceContainer(container->source()->identifier(), loaded) != 1) return nullptr;
    return loaded;
}

// Runs Qt's events and the main queue until `done` holds (the watch's
// thread runs meanwhile); false after two minutes.
template <typename Done>
bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        OffscreenApplication::processEvents();
        if (MainQueue::main().runDue() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    OffscreenApplication::processEvents();
    return true;
}

// A phone-sized window showing `root` in a navigation controller (given in
// `nav`), its first events run.
std::unique_ptr<AppWindow> showInWindow(Screen* root, NavigationController*& nav) {
    auto window = std::make_unique<AppWindow>();
    window->resize(414, 736);
    nav = new NavigationController(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    OffscreenApplication::processEvents();
    return window;
}

std::shared_ptr<QXSourceContainer> gRead;  // what the last pick read, for the second part

void BM_PickToConfirmation(benchmark::State& state) {
    const std::string& file = workbook();
    DocumentPicker::setPresenterForTesting(
        [&file](QWidget*, DocumentPicker::Completion completion) { completion(file); });
    int contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = smallBook();
        auto* screen = new QXImportMainVC();
        screen->container = target;
        NavigationController* nav = nullptr;
        auto window = showInWindow(screen, nav);
        state.ResumeTiming();

        screen->didSelectRowAtIndexPath(screen->tableView(), {2, 1});  // "File"
        const bool shown = pumpUntil([nav] { return dynamic_cast<QXImportContainerVC*>(nav->topViewController()); });
        state.PauseTiming();
        if (!shown) {
            state.SkipWithError("the confirmation page did not show");
            break;
        }
        gRead = screen->fromContainer;
        contacts = gRead ? gRead->getContactsCount() : 0;
        window.reset();
        OffscreenApplication::processEvents();
        state.ResumeTiming();
    }
    DocumentPicker::setPresenterForTesting({});
    if (contacts != workbookRows()) state.SkipWithError("the workbook did not read whole");
    state.counters["contacts"] = contacts;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_PickToConfirmation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConfirmToResult(benchmark::State& state) {
    if (!gRead) {
        state.SkipWithError("run after BM_PickToConfirmation");
        return;
    }
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = smallBook();
        auto* page = new QXImportContainerVC();
        page->container = target;
        page->fromContainer = gRead;
        NavigationController* nav = nullptr;
        auto window = showInWindow(page, nav);
        state.ResumeTiming();

        page->doImport();  // the question's "OK"
        const bool shown = pumpUntil([nav] { return dynamic_cast<QXImportSuccessVC*>(nav->topViewController()); });
        state.PauseTiming();
        if (!shown) {
            state.SkipWithError("the result page did not show");
            break;
        }
        stored = storedContacts(target->source()->identifier());
        window.reset();
        OffscreenApplication::processEvents();
        state.ResumeTiming();
    }
    if (stored != workbookRows() + 5) state.SkipWithError("the stored book does not hold the import");
    state.counters["contacts"] = stored;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_ConfirmToResult)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor of the first part: the import task alone, waited for on this thread.
void BM_ImportTaskOnly(benchmark::State& state) {
    const std::string& file = workbook();
    const std::string work = std::string(std::getenv("TABULON_HOME")) + "/bench-work/";
    int contacts = 0;
    for (auto _ : state) {
        QXCSourceContainer box;
        QXCImportFromExcelFileTask task(file, work);
        if (task.importToContainer(&box) != 0 || task.waitTillFinish() != 0) {
            state.SkipWithError("the task failed");
            return;
        }
        contacts = box.getContactsCount();
    }
    state.counters["contacts"] = contacts;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_ImportTaskOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor of the second part: the merge and the store's rewrite alone.
void BM_MergeAndStoreOnly(benchmark::State& state) {
    if (!gRead) {
        state.SkipWithError("run after BM_PickToConfirmation");
        return;
    }
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = smallBook();
        state.ResumeTiming();
        target->importFrom(*gRead);
        if (QXContactManager::shared().rewriteSourceContainer(target) != 0) {
            state.SkipWithError("the store refused");
            return;
        }
        stored = target->getContactsCount();
    }
    state.counters["contacts"] = stored;
}
BENCHMARK(BM_MergeAndStoreOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
