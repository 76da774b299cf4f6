// The export transfer screen's "WiFi" and "More": the download page on the
// Wi-Fi address (its texts, link, size and a byte-exact download by curl, a
// POST refused), the 12-second check without an address and with a changing
// one, a port held by another page of ours or by another program, the server
// stopped by Disconnect, "USB", Cancel, the screen's end and the old
// version's Close; cloud uploads against a fake Box and Dropbox (the folder
// setting and its creation, Dropbox's application folder, progress, the
// success text, a double tap, a sign-in that cannot start, a drive that keeps
// asking to start again); with no network connection, neither a mail nor an
// upload starts. PNGs in both themes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/tests/OldTransferFixture.h"
#include "services/book/service/QXBookError.h"
#include "transfer/cloud/CloudError.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretStore.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FileHandOver.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NetworkReachability.h"
#include <QUrl>

namespace export_transfer {

// A small Box: the root holds "Contacts" (id 11); folders are made as id 50;
// uploads are kept, or hang when asked to; walks may be refused as expired.
struct FakeDrives {
    std::mutex mutex;
    std::vector<FakeRequest> uploads;
    int requests = 0;
    int walks = 0;
    int made = 0;
    bool hangUploads = false;
    bool expired = false;
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    FakeResponse answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        ++requests;
        if (r.path == "/2.0/folders/0/items") {
            ++walks;
            if (expired) return FakeResponse::json(401, R"({"message": "expired"})");
            return FakeResponse::json(200, R"({"total_count": 1, "entries": [{"type": "folder", "id": "11", "name": "Contacts"}]})");
        }
        if (r.path.rfind("/2.0/folders/", 0) == 0 && r.path.size() > 6 &&
            r.path.compare(r.path.size() - 6, 6, "/items") == 0)
            return FakeResponse::json(200, R"({"total_count": 0, "entries": []})");
        if (r.path == "/2.0/folders" && r.method == "POST") {
            ++made;
            return FakeResponse::json(201, R"({"type": "folder", "id": "50", "name": "New"})");
        }
        if (r.path == "/api/2.0/files/content" || r.path == "/2/files/upload") {
            uploads.push_back(r);
            if (hangUploads) {
                FakeResponse hang;
                hang.hangAfter = 0;
                hang.generatedSize = 100;
                return hang;
            }
            if (r.path == "/2/files/upload") return FakeResponse::json(200, R"({"path_lower": "/contacts.xls", "id": "id:1"})");
            return FakeResponse::json(201, R"({"total_count": 1, "entries": [{"type": "file", "id": "9001", "name": "x"}]})");
        }
        return FakeResponse::json(404, R"({"message": "no such thing"})");
    }
    size_t uploadCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return uploads.size();
    }
    int requestCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
};

class ExportTransferTest : public OldTransferTest {
  protected:
    void SetUp() override {
        OldTransferTest::SetUp();
        file_ = CommonUtilObject::temporaryFilePath() + "contacts-Mixed-261214.xls";
        bytes_.clear();
        for (int i = 0; i < 70000; ++i) bytes_ += static_cast<char>((i * 131) & 0xFF);
        ASSERT_EQ(foundation_write_file_atomically(file_, bytes_), kPlatformOk);
    }
    void TearDown() override {
        OldTransferTest::TearDown();
        MailComposer::setDesktopForTesting({});
    }
    ExportOptionsViewController* open(ScreenDriver*& driver) {
        options_ = new ExportOptionsViewController();
        options_->setExportFilePath(file_);
        driver_ = std::make_unique<ScreenDriver>(show(options_));
        settle();
        driver = driver_.get();
        return options_;
    }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "'http://" + host + ":" + std::to_string(exportPort_) + path + "'";
    }
    std::string pageText() const {
        return "http://127.0.0.1:" + std::to_string(exportPort_) +
               "\nPlease enter the above address in the browser in your computer.";
    }

    std::string file_;
    std::string bytes_;
    ExportOptionsViewController* options_ = nullptr;
    std::unique_ptr<ScreenDriver> driver_;
};

const char* kLink = "/contacts-Mixed-261214.xls";

