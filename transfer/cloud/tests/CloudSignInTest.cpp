// Sign-in through the browser and the redirect: what the authorisation page is
// asked for, which redirects are taken, what is stored, who is told; token
// refresh on the process clock; sign-out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SecretStore.h"
#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudDropboxHelper.h"
#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/tests/CloudTestSupport.h"
#include "tests/support/MemoryKeyring.h"

namespace {

std::string challengeOf(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (unsigned i = 0; i < length; ++i) {
        value = (value << 8) | digest[i];
        bits += 8;
        while (bits >= 6) {
            out += table[(value >> (bits - 6)) & 63];
            bits -= 6;
        }
    }
    if (bits > 0) out += table[(value << (6 - bits)) & 63];
    return out;
}

// The sign-in service and the drive in one fake server.
struct FakeAccounts {
    std::string scope = "https://www.googleapis.com/auth/drive.file";
    std::atomic<int> tokenStatus{200};
    FakeHttpServer server{[this](const FakeRequest& r) {
        if (r.path == "/token") {
            if (tokenStatus != 200) return FakeResponse::json(tokenStatus, R"({"error": "invalid_grant"})");
            bool refresh = r.body.find("grant_type=refresh_token") != std::string::npos;
            Json::Value out;
            out["access_token"] = refresh ? "tok-refreshed" : "tok-new";
            if (!refresh) out["refresh_token"] = "ref-new";
            out["expires_in"] = 3600;
            out["scope"] = scope;
            return FakeResponse::json(200, CloudHttp::jsonText(out));
        }
        if (r.path == "/drive/v3/about") return FakeResponse::json(200, R"({"user": {"displayName": "Ana Núñez"}})");
        if (r.path == "/2/files/list_folder") return FakeResponse::json(200, R"({"entries": [], "has_more": false})");
        return FakeResponse::json(404, "{}");
    }};
};

// A raw connection to the sign-in's loopback listener, as any program on this
// computer may open one.
struct Peer {
    int fd = -1;
    explicit Peer(const std::string& origin) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1))));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool send(const std::string& bytes) const {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What the listener sent up to its close, waiting `limit` of real time
    // at most; `closed` tells whether the listener closed the connection.
    std::string answer(std::chrono::milliseconds limit, bool* closed = nullptr) const {
        std::string out;
        if (closed) *closed = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return out;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
    }
};

class SignInTest : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        CloudSignIn::setBrowserHook([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(mutex);
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        for (int32_t t : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) CloudSignIn::cancel(t);
        CloudSignIn::setBrowserHook(nullptr);
        Clock::setCurrent(nullptr);
        CloudTest::TearDown();
    }
    // The authorisation address the browser was given last, as a request.
    FakeRequest lastOpened() {
        std::lock_guard<std::mutex> lock(mutex);
        FakeRequest r;
        if (opened.empty()) return r;
        size_t q = opened.back().find('?');
        r.path = opened.back().substr(0, q);
        r.query = q == std::string::npos ? "" : opened.back().substr(q + 1);
        return r;
    }
    size_t openedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened.size();
    }
    std::mutex mutex;
    std::vector<std::string> opened;
    FakeAccounts fake;
};

