// The fixture of the old version's transfer tests: the export fixture (device
// store, settings) with a fresh old-version session, the Wi-Fi address under
// the test's control (127.0.0.1 unless a test clears it), the page ports
// 8080 and 8081 moved to free ports of this machine (tests run beside other
// programs), curl as the browser on a thread of its own while the test
// drives the main queue, and cloud drives pointed at a fake server.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "oldversion/ui/transfer/OldCloudSettings.h"
#include "oldversion/ui/transfer/OldWiFiPageServer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "tests/support/IndependentPrograms.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/tests/FakeHttpServer.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"

struct Fetched {
    long status = 0;  // 0: no answer (nothing listens)
    std::string body;
};

class OldTransferTest : public OldExportTest {
  protected:
    void SetUp() override {
        OldExportTest::SetUp();
        OldVersionSession::begin();
        OldWiFiPageServer::setAddressProviderForTesting([this] { return address_; });
        exportPort_ = freePort();
        importPort_ = freePort();
        OldWiFiPageServer::setPortForTesting(8080, exportPort_);
        OldWiFiPageServer::setPortForTesting(8081, importPort_);
        resetClouds();
    }
    void TearDown() override {
        // The sign-outs write the test's keychain: done while its home is
        // still there (the base removes it), once the background is idle.
        GlobalQueue::shared().waitIdle();
        resetClouds();
        OldExportTest::TearDown();
        OldVersionSession::begin();
        OldWiFiPageServer::setAddressProviderForTesting({});
        OldWiFiPageServer::setPortForTesting(8080, 0);
        OldWiFiPageServer::setPortForTesting(8081, 0);
        CloudSignIn::setBrowserHook({});
        gCloudAuthViewController = nullptr;
    }

    // A port nothing listens on right now.
    static uint16_t freePort() {
        HTTPServer probe;
        probe.setConnectionClass<QXHTTPConnection>();
        probe.setInterfaceAddress("127.0.0.1");
        EXPECT_EQ(probe.start(), kHTTPServerOk);
        const uint16_t port = probe.port();
        probe.stop();
        return port;
    }

    // Runs work on a thread of its own while the main queue turns (60 s of
    // real time at most), then turns it once more.
    template <class Work>
    static void whilePumping(ScreenDriver& d, Work work) {
        std::atomic<bool> done{false};
        std::thread client([&] {
            work();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            d.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        client.join();
        d.pump();
    }

    // Runs curl with the arguments (after the URL's own quoting) on a thread
    // while the main queue turns; gives the status and the body.
    Fetched curl(ScreenDriver& d, const std::string& arguments) {
        const std::string out = home() + "/curl-body";
        const std::string code = home() + "/curl-code";
        std::remove(out.c_str());
        std::remove(code.c_str());
        whilePumping(d, [&] {
            const std::string command = "/usr/bin/curl -s --max-time 30 -o '" + out + "' -w '%{http_code}' " +
                                        arguments + " > '" + code + "' 2>/dev/null";
            (void)std::system(command.c_str());
        });
        Fetched f;
        f.status = std::atol(readText(code).c_str());
        f.body = readText(out);
        return f;
    }
    static std::string readText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Pumps (and moves the manual clock on by a second whenever something
    // sleeps on it) until `done` holds, with the background queue idle; 60 s
    // of real time at most. For work that runs in real time (cloud transfers).
    template <typename Done>
    bool runUntil(ScreenDriver& d, Done done) {
        return d.settle(done, [this] {
            if (clock_.waitForSleepers(1, std::chrono::milliseconds(5))) clock_.advanceSeconds(1.0);
        });
    }

    // Cloud drives: every address of the type at the fake server, a client id,
    // and (signIn) tokens valid for an hour.
    static void pointAt(int32_t cloudType, const FakeHttpServer& server) {
        UserDefaults& ud = UserDefaults::standard();
        for (const char* key : {"api_base", "content_base"})
            ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, key), server.base()), kPlatformOk);
        ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "authorize_url"), server.base() + "/authorize"), kPlatformOk);
        ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "token_url"), server.base() + "/token"), kPlatformOk);
        ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(cloudType, "client_id"), "test-client"), kPlatformOk);
    }
    static void signIn(int32_t cloudType, double validFor = 3600) {
        CloudTokens t{"tok-A", "ref-A", static_cast<double>(Clock::current().wallSeconds()) + validFor};
        ASSERT_EQ(CloudTokenStore::save(cloudType, t), 0);
    }
    static void resetClouds() {
        UserDefaults& ud = UserDefaults::standard();
        for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
            for (const char* s : {"api_base", "content_base", "authorize_url", "token_url", "client_id",
                                  "client_secret", "redirect_uri", "api_key"})
                ASSERT_EQ(ud.removeObject(CloudServiceSettings::settingKey(type, s)), kPlatformOk);
            ASSERT_EQ(CloudTokenStore::clear(type), 0);
        }
    }

    std::string address_ = "127.0.0.1";
    uint16_t exportPort_ = 0;
    uint16_t importPort_ = 0;
};