TEST_F(ExportTransferTest, DownloadPageServesTheFileAndEveryWayOutStopsIt) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver* d = nullptr;
    open(d);
    auto done = record(ExportOptionsViewController::kExportDoneNotification);
    ASSERT_TRUE(d->tap("WiFi"));
    EXPECT_EQ(options_->optionsInfoText().toStdString(), pageText());
    EXPECT_TRUE(options_->wifiActive());
    EXPECT_TRUE(options_->findChild<QPushButton*>("disconnectButton")->isVisible());
    EXPECT_FALSE(options_->findChild<QPushButton*>("continueButton")->isVisible());
    savePngs(*d, "export-options-wifi");

    Fetched page = curl(*d, url("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<a href=\"/contacts-Mixed-261214.xls\" >contacts-Mixed-261214.xls(68.4 Kb)</a>"),
              std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("Please click the following link to download the file generated by <b>"),
              std::string::npos);
    Fetched file = curl(*d, url(kLink));
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == bytes_);
    EXPECT_EQ(curl(*d, "-X POST -d x=1 " + url("/")).status, 405);
    EXPECT_EQ(curl(*d, "-X PUT -d x=1 " + url(kLink)).status, 405);
    EXPECT_EQ(curl(*d, url("/globalparams.plist")).status, 404);

    // Disconnect stops it and goes back to "USB"; no check brings it back.
    ASSERT_TRUE(d->tap("Disconnect"));
    EXPECT_EQ(curl(*d, url("/")).status, 0);
    EXPECT_EQ(options_->lastOptionsIndex(), 1);
    d->advanceSeconds(24);
    EXPECT_EQ(curl(*d, url("/")).status, 0);
    // "USB" stops it too.
    ASSERT_TRUE(d->tap("WiFi"));
    EXPECT_EQ(curl(*d, url("/")).status, 200);
    ASSERT_TRUE(d->tap("USB"));
    EXPECT_EQ(curl(*d, url("/")).status, 0);
    // The old version's Close ends the session: the server stops and the
    // next check starts nothing.
    ASSERT_TRUE(d->tap("WiFi"));
    EXPECT_EQ(curl(*d, url("/")).status, 200);
    OldVersionSession::current().end();
    EXPECT_EQ(curl(*d, url("/")).status, 0);
    d->advanceSeconds(12);
    EXPECT_EQ(curl(*d, url("/")).status, 0);
    EXPECT_FALSE(options_->wifiServer()->checking());

    // Cancel (in a new opening) stops it and, the page having been offered, posts "ExportDone".
    OldVersionSession::begin();
    window_.reset();
    open(d);
    ASSERT_TRUE(d->tap("WiFi"));
    EXPECT_EQ(curl(*d, url("/")).status, 200);
    options_->selectCancel();
    EXPECT_EQ(curl(*d, url("/")).status, 0);
    d->pump();
    EXPECT_EQ(done->size(), 1u);
    // The screen's end stops it.
    window_.reset();
    open(d);
    ASSERT_TRUE(d->tap("WiFi"));
    EXPECT_EQ(curl(*d, url("/")).status, 200);
    window_.reset();
    pump();
    EXPECT_EQ(curl(*d, url("/")).status, 0);
}

