// The "Setting" tab: its five sections with the stored values, switches
// stored at once, editors applied when the tab shows again, the password
// switch (no mail, the password kept in the secret store), and the cloud
// rows over a stand-in client (sign in, the account name, sign out with its
// question, the quiet refresh, one request at a time, failures).
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/EditAFieldViewController.h"
#include "oldversion/ui/OldCloudReturn.h"
#include "oldversion/ui/PasswordViewController.h"
#include "oldversion/ui/settings/SettingViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UrlOpener.h"
#include "transfer/cloud/CloudError.h"
#include "transfer/cloud/CloudType.h"

namespace {

// What the stand-in clients were asked, per cloud type.
struct CloudLedger {
    std::map<int32_t, bool> linked;
    std::map<int32_t, int> signIns, nameRequests, unlinks;
    bool keyringLocked = false;  // sign-outs are refused as a locked keyring refuses them
    // The questions of the keyring (signed in? sign out) asked on the screens' thread.
    const std::thread::id screensThread = std::this_thread::get_id();
    std::atomic<int> askedOnScreensThread{0};
    void noteAsked() {
        if (std::this_thread::get_id() == screensThread) ++askedOnScreensThread;
    }
};

// A cloud client that answers from the ledger and reports nothing by itself:
// the test delivers its results.
class LedgerCloud : public CloudStorageHelper {
  public:
    LedgerCloud(int32_t type, std::shared_ptr<CloudLedger> ledger)
        : CloudStorageHelper(type, nullptr), ledger_(std::move(ledger)) {}
    ~LedgerCloud() override { stopWorkers(); }
    std::string cloudName() const override {
        return cloudType() == kCloudTypeDropbox ? "Dropbox" : cloudType() == kCloudTypeBox ? "Box" : "Google Drive";
    }
    int32_t initSession() override { return 0; }
    bool isLinked() override {
        ledger_->noteAsked();
        return ledger_->linked[cloudType()];
    }
    int32_t unlink() override {
        ledger_->noteAsked();
        if (ledger_->keyringLocked) return kCloudErrKeyring;
        ledger_->linked[cloudType()] = false;
        ++ledger_->unlinks[cloudType()];
        return 0;
    }
    int32_t startAuthentication() override {
        ++ledger_->signIns[cloudType()];
        return 0;
    }
    void getAccountName() override { ++ledger_->nameRequests[cloudType()]; }
    void createFolder(const std::string&) override {}
    void uploadFile(const std::string&, const std::string&, const std::string&) override {}
    void getFilesWithFolderPath(const std::string&) override {}
    void getFilesWithFolderId(const std::string&) override {}
    void downloadFile(const std::string&, const std::string&) override {}
    void getFolderIdWithPath(const std::string&) override {}

  private:
    std::shared_ptr<CloudLedger> ledger_;
};

class SettingTabTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        installOldSettings();
        gGlobalParams()->setAParam("Export_FileName", "contacts");
        SettingViewController::setCloudFactoryForTesting(
            [ledger = ledger_](int32_t type, CloudStorageHelper::ViewController) -> std::shared_ptr<CloudStorageHelper> {
                if (type != kCloudTypeDropbox && type != kCloudTypeGoogleDrive && type != kCloudTypeBox) return nullptr;
                return std::make_shared<LedgerCloud>(type, ledger);
            });
        UrlOpener::setHandlerForTesting([this](const QUrl& url) {
            opened_.push_back(url.toString());
            return true;
        });
    }
    void TearDown() override {
        EXPECT_EQ(ledger_->askedOnScreensThread.load(), 0) << "the screen waited on the keyring";
        SettingViewController::setCloudFactoryForTesting({});
        UrlOpener::setHandlerForTesting({});
        OldUiTest::TearDown();
    }
    ScreenDriver open() {
        screen_ = new SettingViewController();
        ScreenDriver driver = show(screen_);
        return driver;
    }
    static std::string param(const std::string& key) { return gGlobalParams()->getAParam(key); }
    static void setParam(const std::string& key, const std::string& value) { gGlobalParams()->setAParam(key, value); }
    // The shown row of the item: its detail and whether its switch is on.
    TableRow rowOf(int itemId) {
        TableView* table = screen_->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
                if (screen_->getRowAt(r, s)->itemId == itemId) return table->rowAt({s, r});
        ADD_FAILURE() << "no row " << itemId;
        return {};
    }
    Screen* top() const { return screen_->navigationController()->topViewController(); }
    // The result of the running cloud request, as its client would deliver it.
    CloudStorageHelperDelegate& cloudDelegate() { return *screen_->cloudHelper()->delegate(); }

    std::shared_ptr<CloudLedger> ledger_ = std::make_shared<CloudLedger>();
    std::vector<QString> opened_;
    SettingViewController* screen_ = nullptr;
};

