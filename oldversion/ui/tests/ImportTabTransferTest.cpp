// The Import tab's "WiFi" and "More" end to end: a file uploaded by curl to
// the tab's page, and a file downloaded from a fake Box through the cloud
// picker, each read on to the preview with its contacts counted; the page's
// texts with and without an address; the page running across pushes and
// the "More" sheet until "USB", Disconnect or the tab's end stops it; the
// application's sign-in return reaching each old screen that waits for one.
// PNGs in both themes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <mutex>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldCloudReturn.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/import/ImportRootViewController.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "oldversion/ui/import/SelectFileFromTempViewController.h"
#include "oldversion/ui/tests/OldTransferFixture.h"
#include "oldversion/ui/transfer/ImportWiFiUploadServer.h"
#include "oldversion/ui/transfer/SelectFromCloudViewController.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/ui/NavigationController.h"

namespace import_tab_transfer {

// The tests drive the Import tab in a window, with curl as the visitor of its upload page and a
// local HTTP server as the cloud. open() shows the tab and taps drive it. serving() asks over HTTP
// whether the page runs, so stopping is judged from outside the tab. An uploaded and a downloaded
// file both pass through SelectFileFromTempViewController to the preview, which previewLoaded()
// waits for. The port, address and window come from the base fixture and are shared by these
// helpers.
const char* kGmailCsv =
    "Name,Given Name,Family Name\nAl Bee,Al,Bee\nCy Dee,Cy,Dee\nEd Fay,Ed,Fay\n";
// Two cards, so the preview must count 2; the same bytes are compared with the downloaded copy.
const char* kTwoCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Park\r\nN:Park;Zoe;;;\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Yan Li\r\nN:Li;Yan;;;\r\nEND:VCARD\r\n";

// A Box with one contact file at its root.
struct FakeBox {
    // Guards walks, which answer() raises while the test reads it through walked().
    std::mutex mutex;
    int walks = 0;
    // Declared last, so it is built after the mutex and the counter and destroyed before them; its
    // handler uses both through this.
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    FakeResponse answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.path == "/2.0/folders/0/items") {
            // Counted so that a test can tell a fresh listing from the one before it.
            ++walks;
            return FakeResponse::json(200, R"({"total_count": 1, "entries": [
                {"type": "file", "id": "21", "name": "friends.vcf", "size": 120, "modified_at": "2026-02-01T10:00:00Z"}]})");
        }
        // A prefix test: anything after the file's id still matches, for example
        // "/2.0/files/21/content". The id is the one given in the listing above.
        if (r.path.rfind("/2.0/files/21", 0) == 0) {
            FakeResponse file;
            file.body = kTwoCards;
            return file;
        }
        return FakeResponse::json(404, R"({"message": "no such thing"})");
    }
    int walked() {
        std::lock_guard<std::mutex> lock(mutex);
        return walks;
    }
};

class ImportTabTransferTest : public OldTransferTest {
  protected:
    void SetUp() override {
        OldTransferTest::SetUp();
        params_->setAParam("BackupBeforeImport", "No");
    }
    // The returned reference points into driver_, so it ends with driver_.reset().
    ScreenDriver& open() {
        root_ = new ImportRootViewController();
        driver_ = std::make_unique<ScreenDriver>(show(root_));
        settle();
        return *driver_;
    }
    // The single quotes belong to the result, as it is spliced into the argument text given to
    // curl.
    std::string url(const std::string& path) const {
        return "'http://127.0.0.1:" + std::to_string(importPort_) + path + "'";
    }
    std::string pageText() const {
        return "http://127.0.0.1:" + std::to_string(importPort_) +
               "\nPlease enter the above address in the browser in your computer.";
    }
    // A real request for the page; a stopped server gives no 200.
    bool serving(ScreenDriver& d) { return curl(d, url("/")).status == 200; }
    // Goes through all widgets below the window and returns the first of the type, or null. A
    // screen covered by another is found too, which is how the tests reach the reading screen
    // behind the preview.
    template <typename T>
    T* find() const {
        if (!window_) return nullptr;
        for (QWidget* w : window_->findChildren<QWidget*>())
            if (T* t = dynamic_cast<T*>(w)) return t;
        return nullptr;
    }
    // The preview once it has loaded its entries.
    PreviewImportContactsViewController* previewLoaded(ScreenDriver& d) {
        PreviewImportContactsViewController* preview = nullptr;
        // Looked up again at each poll, because the preview appears only after the file has been
        // received and read.
        runUntil(d, [&] {
            preview = find<PreviewImportContactsViewController>();
            return preview != nullptr && preview->loadFinished();
        });
        return preview;
    }
    // Buttons are found by object name, "WiFi" giving "WiFiButton". A missing button counts as not
    // checked.
    bool checked(const char* option) const {
        auto* b = root_->findChild<QAbstractButton*>(QString("%1Button").arg(option));
        return b != nullptr && b->isChecked();
    }

