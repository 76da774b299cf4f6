// Wi-Fi page upload: a 500 MB file sent as a browser sends the upload form
// (the file part, the submit field's part, the closing delimiter) over
// loopback to the import server, through the server and QXHTTPConnection into
// the temporary folder, the trailer cut and the file renamed into place.
//
// The client (bench/gen/WiFiUploadClient.h, shared with the Wi-Fi screen's
// benchmark) runs on its own thread from one 1 MiB buffer; the benchmark's
// thread drives the main queue, where the server and its hooks run, as the
// application's main thread does, and takes the upload's notice as the
// Wi-Fi import screen does. Reported: throughput (bytes per second of
// the whole upload, answer included) and the growth of the process's peak
// resident memory during the upload ("peak_rss_growth_MiB"): the body must
// stream to the file, not gather in memory.
// WIFI_UPLOAD_BENCH_MB in the environment sets another size in MB.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/WiFiUploadClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/WiFiNetwork.h"
#include "tests/support/TempFolder.h"

namespace {

const uint64_t kFileBytes = static_cast<uint64_t>(bench_size_from_env("WIFI_UPLOAD_BENCH_MB", 500)) * 1000 * 1000;

// A fresh home for the run, removed at exit.
struct BenchHome {
    BenchHome() {
        path = scratch::makeFolder("tabulon-wifi-bench-");
        setenv("TABULON_HOME", path.c_str(), 1);
        setenv("TABULON_RESOURCES", (path + "/resources").c_str(), 1);
        if (UserDefaults::resetStandard(AppHome(path)) != kPlatformOk) {
            std::fprintf(stderr, "wifi_upload_bench: the settings of the bench's home could not be read\n");
            std::exit(1);
        }
        if (UserDefaults::standard().setString(kWiFiInterfaceKey, "lo") != kPlatformOk) {
            std::fprintf(stderr, "wifi_upload_bench: the interface setting could not be written\n");
            std::exit(1);
        }
    }
    ~BenchHome() { scratch::removeFolder(path); }
    std::string path;
};

void BM_WiFiUpload500MB(benchmark::State& state) {
    static BenchHome home;
    HTTPServer server;
    server.setConnectionClass<QXHTTPConnection>();
    server.setName("importlocal");
    server.setInterfaceAddress("127.0.0.1");
    if (server.start() != kHTTPServerOk) {
        state.SkipWithError(server.lastErrorText().c_str());
        return;
    }
    const std::vector<char> block = wifi_upload_block();
    const std::string stored = AppHome::current().tmpPath() + "/big.xlsx";
    const NotificationCenter::Registration owner = wifi_upload_owner();

    double maxGrowthMiB = 0;
    for (auto _ : state) {
        std::remove(stored.c_str());
        bench_reset_peak_rss();
        const long baseKiB = bench_status_kib("VmRSS");
        std::atomic<bool> done{false};
        bool succeeded = false;
        std::thread client([&] {
            succeeded = wifi_upload_once(server.port(), block, kFileBytes, "big.xlsx");
            done.store(true);
            MainQueue::main().post([] {});
        });
        MainQueue::main().runUntil([&] { return done.load(); }, std::chrono::minutes(10));
        client.join();
        MainQueue::main().runUntilIdle();
        const double growthMiB = static_cast<double>(bench_status_kib("VmHWM") - baseKiB) / 1024.0;
        if (growthMiB > maxGrowthMiB) maxGrowthMiB = growthMiB;
        struct stat info{};
        if (!succeeded || stat(stored.c_str(), &info) != 0 ||
            static_cast<uint64_t>(info.st_size) != kFileBytes) {
            state.SkipWithError("the upload did not arrive whole");
            break;
        }
    }
    std::remove(stored.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.counters["peak_rss_growth_MiB"] = maxGrowthMiB;
}
BENCHMARK(BM_WiFiUpload500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