TEST_F(SettingTabTest, FiveSectionsWithTheStoredValues) {
    setParam("Dropbox_AccountName", "Ann Lee");
    ScreenDriver driver = open();
    const std::string device = CommonUtilObject::deviceName();
    EXPECT_EQ(screen_->title(), "Setting");
    EXPECT_EQ(ScreenDriver::describeTable(screen_->tableView()),
              (std::vector<std::string>{
                  "## Help", "About", "Features", "FAQ", "Valid column headers", "Write a Review",
                  "Enable Crash Report", "## Groups", "Manage Groups", "## Account", "Dropbox|Ann Lee",
                  "Google Drive", "Box", "## Export", "Password protected", "Change password",
                  "Language|English", "All Properties", "Photos", "Photos in Excel", "Filename|contacts",
                  "Order by|Default Sort Order", "Format Phone Number", "Date Format|Default Date Format",
                  "Delete files in File Sharing", "Merge Duplicates Full", "## Import",
                  "Erase " + device + " contacts", "Erase " + device + " groups",
                  "Duplicates comparison|Full name", "Deal with Duplicates|Merge Duplicates"}));
    // Switches read their settings; "Change password" is dimmed while unprotected.
    const std::pair<int, bool> switches[] = {
        {SettingViewController::kCrashReport, true},    {SettingViewController::kPasswordProtected, false},
        {SettingViewController::kAllProperties, false}, {SettingViewController::kPhotos, true},
        {SettingViewController::kPhotosInExcel, false}, {SettingViewController::kFormatPhoneNumber, false},
        {SettingViewController::kMergeDuplicates, true}, {SettingViewController::kEraseContacts, false},
        {SettingViewController::kEraseGroups, false}};
    for (const auto& [id, on] : switches) EXPECT_EQ(rowOf(id).checked, on) << id;
    EXPECT_TRUE(screen_->getRowWithId(SettingViewController::kChangePassword)->enabled == false);
    EXPECT_EQ(rowOf(SettingViewController::kAbout).accessory, TableCellAccessoryType::DisclosureIndicator);
    savePngs(driver, "old-setting-tab");

    // A switch is stored at once, by keyboard as by a tap.
    ASSERT_TRUE(driver.tapInRow("Photos in Excel", TableView::kCheckBoxPart));
    EXPECT_EQ(param("Photos_In_Excel"), "Yes");
    ASSERT_TRUE(driver.tapInRow("Enable Crash Report", TableView::kCheckBoxPart));
    EXPECT_EQ(param("APP_REPORT_CRASH"), "No");
    ASSERT_TRUE(driver.tapInRow("Erase " + QString::fromStdString(device) + " groups", TableView::kCheckBoxPart));
    EXPECT_EQ(param("Import_ERaseGroups"), "Yes");
    EXPECT_TRUE(rowOf(SettingViewController::kEraseGroups).checked);

    ASSERT_TRUE(driver.tapRow("Write a Review"));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0].contains("write-review")) << opened_[0].toStdString();
    // The group manager comes full screen and goes with its "Back".
    ASSERT_TRUE(driver.tapRow("Manage Groups"));
    settle();
    auto* presented = dynamic_cast<NavigationController*>(screen_->presentedViewController());
    ASSERT_NE(presented, nullptr);
    EXPECT_NE(dynamic_cast<GroupsManageViewController*>(presented->topViewController()), nullptr);
    ASSERT_TRUE(driver.tap("Back"));
    pump();
    EXPECT_EQ(screen_->presentedViewController(), nullptr);

    ASSERT_TRUE(driver.tapRow("Delete files in File Sharing"));
    EXPECT_EQ(top()->title(), "File Sharing");
    settle();
}