    // The window owns the screen; this pointer turns null when the screen is deleted, which the
    // tab's end is tested by.
    QPointer<ImportRootViewController> root_;
    std::unique_ptr<ScreenDriver> driver_;
};

TEST_F(ImportTabTransferTest, AnUploadedFileReachesThePreviewAndUsbStopsThePage) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver& d = open();
    // Showing the tab alone starts no page, and nothing else answers on the port.
    EXPECT_FALSE(serving(d));
    ASSERT_TRUE(d.tap("WiFi"));
    // 2 stands for WiFi: it survives a cancelled "More" sheet, while Disconnect sets 1.
    EXPECT_EQ(root_->lastOptionsIndex(), 2);
    EXPECT_TRUE(root_->wifiActive());
    EXPECT_EQ(root_->noticeText().toStdString(), pageText());
    EXPECT_TRUE(checked("WiFi"));
    savePngs(d, "import-tab-wifi");
    // Start does nothing while Wi-Fi is chosen.
    root_->selectLocalComputer();
    settle();
    EXPECT_EQ(root_->navigationController()->topViewController(), root_.data());

    const std::string source = home() + "/list.csv";
    // The temporary stream closes at the end of the statement, so the file is complete before curl
    // reads it.
    std::ofstream(source, std::ios::binary) << kGmailCsv;
    // The name sent differs from the name on disk, so the preview's file name must come from the
    // form.
    Fetched sent = curl(d, "-F 'file=@" + source + ";filename=Friends.csv' " + url("/upload"));
    EXPECT_EQ(sent.status, 200);
    PreviewImportContactsViewController* preview = previewLoaded(d);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->values().importedFileName, "Friends.csv");
    // One header line and three rows give 3 entries.
    EXPECT_EQ(preview->entryCount(), 3);
    auto* picker = find<SelectFileFromTempViewController>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), "WiFi");
    savePngs(d, "import-wifi-preview");
    // Reading and the preview leave the page running.
    EXPECT_TRUE(serving(d));
    preview->cancelAction();
    settle();
    root_->navigationController()->popToRootViewControllerAnimated(false);
    settle();
    EXPECT_TRUE(serving(d));

    // "More" keeps it running; cancelling the sheet gives Wi-Fi its highlight back.
    ASSERT_TRUE(d.tap("More"));
    EXPECT_TRUE(checked("More"));
    savePngs(d, "import-tab-more-sheet");
    ASSERT_TRUE(d.pressAlertButton("Cancel"));
    settle();
    EXPECT_TRUE(checked("WiFi"));
    EXPECT_FALSE(checked("More"));
    EXPECT_EQ(root_->lastOptionsIndex(), 2);
    EXPECT_EQ(root_->noticeText().toStdString(), pageText());
    EXPECT_TRUE(serving(d));

    ASSERT_TRUE(d.tap("USB"));
    EXPECT_FALSE(serving(d));
    EXPECT_EQ(root_->noticeText(), OldFormat(ImportRootViewController::kUsbNotice, {OldSharedFolderName()}));
    // Checks come every 12 seconds, so 24 seconds would let a leftover one start the page again.
    d.advanceSeconds(24);
    EXPECT_FALSE(serving(d));
    EXPECT_FALSE(root_->uploadServer()->checking());
}

TEST_F(ImportTabTransferTest, NoAddressThenDisconnectAndTheTabsEnd) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    // Cleared before the tap, so the first check finds no address.
    address_.clear();
    ScreenDriver& d = open();
    ASSERT_TRUE(d.tap("WiFi"));
    ASSERT_TRUE(d.tap("WiFi"));  // a second tap schedules no second check
    EXPECT_EQ(root_->noticeText(), "No WiFi. Wait until you have WiFi ready.");
    EXPECT_FALSE(root_->wifiActive());
    savePngs(d, "import-tab-no-wifi");
    // Nothing to disconnect while waiting for Wi-Fi.
    ASSERT_TRUE(d.tap("Disconnect"));
    EXPECT_EQ(root_->lastOptionsIndex(), 2);

    address_ = "127.0.0.1";
    // One check interval is enough; no further tap is needed.
    d.advanceSeconds(12);
    EXPECT_TRUE(root_->wifiActive());
    EXPECT_EQ(root_->noticeText().toStdString(), pageText());
    ASSERT_TRUE(d.tap("Disconnect"));
    EXPECT_EQ(root_->lastOptionsIndex(), 1);
    EXPECT_FALSE(serving(d));
    d.advanceSeconds(24);
    EXPECT_FALSE(serving(d));

    // A pushed screen leaves it running; the tab's end stops it.
    ASSERT_TRUE(d.tap("WiFi"));
    EXPECT_TRUE(serving(d));
    root_->navigationController()->pushViewController(new BaseViewController(), false);
    settle();
    // Three check intervals pass with another screen on top.
    d.advanceSeconds(36);
    EXPECT_TRUE(serving(d));
    // From here d refers to a destroyed driver, hence the new one below for the last request.
    driver_.reset();
    window_.reset();
    pump();
    EXPECT_TRUE(root_.isNull());
    ScreenDriver after = show(new BaseViewController());
    EXPECT_FALSE(serving(after));
}

