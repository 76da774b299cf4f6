// Cloud transfers: a 200 MB upload (Dropbox client) and a 200 MB download
// (Google Drive client) through an in-process fake server on 127.0.0.1.
// CLOUD_TRANSFER_BENCH_MB in the environment sets another size in MiB.
// Each run checks that the whole file went: the server counted every byte
// of the upload, and the downloaded file has the full size.
//
// Counters: bytes per second, and the growth of the process's peak resident
// memory during one transfer (the peak is reset before each run through
// /proc/self/clear_refs). Both directions stream from and to disk, so the
// growth stays far below the file size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "transfer/cloud/CloudDropboxHelper.h"
#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/tests/FakeHttpServer.h"
#include "tests/support/TempFolder.h"

namespace {

const int64_t kFileSize = static_cast<int64_t>(bench_size_from_env("CLOUD_TRANSFER_BENCH_MB", 200)) << 20;

// A fresh home, set before main so no thread sees the environment change.
const std::string gHome = [] {
    std::string root = scratch::makeFolder("tabulon-cloud-bench-");
    if (!root.empty()) setenv("TABULON_HOME", root.c_str(), 1);
    return root;
}();

struct Cleanup {
    ~Cleanup() { scratch::removeFolder(gHome); }
} gCleanup;

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::string(field).size();
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    }
    return 0;
}

void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// Counts the message that ends an operation.
struct Waiter : CloudStorageHelperDelegate {
    int done = 0;
    bool failed = false;
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr&) override { fail(); }
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) override {}
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr&) override { fail(); }
    void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper&, const std::string&,
                                                                     const std::string&) override {
        ++done;
    }
    void cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(CloudStorageHelper&, const std::string&,
                                                                     const std::string&) override {
        ++done;
    }
    void fail() {
        failed = true;
        ++done;
    }
};

struct Setup {
    FakeHttpServer server{[](const FakeRequest& r) {
                              if (r.path == "/2/files/upload") {
                                  return FakeResponse::json(200, R"({"path_lower": "/big.xls"})");
                              }
                              FakeResponse res;
                              res.generatedSize = kFileSize;
                              return res;
                          },
                          4096};
    std::string source = AppHome::current().tmpPath() + "/big.xls";

    Setup() {
        if (UserDefaults::resetStandard(AppHome(gHome)) != kPlatformOk) {
            std::fprintf(stderr, "cloud_transfer_bench: the settings of the bench's home could not be read\n");
            std::exit(1);
        }
        for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive}) {
            UserDefaults& ud = UserDefaults::standard();
            if (ud.setString(CloudServiceSettings::settingKey(type, "api_base"), server.base()) != kPlatformOk ||
                ud.setString(CloudServiceSettings::settingKey(type, "content_base"), server.base()) != kPlatformOk) {
                std::fprintf(stderr, "cloud_transfer_bench: the server's address could not be written\n");
                std::exit(1);
            }
            CloudTokenStore::save(type, CloudTokens{"bench-token", "", 0});
        }
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        std::vector<char> chunk(1 << 20);
        for (int64_t written = 0; written < kFileSize; written += static_cast<int64_t>(chunk.size())) {
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = fakePatternByte(written + static_cast<int64_t>(i));
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// `arrived` tells whether the transfer just ended moved the whole file.
void run(benchmark::State& state, const std::shared_ptr<CloudStorageHelper>& client,
         const std::function<void()>& start, const std::function<bool()>& arrived) {
    auto waiter = std::make_shared<Waiter>();
    client->setDelegate(waiter);
    double growthMb = 0;
    for (auto _ : state) {
        int before = waiter->done;
        resetPeak();
        long rssBefore = statusKb("VmRSS:");
        start();
        MainQueue::main().runUntil([&] { return waiter->done > before; }, std::chrono::minutes(5));
        growthMb = std::max(growthMb, static_cast<double>(statusKb("VmHWM:") - rssBefore) / 1024.0);
        if (waiter->failed || waiter->done == before) {
            state.SkipWithError("the transfer failed");
            break;
        }
        if (!arrived()) {
            state.SkipWithError("the transfer did not move the whole file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_rss_growth_MB"] = growthMb;
}

void BM_Upload200MB(benchmark::State& state) {
    Setup& s = setup();
    auto client = std::make_shared<CloudDropboxHelper>(nullptr);
    run(
        state, client, [&] { client->uploadFile(s.source, "big.xls", "/"); },
        [&] {
            const auto uploads = s.server.requestsTo("/2/files/upload");
            return !uploads.empty() && uploads.back().bodySize == kFileSize;
        });
}
BENCHMARK(BM_Upload200MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download200MB(benchmark::State& state) {
    Setup& s = setup();
    std::string dest = AppHome::current().tmpPath() + "/down.xls";
    auto client = std::make_shared<CloudGoogleDriveHelper>(nullptr);
    run(
        state, client, [&] { client->downloadFile("F1", dest); },
        [&] {
            struct stat info {};
            return stat(dest.c_str(), &info) == 0 && info.st_size == kFileSize;
        });
    std::remove(dest.c_str());
    (void)s;
}
BENCHMARK(BM_Download200MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