// A switch changes its setting at once and leaves the disk to the settings'
// writer: while the write is held up, the taps return, the row and every
// reader show the last value, and the main thread has touched neither the
// settings file nor the secret store; once the write goes on, the file holds
// the last value and the next start reads it.
TEST_F(SettingTabTest, ASwitchStoresAtOnceWhileTheFileIsWrittenBehind) {
    ScreenDriver driver = open();
    settle();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held{0};
    std::atomic<bool> writtenOnMain{false};
    ParamsObject::setWriteGateForTesting([&held, &writtenOnMain, released, mainThread] {
        if (std::this_thread::get_id() == mainThread) {
            writtenOnMain = true;  // holding it here would hang the screen
            return;
        }
        ++held;
        released.wait();
    });
    struct Cleanup {
        ~Cleanup() {
            ThreadCallWatch::stop();
            ParamsObject::setWriteGateForTesting({});
        }
    } cleanup;
    auto onDisk = [](const std::string& key) {
        PlistValue list;
        EXPECT_EQ(PropertyList::readFile(gGlobalParams()->paramFilePath(), list), 0);
        const PlistValue* value = list.find(key);
        return value != nullptr ? value->text() : std::string("<absent>");
    };

    ThreadCallWatch::watch(mainThread);
    for (int tap = 0; tap < 3; ++tap)  // on, off, on
        ASSERT_TRUE(driver.tapInRow("Format Phone Number", TableView::kCheckBoxPart));
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "the settings' disk was used on the main thread";
    ThreadCallWatch::stop();
    EXPECT_FALSE(writtenOnMain);
    EXPECT_EQ(param("Format_PhoneNumber"), "Yes");
    EXPECT_TRUE(rowOf(SettingViewController::kFormatPhoneNumber).checked);
    for (int i = 0; i < 1000 && held == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(held, 1) << "the first write waits; the others wait behind it";
    EXPECT_EQ(onDisk("Format_PhoneNumber"), "No");

    release.set_value();
    ParamsObject::waitForWrites();
    EXPECT_EQ(held, 3);
    EXPECT_EQ(onDisk("Format_PhoneNumber"), "Yes");
    ParamsObject next;
    next.loadFromFile(ParamsObject::kFileName);
    EXPECT_EQ(next.getAParam("Format_PhoneNumber"), "Yes");
}

// The editors: what is saved is stored when the tab shows again; Cancel
// stores nothing.
TEST_F(SettingTabTest, EditsAreStoredWhenTheTabShowsAgain) {
    struct Case {
        const char* row;
        const char* key;
        QString typed;     // a line typed, or the option tapped
        bool save;
        std::string stored;
        QString shown;
    };
    const Case cases[] = {
        {"Filename", "Export_FileName", "my contacts 2", true, "mycontacts2", "mycontacts2"},
        {"Filename", "Export_FileName", "", true, "", ""},
        {"Filename", "Export_FileName", "other", false, "contacts", "contacts"},
        {"Order by", "Export_OrderBy", "First name", true, "firstname", "First name"},
        {"Date Format", "Export_Date_Format", "dd.MM.yyyy", false, "default", "Default Date Format"},
        {"Duplicates comparison", "Import_DuplicatesComparison", "Email address", true, "emailAddress",
         "Email address"},
        {"Deal with Duplicates", "Import_DuplicatesMergeOption", "Skip", true, "skip", "Skip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SCOPED_TRACE(c.typed.toStdString());
        const std::string before = param(c.key);
        ScreenDriver driver = open();
        ASSERT_TRUE(driver.tapRow(c.row));
        auto* editor = dynamic_cast<EditAFieldViewController*>(top());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->title(), c.row);
        if (QLineEdit* line = editor->textField()) {
            line->setFocus();
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
            QTest::keyClicks(line, c.typed);
        } else {
            ASSERT_TRUE(driver.tapRow(c.typed));
        }
        EXPECT_EQ(param(c.key), before) << "nothing stored before the tab shows again";
        ASSERT_TRUE(driver.tap(c.save ? "Save" : "Cancel"));
        pump();
        ASSERT_EQ(top(), screen_);
        EXPECT_EQ(param(c.key), c.stored);
        EXPECT_EQ(screen_->aField()->fieldNo, 0);
        EXPECT_TRUE(driver.showsText(c.row)) << "back on the tab";
        const std::vector<std::string> rows = ScreenDriver::describeTable(screen_->tableView());
        const std::string expected = c.shown.isEmpty() ? c.row : std::string(c.row) + "|" + c.shown.toStdString();
        EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end()) << expected;
        if (c.stored == "mycontacts2") savePngs(driver, "old-setting-tab-edited");
        setParam(c.key, before);
    }
}

