// Shared by the Wi-Fi page tests: a fresh application home for the process
// (made before main, the Wi-Fi interface set to the loopback so the pages
// show 127.0.0.1), an HTTP client over libcurl, multipart bodies as browsers
// send them, and a driver that runs a client on its own thread while the
// test's thread drives the main queue (where the server and its hooks run).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/MainQueue.h"

// The process's fresh home and its temporary folder.
const std::string& wifiTestHome();
std::string wifiTestTmp();

// Reads or writes a whole file.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Names in a folder, sorted (dot files included).
std::vector<std::string> folderEntries(const std::string& path);

// Bytes that look like a spreadsheet with traps: CR, LF, "--" runs, NULs.
std::string sampleBytes(size_t size, uint32_t seed);

struct HttpResult {
    long status = 0;       // 0 when the request failed
    std::string body;
    std::string error;     // libcurl's message when status is 0
};

// GET (or HEAD when head is set).
HttpResult httpGet(const std::string& url, bool head = false);
// POST of a body with the given Content-Type.
HttpResult httpPost(const std::string& url, const std::string& contentType,
                    const std::string& body);
// A form POST built by libcurl: one file field "file" with the name and bytes,
// and, when withSubmit, the submit field "Submit" = "Import" after it.
HttpResult httpPostForm(const std::string& url, const std::string& fileName,
                        const std::string& bytes, bool withSubmit);

// A multipart body as a browser sends the upload form: the file part with the
// given Content-Disposition line, then (withSubmit) the submit field's part,
// then the closing delimiter.
std::string multipartBody(const std::string& boundary, const std::string& dispositionLine,
                          const std::string& bytes, bool withSubmit);
std::string dispositionFor(const std::string& fileName);

// Runs work on a thread of its own while the calling thread drives the main
// queue; gives work's result once it has finished and the queue is idle.
template <class Work>
auto whileServing(Work work) -> decltype(work()) {
    using Result = decltype(work());
    std::atomic<bool> done{false};
    Result result{};
    std::thread client([&] {
        result = work();
        done.store(true);
        MainQueue::main().post([] {});  // wakes the driving loop
    });
    MainQueue::main().runUntil([&] { return done.load(); }, std::chrono::seconds(120));
    client.join();
    MainQueue::main().runUntilIdle();
    return result;
}

// True when running in CI (CI=true), where a missing independent program fails.
bool runningInCI();
