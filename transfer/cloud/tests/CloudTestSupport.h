// Shared pieces of the cloud client tests: a fresh home for the whole test
// program (set before any thread starts), settings that point a client at a
// fake server, stored tokens, and a delegate that records every message with
// the thread it arrived on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/tests/FakeHttpServer.h"

// The home of the test program: made once, before main.
const std::string& cloudTestHome();

// Points every address of the cloud type at the server and sets a client id.
inline void pointAt(int32_t cloudType, const FakeHttpServer& server) {
    UserDefaults& ud = UserDefaults::standard();
    ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "api_base"), server.base()), kPlatformOk);
    ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "content_base"), server.base()), kPlatformOk);
    ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "authorize_url"), server.base() + "/authorize"), kPlatformOk);
    ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "token_url"), server.base() + "/token"), kPlatformOk);
    ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "client_id"), "test-client"), kPlatformOk);
    ASSERT_EQ(ud.removeObject(CloudServiceSettings::settingKey(cloudType, "redirect_uri")), kPlatformOk);
}

// Stored tokens that stay valid for an hour on the process clock.
inline void signIn(int32_t cloudType, const std::string& access = "tok-A", const std::string& refresh = "ref-A",
                   double validFor = 3600) {
    CloudTokens t{access, refresh, static_cast<double>(Clock::current().wallSeconds()) + validFor};
    ASSERT_EQ(CloudTokenStore::save(cloudType, t), 0);
}

// Forgets the settings and tokens of every cloud type.
inline void resetClouds() {
    UserDefaults& ud = UserDefaults::standard();
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        for (const char* s : {"api_base", "content_base", "authorize_url", "token_url", "client_id", "client_secret",
                              "redirect_uri", "api_key"}) {
            ASSERT_EQ(ud.removeObject(CloudServiceSettings::settingKey(type, s)), kPlatformOk);
        }
        ASSERT_EQ(CloudTokenStore::clear(type), 0);
    }
}

// One delegate message.
struct CloudEvent {
    std::string kind;  // "authFailed", "authSuccess", "failed", "uploaded", "downloaded", "folderCreated",
                       // "files", "uploadProgress", "downloadProgress", "accountName", "retry", "folderId"
    std::optional<std::string> a;  // id, name or path
    std::string b;                 // second text (source or destination path, listed folder id)
    float fraction = 0;
    std::vector<CloudStorageFile> files;
    CloudErrorPtr error;
    bool onMain = false;
};

class RecordingDelegate : public CloudStorageHelperDelegate {
  public:
    std::vector<CloudEvent> events;

    static CloudEvent ev(std::string kind, std::optional<std::string> a = std::nullopt, std::string b = {},
                         float f = 0, std::vector<CloudStorageFile> files = {}, CloudErrorPtr error = nullptr) {
        CloudEvent e;
        e.kind = std::move(kind);
        e.a = std::move(a);
        e.b = std::move(b);
        e.fraction = f;
        e.files = std::move(files);
        e.error = std::move(error);
        return e;
    }
    void add(CloudEvent e) {
        e.onMain = MainQueue::main().isCurrent();
        events.push_back(std::move(e));
    }
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override {
        add(ev("authFailed", {}, {}, 0, {}, error));
    }
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) override { add(ev("authSuccess")); }
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override {
        add(ev("failed", {}, {}, 0, {}, error));
    }
    void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper&, const std::string& id,
                                                                     const std::string& path) override {
        add(ev("uploaded", id, path));
    }
    void cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(CloudStorageHelper&, const std::string& id,
                                                                     const std::string& path) override {
        add(ev("downloaded", id, path));
    }
    void cloudStorageHelperCreateFolderFinished(CloudStorageHelper&, const std::optional<std::string>& id) override {
        add(ev("folderCreated", id));
    }
    void cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper&, const std::vector<CloudStorageFile>& files,
                                                    const std::string& folderId) override {
        add(ev("files", folderId, folderId, 0, files));
    }
    void cloudStorageHelperUploadProgress(CloudStorageHelper&, float f) override {
        add(ev("uploadProgress", {}, {}, f));
    }
    void cloudStorageHelperDownloadProgress(CloudStorageHelper&, float f) override {
        add(ev("downloadProgress", {}, {}, f));
    }
    void cloudStorageHelperGetAccountNameFinished(CloudStorageHelper&, const std::optional<std::string>& n) override {
        add(ev("accountName", n));
    }
    void cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr& error) override {
        add(ev("retry", {}, {}, 0, {}, error));
    }
    void cloudStorageHelperGetFolderIdFinished(CloudStorageHelper&, const std::optional<std::string>& id) override {
        add(ev("folderId", id));
    }

    // The kinds that end an operation.
    static bool final(const std::string& kind) { return kind != "uploadProgress" && kind != "downloadProgress"; }
    size_t finalCount() const {
        size_t n = 0;
        for (const CloudEvent& e : events) n += final(e.kind) ? 1 : 0;
        return n;
    }
    // Runs the main queue until `count` final messages have arrived (10 s at most,
    // or `within`).
    bool waitFinal(size_t count = 1, std::chrono::seconds within = std::chrono::seconds(10)) {
        return MainQueue::main().runUntil([&] { return finalCount() >= count; }, within);
    }
    const CloudEvent& last() const { return events.back(); }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const CloudEvent& e : events) out.push_back(e.kind);
        return out;
    }
    std::vector<CloudEvent> of(const std::string& kind) const {
        std::vector<CloudEvent> out;
        for (const CloudEvent& e : events) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }
};

// Runs the main queue for a span of real time, whatever the process's clock
// (a test's manual clock stands still): the transfers and the fake server
// run in real time.
inline void runForRealTime(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    do {
        MainQueue::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    MainQueue::main().runUntilIdle();
}

// Runs the main queue until the condition holds (10 s of real time at most);
// for conditions that other threads change without posting to the main queue.
inline bool waitUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        runForRealTime(std::chrono::milliseconds(5));
    }
    return true;
}

// Moves the manual clock on by `stepSeconds` until the condition holds (10 s
// of real time at most). A transfer restarts its stall time with every byte it
// reads, and it may still be reading when the clock first moves on. (With a
// manual clock, waits on the main queue's own time never end: use this.)
inline bool advanceUntil(ManualClock& clock, double stepSeconds, const std::function<bool()>& done) {
    return waitUntil([&] {
        if (done()) return true;
        clock.advanceSeconds(stepSeconds);
        return false;
    });
}

// Names of listing entries, in order.
inline std::vector<std::string> namesOf(const std::vector<CloudStorageFile>& files) {
    std::vector<std::string> out;
    for (const CloudStorageFile& f : files) out.push_back(f.fileName);
    return out;
}

// A new client of the cloud type (Dropbox, Google Drive, otherwise Box), not
// the factory's shared Box client.
std::shared_ptr<CloudStorageHelper> newCloudClient(int32_t cloudType);

// A fixture with a clean cloud state and a fake server per test.
class CloudTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cloudTestHome();
        resetClouds();
    }
    void TearDown() override {
        MainQueue::main().runUntilIdle();
        resetClouds();
    }
    // Writes a local file of the size (pattern bytes) under the home's tmp folder.
    std::string localFile(const std::string& name, int64_t size);
    std::string tmpPath(const std::string& name) const { return cloudTestHome() + "/tmp/" + name; }
};

// Reads a whole file ("" when missing).
std::string readAll(const std::string& path);
bool fileExists(const std::string& path);