// The password switch: on only after a confirmed password, which goes to the
// secret store and into no mail and no file; off keeps it; "Change password"
// follows the switch.
TEST_F(SettingTabTest, PasswordSwitchStoresAConfirmedPasswordOnly) {
    ScreenDriver driver = open();
    auto enter = [&](const QString& text) {
        auto* dialog = dynamic_cast<PasswordViewController*>(top());
        ASSERT_NE(dialog, nullptr);
        dialog->passwordTextField()->setFocus();
        QTest::keyClicks(dialog->passwordTextField(), text);
        QTest::keyClick(dialog->passwordTextField(), Qt::Key_Return);
        pump();
    };
    // On, then Cancel: still off.
    ASSERT_TRUE(driver.tapInRow("Password protected", TableView::kCheckBoxPart));
    auto* dialog = dynamic_cast<PasswordViewController*>(top());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->passwordTypeMode(), PasswordViewController::kSetPassword);
    ASSERT_TRUE(driver.tap("Cancel"));
    pump();
    EXPECT_EQ(top(), screen_);
    EXPECT_EQ(param("Password_Protected"), "No");
    EXPECT_FALSE(rowOf(SettingViewController::kPasswordProtected).checked);
    // "Change password" ignores taps while unprotected.
    ASSERT_TRUE(driver.tapRow("Change password"));
    EXPECT_EQ(top(), screen_);

    // On, with a confirmed password.
    ASSERT_TRUE(driver.tapInRow("Password protected", TableView::kCheckBoxPart));
    enter("s3cret pw");
    enter("s3cret pw");
    pump();
    driver.advanceSeconds(1);
    EXPECT_EQ(top(), screen_);
    EXPECT_EQ(screen_->presentedViewController(), nullptr) << "no mail composer";
    EXPECT_EQ(param("Password_Protected"), "Yes");
    EXPECT_EQ(param("Password_Value"), "s3cret pw");
    std::string kept;
    ParamsObject::waitForWrites();
    EXPECT_EQ(SecretStore::standard().get(ParamsObject::kSecretService, ParamsObject::kSecretAccount, kept), 0);
    EXPECT_EQ(kept, "s3cret pw");
    std::stringstream plist;
    plist << std::ifstream(gGlobalParams()->paramFilePath()).rdbuf();
    EXPECT_EQ(plist.str().find("s3cret"), std::string::npos) << "the shared settings file never holds it";
    EXPECT_TRUE(rowOf(SettingViewController::kPasswordProtected).checked);
    EXPECT_TRUE(screen_->getRowWithId(SettingViewController::kChangePassword)->enabled);
    savePngs(driver, "old-setting-tab-password-on");

    // Change it: the old one is asked first.
    ASSERT_TRUE(driver.tapRow("Change password"));
    dialog = dynamic_cast<PasswordViewController*>(top());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->passwordTypeMode(), PasswordViewController::kChangePassword);
    EXPECT_EQ(dialog->oldPassword(), "s3cret pw");
    enter("s3cret pw");
    enter("new one");
    enter("new one");
    EXPECT_EQ(top(), screen_);
    EXPECT_EQ(param("Password_Value"), "new one");

    // Off keeps the password and dims "Change password".
    ASSERT_TRUE(driver.tapInRow("Password protected", TableView::kCheckBoxPart));
    EXPECT_EQ(top(), screen_);
    EXPECT_EQ(param("Password_Protected"), "No");
    EXPECT_EQ(param("Password_Value"), "new one");
    EXPECT_FALSE(screen_->getRowWithId(SettingViewController::kChangePassword)->enabled);
}

// "Change password" while the keyring will not give the stored password says
// so, instead of taking the right old password for a wrong one; once the
// keyring answers, the old password is checked against the stored one.
TEST_F(SettingTabTest, ChangePasswordWithThePasswordLockedAwaySaysSo) {
    std::shared_ptr<MemoryKeyring> keyring = lockAwayThePassword("s3cret pw");
    ScreenDriver driver = open();
    EXPECT_TRUE(screen_->getRowWithId(SettingViewController::kChangePassword)->enabled);
    ASSERT_TRUE(driver.tapRow("Change password"));
    settle();
    EXPECT_EQ(top(), screen_);
    EXPECT_EQ(driver.alertMessage(), SettingViewController::kPasswordUnread);
    savePngs(driver, "old-setting-tab-password-unread");
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    keyring->refuse = false;
    ASSERT_TRUE(driver.tapRow("Change password"));
    settle();
    auto* dialog = dynamic_cast<PasswordViewController*>(top());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->passwordTypeMode(), PasswordViewController::kChangePassword);
    EXPECT_EQ(dialog->oldPassword(), "s3cret pw");
}

