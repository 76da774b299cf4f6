// The old version's cloud file picker against a fake Box: a start folder
// that is gone opens the root; folders open and ".." goes back up; Continue
// needs a file; a file downloads behind "Downloading" into the temporary
// folder under a name of one path component (a remote "a/b.vcf" becomes
// "a_b.vcf") and is handed on byte for byte; Cancel during a download stops
// it, removes the partial file and leaves; a sign-in that cannot start and
// an expired sign-in end with the drive's name. PNGs in both themes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/tests/OldTransferFixture.h"
#include "services/book/service/QXBookError.h"
#include "transfer/cloud/CloudError.h"
#include "oldversion/ui/transfer/SelectFromCloudViewController.h"
#include "platform/foundation/SecretStore.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "transfer/wifi/WiFiPortRegistry.h"

namespace cloud_picker {

const char* kCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Park\r\nN:Park;Zoe;;;\r\nEND:VCARD\r\n";

struct FakeBoxDrive {
    std::mutex mutex;
    bool expired = false;
    bool hangDownloads = false;
    int walks = 0;
    std::vector<std::string> downloads;
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    // The state above as the test reads or sets it: the server answers on a
    // thread of its own, under the same lock.
    template <typename F>
    auto locked(F f) {
        std::lock_guard<std::mutex> lock(mutex);
        return f();
    }

    FakeResponse answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.path == "/2.0/folders/0/items") {
            ++walks;
            if (expired) return FakeResponse::json(401, R"({"message": "expired"})");
            return FakeResponse::json(200, R"({"total_count": 4, "entries": [
                {"type": "file", "id": "21", "name": "Family.xls", "size": 2048, "modified_at": "2026-02-01T10:00:00Z"},
                {"type": "folder", "id": "11", "name": "Contacts"},
                {"type": "file", "id": "33", "name": "a/b.vcf", "size": 60, "modified_at": "2026-03-01T10:00:00Z"},
                {"type": "file", "id": "35", "name": "notes.txt", "size": 60, "modified_at": "2026-03-01T10:00:00Z"}]})");
        }
        if (r.path == "/2.0/folders/11/items")
            return FakeResponse::json(200, R"({"total_count": 1, "entries": [
                {"type": "file", "id": "41", "name": "Inner.vcf", "size": 60, "modified_at": "2026-01-01T10:00:00Z"}]})");
        if (r.path.rfind("/2.0/files/", 0) == 0) {
            downloads.push_back(r.path);
            if (hangDownloads) {
                FakeResponse hang;
                hang.hangAfter = 10;
                hang.generatedSize = 1000;
                return hang;
            }
            FakeResponse file;
            file.body = kCard;
            return file;
        }
        return FakeResponse::json(404, R"({"message": "no such thing"})");
    }
};

class CloudPickerTest : public OldTransferTest {
  protected:
    void SetUp() override {
        OldTransferTest::SetUp();
        pointAt(kCloudTypeBox, drive_.server);
    }
    ScreenDriver& open() {
        // A root beneath, so that leaving the picker has somewhere to go.
        auto* root = new BaseViewController();
        driver_ = std::make_unique<ScreenDriver>(show(root));
        picker_ = new SelectFromCloudViewController(kCloudTypeBox);
        picker_->fileDownloaded = [this](const std::string& path, const std::string& name) {
            handed_.push_back({path, name});
        };
        root->navigationController()->pushViewController(picker_, false);
        driver_->pump();
        return *driver_;
    }
    bool listed(ScreenDriver& d) {
        return runUntil(d, [this] { return picker_.isNull() || !picker_->cloudProcessing(); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const fileObject& f : picker_->files()) out.push_back(f.fileName);
        return out;
    }
    int rowOf(const std::string& name) const {
        for (size_t i = 0; i < picker_->files().size(); ++i)
            if (picker_->files()[i].fileName == name) return static_cast<int>(i);
        return -1;
    }

    FakeBoxDrive drive_;
    std::unique_ptr<ScreenDriver> driver_;
    QPointer<SelectFromCloudViewController> picker_;
    std::vector<std::pair<std::string, std::string>> handed_;
};

TEST_F(CloudPickerTest, WalksFoldersAndHandsOnADownloadedFile) {
    signIn(kCloudTypeBox);
    params_->setAParam("Default_Folder_Box", "Gone");
    ScreenDriver& d = open();
    ASSERT_TRUE(listed(d));
    EXPECT_EQ(picker_->currentFolderPath(), "/");
    EXPECT_EQ(picker_->folderLabel()->text(), "/");
    EXPECT_EQ(names(), (std::vector<std::string>{"Contacts", "a/b.vcf", "Family.xls"}));
    EXPECT_EQ(params_->getAParam("Box_Logined"), "YES");
    savePngs(d, "cloud-picker-root");

    // Continue needs a file.
    ASSERT_TRUE(d.tap("Continue"));
    EXPECT_EQ(d.alertMessage(), "Please select a file.");
    ASSERT_TRUE(d.pressAlertButton("OK"));

    // Into a folder and back up with "..".
    ASSERT_TRUE(d.tapRow("Contacts"));
    ASSERT_TRUE(listed(d));
    EXPECT_EQ(picker_->currentFolderPath(), "/Contacts/");
    EXPECT_EQ(picker_->folderLabel()->text(), "/Contacts/");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "Inner.vcf"}));
    ASSERT_TRUE(d.tapRow(".."));
    ASSERT_TRUE(listed(d));
    EXPECT_EQ(picker_->currentFolderPath(), "/");
    EXPECT_TRUE(drive_.locked([this] { return drive_.downloads.empty(); }));

    // A name with "/" is stored as one component of the temporary folder.
    picker_->selectRow(rowOf("a/b.vcf"));
    savePngs(d, "cloud-picker-selected");
    ASSERT_TRUE(d.tap("Continue"));
    ASSERT_TRUE(runUntil(d, [this] { return !handed_.empty(); }));
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0].first, tmp + "a_b.vcf");
    EXPECT_EQ(handed_[0].second, "a_b.vcf");
    EXPECT_EQ(readText(tmp + "a_b.vcf"), kCard);
    EXPECT_FALSE(std::filesystem::exists(tmp + "a"));
    EXPECT_FALSE(picker_->cloudProcessing());
}

