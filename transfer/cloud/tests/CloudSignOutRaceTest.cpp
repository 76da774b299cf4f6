// A sign-out while tokens are on their way: the user signs out while a token
// refresh or a sign-in's code exchange waits for the service's answer. The
// tokens that then arrive are not stored, and the request that asked for them
// fails as not signed in instead of going out with them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

// A service whose token answers wait for the test's release; its listings
// are empty.
class HeldTokenService {
  public:
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    // The release is one-way: released_ is never set back, so a token request that comes after it
    // is answered at once. The second half of the refresh test depends on this.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // A failed ASSERT leaves the test body early, perhaps with an answer still held; releasing
    // here wakes it instead of leaving it to its 20-second limit.
    ~HeldTokenService() { release(); }

    size_t tokenRequests() const { return server.requestsTo("/token").size(); }
    // Requests sent with the tokens that arrived late.
    size_t lateTokenUses() const {
        // Counts requests on every path, so a late token sent to any endpoint of this server shows
        // up.
        size_t n = 0;
        for (const FakeRequest& r : server.requests()) n += r.header("authorization") == "Bearer tok-late" ? 1 : 0;
        return n;
    }

  private:
    FakeResponse answer(const FakeRequest& r) {
        if (r.path == "/token") {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers a release that came before the wait as well as spurious
            // wakeups. The result is ignored: after 20 seconds without a release the tokens are
            // sent anyway.
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
            return FakeResponse::json(
                200, R"({"access_token": "tok-late", "refresh_token": "ref-late", "expires_in": 3600})");
        }
        if (r.path == "/2/files/list_folder") return FakeResponse::json(200, R"({"entries": [], "has_more": false})");
        if (r.path == "/drive/v3/files") return FakeResponse::json(200, R"({"files": []})");
        // The folder is part of the path here, so this matches by prefix: rfind with position 0
        // can only find a match at the start.
        if (r.path.rfind("/2.0/folders/", 0) == 0) return FakeResponse::json(200, R"({"entries": []})");
        return FakeResponse::json(404, "{}");
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class SignOutRaceTest : public CloudTest {
  protected:
    // The browser hook captures locals of the test body by reference, and those are gone by now,
    // so it must not stay installed for a later test.
    void TearDown() override {
        CloudSignIn::cancel(kCloudTypeBox);
        CloudSignIn::setBrowserHook(nullptr);
        CloudTest::TearDown();
    }
};

TEST_F(SignOutRaceTest, ASignOutDuringATokenRefreshWins) {
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        SCOPED_TRACE(type);
        resetClouds();
        HeldTokenService service;
        ASSERT_TRUE(service.server.listening());
        pointAt(type, service.server);
        signIn(type, "tok-A", "ref-A", 10);  // expires within the minute: refreshed first
        std::shared_ptr<CloudStorageHelper> client = newCloudClient(type);
        auto delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        client->initSession();

        client->getFilesWithFolderPath("/");
        // The sign-out has to fall inside the refresh. Once the server has counted the token
        // request, the client is waiting for an answer that cannot come before release().
        ASSERT_TRUE(waitUntil([&] { return service.tokenRequests() == 1; }));
        client->unlink();
        service.release();
        ASSERT_TRUE(delegate->waitFinal());
        ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"failed"});
        EXPECT_EQ(delegate->last().error->code, kCloudErrNotSignedIn);
        CloudTokens tokens;
        EXPECT_EQ(CloudTokenStore::load(type, tokens), kCloudErrNotSignedIn);
        EXPECT_EQ(service.lateTokenUses(), 0u);

        // A sign-in after the sign-out stores its tokens as before.
        signIn(type, "tok-B", "ref-B", 10);
        // tok-B also has only 10 seconds left, so this listing refreshes first and gets tok-late
        // without a hold. waitFinal(2) counts the earlier failure too: one "failed" plus one
        // "files".
        client->getFilesWithFolderPath("/");
        ASSERT_TRUE(delegate->waitFinal(2));
        EXPECT_EQ(delegate->last().kind, "files");
        ASSERT_EQ(CloudTokenStore::load(type, tokens), 0);
        // The same token value that was dropped after the sign-out is stored now, because this
        // refresh belongs to the new sign-in.
        EXPECT_EQ(tokens.accessToken, "tok-late");
    }
}

TEST_F(SignOutRaceTest, ASignOutDuringTheCodeExchangeWins) {
    HeldTokenService service;
    ASSERT_TRUE(service.server.listening());
    pointAt(kCloudTypeBox, service.server);
    const std::string scheme = "tabulon://oauth2redirect/box";
    ASSERT_EQ(UserDefaults::standard().setString(CloudServiceSettings::settingKey(kCloudTypeBox, "redirect_uri"), scheme), kPlatformOk);
    std::mutex mutex;
    std::string opened;
    // Keeps the sign-in URL instead of opening a browser; the test needs the state value inside
    // it.
    CloudSignIn::setBrowserHook([&](const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex);
        opened = url;
        return true;
    });
    auto box = std::make_shared<CloudBoxHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    box->setDelegate(delegate);
    box->startAuthentication();
    FakeRequest page;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // FakeRequest serves as the query parser. If no URL was captured, find gives npos, npos +
        // 1 wraps to 0, and the query is simply empty.
        page.query = opened.substr(opened.find('?') + 1);
    }
    // Plays the browser's redirect back to the app, returning the state from the sign-in URL. The
    // code can be any text, since the service does not look at it.
    ASSERT_TRUE(CloudSignIn::handleOpenUrl(scheme + "?code=c&state=" + CloudHttp::urlEncode(page.param("state"))));
    ASSERT_TRUE(waitUntil([&] { return service.tokenRequests() == 1; }));
    box->unlink();
    service.release();
    ASSERT_TRUE(delegate->waitFinal());
    ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"authFailed"});
    ASSERT_TRUE(delegate->last().error);
    EXPECT_EQ(delegate->last().error->code, kCloudErrNotSignedIn);
    EXPECT_FALSE(box->isLinked());
}

}  // namespace