TEST_F(ExportTransferTest, TheCheckWaitsForAnAddressFollowsItAndRetriesABusyPort) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    address_.clear();
    ScreenDriver* d = nullptr;
    open(d);
    ASSERT_TRUE(d->tap("WiFi"));
    ASSERT_TRUE(d->tap("WiFi"));  // a second tap starts no second check
    EXPECT_EQ(options_->optionsInfoText().toStdString(), "No WiFi. Wait until you have WiFi ready.");
    savePngs(*d, "export-options-nowifi");
    // Disconnect waits for a server.
    ASSERT_TRUE(d->tap("Disconnect"));
    EXPECT_EQ(options_->lastOptionsIndex(), 2);

    // The address comes: the next check, 12 s on, serves on it.
    address_ = "127.0.0.1";
    d->advanceSeconds(11);
    EXPECT_FALSE(options_->wifiActive());
    d->advanceSeconds(1);
    EXPECT_TRUE(options_->wifiActive());
    EXPECT_EQ(options_->optionsInfoText().toStdString(), pageText());

    // The address changes: the server follows it and leaves the old one.
    // Outside 127.0.0.0/24, where the hostile-peer tests bind hundreds of
    // client sockets that could hold this port on the same address.
    address_ = "127.0.1.2";
    d->advanceSeconds(12);
    // A start that failed says why rather than leave no server to ask.
    ASSERT_NE(options_->wifiServer()->server(), nullptr)
        << options_->wifiServer()->failureText().toStdString();
    EXPECT_EQ(options_->wifiServer()->server()->listeningAddress(), "127.0.1.2");
    EXPECT_EQ(curl(*d, url("/", "127.0.1.2")).status, 200);
    EXPECT_EQ(curl(*d, url("/", "127.0.0.1")).status, 0);
    // The address goes: the server stops and the text says so.
    address_.clear();
    d->advanceSeconds(12);
    EXPECT_EQ(curl(*d, url("/", "127.0.1.2")).status, 0);
    EXPECT_EQ(options_->optionsInfoText().toStdString(), "No WiFi. Wait until you have WiFi ready.");

    // The port held by another page of ours: said, then taken at the next check once free.
    address_ = "127.0.0.1";
    auto holder = std::make_unique<HTTPServer>();
    holder->setConnectionClass<QXHTTPConnection>();
    holder->setName("importlocal");
    holder->setHolder("the Wi-Fi import screen");
    holder->setInterfaceAddress("127.0.0.1");
    holder->setPort(exportPort_);
    ASSERT_EQ(holder->start(), kHTTPServerOk);
    d->advanceSeconds(12);
    EXPECT_EQ(options_->optionsInfoText().toStdString(),
              "Port " + std::to_string(exportPort_) +
                  " is in use by the Wi-Fi import screen. It is tried again every 12 seconds.");
    savePngs(*d, "export-options-port-held");
    holder.reset();
    // The port taken by another program.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(exportPort_);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(socketFd, 1), 0);
    d->advanceSeconds(12);
    EXPECT_EQ(options_->optionsInfoText().toStdString(),
              "Port " + std::to_string(exportPort_) +
                  " is in use by another program. It is tried again every 12 seconds.");
    ::close(socketFd);
    d->advanceSeconds(12);
    EXPECT_EQ(options_->optionsInfoText().toStdString(), pageText());
    EXPECT_EQ(curl(*d, url("/")).status, 200);
}

TEST_F(ExportTransferTest, CloudUploadsIntoTheDrivesFolder) {
    FakeDrives drives;
    pointAt(kCloudTypeBox, drives.server);
    pointAt(kCloudTypeDropbox, drives.server);
    signIn(kCloudTypeBox);
    signIn(kCloudTypeDropbox);
    struct Case {
        int32_t type;
        const char* button;
        const char* folder;  // the destination setting
        const char* shown;   // the folder in the success text
        int made;            // folders the drive had to make
    };
    const Case cases[] = {
        {kCloudTypeBox, "Box", "Contacts", "/Contacts/", 0},
        {kCloudTypeBox, "Box", "", "/", 0},
        {kCloudTypeBox, "Box", "New", "/New/", 1},
        {kCloudTypeDropbox, "Dropbox", "", "/Apps/Tabulon/", 0},
    };
    ScreenDriver* d = nullptr;
    open(d);
    auto done = record(ExportOptionsViewController::kExportDoneNotification);
    size_t uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.folder);
        params_->setAParam(OldCloudSettings::folderKey(c.type), c.folder);
        params_->setAParam(OldCloudSettings::loginedKey(c.type), "");
        const int madeBefore = drives.made;
        ASSERT_TRUE(d->tap("More"));
        ASSERT_TRUE(d->pressAlertButton(c.button));
        ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
        EXPECT_EQ(d->alertTitle().toStdString(), c.button);
        EXPECT_EQ(d->alertMessage().toStdString(), "The file 'contacts-Mixed-261214.xls' has been uploaded into " +
                                                        std::string(c.shown) + " on " + c.button + " successfully.");
        if (c.type == kCloudTypeBox && std::string(c.folder) == "Contacts") savePngs(*d, "export-options-uploaded");
        ASSERT_TRUE(d->pressAlertButton("OK"));
        EXPECT_EQ(drives.uploadCount(), ++uploads);
        EXPECT_EQ(drives.uploads.back().bodySize > static_cast<int64_t>(bytes_.size()) - 1, true);
        EXPECT_EQ(drives.made - madeBefore, c.made);
        EXPECT_EQ(params_->getAParam(OldCloudSettings::loginedKey(c.type)), "YES");
        EXPECT_FALSE(options_->cloudProcessing());
        EXPECT_FALSE(options_->progressView()->isVisible());
        // The highlight stays on the persistent option.
        EXPECT_EQ(options_->lastOptionsIndex(), 1);
    }
    options_->selectCancel();
    d->pump();
    EXPECT_EQ(done->size(), 1u);
}