TEST_F(SignInTest, DropboxSignInThroughTheLoopbackRedirectReachesEveryLiveClient) {
    pointAt(kCloudTypeDropbox, fake.server);
    auto first = std::make_shared<CloudDropboxHelper>(nullptr);
    auto second = std::make_shared<CloudDropboxHelper>(nullptr);
    auto d1 = std::make_shared<RecordingDelegate>();
    auto d2 = std::make_shared<RecordingDelegate>();
    first->setDelegate(d1);
    second->setDelegate(d2);
    std::vector<std::string> announced;
    NotificationCenter::Registration observer = NotificationCenter::defaultCenter().observe(
        QXDropboxAuthResultNotification, nullptr,
        [&](const Notification& n) { announced.push_back(n.stringValue("authResult")); });
    EXPECT_FALSE(first->isLinked());

    testing::internal::CaptureStderr();
    ASSERT_EQ(first->startAuthentication(), 0);
    ASSERT_EQ(openedCount(), 1u);
    FakeRequest page = lastOpened();
    EXPECT_EQ(page.path, fake.server.base() + "/authorize");
    EXPECT_EQ(page.param("response_type"), "code");
    EXPECT_EQ(page.param("client_id"), "test-client");
    EXPECT_EQ(page.param("code_challenge_method"), "S256");
    EXPECT_EQ(page.param("token_access_type"), "offline");
    std::string state = page.param("state");
    std::string redirect = page.param("redirect_uri");
    EXPECT_GE(state.size(), 40u);
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;

    // The browser comes back to our listener, first with a wrong state.
    CloudHttpRequest wrong;
    wrong.what = "test redirect";
    wrong.url = redirect + "?code=stolen&state=nope";
    EXPECT_EQ(CloudHttp::perform(wrong).status, 400);
    EXPECT_TRUE(CloudSignIn::pending(kCloudTypeDropbox));
    CloudHttpRequest back;
    back.what = "test redirect";
    back.url = redirect + "?code=the-code&state=" + CloudHttp::urlEncode(state);
    EXPECT_EQ(CloudHttp::perform(back).status, 200);

    ASSERT_TRUE(MainQueue::main().runUntil([&] { return d1->finalCount() >= 1 && d2->finalCount() >= 1; },
                                           std::chrono::seconds(10)));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d1->kinds(), std::vector<std::string>{"authSuccess"});
    EXPECT_EQ(d2->kinds(), std::vector<std::string>{"authSuccess"});
    EXPECT_TRUE(d1->last().onMain && d2->last().onMain);
    EXPECT_EQ(announced, std::vector<std::string>{"success"});
    EXPECT_TRUE(first->isLinked() && second->isLinked());
    CloudTokens stored;
    ASSERT_EQ(CloudTokenStore::load(kCloudTypeDropbox, stored), 0);
    EXPECT_EQ(stored.accessToken, "tok-new");
    EXPECT_EQ(stored.refreshToken, "ref-new");

    std::vector<FakeRequest> exchanges = fake.server.requestsTo("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    FakeRequest form;
    form.query = exchanges[0].body;
    EXPECT_EQ(form.param("grant_type"), "authorization_code");
    EXPECT_EQ(form.param("code"), "the-code");
    EXPECT_EQ(form.param("redirect_uri"), redirect);
    EXPECT_EQ(challengeOf(form.param("code_verifier")), page.param("code_challenge"));
    // Nothing secret reached the log.
    for (const char* secret : {"tok-new", "ref-new", "the-code", "Bearer", state.c_str()}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    EXPECT_FALSE(CloudSignIn::pending(kCloudTypeDropbox));
}

TEST_F(SignInTest, OnlyTheRedirectOfAPendingSignInWithItsStateIsTaken) {
    pointAt(kCloudTypeBox, fake.server);
    const std::string scheme = "tabulon://oauth2redirect/box";
    ASSERT_EQ(UserDefaults::standard().setString(CloudServiceSettings::settingKey(kCloudTypeBox, "redirect_uri"), scheme), kPlatformOk);
    // Nothing pending: nothing is taken.
    EXPECT_FALSE(CloudSignIn::handleOpenUrl(scheme + "?code=c&state=s"));

    auto box = std::make_shared<CloudBoxHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    box->setDelegate(delegate);
    box->startAuthentication();
    std::string state = lastOpened().param("state");
    EXPECT_EQ(lastOpened().param("redirect_uri"), scheme);
    const std::string good = CloudHttp::urlEncode(state);
    for (const std::string& url : std::vector<std::string>{
             scheme + "?code=c",                                       // no state
             scheme + "?code=c&state=",                                 // empty state
             scheme + "?code=c&state=" + good + "x",                    // another state
             scheme + "?state=" + good,                                 // neither code nor error
             scheme + "?access_token=t&state=" + good,                  // a token, not a code
             scheme + "?code=c&state=" + good + "#access_token=t",      // a token in the fragment
             "tabulon://elsewhere?code=c&state=" + good,                // another address
             "file:///tmp/list.xls",                                    // a file handed to the application
         }) {
        EXPECT_FALSE(CloudSignIn::handleOpenUrl(url)) << url;
    }
    EXPECT_TRUE(CloudSignIn::pending(kCloudTypeBox));
    EXPECT_FALSE(box->isLinked());
    EXPECT_EQ(fake.server.requestCount(), 0u);

    ASSERT_TRUE(CloudSignIn::handleOpenUrl(scheme + "?code=c&state=" + good));
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"authSuccess"});
    // The same redirect a second time is not taken.
    EXPECT_FALSE(CloudSignIn::handleOpenUrl(scheme + "?code=c&state=" + good));

    // Box keeps its item with the three members.
    std::string text;
    ASSERT_EQ(SecretStore::standard().get(CloudBoxHelper::kKeychainItem, "tokens", text), 0);
    std::optional<Json::Value> json = CloudHttp::parseJson(text);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["accessToken"].asString(), "tok-new");
    EXPECT_EQ((*json)["refreshToken"].asString(), "ref-new");
    ASSERT_TRUE((*json)["accessTokenExpiration"].isString());
    double expiry = std::stod((*json)["accessTokenExpiration"].asString());
    EXPECT_NEAR(expiry, static_cast<double>(Clock::current().wallSeconds()) + 3600, 60);
    EXPECT_TRUE(box->isLinked());

    // Sign-out empties the item.
    box->unlink();
    EXPECT_FALSE(box->isLinked());
    EXPECT_NE(SecretStore::standard().get(CloudBoxHelper::kKeychainItem, "tokens", text), 0);
    EXPECT_EQ(readAll(SecretStore::standard().filePath()).find("tok-new"), std::string::npos);
}