TEST_F(ImportTabTransferTest, ACloudFileReachesThePreview) {
    FakeBox box;
    pointAt(kCloudTypeBox, box.server);
    signIn(kCloudTypeBox);
    ScreenDriver& d = open();
    ASSERT_TRUE(d.tap("More"));
    ASSERT_TRUE(d.pressAlertButton("Box"));
    // WiFi was never chosen here, so the highlight returns to USB.
    EXPECT_TRUE(checked("USB"));
    auto* picker = find<SelectFromCloudViewController>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->cloudType(), kCloudTypeBox);
    // An idle picker may not have listed yet, so files are required as well.
    ASSERT_TRUE(runUntil(d, [&] { return !picker->cloudProcessing() && !picker->files().empty(); }));
    savePngs(d, "import-tab-cloud-picker");
    picker->selectRow(0);
    ASSERT_TRUE(d.tap("Continue"));
    PreviewImportContactsViewController* preview = previewLoaded(d);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->values().importedFileName, "friends.vcf");
    EXPECT_EQ(preview->entryCount(), 2);
    auto* reader = find<SelectFileFromTempViewController>();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->title(), "Box");
    EXPECT_EQ(readText(CommonUtilObject::temporaryFilePath() + "friends.vcf"), kTwoCards);
    savePngs(d, "import-cloud-preview");
}

// The sign-in return goes to the old screen that waits: the export options
// (a Dropbox sign-in starts again), the cloud picker (it lists again);
// screens of the current interface to the hook installed before.
TEST_F(ImportTabTransferTest, TheSignInReturnReachesEachWaitingOldScreen) {
    std::vector<Screen*> others;
    AppDelegate::Hooks hooks;
    // Set before the install call, which wraps this hook as the one installed before.
    hooks.deliverCloudUrl = [&others](Screen* waiting, const std::string&, CloudType) { others.push_back(waiting); };
    InstallOldVersionCloudReturn(hooks);
    int opened = 0;
    // Counts the sign-in pages asked for and opens none; after the false answer the options screen
    // shows its "Dropbox" alert.
    CloudSignIn::setBrowserHook([&opened](const std::string&) {
        ++opened;
        return false;
    });
    FakeBox box;
    pointAt(kCloudTypeBox, box.server);
    pointAt(kCloudTypeDropbox, box.server);
    // Only Box is signed in; Dropbox points at the same server but has no sign-in.
    signIn(kCloudTypeBox);

    const std::string file = CommonUtilObject::temporaryFilePath() + "contacts.xls";
    ASSERT_EQ(foundation_write_file_atomically(file, "bytes"), kPlatformOk);
    auto* options = new ExportOptionsViewController();
    options->setExportFilePath(file);
    ScreenDriver d = show(options);
    settle();
    hooks.deliverCloudUrl(options, "db-x://2/token", kCloudTypeDropbox);
    ASSERT_TRUE(runUntil(d, [&] { return d.shownAlert() != nullptr; }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(d.alertTitle(), "Dropbox");
    ASSERT_TRUE(d.pressAlertButton("OK"));

    auto* picker = new SelectFromCloudViewController(kCloudTypeBox);
    options->navigationController()->pushViewController(picker, false);
    ASSERT_TRUE(runUntil(d, [&] { return box.walked() > 0 && !picker->cloudProcessing(); }));
    // Taken before the return is delivered: if the first listing left 1, the wait below needs 2.
    const int walks = box.walked();
    hooks.deliverCloudUrl(picker, "db-x://2/token", kCloudTypeBox);
    ASSERT_TRUE(runUntil(d, [&] { return box.walked() > walks && !picker->cloudProcessing(); }));
    // The second listing replaces the first, so there is still one file, not two.
    EXPECT_EQ(picker->files().size(), 1u);
    EXPECT_TRUE(others.empty());

    // A plain Screen is neither of the old screens, so its return must go to the earlier hook.
    Screen other;
    hooks.deliverCloudUrl(&other, "db-x://2/token", kCloudTypeDropbox);
    EXPECT_EQ(others, std::vector<Screen*>{&other});
}

}  // namespace import_tab_transfer
