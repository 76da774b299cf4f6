// Wi-Fi import screen upload: a 100 MB file posted by a loopback client, as a
// browser posts the page's form, to the server the "WiFi" screen
// (QXWiFiImportVC) runs while it shows, headless on Qt's offscreen platform
// with the main queue on Qt's event loop, as in the application:
//   - BM_WiFiScreenUpload: the screen shown in a window, its server started
//     by the screen itself on the address and port it is given; timed from
//     the client's connect to the success page read back. The upload's
//     notification then reaches the screen, whose import run reads the file
//     (bytes that are no workbook: the run fails and says so) outside the
//     timed part;
//   - BM_WiFiServerAloneUpload: the floor, the same upload to the server and
//     QXHTTPConnection alone on the same loop, with an observer that takes
//     the notice as the screen does (bench/wifi_upload_bench.cpp sends
//     500 MB on a plain loop).
// Counters: throughput (bytes per second of the whole upload, answer
// included) and "peak_rss_growth_MiB", the growth of the process's peak
// resident memory during the upload (the peak is reset before each one):
// the body streams to the file, it does not gather in memory. The goals:
// at least 100 MB/s and a growth under 16 MiB.
// WIFI_UPLOAD_BENCH_MB sets the size (the smoke pass sends a few MB).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/testing/EventLoopUntil.h"
#include "bench/gen/UiBenchApplication.h"
#include "bench/gen/WiFiUploadClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXWiFiImportVC.h"

namespace {

constexpr const char* kFileName = "big.xlsx";

uint64_t fileBytes() {
    static const uint64_t bytes =
        static_cast<uint64_t>(bench_size_from_env("WIFI_UPLOAD_BENCH_MB", 100)) * 1000 * 1000;
    return bytes;
}

// A port on 127.0.0.1 that was free a moment ago.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// The offscreen application on a fresh home, once.
void application() {
    static const bool made = [] {
        ui_bench_application("tabulon-ui-wifi-bench");
        event_loop_main_queue_host();
        return true;
    }();
    (void)made;
}

// One upload from a client thread while Qt's loop runs here; the growth of
// the peak resident memory it caused is added to `growthMiB` (the largest).
// False when the success page did not come back.
bool uploadWhileTheLoopRuns(uint16_t port, const std::vector<char>& block, double& growthMiB) {
    bench_reset_peak_rss();
    const long baseKiB = bench_status_kib("VmRSS");
    std::atomic<bool> done{false};
    bool succeeded = false;
    std::thread client([&] {
        succeeded = wifi_upload_once(port, block, fileBytes(), kFileName);
        done.store(true);
    });
    const bool ended = event_loop_until([&] { return done.load(); });
    client.join();
    const double growth = static_cast<double>(bench_status_kib("VmHWM") - baseKiB) / 1024.0;
    if (growth > growthMiB) growthMiB = growth;
    return ended && succeeded;
}

void BM_WiFiScreenUpload(benchmark::State& state) {
    application();
    const uint16_t port = freePort();
    QXWiFiImportVC::setPortForTesting(port);
    QXWiFiImportVC::setAddressProviderForTesting([] { return std::string("127.0.0.1"); });
    const std::vector<char> block = wifi_upload_block();
    auto book = std::make_shared<QXSourceContainer>();
    book->source()->setTitle("Family");

    double growthMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* screen = new QXWiFiImportVC();
        screen->container = book;
        const MainQueueContext alive(screen);
        auto window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        event_loop_until([&] { return screen->wifiActive(); }, std::chrono::seconds(10));
        if (screen->listeningPort() != port) {
            state.SkipWithError("the screen's server did not start");
            break;
        }
        state.ResumeTiming();

        const bool uploaded = uploadWhileTheLoopRuns(port, block, growthMiB);

        state.PauseTiming();
        // The screen takes the upload and its run ends (the bytes are no workbook).
        const bool taken = event_loop_until(
            [&] { return !alive.alive() || (screen->fileName == kFileName && !screen->run().isRunning()); },
            std::chrono::minutes(2));
        window.reset();
        event_loop_until([] { return true; });
        if (!uploaded || !taken) {
            state.SkipWithError(uploaded ? "the screen did not take the upload" : "the upload did not arrive whole");
            break;
        }
        state.ResumeTiming();
    }
    QXWiFiImportVC::setPortForTesting(0);
    QXWiFiImportVC::setAddressProviderForTesting({});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes()));
    state.counters["peak_rss_growth_MiB"] = growthMiB;
}
BENCHMARK(BM_WiFiScreenUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WiFiServerAloneUpload(benchmark::State& state) {
    application();
    HTTPServer server;
    server.setConnectionClass<QXHTTPConnection>();
    server.setName(kWiFiImportServerName);
    server.setInterfaceAddress("127.0.0.1");
    if (server.start() != kHTTPServerOk) {
        state.SkipWithError(server.lastErrorText().c_str());
        return;
    }
    const std::vector<char> block = wifi_upload_block();
    const std::string stored = AppHome::current().tmpPath() + "/" + kFileName;
    const NotificationCenter::Registration owner = wifi_upload_owner();
    double growthMiB = 0;
    for (auto _ : state) {
        std::remove(stored.c_str());
        const bool uploaded = uploadWhileTheLoopRuns(server.port(), block, growthMiB);
        struct stat info{};
        if (!uploaded || stat(stored.c_str(), &info) != 0 || static_cast<uint64_t>(info.st_size) != fileBytes()) {
            state.SkipWithError("the upload did not arrive whole");
            break;
        }
    }
    server.stop();
    std::remove(stored.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes()));
    state.counters["peak_rss_growth_MiB"] = growthMiB;
}
BENCHMARK(BM_WiFiServerAloneUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