TEST_F(SignInTest, ARefusedOrCancelledSignInStoresNothing) {
    pointAt(kCloudTypeBox, fake.server);
    pointAt(kCloudTypeDropbox, fake.server);
    const std::string scheme = "tabulon://oauth2redirect";
    for (int32_t t : {kCloudTypeBox, kCloudTypeDropbox}) {
        ASSERT_EQ(UserDefaults::standard().setString(CloudServiceSettings::settingKey(t, "redirect_uri"), scheme), kPlatformOk);
    }
    auto box = std::make_shared<CloudBoxHelper>(nullptr);
    auto dropbox = std::make_shared<CloudDropboxHelper>(nullptr);
    auto boxDelegate = std::make_shared<RecordingDelegate>();
    auto dropboxDelegate = std::make_shared<RecordingDelegate>();
    box->setDelegate(boxDelegate);
    dropbox->setDelegate(dropboxDelegate);

    // The user closes Box's page: authFailed without an error.
    box->startAuthentication();
    ASSERT_TRUE(CloudSignIn::handleOpenUrl(scheme + "?error=access_denied&state=" +
                                           CloudHttp::urlEncode(lastOpened().param("state"))));
    ASSERT_TRUE(boxDelegate->waitFinal());
    EXPECT_EQ(boxDelegate->last().kind, "authFailed");
    EXPECT_FALSE(boxDelegate->last().error);

    // The code exchange is refused: Dropbox reports it as a failure.
    fake.tokenStatus = 400;
    dropbox->startAuthentication();
    ASSERT_TRUE(CloudSignIn::handleOpenUrl(scheme + "?code=bad&state=" +
                                           CloudHttp::urlEncode(lastOpened().param("state"))));
    ASSERT_TRUE(dropboxDelegate->waitFinal());
    EXPECT_EQ(dropboxDelegate->last().kind, "failed");
    ASSERT_TRUE(dropboxDelegate->last().error);
    EXPECT_EQ(dropboxDelegate->last().error->httpStatus, 400);
    EXPECT_FALSE(box->isLinked());
    EXPECT_FALSE(dropbox->isLinked());

    // Without an application registration no sign-in starts.
    ASSERT_EQ(UserDefaults::standard().removeObject(CloudServiceSettings::settingKey(kCloudTypeBox, "client_id")), kPlatformOk);
    size_t before = openedCount();
    box->startAuthentication();
    ASSERT_TRUE(boxDelegate->waitFinal(2));
    EXPECT_EQ(boxDelegate->last().kind, "authFailed");
    EXPECT_EQ(openedCount(), before);
    // The refusal names the setting that holds the registration's id.
    ASSERT_TRUE(boxDelegate->last().error);
    EXPECT_EQ(boxDelegate->last().error->description,
              "This build has no application registration for the service. Its id goes in the setting "
              "\"__cloud_box_client_id__\" of Library/Preferences/defaults.json (the README says how to register "
              "one).");
    // Nor with a sign-in page that is plain http to another computer.
    pointAt(kCloudTypeBox, fake.server);
    ASSERT_EQ(UserDefaults::standard().setString(CloudServiceSettings::settingKey(kCloudTypeBox, "token_url"),
                                       "http://account.box.com/token"), kPlatformOk);
    box->startAuthentication();
    ASSERT_TRUE(boxDelegate->waitFinal(3));
    ASSERT_TRUE(boxDelegate->last().error);
    EXPECT_EQ(boxDelegate->last().error->code, kCloudErrInsecure);
    EXPECT_EQ(openedCount(), before);
}

