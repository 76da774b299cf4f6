// The Import tab's Wi-Fi upload page as a component: an upload by curl
// stored byte for byte in the temporary folder, "AFileUploaded" posted and
// the file handed on; a malformed form and names that climb out store
// nothing; no address, then an address within 12 s; the server running
// across many checks until stopped, with one check at most; the port held by
// the current interface's Wi-Fi import screen named, then taken once free;
// the old version's Close stopping it; a file whose page stopped before it
// was handed on removed, and so is one whose component was destroyed before
// it was handed on; no file call on the main thread on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/tests/OldTransferFixture.h"
#include "oldversion/ui/transfer/ImportWiFiUploadServer.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "transfer/wifi/MyHTTPConnection.h"

namespace import_wifi_upload {

// Counts the file and store calls made on the main thread while it lives.
struct MainThreadWatch {
    MainThreadWatch() { ThreadCallWatch::watch(std::this_thread::get_id()); }
    ~MainThreadWatch() { ThreadCallWatch::stop(); }
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;
};

class ImportWiFiUploadTest : public OldTransferTest {
  protected:
    ScreenDriver& open() {
        auto* owner = new BaseViewController();
        driver_ = std::make_unique<ScreenDriver>(show(owner));
        upload_ = new ImportWiFiUploadServer(owner);
        upload_->fileUploaded = [this](const std::string& path, const std::string& name) {
            handed_.push_back({path, name});
        };
        return *driver_;
    }
    std::string url(const std::string& path) const {
        return "'http://127.0.0.1:" + std::to_string(importPort_) + path + "'";
    }
    std::string pageText() const {
        return "http://127.0.0.1:" + std::to_string(importPort_) +
               "\nPlease enter the above address in the browser in your computer.";
    }
    std::string picked(const std::string& bytes) {
        const std::string path = home() + "/picked.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Uploads "Family list.vcf" while the user's own file of that name lies in
    // Documents; `between` runs in an observer added after the component's,
    // so between the component's taking the notice and its handing the file
    // on. The copy was stored, nothing is handed on, the copy leaves the
    // temporary folder without a file call on the main thread, and the
    // user's file stays as it was.
    void expectCopyRemovedWhenNotHandedOn(const std::function<void()>& between) {
        ScreenDriver& d = open();
        upload_->start();
        const std::string own = CommonUtilObject::documentFilePath() + "Family list.vcf";
        std::ofstream(own) << "BEGIN:VCARD\r\nFN:Own\r\nEND:VCARD\r\n";
        ASSERT_TRUE(std::filesystem::exists(own));
        const std::string copy = CommonUtilObject::temporaryFilePath() + "Family list.vcf";
        bool noticed = false;
        bool copied = false;
        NotificationCenter::Registration after = NotificationCenter::defaultCenter().observe(
            AFileUploaded, nullptr, [&](const Notification&) {
                noticed = true;
                copied = std::filesystem::exists(copy);
                between();
            });
        const std::string source = picked("BEGIN:VCARD\r\nFN:Sent\r\nEND:VCARD\r\n");
        MainThreadWatch watch;
        curl(d, "-F 'file=@" + source + ";filename=Family list.vcf' " + url("/upload"));
        ASSERT_TRUE(runUntil(d, [&noticed] { return noticed; }));
        EXPECT_TRUE(copied);
        runUntil(d, [] { return true; });
        EXPECT_TRUE(handed_.empty());
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_EQ(ThreadCallWatch::count(), 0) << "the copy was looked at or removed on the main thread";
        EXPECT_EQ(readText(own), "BEGIN:VCARD\r\nFN:Own\r\nEND:VCARD\r\n");
    }

    std::unique_ptr<ScreenDriver> driver_;
    ImportWiFiUploadServer* upload_ = nullptr;
    std::vector<std::pair<std::string, std::string>> handed_;
};

TEST_F(ImportWiFiUploadTest, AnUploadIsStoredPostedAndHandedOn) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver& d = open();
    auto posted = record(AFileUploaded);
    upload_->start();
    EXPECT_EQ(upload_->infoText().toStdString(), pageText());
    Fetched page = curl(d, url("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("enctype='multipart/form-data'"), std::string::npos);

    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7 + i / 13) & 0xFF);
    bytes += "\r\n--not-the-boundary\r\n";
    const std::string source = picked(bytes);
    {
        // From the upload to its hand-on, the main thread touches no file.
        MainThreadWatch watch;
        Fetched sent = curl(d, "-F 'file=@" + source + ";filename=Family list.vcf' -F Submit=Import " + url("/upload"));
        EXPECT_EQ(sent.status, 200);
        EXPECT_NE(sent.body.find("The file has been uploaded successfully."), std::string::npos) << sent.body;
        ASSERT_TRUE(runUntil(d, [this] { return !handed_.empty(); }));
        EXPECT_EQ(ThreadCallWatch::count(), 0) << "a file call on the main thread";
    }
    const std::string stored = CommonUtilObject::temporaryFilePath() + "Family list.vcf";
    EXPECT_EQ(handed_[0].first, stored);
    EXPECT_EQ(handed_[0].second, "Family list.vcf");
    EXPECT_TRUE(readText(stored) == bytes);
    ASSERT_EQ(posted->size(), 1u);
    EXPECT_EQ((*posted)[0].stringValue("filename"), "Family list.vcf");

