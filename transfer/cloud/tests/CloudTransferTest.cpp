// Transfers that go wrong: a server that stops answering (given up after the
// stall time on the process clock), cancels, answers cut short, a disk that
// fills during a download, and a client that goes away while its transfer runs.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/FullDisk.h"
#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudDropboxHelper.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

// Downloads hang after their first kilobyte unless `whole` is set; cut makes
// them end early.
struct SlowServer {
    std::atomic<bool> cut{false};
    FakeHttpServer server{[this](const FakeRequest& r) {
        if (r.path == "/2/files/upload") return FakeResponse::json(200, R"({"path_lower": "/x.xls"})");
        FakeResponse res;
        res.generatedSize = 1 << 20;
        if (cut) {
            res.cutShort = true;
        } else {
            res.hangAfter = 1024;
        }
        return res;
    }};
};

class TransferTest : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        Clock::setCurrent(&clock);
        pointAt(kCloudTypeBox, slow.server);
        pointAt(kCloudTypeDropbox, slow.server);
        signIn(kCloudTypeBox);
        signIn(kCloudTypeDropbox);
        delegate = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        CloudTest::TearDown();
        Clock::setCurrent(nullptr);
    }
    ManualClock clock;
    SlowServer slow;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(TransferTest, AStalledDownloadIsGivenUpOnTheClockAndKeepsTheOldFile) {
    auto box = std::make_shared<CloudBoxHelper>(nullptr);
    box->setDelegate(delegate);
    std::string dest = tmpPath("kept.xls");
    localFile("kept.xls", 10);
    box->downloadFile("22", dest);
    ASSERT_TRUE(waitUntil([&] { return slow.server.hanging(); }));
    runForRealTime(std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->finalCount(), 0u);  // still waiting: no time has passed

    ASSERT_TRUE(advanceUntil(clock, CloudHttp::kStallSeconds + 1, [&] { return delegate->finalCount() >= 1; }));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_EQ(delegate->last().error->code, kCloudErrTimeout);
    EXPECT_EQ(readAll(dest).size(), 10u);  // the earlier file is untouched
    EXPECT_FALSE(fileExists(dest + ".part"));
}

TEST_F(TransferTest, ACancelledDownloadSendsNothingMoreAndLeavesNoFile) {
    auto box = std::make_shared<CloudBoxHelper>(nullptr);
    box->setDelegate(delegate);
    std::string dest = tmpPath("cancelled.xls");
    box->downloadFile("22", dest);
    ASSERT_TRUE(waitUntil([&] { return slow.server.hanging(); }));
    box->downloadFileCancel();
    ASSERT_TRUE(waitUntil([&] { return !slow.server.hanging(); }));  // the client hung up
    runForRealTime(std::chrono::milliseconds(100));
    for (const CloudEvent& e : delegate->events) EXPECT_EQ(e.kind, "downloadProgress");
    EXPECT_FALSE(fileExists(dest));
    EXPECT_FALSE(fileExists(dest + ".part"));
}

TEST_F(TransferTest, ACancelledUploadSendsNothingMore) {
    slow.server.stallBodiesAfter(64 * 1024);
    auto dropbox = std::make_shared<CloudDropboxHelper>(nullptr);
    dropbox->setDelegate(delegate);
    dropbox->uploadFile(localFile("big.xls", 4 << 20), "big.xls", "/");
    ASSERT_TRUE(waitUntil([&] { return slow.server.hanging(); }));
    dropbox->uploadFileCancel();
    ASSERT_TRUE(waitUntil([&] { return !slow.server.hanging(); }));
    runForRealTime(std::chrono::milliseconds(100));
    EXPECT_EQ(delegate->finalCount(), 0u);
}

TEST_F(TransferTest, AnAnswerCutShortFails) {
    slow.cut = true;
    auto box = std::make_shared<CloudBoxHelper>(nullptr);
    box->setDelegate(delegate);
    std::string dest = tmpPath("short.xls");
    box->downloadFile("22", dest);
    ASSERT_TRUE(waitUntil([&] { return delegate->finalCount() >= 1; }));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_EQ(delegate->last().error->code, kCloudErrNetwork);
    EXPECT_FALSE(fileExists(dest));
}

TEST_F(TransferTest, AClientGoingAwayStopsItsTransfer) {
    auto dropbox = std::make_shared<CloudDropboxHelper>(nullptr);
    dropbox->setDelegate(delegate);
    dropbox->downloadFile("/x.xls", tmpPath("gone.xls"));
    ASSERT_TRUE(waitUntil([&] { return slow.server.hanging(); }));
    dropbox.reset();  // joins its worker once the transfer has stopped
    EXPECT_TRUE(waitUntil([&] { return !slow.server.hanging(); }));
    runForRealTime(std::chrono::milliseconds(50));
    EXPECT_EQ(delegate->finalCount(), 0u);
}

TEST_F(TransferTest, ADownloadTheDiskCannotHoldFailsAndKeepsTheOldFile) {
    // A small file waits in the write buffer until the file is closed; a
    // large one fails on the way.
    for (int64_t size : {int64_t{100}, int64_t{1} << 20}) {
        SCOPED_TRACE(size);
        FakeHttpServer whole{[size](const FakeRequest&) {
            FakeResponse res;
            res.generatedSize = size;
            return res;
        }};
        ASSERT_TRUE(whole.listening());
        pointAt(kCloudTypeBox, whole);
        auto box = std::make_shared<CloudBoxHelper>(nullptr);
        auto events = std::make_shared<RecordingDelegate>();
        box->setDelegate(events);
        const std::string dest = tmpPath("kept.xls");
        localFile("kept.xls", 10);
        {
            scratch::FullDisk full(static_cast<uint64_t>(size / 2));
            ASSERT_TRUE(full.applied());
            box->downloadFile("22", dest);
            ASSERT_TRUE(events->waitFinal());
        }
        EXPECT_EQ(events->last().kind, "failed");
        ASSERT_TRUE(events->last().error);
        EXPECT_EQ(events->last().error->code, kCloudErrFile);
        EXPECT_EQ(readAll(dest).size(), 10u);  // the earlier file is untouched
        EXPECT_FALSE(fileExists(dest + ".part"));
    }
}

}  // namespace