TEST_F(SignInTest, GoogleDriveRestoresAStoredSignInAndChecksTheScope) {
    pointAt(kCloudTypeGoogleDrive, fake.server);
    auto drive = std::make_shared<CloudGoogleDriveHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    drive->setDelegate(delegate);
    drive->initSession();
    drive->getAccountName();  // nobody signed in through this instance yet
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_EQ(delegate->last().kind, "accountName");
    EXPECT_FALSE(delegate->last().a);

    // Nothing stored: the browser opens; the redirect signs in.
    const std::string scheme = "tabulon://oauth2redirect/google";
    ASSERT_EQ(UserDefaults::standard().setString(CloudServiceSettings::settingKey(kCloudTypeGoogleDrive, "redirect_uri"), scheme), kPlatformOk);
    drive->startAuthentication();
    ASSERT_TRUE(waitUntil([&] { return openedCount() == 1; }));
    FakeRequest page = lastOpened();
    EXPECT_EQ(page.param("scope"), CloudGoogleDriveHelper::kScope);
    ASSERT_TRUE(CloudSignIn::handleOpenUrl(scheme + "?code=g&state=" + CloudHttp::urlEncode(page.param("state"))));
    ASSERT_TRUE(delegate->waitFinal(2));
    EXPECT_EQ(delegate->last().kind, "authSuccess");
    EXPECT_FALSE(drive->isLinked());  // always NO, by design
    drive->getAccountName();
    ASSERT_TRUE(delegate->waitFinal(3));
    EXPECT_EQ(delegate->last().a, "Ana Núñez");

    // A stored sign-in: another instance signs in without the browser.
    auto other = std::make_shared<CloudGoogleDriveHelper>(nullptr);
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    other->setDelegate(otherDelegate);
    other->startAuthentication();
    ASSERT_TRUE(otherDelegate->waitFinal());
    EXPECT_EQ(otherDelegate->last().kind, "authSuccess");
    EXPECT_EQ(openedCount(), 1u);

    // A user who does not grant the file scope is refused and signed out.
    drive->unlink();
    fake.scope = "openid";
    drive->startAuthentication();
    ASSERT_TRUE(waitUntil([&] { return openedCount() == 2; }));
    ASSERT_TRUE(CloudSignIn::handleOpenUrl(scheme + "?code=g&state=" +
                                           CloudHttp::urlEncode(lastOpened().param("state"))));
    ASSERT_TRUE(delegate->waitFinal(4));
    EXPECT_EQ(delegate->last().kind, "authFailed");
    CloudTokens tokens;
    EXPECT_EQ(CloudTokenStore::load(kCloudTypeGoogleDrive, tokens), kCloudErrNotSignedIn);
}