    // Bad uploads store nothing and hand nothing on.
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    const auto before = std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator());
    // A part whose headers never end: the body stops inside them.
    const std::string cut = home() + "/cut-body";
    std::ofstream(cut, std::ios::binary)
        << "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.vcf\"\r\nContent-Type: text/";
    struct Bad {
        const char* what;
        std::string arguments;
    };
    const Bad bad[] = {
        {"a name that climbs out", "-F 'file=@" + source + ";filename=../../evil.vcf' " + url("/upload")},
        {"a name of dots", "-F 'file=@" + source + ";filename=..' " + url("/upload")},
        {"no file name", "-F 'file=@" + source + ";filename=' " + url("/upload")},
        {"not multipart", "-H 'Content-Type: multipart/form-data; boundary=xyz' --data-binary 'garbage without parts' " +
                              url("/upload")},
        {"headers never ended", "-H 'Content-Type: multipart/form-data; boundary=xyz' --data-binary @" + cut + " " +
                                    url("/upload")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        Fetched answer = curl(d, b.arguments);
        EXPECT_NE(answer.status, 0);
        EXPECT_EQ(answer.body.find("uploaded successfully"), std::string::npos);
    }
    runUntil(d, [] { return true; });
    EXPECT_EQ(handed_.size(), 1u);
    EXPECT_EQ(posted->size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator()), before);
    EXPECT_FALSE(std::filesystem::exists(home() + "/evil.vcf"));
    EXPECT_FALSE(std::filesystem::exists(CommonUtilObject::temporaryFilePath() + "../evil.vcf"));
}

// A notice taken while the page ran, but the page stopped before the file was
// handed on: nobody reads the server's copy, so it leaves the temporary
// folder; the user's own file of the same name elsewhere stays.
TEST_F(ImportWiFiUploadTest, AFileNotHandedOnBecauseThePageStoppedIsRemoved) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    expectCopyRemovedWhenNotHandedOn([this] { upload_->stop(); });
}

// The component destroyed after it took the notice but before the file was
// handed on: its hand-on step has no owner any more, and the server's copy
// still leaves the temporary folder.
TEST_F(ImportWiFiUploadTest, AFileWhoseComponentWentBeforeTheHandOnIsRemoved) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    expectCopyRemovedWhenNotHandedOn([this] {
        delete upload_;
        upload_ = nullptr;
    });
}

TEST_F(ImportWiFiUploadTest, RunsUntilStoppedWithOneCheckAndFollowsTheAddress) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    address_.clear();
    ScreenDriver& d = open();
    int changes = 0;
    upload_->onChange = [&changes] { ++changes; };
    upload_->start();
    upload_->start();  // a second start schedules no second check
    EXPECT_EQ(upload_->infoText().toStdString(), "No WiFi. Wait until you have WiFi ready.");
    EXPECT_EQ(changes, 1);
    d.advanceSeconds(12);
    EXPECT_EQ(changes, 2);  // one check per 12 s, not two
    address_ = "127.0.0.1";
    d.advanceSeconds(12);
    EXPECT_TRUE(upload_->wifiActive());
    EXPECT_EQ(upload_->infoText().toStdString(), pageText());
    // It keeps serving, check after check, until stopped.
    d.advanceSeconds(120);
    EXPECT_EQ(curl(d, url("/")).status, 200);
    upload_->stop();
    EXPECT_EQ(curl(d, url("/")).status, 0);
    EXPECT_EQ(upload_->infoText(), QString());
    d.advanceSeconds(24);
    EXPECT_EQ(curl(d, url("/")).status, 0);

    // The old version's Close stops it for good.
    upload_->start();
    EXPECT_EQ(curl(d, url("/")).status, 200);
    OldVersionSession::current().end();
    EXPECT_EQ(curl(d, url("/")).status, 0);
    d.advanceSeconds(12);
    EXPECT_FALSE(upload_->checking());
}

TEST_F(ImportWiFiUploadTest, ThePortHeldByTheCurrentWiFiScreenIsNamedThenTaken) {
    ScreenDriver& d = open();
    auto holder = std::make_unique<HTTPServer>();
    holder->setConnectionClass<QXHTTPConnection>();
    holder->setName("importlocal");
    holder->setHolder("the Wi-Fi import screen");
    holder->setInterfaceAddress("127.0.0.1");
    holder->setPort(importPort_);
    ASSERT_EQ(holder->start(), kHTTPServerOk);
    upload_->start();
    EXPECT_EQ(upload_->infoText().toStdString(),
              "Port " + std::to_string(importPort_) +
                  " is in use by the Wi-Fi import screen. It is tried again every 12 seconds.");
    EXPECT_FALSE(upload_->wifiActive());
    holder.reset();
    d.advanceSeconds(12);
    EXPECT_TRUE(upload_->wifiActive());
    // Now the tab holds it: a second server of ours is told so.
    HTTPServer second;
    second.setConnectionClass<QXHTTPConnection>();
    second.setName("importlocal");
    second.setInterfaceAddress("127.0.0.1");
    second.setPort(importPort_);
    EXPECT_EQ(second.start(), kHTTPServerErrPortHeld);
    EXPECT_EQ(second.portHolder(), "the old version's Import tab");
}

}  // namespace import_wifi_upload
