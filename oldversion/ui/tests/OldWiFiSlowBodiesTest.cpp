// The old version's two Wi-Fi pages (the export page and the Import tab's
// upload page) against peers that announce a 1 GB body and send a byte of it
// now and then: with 300 of them on each page, more than the places the
// server has, a browser arriving is still answered within 2 seconds, the
// upload page takes no more of them than one address may send at once, the
// export page refuses such bodies at once, and bodies that stay below the
// minimum rate lose their places on the process clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/tests/OldTransferFixture.h"
#include "oldversion/ui/transfer/OldWiFiPageServer.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "transfer/wifi/tests/WiFiTestSupport.h"

namespace old_wifi_slow_bodies {

constexpr int kCrowd = 300;

// Raises the soft descriptor limit for a test and puts it back: the crowd
// and the servers' ends of it take over a thousand.
class DescriptorRoom {
  public:
    explicit DescriptorRoom(rlim_t wanted) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit raised = saved_;
        raised.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(wanted, saved_.rlim_cur), saved_.rlim_max);
        setrlimit(RLIMIT_NOFILE, &raised);
        getrlimit(RLIMIT_NOFILE, &now_);
    }
    ~DescriptorRoom() { setrlimit(RLIMIT_NOFILE, &saved_); }
    rlim_t room() const { return now_.rlim_cur; }

  private:
    rlimit saved_{};
    rlimit now_{};
};

// True when the server has answered or closed the connection.
bool heardFrom(int fd) {
    pollfd ready{fd, POLLIN | POLLRDHUP, 0};
    return poll(&ready, 1, 0) == 1;
}

class OldWiFiSlowBodiesTest : public OldTransferTest {
  protected:
    struct Page {
        OldWiFiPageServer* server = nullptr;
        std::string slowHead;  // the request a slow peer sends before its body
        std::string title;     // what the browser's page shows
        std::vector<std::unique_ptr<RawClient>> crowd;
    };

    ScreenDriver& open() {
        auto* owner = new BaseViewController();
        driver_ = std::make_unique<ScreenDriver>(show(owner));
        const std::string offered = CommonUtilObject::temporaryFilePath() + "contacts-Mixed-261214.xls";
        EXPECT_EQ(foundation_write_file_atomically(offered, std::string(5000, 'x')), kPlatformOk);
        OldWiFiPageServer::Config exportConfig{"exportlocal", 8080, "the old version's export page", offered};
        OldWiFiPageServer::Config importConfig{"importlocal", 8081, "the old version's Import tab", ""};
        const std::string announce =
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
            "Content-Length: 1000000000\r\n\r\n-";
        pages_[0].server = new OldWiFiPageServer(exportConfig, owner);
        pages_[0].slowHead = "GET /" + announce;
        pages_[0].title = "<title>Export Contacts</title>";
        pages_[1].server = new OldWiFiPageServer(importConfig, owner);
        pages_[1].slowHead = "POST /upload" + announce;
        pages_[1].title = "<title>Import Contacts</title>";
        return *driver_;
    }

    // Pumps until `done` holds; 20 s of real time at most.
    template <class Done>
    bool pumpUntil(ScreenDriver& d, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            d.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    void pumpFor(ScreenDriver& d, std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            d.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A browser's GET / on the page: the whole answer and how long it took
    // (it stops waiting after 2 s).
    std::pair<std::string, std::chrono::milliseconds> browse(ScreenDriver& d, const Page& page) {
        std::string reply;
        std::chrono::milliseconds took{0};
        whilePumping(d, [&] {
            const auto begin = std::chrono::steady_clock::now();
            RawClient browser(page.server->port());
            browser.setReceiveTimeout(2);
            browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            reply = browser.readAll();
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        });
        return {reply, took};
    }

    void expectServed(ScreenDriver& d, const Page& page, const char* when) {
        const auto [reply, took] = browse(d, page);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << page.server->server()->name() << " " << when;
        EXPECT_NE(reply.find(page.title), std::string::npos) << page.server->server()->name() << " " << when;
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << page.server->server()->name() << " " << when;
    }

    std::unique_ptr<ScreenDriver> driver_;
    Page pages_[2];
};

TEST_F(OldWiFiSlowBodiesTest, ABrowserIsAnsweredBesideACrowdOfSlowBodies) {
    DescriptorRoom descriptors(4096);
    ASSERT_GE(descriptors.room(), rlim_t{2048}) << "the crowd needs 2048 descriptors";
    ScreenDriver& d = open();
    for (Page& page : pages_) {
        page.server->start();
        ASSERT_EQ(page.server->state(), OldWiFiPageServer::State::Serving) << page.server->failureText().toStdString();
    }

    // The crowds arrive, each peer with its head and the first byte of its body.
    whilePumping(d, [&] {
        for (Page& page : pages_) {
            for (int i = 0; i < kCrowd; ++i) {
                page.crowd.push_back(std::make_unique<RawClient>(page.server->port()));
                page.crowd.back()->send(page.slowHead);
            }
        }
    });
    Page& exportPage = pages_[0];
    Page& importPage = pages_[1];
    // The upload page takes the bodies one address may send at once and
    // refuses the others; the export page has no use for a body and refuses
    // each one (or, as it did, fills its places with them).
    ASSERT_TRUE(pumpUntil(d, [&] {
        size_t heard = 0;
        for (const auto& peer : importPage.crowd) heard += heardFrom(peer->fd()) ? 1 : 0;
        return importPage.server->server()->connectionCount() == HTTPServer::kMaxTransfersPerAddress &&
               heard == kCrowd - HTTPServer::kMaxTransfersPerAddress;
    }));
    pumpUntil(d, [&] {
        if (exportPage.server->server()->connectionCount() == HTTPServer::kMaxConnections) return true;
        for (const auto& peer : exportPage.crowd) {
            if (!heardFrom(peer->fd())) return false;
        }
        return true;
    });
    EXPECT_EQ(exportPage.server->server()->connectionCount(), 0u);
    exportPage.crowd.front()->setReceiveTimeout(2);
    const std::string refused = exportPage.crowd.front()->readSome();
    EXPECT_EQ(refused.rfind("HTTP/1.1 413 Content Too Large\r\n", 0), 0u) << refused.substr(0, 200);

    // A browser arriving now, the clock standing still: answered at once.
    for (const Page& page : pages_) expectServed(d, page, "among the crowd");

    // A byte every 20 s keeps a connection from the idle timeout, not from
    // the minimum rate: after a minute the slow bodies have lost their places.
    for (int round = 0; round < 3; ++round) {
        d.advanceSeconds(20);
        for (const auto& peer : importPage.crowd) peer->send("x");
        pumpFor(d, std::chrono::milliseconds(300));  // the server reads the bytes
    }
    EXPECT_EQ(importPage.server->server()->connectionCount(), 0u);
    int closed = 0;
    for (const auto& peer : importPage.crowd) closed += heardFrom(peer->fd()) ? 1 : 0;
    EXPECT_EQ(closed, kCrowd);
    for (const Page& page : pages_) expectServed(d, page, "a minute later");
}

}  // namespace old_wifi_slow_bodies