TEST_F(SignInTest, TokensAreRefreshedBeforeTheyExpireOnTheProcessClock) {
    ManualClock clock(1800000000);
    Clock::setCurrent(&clock);
    pointAt(kCloudTypeDropbox, fake.server);
    signIn(kCloudTypeDropbox, "tok-A", "ref-A", 600);
    auto client = std::make_shared<CloudDropboxHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    client->setDelegate(delegate);

    client->getFilesWithFolderPath("/");  // ten minutes left: no refresh
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_TRUE(fake.server.requestsTo("/token").empty());

    clock.advanceSeconds(570);  // thirty seconds left: refreshed first
    client->getFilesWithFolderPath("/");
    ASSERT_TRUE(delegate->waitFinal(2));
    EXPECT_EQ(delegate->last().kind, "files");
    std::vector<FakeRequest> refreshes = fake.server.requestsTo("/token");
    ASSERT_EQ(refreshes.size(), 1u);
    FakeRequest form;
    form.query = refreshes[0].body;
    EXPECT_EQ(form.param("grant_type"), "refresh_token");
    EXPECT_EQ(form.param("refresh_token"), "ref-A");
    EXPECT_EQ(fake.server.requestsTo("/2/files/list_folder").back().header("authorization"), "Bearer tok-refreshed");
    CloudTokens stored;
    ASSERT_EQ(CloudTokenStore::load(kCloudTypeDropbox, stored), 0);
    EXPECT_EQ(stored.accessToken, "tok-refreshed");
    EXPECT_EQ(stored.refreshToken, "ref-A");  // kept: the answer had none
    EXPECT_DOUBLE_EQ(stored.accessTokenExpiration, 1800000000.0 + 570 + 3600);

    // A refused refresh signs out.
    clock.advanceSeconds(3600);
    fake.tokenStatus = 400;
    client->getFilesWithFolderPath("/");
    ASSERT_TRUE(delegate->waitFinal(3));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_EQ(delegate->last().error->code, kCloudErrNotSignedIn);
    EXPECT_FALSE(client->isLinked());
}

TEST_F(SignInTest, SignOutClearsEveryService) {
    for (int32_t t : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) signIn(t);
    for (int32_t t : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        auto client = CloudStorageHelper::getCloudStorageHelper(t, nullptr);
        EXPECT_EQ(client->unlink(), 0);
        EXPECT_FALSE(client->isLinked());
        CloudTokens tokens;
        EXPECT_EQ(CloudTokenStore::load(t, tokens), kCloudErrNotSignedIn) << t;
    }
    EXPECT_EQ(readAll(SecretStore::standard().filePath()).find("tok-A"), std::string::npos);
}

// With the keyring locked, a stored sign-in is not taken for none: each
// client says the sign-in could not be read, no browser opens, nothing is
// asked of the service and the stored tokens stay; unlocked, they serve again.
TEST_F(SignInTest, ASignInLockedInTheKeyringIsSaidAndNotReplaced) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    for (int32_t t : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        pointAt(t, fake.server);
        signIn(t);
    }
    const std::map<MemoryKeyring::Key, std::string> stored = keyring->items;
    ASSERT_EQ(stored.size(), 3u);

    // The next run starts with the keyring locked.
    keyring->refuse = true;
    SecretStore::standard().replaceKeyringForTesting(keyring);
    const std::vector<std::pair<int32_t, std::string>> drives = {
        {kCloudTypeDropbox, "Dropbox"}, {kCloudTypeGoogleDrive, "Google Drive"}, {kCloudTypeBox, "Box"}};
    for (const auto& [type, name] : drives) {
        SCOPED_TRACE(name);
        auto client = newCloudClient(type);
        auto delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        client->initSession();
        if (type == kCloudTypeGoogleDrive) {
            client->startAuthentication();
        } else {
            EXPECT_TRUE(client->isLinked());
            client->getFilesWithFolderPath("/");
        }
        ASSERT_TRUE(delegate->waitFinal());
        EXPECT_EQ(delegate->last().kind, type == kCloudTypeGoogleDrive ? "authFailed" : "failed");
        ASSERT_TRUE(delegate->last().error);
        EXPECT_EQ(delegate->last().error->code, kCloudErrKeyring);
        EXPECT_EQ(delegate->last().error->description,
                  "The sign-in of " + name + " could not be read from the keyring. Unlock it and try again.");
    }
    EXPECT_EQ(openedCount(), 0u);
    EXPECT_TRUE(fake.server.requests().empty());
    EXPECT_EQ(keyring->items, stored);

    keyring->refuse = false;
    auto dropbox = newCloudClient(kCloudTypeDropbox);
    auto delegate = std::make_shared<RecordingDelegate>();
    dropbox->setDelegate(delegate);
    dropbox->getFilesWithFolderPath("/");
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_EQ(delegate->last().kind, "files");
    EXPECT_EQ(fake.server.requestsTo("/2/files/list_folder").back().header("authorization"), "Bearer tok-A");
}

