// Answers no service sends but a hostile or broken peer may: nesting past the
// JSON library's depth limit in a listing, an error body or a token answer of
// each service, and in the stored sign-in; a listing that never ends, in pages
// or in one answer. Each is reported as a failure on the main queue, and the
// process goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/foundation/SecretStore.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudDropboxHelper.h"
#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

// JSON text nested `depth` levels deep: `depth` arrays, one inside the other.
std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// A service that answers every request alike: the token answer from /token,
// the other answer from every other path.
struct FakeAnyService {
    std::mutex mutex;
    int status = 200;
    std::string body;
    int tokenStatus = 200;
    std::string tokenBody = R"({"access_token": "tok-new", "expires_in": 3600})";
    FakeHttpServer server{[this](const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.path == "/token") return FakeResponse::json(tokenStatus, tokenBody);
        return FakeResponse::json(status, body);
    }};
    void set(int s, std::string b, int ts, std::string tb) {
        std::lock_guard<std::mutex> lock(mutex);
        status = s;
        body = std::move(b);
        tokenStatus = ts;
        tokenBody = std::move(tb);
    }
};

class HostileAnswerTest : public CloudTest {};

TEST_F(HostileAnswerTest, AnswersNestedPastTheLimitAreUnreadableForEveryService) {
    const std::string deep = nested(1001);
    const std::string okToken = R"({"access_token": "tok-new", "expires_in": 3600})";
    struct Case {
        const char* what;
        int status;
        std::string body;
        double tokenValidFor;  // under a minute: the token is refreshed first
        std::string tokenBody;
        int32_t code;
        int32_t httpStatus;
    } cases[] = {
        {"listing", 200, R"({"entries": )" + deep + R"(, "files": )" + deep + "}", 3600, okToken,
         kCloudErrBadAnswer, 200},
        {"bare listing", 200, deep, 3600, okToken, kCloudErrBadAnswer, 200},
        {"error body", 409, R"({"error_summary": "x", "error": )" + deep + "}", 3600, okToken, kCloudErrHttp, 409},
        {"token answer", 200, "{}", 10, R"({"access_token": "t", "x": )" + deep + "}", kCloudErrBadAnswer, 200},
    };
    FakeAnyService fake;
    ASSERT_TRUE(fake.server.listening());
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(type) + " " + c.what);
            resetClouds();
            pointAt(type, fake.server);
            signIn(type, "tok-A", "ref-A", c.tokenValidFor);
            fake.set(c.status, c.body, 200, c.tokenBody);
            std::shared_ptr<CloudStorageHelper> client = newCloudClient(type);
            auto delegate = std::make_shared<RecordingDelegate>();
            client->setDelegate(delegate);
            client->initSession();
            client->getFilesWithFolderPath("/");
            ASSERT_TRUE(delegate->waitFinal());
            ASSERT_EQ(delegate->last().kind, "failed");
            ASSERT_TRUE(delegate->last().error);
            EXPECT_EQ(delegate->last().error->code, c.code);
            EXPECT_EQ(delegate->last().error->httpStatus, c.httpStatus);
            EXPECT_TRUE(delegate->last().onMain);
        }
    }
    // One level less is still JSON: the limit is the library's, not ours.
    EXPECT_TRUE(CloudHttp::parseJson(nested(1000)));
    EXPECT_FALSE(CloudHttp::parseJson(deep));
}

TEST_F(HostileAnswerTest, AStoredSignInNestedPastTheLimitIsNoSignIn) {
    const std::string deep = R"({"accessToken": "a", "x": )" + nested(1001) + "}";
    EXPECT_FALSE(CloudTokenStore::fromJson(deep));
    ASSERT_EQ(SecretStore::standard().set(CloudTokenStore::itemName(kCloudTypeBox), "tokens", deep), 0);
    CloudTokens tokens;
    EXPECT_EQ(CloudTokenStore::load(kCloudTypeBox, tokens), kCloudErrNotSignedIn);
    auto client = std::make_shared<CloudBoxHelper>(nullptr);
    client->initSession();
    EXPECT_FALSE(client->isLinked());
}

TEST_F(HostileAnswerTest, ADropboxListingThatNeverEndsFailsAtItsBounds) {
    // Every page says more remain; pages of `perPage` listed files each.
    std::atomic<int> perPage{1};
    FakeHttpServer server{[&](const FakeRequest&) {
        std::string entries;
        for (int i = 0; i < perPage; ++i) {
            entries += std::string(i ? "," : "") + R"({".tag": "file", "name": "a.csv", "path_lower": "/a.csv"})";
        }
        return FakeResponse::json(200, R"({"entries": [)" + entries + R"(], "cursor": "c", "has_more": true})");
    }};
    ASSERT_TRUE(server.listening());
    pointAt(kCloudTypeDropbox, server);
    signIn(kCloudTypeDropbox);
    auto client = std::make_shared<CloudDropboxHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    client->setDelegate(delegate);

    // A thousand requests take a while under a sanitizer on a loaded machine.
    const std::chrono::minutes patience(3);
    client->getFilesWithFolderPath("/");
    ASSERT_TRUE(delegate->waitFinal(1, patience));
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->last().error->code, kCloudErrBadAnswer);
    EXPECT_NE(delegate->last().error->description.find("pages"), std::string::npos);
    EXPECT_EQ(server.requestCount(), static_cast<size_t>(CloudDropboxHelper::kMaxListingPages));

    // Large pages end it at the entry bound, on the page that passes it.
    const int large = static_cast<int>(CloudDropboxHelper::kMaxListingEntries / 2 - 1);
    perPage = large;
    size_t before = server.requestCount();
    client->getFilesWithFolderPath("/");
    ASSERT_TRUE(delegate->waitFinal(2, patience));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_NE(delegate->last().error->description.find("entries"), std::string::npos);
    EXPECT_EQ(server.requestCount() - before, 3u);
}

TEST_F(HostileAnswerTest, AnAnswerThatNeverEndsIsGivenUpAtTheMemoryBound) {
    // An answer announced as a terabyte, sent as fast as the client reads it:
    // a listing, and a failure status whose error text never ends.
    struct Case {
        const char* what;
        int status;
    } cases[] = {{"listing", 200}, {"error text", 500}};
    std::atomic<int> status{200};
    FakeHttpServer server{[&](const FakeRequest&) {
        FakeResponse r;
        r.status = status;
        r.headers.emplace_back("Content-Type", "application/json");
        r.generatedSize = int64_t{1} << 40;
        return r;
    }};
    ASSERT_TRUE(server.listening());
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(type) + " " + c.what);
            resetClouds();
            pointAt(type, server);
            signIn(type);
            status = c.status;
            std::shared_ptr<CloudStorageHelper> client = newCloudClient(type);
            auto delegate = std::make_shared<RecordingDelegate>();
            client->setDelegate(delegate);
            client->initSession();
            client->getFilesWithFolderPath("/");
            // Reading the bound takes well under a second; the answer itself, days.
            ASSERT_TRUE(delegate->waitFinal(1, std::chrono::seconds(60)));
            ASSERT_EQ(delegate->last().kind, "failed");
            ASSERT_TRUE(delegate->last().error);
            EXPECT_EQ(delegate->last().error->code, kCloudErrBadAnswer);
            EXPECT_EQ(delegate->last().error->httpStatus, c.status);
            EXPECT_NE(delegate->last().error->description.find("larger"), std::string::npos);
            EXPECT_TRUE(delegate->last().onMain);
        }
    }
}

}  // namespace
