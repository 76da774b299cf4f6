// Export of a 100,000-contact book to a simple-header .xls through the
// "Export" screen (QXExportToFileMainVC) to Box, headless on Qt's offscreen
// platform with the main queue on Qt's event loop and the system clock, as
// in the application, against the cloud tests' fake server on 127.0.0.1
// (its folder "/Contacts/" already holds "Family.xls"):
//   - BM_ExportScreenToBox: "Start" on the screen: the folder looked up and
//     listed, the export task behind "Exporting", the upload as
//     "Family (2).xls" behind "Uploading", until the screen is at rest with
//     the upload taken by the server and the exported file removed;
//   - BM_BareExportThenUpload: the floor, the same work without a screen:
//     the export job on the same book, waited for, then the Box client's
//     upload of the file.
// An .xls sheet holds 65,536 rows, one of them the header, so a workbook
// takes at most 65,535 contacts (more are refused before anything is
// written): of the book's 100,000 contacts the first 65,535 are chosen, as
// the person would with the "Contacts" row.
// Counters: contacts exported, the workbook's size, and the growth of the
// process's peak resident memory during one run ("peak_rss_growth_MiB", the
// peak reset before each run); the book itself is in memory before.
// UI_EXPORT_BENCH_CONTACTS sets the book's size (the smoke pass uses a few
// hundred).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/testing/EventLoopUntil.h"
#include "bench/gen/UiBenchApplication.h"
#include "formats/sheet/QXCExportToExcelFileTask.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/tests/FakeHttpServer.h"
#include "ui/transfer/QXExportToFileMainVC.h"
#include "vocabulary/QXCDateFormatter.h"

namespace {

int bookContacts() {
    static const int count = static_cast<int>(bench_size_from_env("UI_EXPORT_BENCH_CONTACTS", 100000));
    return count;
}

int exportedContacts() {
    return std::min<int>(bookContacts(), static_cast<int>(QXCExportToExcelFileTask::kMaxContacts));
}

// A small Box: the root holds "Contacts" (id 11), which holds Family.xls.
// Uploads are counted with the first bytes of their body (the attributes
// part, which names the file); the file's bytes are only summed.
struct BenchBox {
    std::mutex mutex;
    std::vector<std::string> uploads;
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }, 4096};

    FakeResponse answer(const FakeRequest& r) {
        if (r.path == "/2.0/folders/0/items")
            return FakeResponse::json(200, R"({"total_count": 1, "entries": [{"type": "folder", "id": "11", "name": "Contacts"}]})");
        if (r.path == "/2.0/folders/11/items")
            return FakeResponse::json(200, R"({"total_count": 1, "entries": [{"type": "file", "id": "21", "name": "Family.xls", "size": 10, "modified_at": "2026-01-01T10:00:00Z"}]})");
        if (r.path == "/api/2.0/files/content" && r.method == "POST") {
            std::lock_guard<std::mutex> lock(mutex);
            uploads.push_back(r.body);
            return FakeResponse::json(201, R"({"total_count": 1, "entries": [{"type": "file", "id": "9001", "sequence_id": "0", "name": "x"}]})");
        }
        return FakeResponse::json(404, R"({"message": "no such thing"})");
    }
    size_t uploadCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return uploads.size();
    }
    bool lastUploadNamed(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return !uploads.empty() && uploads.back().find("\"" + name + "\"") != std::string::npos;
    }
};

struct Setting {
    BenchBox box;
    std::shared_ptr<QXSourceContainer> book;
};

// The application on a fresh home, signed in to the fake Box, and the book
// with its first exportedContacts() chosen.
Setting& setting() {
    static Setting* made = [] {
        ui_bench_application("tabulon-ui-export-bench");
        event_loop_main_queue_host();
        QXCTask::setTemporaryExportFolder(QXExportToFileMainVC::exportFolderPath());  // as the application does
        auto* s = new Setting();
        UserDefaults& ud = UserDefaults::standard();
        for (const char* key : {"api_base", "content_base", "client_id"}) {
            const std::string value = std::string(key) == "client_id" ? "bench-client" : s->box.server.base();
            if (ud.setString(CloudServiceSettings::settingKey(kCloudTypeBox, key), value) != kPlatformOk) {
                std::fprintf(stderr, "ui_export_bench: the Box settings could not be written\n");
                std::exit(1);
            }
        }
        CloudTokenStore::save(kCloudTypeBox,
                              CloudTokens{"bench-token", "bench-refresh", static_cast<double>(std::time(nullptr)) + 86400});
        if (QXPrefs::setLastExportWay(std::string("2")) != 0 || QXPrefs::setBoxLastExportFolder("/Contacts/") != 0) {
            std::fprintf(stderr, "ui_export_bench: the export settings could not be written\n");
            std::exit(1);
        }

        ContactGenerator generator;
        auto core = std::make_shared<QXCSourceContainer>();
        core->addContacts(generator.generate(static_cast<size_t>(bookContacts())));
        s->book = std::make_shared<QXSourceContainer>(core);
        s->book->source()->setTitle("Family");
        return s;
    }();
    return *made;
}