// A sign-out whose tokens the keyring will not remove (locked) is refused out
// loud: the client answers kCloudErrKeyring, the drive stays signed in, its
// tokens stay stored and a refresh on its way may still store its tokens;
// unlocked, the sign-out goes through.
TEST_F(SignInTest, ASignOutTheKeyringRefusesIsSaidAndKeepsTheSignIn) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    const std::vector<std::pair<int32_t, std::string>> drives = {
        {kCloudTypeDropbox, "Dropbox"}, {kCloudTypeGoogleDrive, "Google Drive"}, {kCloudTypeBox, "Box"}};
    for (const auto& drive : drives) signIn(drive.first);
    const std::map<MemoryKeyring::Key, std::string> stored = keyring->items;
    ASSERT_EQ(stored.size(), 3u);

    keyring->refuse = true;
    for (const auto& [type, name] : drives) {
        SCOPED_TRACE(name);
        const uint64_t signOuts = CloudTokenStore::signOutCount(type);
        auto client = newCloudClient(type);
        EXPECT_EQ(client->unlink(), kCloudErrKeyring);
        if (type != kCloudTypeGoogleDrive) {
            EXPECT_TRUE(client->isLinked());
        }
        CloudTokens tokens;
        EXPECT_EQ(CloudTokenStore::load(type, tokens), 0);
        EXPECT_EQ(tokens.accessToken, "tok-A");
        EXPECT_EQ(CloudTokenStore::signOutCount(type), signOuts);
        const CloudErrorPtr said = CloudTokenStore::unremovedError(type);
        EXPECT_EQ(said->code, kCloudErrKeyring);
        EXPECT_EQ(said->description,
                  "The sign-in of " + name + " could not be removed from the keyring. Unlock it and sign out again.");
    }
    EXPECT_EQ(keyring->items, stored);
    EXPECT_EQ(readAll(SecretStore::standard().filePath()).find("tok-A"), std::string::npos);

    keyring->refuse = false;
    for (const auto& [type, name] : drives) {
        SCOPED_TRACE(name);
        auto client = newCloudClient(type);
        EXPECT_EQ(client->unlink(), 0);
        EXPECT_FALSE(client->isLinked());
    }
    EXPECT_TRUE(keyring->items.empty());
}

