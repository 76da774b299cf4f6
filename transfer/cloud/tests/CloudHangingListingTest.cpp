// A listing whose answer stops half-way, for each service: given up after the
// stall time on the process clock with one failure, and stopped without a
// message when its client goes away meanwhile.
#include <gtest/gtest.h>

#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

class HangingListingTest : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        Clock::setCurrent(&clock);
    }
    void TearDown() override {
        CloudTest::TearDown();
        Clock::setCurrent(nullptr);
    }
    ManualClock clock;
    // Every answer sends its first bytes and then waits for the client to go.
    FakeHttpServer server{[](const FakeRequest&) {
        FakeResponse res = FakeResponse::json(200, R"({"entries": [], "files": [], "has_more": false})");
        res.hangAfter = 5;
        return res;
    }};
};

TEST_F(HangingListingTest, IsGivenUpOnTheClockOrWhenItsClientGoes) {
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        SCOPED_TRACE(type);
        resetClouds();
        pointAt(type, server);
        signIn(type);
        std::shared_ptr<CloudStorageHelper> client = newCloudClient(type);
        auto delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        client->initSession();

        client->getFilesWithFolderPath("/");
        ASSERT_TRUE(waitUntil([&] { return server.hanging(); }));
        runForRealTime(std::chrono::milliseconds(20));
        EXPECT_EQ(delegate->finalCount(), 0u);  // no time has passed on the clock
        ASSERT_TRUE(advanceUntil(clock, CloudHttp::kStallSeconds + 1, [&] { return delegate->finalCount() >= 1; }));
        ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"failed"});
        EXPECT_EQ(delegate->last().error->code, kCloudErrTimeout);
        if (type != kCloudTypeDropbox) {
            EXPECT_EQ(client->lastError(), delegate->last().error);
        }
        ASSERT_TRUE(waitUntil([&] { return !server.hanging(); }));

        client->getFilesWithFolderPath("/");
        ASSERT_TRUE(waitUntil([&] { return server.hanging(); }));
        client.reset();  // joins its worker once the listing has stopped
        EXPECT_TRUE(waitUntil([&] { return !server.hanging(); }));
        runForRealTime(std::chrono::milliseconds(20));
        EXPECT_EQ(delegate->finalCount(), 1u);
    }
}

}  // namespace