// Whether the drive is signed in is asked of the keyring on a worker, never
// on the main thread: while the keyring waits (for the user to unlock it)
// the busy bar shows and a second tap starts nothing; once it answers, the
// upload goes as before.
TEST_F(ExportTransferTest, TheDrivesSignInIsAskedOfTheKeyringOffTheMainThread) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    FakeDrives drives;
    pointAt(kCloudTypeBox, drives.server);
    signIn(kCloudTypeBox);
    params_->setAParam(OldCloudSettings::folderKey(kCloudTypeBox), "Contacts");
    ScreenDriver* d = nullptr;
    open(d);
    keyring->watched = std::this_thread::get_id();
    std::promise<void> unlocked;
    keyring->held = unlocked.get_future().share();
    SecretStore::standard().replaceKeyringForTesting(keyring);  // as a new run finds it
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    EXPECT_TRUE(options_->cloudProcessing());
    EXPECT_TRUE(options_->progressView()->isVisible());
    savePngs(*d, "export-options-keyring-waiting");
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    unlocked.set_value();
    ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
    EXPECT_EQ(d->alertMessage().toStdString(),
              "The file 'contacts-Mixed-261214.xls' has been uploaded into /Contacts/ on Box successfully.");
    ASSERT_TRUE(d->pressAlertButton("OK"));
    EXPECT_EQ(drives.uploadCount(), 1u);
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
    options_->selectCancel();
    d->pump();
}

TEST_F(ExportTransferTest, ADoubleTapStartsOneUploadAndCancelStopsIt) {
    FakeDrives drives;
    drives.hangUploads = true;
    pointAt(kCloudTypeBox, drives.server);
    signIn(kCloudTypeBox);
    ScreenDriver* d = nullptr;
    open(d);
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    ASSERT_TRUE(runUntil(*d, [&] { return drives.uploadCount() == 1; }));
    EXPECT_TRUE(options_->cloudProcessing());
    EXPECT_TRUE(options_->progressView()->isVisible());
    savePngs(*d, "export-options-uploading");
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    options_->initUploadToCloudStorage(kCloudTypeBox);
    runUntil(*d, [] { return true; });
    EXPECT_EQ(drives.uploadCount(), 1u);
    options_->selectCancel();
    EXPECT_FALSE(options_->cloudProcessing());
}