// Chooses the book's first exportedContacts() contacts.
void chooseContacts(QXSourceContainer& book) {
    book.setAllContactsSelected(false);
    QXCSourceContainer::ContactList all;
    book.getQXCSourceContainer()->getAllContacts(all, "");
    for (size_t i = 0; i < all.size() && i < static_cast<size_t>(exportedContacts()); ++i)
        book.getQXCSourceContainer()->setContactSelected(all[i]->index, true);
}

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double fileBytes(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

void BM_ExportScreenToBox(benchmark::State& state) {
    Setting& s = setting();
    double growthMiB = 0;
    double bytes = 0;
    double listMs = 0, exportMs = 0, uploadMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* screen = new QXExportToFileMainVC();
        screen->container = s.book;
        const MainQueueContext alive(screen);
        auto window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        event_loop_until([] { return true; });
        chooseContacts(*s.book);  // the screen chose all as it loaded
        const size_t uploadsBefore = s.box.uploadCount();
        bench_reset_peak_rss();
        const long baseKiB = bench_status_kib("VmRSS");
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point exportStart{}, uploadStart{};
        screen->willStart();
        const bool ended = event_loop_until([&] {
            if (!alive.alive()) return true;
            if (screen->exportTask && exportStart == std::chrono::steady_clock::time_point{})
                exportStart = std::chrono::steady_clock::now();
            if (screen->isRunning()) {
                if (!screen->uploadFilePath.empty() && uploadStart == std::chrono::steady_clock::time_point{}) {
                    uploadStart = std::chrono::steady_clock::now();
                    bytes = fileBytes(screen->uploadFilePath);
                }
                return false;
            }
            return true;
        });
        const auto end = std::chrono::steady_clock::now();
        listMs += msBetween(start, exportStart);
        exportMs += msBetween(exportStart, uploadStart);
        uploadMs += msBetween(uploadStart, end);
        const bool exported = ended && !!alive.alive() && s.box.uploadCount() == uploadsBefore + 1;

        state.PauseTiming();
        growthMiB = std::max(growthMiB, static_cast<double>(bench_status_kib("VmHWM") - baseKiB) / 1024.0);
        const bool named = s.box.lastUploadNamed("Family (2).xls");
        const bool removed = exported && fileBytes(screen->uploadFilePath) == 0;
        window.reset();
        event_loop_until([] { return true; });
        if (!exported || !named || !removed) {
            state.SkipWithError(!exported ? "the screen's run did not upload"
                                : !named  ? "the upload was not named Family (2).xls"
                                          : "the exported file was left behind");
            break;
        }
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["contacts"] = exportedContacts();
    state.counters["file_bytes"] = bytes;
    state.counters["peak_rss_growth_MiB"] = growthMiB;
    state.counters["listing_ms"] = listMs / runs;
    state.counters["export_ms"] = exportMs / runs;
    state.counters["upload_ms"] = uploadMs / runs;
}
BENCHMARK(BM_ExportScreenToBox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Counts the upload's end.
struct UploadWaiter : CloudStorageHelperDelegate {
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr&) override { fail(); }
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) override {}
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr&) override { fail(); }
    void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper&, const std::string&,
                                                                     const std::string&) override {
        ++done;
    }
    void fail() {
        failed = true;
        ++done;
    }
};

void BM_BareExportThenUpload(benchmark::State& state) {
    Setting& s = setting();
    chooseContacts(*s.book);
    auto client = std::make_shared<CloudBoxHelper>(nullptr);
    auto waiter = std::make_shared<UploadWaiter>();
    client->setDelegate(waiter);
    double growthMiB = 0;
    double bytes = 0;
    double exportMs = 0, uploadMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench_reset_peak_rss();
        const long baseKiB = bench_status_kib("VmRSS");
        const int before = waiter->done;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        QXCExportToExcelFileTask task(QXExportToFileMainVC::exportFolderPath(), "Family", "en", QXCDateFormatter(), 0,
                                      false);
        if (task.exportFromContainer(s.book->getQXCSourceContainer()) != 0 || task.waitTillFinish() != 0) {
            state.SkipWithError("the export failed");
            break;
        }
        const std::string path = task.exportedFilePath();
        bytes = fileBytes(path);
        const auto uploadStart = std::chrono::steady_clock::now();
        client->uploadFile(path, "Family (2).xls", "11");
        const bool ended = event_loop_until([&] { return waiter->done > before; });
        exportMs += msBetween(start, uploadStart);
        uploadMs += msBetween(uploadStart, std::chrono::steady_clock::now());

        state.PauseTiming();
        growthMiB = std::max(growthMiB, static_cast<double>(bench_status_kib("VmHWM") - baseKiB) / 1024.0);
        std::remove(path.c_str());
        if (!ended || waiter->failed) {
            state.SkipWithError("the upload failed");
            break;
        }
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["contacts"] = exportedContacts();
    state.counters["file_bytes"] = bytes;
    state.counters["peak_rss_growth_MiB"] = growthMiB;
    state.counters["export_ms"] = exportMs / runs;
    state.counters["upload_ms"] = uploadMs / runs;
}
BENCHMARK(BM_BareExportThenUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
