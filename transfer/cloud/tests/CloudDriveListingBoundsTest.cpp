// A Google Drive listing whose answers always name a next page: it ends with
// one failure at the page bound, or at the entry bound on the page that
// passes it, and never with a listing.
#include <gtest/gtest.h>

#include <atomic>

#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

class DriveListingBoundsTest : public CloudTest {};

TEST_F(DriveListingBoundsTest, AListingThatNeverEndsFailsAtItsBounds) {
    // Every page names a next one; pages of `perPage` listed files each.
    std::atomic<int> perPage{1};
    FakeHttpServer server{[&](const FakeRequest&) {
        std::string files;
        for (int i = 0; i < perPage; ++i) files += std::string(i ? "," : "") + R"({"id": "A", "name": "a.csv"})";
        return FakeResponse::json(200, R"({"files": [)" + files + R"(], "nextPageToken": "more"})");
    }};
    ASSERT_TRUE(server.listening());
    pointAt(kCloudTypeGoogleDrive, server);
    signIn(kCloudTypeGoogleDrive);
    auto client = std::make_shared<CloudGoogleDriveHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    client->setDelegate(delegate);
    client->initSession();

    // A thousand requests take a while under a sanitizer on a loaded machine.
    const std::chrono::minutes patience(3);
    client->getFilesWithFolderId("root");
    ASSERT_TRUE(delegate->waitFinal(1, patience));
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->last().error->code, kCloudErrBadAnswer);
    EXPECT_NE(delegate->last().error->description.find("pages"), std::string::npos);
    EXPECT_EQ(client->lastError(), delegate->last().error);
    EXPECT_EQ(server.requestCount(), static_cast<size_t>(CloudGoogleDriveHelper::kMaxListingPages));

    // Large pages end it at the entry bound, on the page that passes it.
    perPage = static_cast<int>(CloudGoogleDriveHelper::kMaxListingEntries / 2 - 1);
    size_t before = server.requestCount();
    client->getFilesWithFolderId("F1");
    ASSERT_TRUE(delegate->waitFinal(2, patience));
    ASSERT_EQ(delegate->kinds(), (std::vector<std::string>{"failed", "failed"}));
    EXPECT_NE(delegate->last().error->description.find("entries"), std::string::npos);
    EXPECT_EQ(client->lastError(), delegate->last().error);
    EXPECT_EQ(server.requestCount() - before, 3u);
}

}  // namespace