// The screens' questions of the keyring (signed in? sign out) are answered
// on a worker, never on the thread that asks, and come back on the main
// queue with what isLinked() and unlink() answer there: a locked keyring
// still reads as signed in and refuses the sign-out.
TEST_F(SignInTest, TheScreensAskTheKeyringOnAWorkerAndHearOnTheMainQueue) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    for (int32_t t : {kCloudTypeDropbox, kCloudTypeBox}) signIn(t);
    keyring->watched = std::this_thread::get_id();
    struct Answer {
        std::optional<int32_t> value;
        bool onMain = false;
    };
    auto checked = [](const std::shared_ptr<CloudStorageHelper>& client) {
        auto answer = std::make_shared<Answer>();
        client->checkLinked([answer](bool linked) {
            answer->value = linked ? 1 : 0;
            answer->onMain = MainQueue::main().isCurrent();
        });
        EXPECT_FALSE(answer->value) << "answered during the call";
        EXPECT_TRUE(MainQueue::main().runUntil([answer] { return answer->value.has_value(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(answer->onMain);
        return answer->value.value_or(-1);
    };
    auto signedOut = [](const std::shared_ptr<CloudStorageHelper>& client) {
        auto answer = std::make_shared<Answer>();
        client->signOut([answer](int32_t rc) {
            answer->value = rc;
            answer->onMain = MainQueue::main().isCurrent();
        });
        EXPECT_FALSE(answer->value) << "answered during the call";
        EXPECT_TRUE(MainQueue::main().runUntil([answer] { return answer->value.has_value(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(answer->onMain);
        return answer->value.value_or(-1);
    };
    const std::vector<std::pair<int32_t, std::string>> drives = {
        {kCloudTypeDropbox, "Dropbox"}, {kCloudTypeGoogleDrive, "Google Drive"}, {kCloudTypeBox, "Box"}};
    for (const auto& [type, name] : drives) {
        SCOPED_TRACE(name);
        const bool stored = type != kCloudTypeGoogleDrive;  // Google Drive always answers no
        // Each question finds the keyring as a new run does (nothing of it known yet).
        keyring->refuse = true;
        SecretStore::standard().replaceKeyringForTesting(keyring);
        EXPECT_EQ(checked(newCloudClient(type)), stored ? 1 : 0);
        SecretStore::standard().replaceKeyringForTesting(keyring);
        EXPECT_EQ(signedOut(newCloudClient(type)), kCloudErrKeyring);
        keyring->refuse = false;
        SecretStore::standard().replaceKeyringForTesting(keyring);
        EXPECT_EQ(checked(newCloudClient(type)), stored ? 1 : 0);
        SecretStore::standard().replaceKeyringForTesting(keyring);
        EXPECT_EQ(signedOut(newCloudClient(type)), 0);
        SecretStore::standard().replaceKeyringForTesting(keyring);
        EXPECT_EQ(checked(newCloudClient(type)), 0);
    }
    EXPECT_TRUE(keyring->items.empty());
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
}

// Other programs on this computer may connect to the redirect's listener
// while a sign-in waits: connections that send nothing, heads that trickle
// in a byte at a time, a head without an end, more connections than the
// listener reads at once. None of them holds the browser's redirect back,
// and each is answered or closed.
TEST_F(SignInTest, HostileLocalPeersNeitherHoldBackNorBreakTheRedirectListener) {
    pointAt(kCloudTypeDropbox, fake.server);
    auto dropbox = std::make_shared<CloudDropboxHelper>(nullptr);
    auto delegate = std::make_shared<RecordingDelegate>();
    dropbox->setDelegate(delegate);
    ASSERT_EQ(dropbox->startAuthentication(), 0);
    const std::string state = lastOpened().param("state");
    const std::string redirect = lastOpened().param("redirect_uri");
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
    const std::string origin = redirect.substr(0, redirect.find('/', 7));
    const std::string path = redirect.substr(origin.size());

    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<Peer>(origin));  // more than are read at once
    Peer flood(origin);
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 3; ++i) slow.push_back(std::make_unique<Peer>(origin));
    std::thread trickle([&] {
        const std::string head = "GET " + path + "?code=c&state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (size_t i = 0; !stop && i < 2000; ++i) {
            for (auto& p : slow) p->send(std::string(1, head[i % head.size()]));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    for (const auto& p : idle) ASSERT_GE(p->fd, 0);
    ASSERT_TRUE(flood.send("GET /" + std::string(64 * 1024, 'a')));

    // A wrong redirect and the browser's, each answered at once while the others hold.
    Peer wrong(origin);
    ASSERT_TRUE(wrong.send("GET " + path + "?code=stolen&state=nope HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(wrong.answer(std::chrono::seconds(4)).rfind("HTTP/1.1 400 ", 0), 0u);
    Peer browser(origin);
    ASSERT_TRUE(browser.send("GET " + path + "?code=the-code&state=" + CloudHttp::urlEncode(state) +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(browser.answer(std::chrono::seconds(4)).rfind("HTTP/1.1 200 ", 0), 0u);
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"authSuccess"});
    EXPECT_TRUE(dropbox->isLinked());

    // The head without an end is refused once it is too long, the others
    // close when their time is up or the listener ends: none is kept for ever.
    bool closed = false;
    flood.answer(std::chrono::seconds(4), &closed);
    EXPECT_TRUE(closed);
    for (const auto& p : idle) {
        p->answer(std::chrono::seconds(15), &closed);
        EXPECT_TRUE(closed);
    }
    stop = true;
    trickle.join();
}

}  // namespace