// Whether the drive is signed in is asked of the keyring on a worker, never
// on the main thread: while the keyring waits (for the user to unlock it)
// the picker shows its spinner; once it answers, the folder is listed.
TEST_F(CloudPickerTest, TheDrivesSignInIsAskedOfTheKeyringOffTheMainThread) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    signIn(kCloudTypeBox);
    keyring->watched = std::this_thread::get_id();
    std::promise<void> unlocked;
    keyring->held = unlocked.get_future().share();
    SecretStore::standard().replaceKeyringForTesting(keyring);  // as a new run finds it
    ScreenDriver& d = open();
    EXPECT_TRUE(picker_->cloudProcessing());
    EXPECT_NE(d.shownOverlay(), nullptr);
    EXPECT_TRUE(picker_->files().empty());
    savePngs(d, "cloud-picker-keyring-waiting");
    unlocked.set_value();
    ASSERT_TRUE(listed(d));
    EXPECT_EQ(names(), (std::vector<std::string>{"Contacts", "a/b.vcf", "Family.xls"}));
    EXPECT_EQ(d.shownOverlay(), nullptr);
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
}

TEST_F(CloudPickerTest, ParentPaths) {
    struct Case {
        const char* path;
        const char* parent;
    };
    for (const Case& c : {Case{"/a/b/", "/a/"}, Case{"/a/", "/"}, Case{"/", "/"}, Case{"/a/b/c/", "/a/b/"}})
        EXPECT_EQ(SelectFromCloudViewController::parentFolderPath(c.path), c.parent) << c.path;
}

TEST_F(CloudPickerTest, CancelDuringADownloadStopsItAndLeaves) {
    signIn(kCloudTypeBox);
    drive_.locked([this] { drive_.hangDownloads = true; });
    ScreenDriver& d = open();
    ASSERT_TRUE(listed(d));
    picker_->selectRow(rowOf("Family.xls"));
    ASSERT_TRUE(d.tap("Continue"));
    ASSERT_TRUE(runUntil(d, [this] { return drive_.locked([this] { return !drive_.downloads.empty(); }); }));
    EXPECT_EQ(d.overlayText(), "Downloading");
    savePngs(d, "cloud-picker-downloading");
    ASSERT_NE(d.shownOverlay(), nullptr);
    ASSERT_NE(d.shownOverlay()->cancelButton(), nullptr);
    ASSERT_TRUE(d.tapButton(d.shownOverlay()->cancelButton()));
    runUntil(d, [this] { return picker_.isNull() || picker_->navigationController() == nullptr ||
                                picker_->navigationController()->topViewController() != picker_; });
    EXPECT_TRUE(picker_.isNull() || picker_->navigationController()->topViewController() != picker_);
    EXPECT_TRUE(handed_.empty());
    EXPECT_FALSE(std::filesystem::exists(CommonUtilObject::temporaryFilePath() + "Family.xls"));
}