// A sign-out whose sign-in the keyring will not remove is said under the
// cloud's name, and the row stays signed in.
TEST_F(SettingTabTest, ASignOutTheKeyringRefusesIsSaidAndTheRowStays) {
    setParam("Box_Logined", "YES");
    setParam("Box_AccountName", "Ann Lee");
    ledger_->linked[kCloudTypeBox] = true;
    ledger_->keyringLocked = true;
    ScreenDriver driver = open();
    ASSERT_TRUE(driver.tapRow("Box"));
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    settle();  // the keyring answers on a worker
    EXPECT_EQ(driver.alertTitle(), "Box");
    EXPECT_EQ(driver.alertMessage(),
              "The sign-in of Box could not be removed from the keyring. Unlock it and sign out again.");
    savePngs(driver, "old-setting-tab-sign-out-refused");
    EXPECT_EQ(param("Box_Logined"), "YES");
    EXPECT_EQ(param("Box_AccountName"), "Ann Lee");
    EXPECT_EQ(rowOf(SettingViewController::kBox).detail, "Ann Lee");
    EXPECT_TRUE(ledger_->linked[kCloudTypeBox]);
}

// Sign in, the name, a second tap while it runs, sign out with its question.
TEST_F(SettingTabTest, CloudRowsSignInAndOutOneRequestAtATime) {
    ScreenDriver driver = open();
    ASSERT_TRUE(driver.tapRow("Box"));
    EXPECT_TRUE(screen_->cloudProcessing());
    // Taps while the keyring is asked start nothing, on any cloud row.
    for (const char* row : {"Box", "Google Drive", "Dropbox"}) ASSERT_TRUE(driver.tapRow(row));
    settle();  // the keyring answers on a worker
    EXPECT_EQ(ledger_->signIns[kCloudTypeBox], 1);
    EXPECT_TRUE(screen_->cloudProcessing());
    // Taps while the sign-in runs start nothing, on any cloud row.
    for (const char* row : {"Box", "Google Drive", "Dropbox"}) ASSERT_TRUE(driver.tapRow(row));
    settle();
    EXPECT_EQ(ledger_->signIns[kCloudTypeBox], 1);
    EXPECT_EQ(ledger_->signIns[kCloudTypeGoogleDrive] + ledger_->signIns[kCloudTypeDropbox], 0);

    CloudStorageHelper& box = *screen_->cloudHelper();
    cloudDelegate().cloudStorageHelperWithAuthSuccess(box);
    EXPECT_EQ(param("Box_Logined"), "YES");
    EXPECT_EQ(ledger_->nameRequests[kCloudTypeBox], 1);
    cloudDelegate().cloudStorageHelperGetAccountNameFinished(box, std::string("Ann Lee"));
    EXPECT_FALSE(screen_->cloudProcessing());
    EXPECT_EQ(param("Box_AccountName"), "Ann Lee");
    EXPECT_EQ(rowOf(SettingViewController::kBox).detail, "Ann Lee");
    ledger_->linked[kCloudTypeBox] = true;

    // Sign out: "No" keeps everything, "Yes" empties the row.
    ASSERT_TRUE(driver.tapRow("Box"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to sign out from Box?");
    savePngs(driver, "old-setting-tab-sign-out");
    ASSERT_TRUE(driver.pressAlertButton("No"));
    EXPECT_EQ(ledger_->unlinks[kCloudTypeBox], 0);
    EXPECT_EQ(param("Box_AccountName"), "Ann Lee");
    ASSERT_TRUE(driver.tapRow("Box"));
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    settle();
    EXPECT_EQ(ledger_->unlinks[kCloudTypeBox], 1);
    EXPECT_EQ(param("Box_AccountName"), "");
    EXPECT_EQ(param("Box_Logined"), "No");
    EXPECT_EQ(rowOf(SettingViewController::kBox).detail, "");
    // The next tap signs in again.
    ASSERT_TRUE(driver.tapRow("Box"));
    settle();
    EXPECT_EQ(ledger_->signIns[kCloudTypeBox], 2);
    EXPECT_EQ(driver.shownAlert(), nullptr);

    // A failure with a description shows it under the cloud's name and frees the screen.
    cloudDelegate().cloudStorageHelperAuthFailedWithError(*screen_->cloudHelper(),
                                                          makeCloudError(7, 0, "The sign-in was refused."));
    EXPECT_EQ(driver.alertTitle(), "Box");
    EXPECT_EQ(driver.alertMessage(), "The sign-in was refused.");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_FALSE(screen_->cloudProcessing());
    // Dropbox waits for its redirect; a failure without a description shows nothing.
    ASSERT_TRUE(driver.tapRow("Dropbox"));
    settle();
    EXPECT_EQ(gCloudAuthViewController.data(), screen_);
    cloudDelegate().cloudStorageHelperFailedWithError(*screen_->cloudHelper(), nullptr);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_FALSE(screen_->cloudProcessing());
    gCloudAuthViewController = nullptr;
}

// A cloud marked signed in without a name asks for it quietly when the tab
// shows: a client that is not linked starts no sign-in and shows nothing.
TEST_F(SettingTabTest, MissingAccountNamesAreAskedForQuietly) {
    setParam("GoogleDrive_Logined", "YES");
    setParam("Box_Logined", "YES");
    setParam("Box_AccountName", "");
    ledger_->linked[kCloudTypeBox] = true;
    ScreenDriver driver = open();
    settle();  // the keyring answers on a worker
    EXPECT_EQ(ledger_->signIns[kCloudTypeGoogleDrive], 0);
    EXPECT_EQ(ledger_->nameRequests[kCloudTypeGoogleDrive], 0);
    EXPECT_EQ(ledger_->nameRequests[kCloudTypeBox], 1);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    cloudDelegate().cloudStorageHelperGetAccountNameFinished(*screen_->cloudHelper(), std::string("box user"));
    EXPECT_EQ(rowOf(SettingViewController::kBox).detail, "box user");
    EXPECT_EQ(rowOf(SettingViewController::kGoogleDrive).detail, "");
    EXPECT_FALSE(screen_->cloudProcessing());
}

// The application's hook for a finished Dropbox sign-in reaches the Setting
// tab when it is the screen waiting: it asks for the account name then,
// also after its own request had ended; other waiting screens go to the
// hook installed before.
TEST_F(SettingTabTest, TheApplicationsSignInReturnReachesTheWaitingTab) {
    std::vector<Screen*> others;
    AppDelegate::Hooks hooks;
    hooks.deliverCloudUrl = [&others](Screen* waiting, const std::string&, CloudType) { others.push_back(waiting); };
    InstallOldVersionCloudReturn(hooks);
    ScreenDriver driver = open();
    ASSERT_TRUE(driver.tapRow("Dropbox"));
    settle();  // the keyring answers on a worker
    EXPECT_EQ(ledger_->signIns[kCloudTypeDropbox], 1);
    ASSERT_EQ(gCloudAuthViewController.data(), screen_);
    // The client's own request ended without an answer; the browser's sign-in went on.
    cloudDelegate().cloudStorageHelperFailedWithError(*screen_->cloudHelper(), nullptr);
    EXPECT_FALSE(screen_->cloudProcessing());
    ledger_->linked[kCloudTypeDropbox] = true;

    hooks.deliverCloudUrl(gCloudAuthViewController.data(), std::string(), kCloudTypeDropbox);
    settle();
    EXPECT_EQ(ledger_->nameRequests[kCloudTypeDropbox], 1);
    EXPECT_EQ(gCloudAuthViewController.data(), nullptr);
    EXPECT_TRUE(screen_->cloudProcessing());
    // A second return while that request runs starts nothing new.
    hooks.deliverCloudUrl(screen_, std::string(), kCloudTypeDropbox);
    settle();
    EXPECT_EQ(ledger_->nameRequests[kCloudTypeDropbox], 1);
    cloudDelegate().cloudStorageHelperGetAccountNameFinished(*screen_->cloudHelper(), std::string("Dee Fox"));
    EXPECT_EQ(rowOf(SettingViewController::kDropbox).detail, "Dee Fox");
    EXPECT_TRUE(others.empty());

    Screen other;
    hooks.deliverCloudUrl(&other, "db-x://2/token", kCloudTypeDropbox);
    EXPECT_EQ(others, std::vector<Screen*>{&other});
}

}  // namespace