// While a drive's sign-in waits in the browser, tapping the drive again is
// not absorbed: the waiting sign-in is dropped and a new one begins.
TEST_F(ExportTransferTest, ATapWhileTheSignInWaitsBeginsItAgain) {
    FakeDrives drives;
    pointAt(kCloudTypeBox, drives.server);
    std::vector<std::string> opened;
    CloudSignIn::setBrowserHook([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ScreenDriver* d = nullptr;
    open(d);
    for (size_t tap = 1; tap <= 2; ++tap) {
        SCOPED_TRACE(tap);
        ASSERT_TRUE(d->tap("More"));
        ASSERT_TRUE(d->pressAlertButton("Box"));
        runUntil(*d, [] { return true; });
        ASSERT_EQ(opened.size(), tap) << "the tap was absorbed";
        EXPECT_TRUE(CloudSignIn::pending(kCloudTypeBox));
        EXPECT_TRUE(options_->cloudProcessing());
        d->advanceSeconds(30);
    }
    EXPECT_NE(opened[0], opened[1]) << "a sign-in of its own (state and verifier)";
    options_->selectCancel();
    CloudSignIn::cancel(kCloudTypeBox);
}

TEST_F(ExportTransferTest, TheMoreSheetKeepsThePersistentOptionAndOtherApp) {
    std::vector<std::string> opened;
    bool opens = false;
    FileHandOver::setOpenHandlerForTesting([&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return opens;
    });
    ScreenDriver* d = nullptr;
    open(d);
    ASSERT_TRUE(d->tap("WiFi"));
    ASSERT_TRUE(d->tap("More"));
    savePngs(*d, "export-options-more");
    ASSERT_TRUE(d->pressAlertButton("Cancel"));
    // Back on WiFi, its server still running.
    EXPECT_EQ(options_->lastOptionsIndex(), 2);
    EXPECT_TRUE(options_->wifiActive());
    EXPECT_EQ(options_->optionsInfoText().toStdString(), pageText());

    // "Other APP" offers the desktop's hand-over; no application takes the file.
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Other APP"));
    ASSERT_TRUE(d->pressAlertButton("Open With Default Application"));
    EXPECT_EQ(d->alertMessage(), "Not found other applications.");
    ASSERT_TRUE(d->pressAlertButton("OK"));
    opens = true;
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Other APP"));
    ASSERT_TRUE(d->pressAlertButton("Open With Default Application"));
    EXPECT_EQ(d->shownAlert(), nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{file_, file_}));
    FileHandOver::setOpenHandlerForTesting({});
}

TEST_F(ExportTransferTest, SignInAndRetryFailuresEndWithTheDrivesName) {
    FakeDrives drives;
    pointAt(kCloudTypeDropbox, drives.server);
    pointAt(kCloudTypeBox, drives.server);
    ScreenDriver* d = nullptr;
    open(d);

    // Not linked: the sign-in starts in the browser; a browser that cannot be
    // opened ends it with the drive's name, and a new tap may start again.
    int opened = 0;
    CloudSignIn::setBrowserHook([&opened](const std::string&) {
        ++opened;
        return false;
    });
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Dropbox"));
    ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
    EXPECT_EQ(d->alertTitle().toStdString(), "Dropbox");
    EXPECT_FALSE(options_->cloudProcessing());
    EXPECT_EQ(gCloudAuthViewController.data(), nullptr);
    savePngs(*d, "export-options-signin-failed");
    ASSERT_TRUE(d->pressAlertButton("OK"));
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Dropbox"));
    ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
    EXPECT_EQ(opened, 2);
    ASSERT_TRUE(d->pressAlertButton("OK"));
    EXPECT_EQ(drives.uploadCount(), 0u);

    // An expired sign-in that the drive keeps refusing: one more try for the
    // tap, then the failure with the drive's name; nothing is uploaded.
    signIn(kCloudTypeBox);
    drives.expired = true;
    params_->setAParam("Default_Folder_Box", "Contacts");
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
    EXPECT_EQ(d->alertTitle().toStdString(), "Box");
    EXPECT_EQ(drives.walks, 2);
    EXPECT_EQ(drives.uploadCount(), 0u);
    EXPECT_FALSE(options_->cloudProcessing());
    ASSERT_TRUE(d->pressAlertButton("OK"));

    // A failure without a description is still said, in the generic words;
    // a sign-in the person closed (no error) only ends.
    ASSERT_NE(options_->cloudHelper(), nullptr);
    CloudStorageHelper& helper = *options_->cloudHelper();
    for (const CloudErrorPtr& error : {CloudErrorPtr(), makeCloudError(kCloudErrNetwork, 0, std::string())}) {
        helper.delegate()->cloudStorageHelperFailedWithError(helper, error);
        ASSERT_NE(d->shownAlert(), nullptr);
        EXPECT_EQ(d->alertTitle().toStdString(), "Box");
        EXPECT_EQ(d->alertMessage().toStdString(), QXBookError::genericMessage());
        ASSERT_TRUE(d->pressAlertButton("OK"));
    }
    helper.delegate()->cloudStorageHelperAuthFailedWithError(helper, nullptr);
    EXPECT_EQ(d->shownAlert(), nullptr);
    EXPECT_FALSE(options_->cloudProcessing());
}

// A machine plainly off the network says so before a mail or an upload
// starts: no composer, no sign-in, nothing reaches the drive. The question
// comes before the one-upload-at-a-time check. A machine that cannot tell
// goes on as a connected one does.
TEST_F(ExportTransferTest, NoConnectionStopsMailAndUploadsBeforeTheyStart) {
    using Status = NetworkReachability::Status;
    FakeDrives drives;
    pointAt(kCloudTypeBox, drives.server);
    pointAt(kCloudTypeDropbox, drives.server);
    signIn(kCloudTypeBox);  // Dropbox is not linked: it would start a sign-in
    int signIns = 0;
    CloudSignIn::setBrowserHook([&signIns](const std::string&) {
        ++signIns;
        return false;
    });
    MailComposer::Desktop desktop;
    desktop.canSendMail = [] { return true; };
    desktop.hasMailClient = [] { return false; };
    MailComposer::setDesktopForTesting(desktop);
    ScreenDriver* d = nullptr;
    open(d);
    struct Case {
        Status status;
        const char* way;  // "Email", or the drive chosen under "More"
    };
    const Case cases[] = {
        {Status::Disconnected, "Email"}, {Status::Disconnected, "Box"}, {Status::Disconnected, "Dropbox"},
        {Status::Unknown, "Email"},      {Status::Unknown, "Box"},      {Status::Unknown, "Dropbox"},
        {Status::Connected, "Email"},    {Status::Connected, "Box"},    {Status::Connected, "Dropbox"},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + std::to_string(static_cast<int>(c.status)));
        NetworkReachability::setStatusForTesting(c.status);
        const int requestsBefore = drives.requestCount();
        const size_t uploadsBefore = drives.uploadCount();
        const int signInsBefore = signIns;
        const std::string way = c.way;
        if (way == "Email") {
            ASSERT_TRUE(d->tap("Email"));
            settle();  // the size is read on the background queue first
        } else {
            ASSERT_TRUE(d->tap("More"));
            ASSERT_TRUE(d->pressAlertButton(c.way));
        }
        d->pump();
        if (c.status == Status::Disconnected) {
            EXPECT_EQ(d->alertTitle(), "Error");
            EXPECT_EQ(d->alertMessage(), "You have no internet connection.");
            ASSERT_EQ(d->alertButtons().size(), 1u);
            EXPECT_EQ(d->alertButtons()[0].first, "OK");
            if (!shot) savePngs(*d, "export-options-no-connection");
            shot = true;
            ASSERT_TRUE(d->pressAlertButton("OK"));
            runUntil(*d, [] { return true; });
            EXPECT_EQ(options_->presentedViewController(), nullptr);
            EXPECT_EQ(drives.requestCount(), requestsBefore);
            EXPECT_EQ(signIns, signInsBefore);
            EXPECT_FALSE(options_->cloudProcessing());
            EXPECT_EQ(gCloudAuthViewController.data(), nullptr);
            continue;
        }
        if (way == "Email") {
            auto* composer = dynamic_cast<MailComposer*>(options_->presentedViewController());
            ASSERT_NE(composer, nullptr);
            ASSERT_TRUE(d->tap("Cancel"));
            d->pump();
            EXPECT_EQ(options_->presentedViewController(), nullptr);
        } else if (way == "Box") {
            ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
            EXPECT_EQ(d->alertTitle(), "Box");
            EXPECT_EQ(drives.uploadCount(), uploadsBefore + 1);
            ASSERT_TRUE(d->pressAlertButton("OK"));
        } else {
            ASSERT_TRUE(runUntil(*d, [&] { return d->shownAlert() != nullptr; }));
            EXPECT_EQ(d->alertTitle(), "Dropbox");
            EXPECT_EQ(signIns, signInsBefore + 1);
            ASSERT_TRUE(d->pressAlertButton("OK"));
        }
    }

    // An upload under way, then the network goes: the next tap is told so
    // (not silently absorbed by the running upload), and nothing more is sent.
    // The count before the tap: the tap's own turns of the main queue may
    // already carry the walk and the upload to the drive.
    drives.hangUploads = true;
    NetworkReachability::setStatusForTesting(Status::Connected);
    const size_t running = drives.uploadCount() + 1;
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    ASSERT_TRUE(runUntil(*d, [&] { return drives.uploadCount() == running; }));
    ASSERT_TRUE(options_->cloudProcessing());
    NetworkReachability::setStatusForTesting(Status::Disconnected);
    ASSERT_TRUE(d->tap("More"));
    ASSERT_TRUE(d->pressAlertButton("Box"));
    EXPECT_EQ(d->alertMessage(), "You have no internet connection.");
    ASSERT_TRUE(d->pressAlertButton("OK"));
    EXPECT_EQ(drives.uploadCount(), running);
    options_->selectCancel();
    EXPECT_FALSE(options_->cloudProcessing());
}

}  // namespace export_transfer