// The temporary folder is shared with the file an import reads and the file
// the export's download page offers: a download of the same name is stored
// under a numbered one and leaves that file as it was.
TEST_F(CloudPickerTest, ADownloadLeavesAFileBeingReadOrOfferedAlone) {
    signIn(kCloudTypeBox);
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    const std::string held = tmp + "Family.xls";
    const int owner = 0;
    const struct {
        const char* what;
        std::function<void()> hold, letGo;
    } cases[] = {
        {"read", [&] { WiFiPortRegistry::shared().markInUse(&owner, held); },
         [&] { WiFiPortRegistry::shared().releaseInUse(&owner); }},
        {"offered", [&] { WiFiPortRegistry::shared().offer(&owner, held); },
         [&] { WiFiPortRegistry::shared().withdraw(&owner); }},
    };
    ScreenDriver& d = open();
    ASSERT_TRUE(listed(d));
    for (const auto& c : cases) {
        std::filesystem::create_directories(tmp);
        std::ofstream(held, std::ios::binary) << "held";
        c.hold();
        handed_.clear();
        picker_->selectRow(rowOf("Family.xls"));
        ASSERT_TRUE(d.tap("Continue"));
        const bool handedOn = runUntil(d, [this] { return !handed_.empty(); });
        c.letGo();
        EXPECT_EQ(readText(held), "held") << c.what;
        ASSERT_TRUE(handedOn) << c.what;
        EXPECT_EQ(handed_[0].first, tmp + "Family (2).xls") << c.what;
        EXPECT_EQ(readText(handed_[0].first), kCard) << c.what;
        std::filesystem::remove(handed_[0].first);
        std::filesystem::remove(held);
    }
}

TEST_F(CloudPickerTest, SignInAndExpiredSignInEndWithTheDrivesName) {
    // Not linked: the sign-in starts a second later; a browser that cannot
    // be opened ends it with the drive's name.
    int opened = 0;
    CloudSignIn::setBrowserHook([&opened](const std::string&) {
        ++opened;
        return false;
    });
    ScreenDriver& d = open();
    settle();  // the keyring answers on a worker
    EXPECT_EQ(opened, 0);
    d.advanceSeconds(1.0);
    ASSERT_TRUE(runUntil(d, [&d] { return d.shownAlert() != nullptr; }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(d.alertTitle(), "Box");
    EXPECT_FALSE(picker_->cloudProcessing());
    savePngs(d, "cloud-picker-signin-failed");
    ASSERT_TRUE(d.pressAlertButton("OK"));
    window_.reset();
    pump();

    // Signed in, but the drive keeps refusing the sign-in as expired: one
    // more try, then its name and the reason.
    signIn(kCloudTypeBox);
    drive_.locked([this] { drive_.expired = true; });
    ScreenDriver& again = open();
    ASSERT_TRUE(runUntil(again, [&again] { return again.shownAlert() != nullptr; }));
    EXPECT_EQ(again.alertTitle(), "Box");
    EXPECT_EQ(drive_.locked([this] { return drive_.walks; }), 2);
    EXPECT_FALSE(picker_->cloudProcessing());
    EXPECT_TRUE(picker_->files().empty());
}

// A failure without a description is still said, with the drive's name, in
// the generic words; a sign-in the person closed (no error) only ends.
TEST_F(CloudPickerTest, AFailureWithoutADescriptionIsStillSaid) {
    signIn(kCloudTypeBox);
    ScreenDriver& d = open();
    ASSERT_TRUE(listed(d));
    ASSERT_NE(picker_->cloudHelper(), nullptr);
    CloudStorageHelper& helper = *picker_->cloudHelper();
    for (const CloudErrorPtr& error : {CloudErrorPtr(), makeCloudError(kCloudErrNetwork, 0, std::string())}) {
        helper.delegate()->cloudStorageHelperFailedWithError(helper, error);
        ASSERT_NE(d.shownAlert(), nullptr);
        EXPECT_EQ(d.alertTitle(), "Box");
        EXPECT_EQ(d.alertMessage().toStdString(), QXBookError::genericMessage());
        if (!error) savePngs(d, "cloud-picker-failed-without-description");
        ASSERT_TRUE(d.pressAlertButton("OK"));
    }
    helper.delegate()->cloudStorageHelperAuthFailedWithError(helper, nullptr);
    EXPECT_EQ(d.shownAlert(), nullptr);
    EXPECT_FALSE(picker_->cloudProcessing());
}

}  // namespace cloud_picker
