// Wi-Fi page upload: a 500 MB file sent as a browser sends the upload form
// (the file part, the submit field's part, the closing delimiter) over
// loopback to the import server, through the server and QXHTTPConnection into
// the temporary folder, the trailer cut and the file renamed into place.
//
// The client runs on its own thread from one 1 MiB buffer; the benchmark's
// thread drives the main queue, where the server and its hooks run, as the
// application's main thread does. Reported: throughput (bytes per second of
// the whole upload, answer included) and the growth of the process's peak
// resident memory during the upload ("peak_rss_growth_MiB"): the body must
// stream to the file, not gather in memory.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/WiFiNetwork.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr uint64_t kFileBytes = 500ull * 1000 * 1000;
constexpr const char* kBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

// A fresh home for the run, removed at exit.
struct BenchHome {
    BenchHome() {
        path = scratch::makeFolder("tabulon-wifi-bench-");
        setenv("TABULON_HOME", path.c_str(), 1);
        setenv("TABULON_RESOURCES", (path + "/resources").c_str(), 1);
        UserDefaults::resetStandard(AppHome(path));
        UserDefaults::standard().setString(kWiFiInterfaceKey, "lo");
    }
    ~BenchHome() { scratch::removeFolder(path); }
    std::string path;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends the upload and reads the answer; true when the success page came back.
bool uploadOnce(uint16_t port, const std::vector<char>& block) {
    const std::string b = kBoundary;
    const std::string partHead =
        "--" + b +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\bench\\big.xlsx\""
        "\r\nContent-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
        "\r\n\r\n";
    const std::string tail = "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"Submit\"\r\n\r\nImport"
                             "\r\n--" +
                             b + "--\r\n";
    const uint64_t length = partHead.size() + kFileBytes + tail.size();
    const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "multipart/form-data; boundary=" +
                             b + "\r\nContent-Length: " + std::to_string(length) +
                             "\r\nConnection: close\r\n\r\n";

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              sendAll(fd, head.data(), head.size()) &&
              sendAll(fd, partHead.data(), partHead.size());
    for (uint64_t sent = 0; ok && sent < kFileBytes;) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(block.size(), kFileBytes - sent));
        ok = sendAll(fd, block.data(), step);
        sent += step;
    }
    ok = ok && sendAll(fd, tail.data(), tail.size());
    std::string reply;
    char buffer[4096];
    for (ssize_t n; ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    return reply.find("uploaded successfully") != std::string::npos;
}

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
    // File bytes: a repeating pattern with line ends and dashes in it.
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 97 == 0) ? '\r' : (i % 97 == 1) ? '\n' : static_cast<char>('A' + i % 61);
    const std::string stored = AppHome::current().tmpPath() + "/big.xlsx";

    double maxGrowthMiB = 0;
    for (auto _ : state) {
        std::remove(stored.c_str());
        resetPeakRss();
        const long baseKiB = statusKiB("VmRSS");
        std::atomic<bool> done{false};
        bool succeeded = false;
        std::thread client([&] {
            succeeded = uploadOnce(server.port(), block);
            done.store(true);
            MainQueue::main().post([] {});
        });
        MainQueue::main().runUntil([&] { return done.load(); }, std::chrono::minutes(10));
        client.join();
        MainQueue::main().runUntilIdle();
        const double growthMiB = static_cast<double>(statusKiB("VmHWM") - baseKiB) / 1024.0;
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
