// The export screen, the cloud file browser and the Wi-Fi import screen,
// driven headless from an address book's main screen. The export: its rows from fresh and stored settings, the sheets, names
// refused at Start, "Other APP" handing the file to the desktop under the
// base name with and without the time stamp, a Box export against a fake Box
// on 127.0.0.1 (a name the folder holds, a missing folder, a refused
// sign-in), Cancel during the export and the upload, Back, and a second
// Start. The browser: walking, new folders, "Export here", downloads read
// into the confirmation page, Cancel and Back, a refused sign-in. The Wi-Fi
// screen: an upload by curl on 127.0.0.1 read through to the confirmation
// page, no Wi-Fi, Disconnect and Connect, a port taken, an upload during an
// import (refused to the browser; the run's Cancel at hand while the screen
// says so), a notice that arrives once the screen no longer shows or has
// gone, and the port closed once the screen is left. Each checked state is
// saved as a PNG.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>

#include <QLabel>
#include <QPointer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/tasks/QXCTask.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/FileHandOver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "tests/support/FormPost.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/MemoryKeyring.h"
#include "services/book/service/QXBookError.h"
#include "transfer/cloud/CloudError.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/tests/FakeHttpServer.h"
#include "ui/main/tabs/AppDelegate.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/transfer/QXExportToFileMainVC.h"
#include "ui/transfer/QXImportContainerVC.h"
#include "ui/transfer/QXImportMainVC.h"
#include "ui/transfer/QXSelectCloudFileVC.h"
#include "ui/transfer/QXTransferScreens.h"
#include "ui/transfer/QXWiFiImportVC.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/QXHTTPConnection.h"
#include "transfer/wifi/WiFiPortRegistry.h"
#include "transfer/wifi/WiFiUploadConnection.h"
#include "ui/transfer/QXFileImportRun.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {

// A small Box: the root holds the folder "Contacts" (id 11), which holds
// Family.xls; uploads are kept by name, or hang when asked to.
struct ExportFakeBox {
    std::mutex mutex;
    std::string contactsEntries =
        R"([{"type": "file", "id": "21", "name": "Family.xls", "size": 10, "modified_at": "2026-01-01T10:00:00Z"}])";
    std::atomic<bool> hangUploads{false};
    std::vector<std::string> uploadedBodies;
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    std::atomic<bool> hangDownloads{false};
    std::atomic<bool> cutDownloads{false};  // the length announced, half of it sent
    std::atomic<bool> failSubListing{false};  // the folder B answers 500
    std::vector<std::string> madeFolders;
    std::string subEntries = R"([{"type": "folder", "id": "12", "name": "B"},
        {"type": "file", "id": "32", "name": "book.vcf", "size": 60, "modified_at": "2026-02-01T10:00:00Z"},
        {"type": "file", "id": "33", "name": "a/b.vcf", "size": 60, "modified_at": "2026-01-01T10:00:00Z"},
        {"type": "file", "id": "34", "name": "..", "size": 60, "modified_at": "2025-01-01T10:00:00Z"}])";

    FakeResponse answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        static const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Park\r\nN:Park;Zoe;;;\r\nEND:VCARD\r\n";
        if (r.path == "/2.0/folders/0/items")
            return FakeResponse::json(200, R"({"total_count": 2, "entries": [{"type": "folder", "id": "11", "name": "Contacts"},
                {"type": "folder", "id": "40", "name": "A"}]})");
        if (r.path == "/2.0/folders/40/items")
            return FakeResponse::json(200, R"({"total_count": 4, "entries": )" + subEntries + "}");
        if (r.path == "/2.0/folders/12/items" && failSubListing)
            return FakeResponse::json(500, R"({"type": "error", "status": 500, "message": "Internal Server Error"})");
        if (r.path == "/2.0/folders/12/items") return FakeResponse::json(200, R"({"total_count": 0, "entries": []})");
        if (r.path == "/2.0/folders" && r.method == "POST") {
            madeFolders.push_back(r.body);
            return FakeResponse::json(201, R"({"type": "folder", "id": "50"})");
        }
        if (r.path.rfind("/2.0/files/", 0) == 0 && r.path.size() > 8 && r.path.compare(r.path.size() - 8, 8, "/content") == 0) {
            if (hangDownloads) {
                FakeResponse hang;
                hang.hangAfter = 10;
                hang.generatedSize = 1000;
                return hang;
            }
            FakeResponse file;
            file.body = card;
            file.cutShort = cutDownloads;
            return file;
        }
        if (r.path == "/2.0/folders/11/items")
            return FakeResponse::json(200, R"({"total_count": 1, "entries": )" + contactsEntries + "}");
        if (r.path == "/api/2.0/files/content") {
            if (hangUploads) {
                FakeResponse hang;
                hang.hangAfter = 0;
                hang.generatedSize = 100;
                return hang;
            }
            uploadedBodies.push_back(r.body);
            return FakeResponse::json(201, R"({"total_count": 1, "entries": [{"type": "file", "id": "9001", "sequence_id": "0", "name": "x"}]})");
        }
        return FakeResponse::json(404, R"({"message": "no such thing"})");
    }
    std::vector<std::string> uploads() {
        std::lock_guard<std::mutex> lock(mutex);
        return uploadedBodies;
    }
};

class ExportToFileTest : public UiMainTest {
  protected:
    void SetUp() override {
        UiMainTest::SetUp();
        ASSERT_EQ(QXLocalDB::shared().open(), 0);
        QXInstallTransferScreens(hooks_);
        QXCTask::setTemporaryExportFolder(QXExportToFileMainVC::exportFolderPath());  // as the application does
        // Midday UTC: the same calendar day in every time zone the tests run in.
        clock_.setWallSeconds(1781524800);  // 2026-06-15 12:00 UTC
        FileHandOver::setSavePresenterForTesting(
            [this](QWidget*, const std::string& suggested, std::function<void(const std::optional<std::string>&)> done) {
                suggestedNames_.push_back(suggested);
                done(saveTo_);
            });
    }
    void TearDown() override {
        window_.reset();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            pump();
            if (clock_.waitForSleepers(1, std::chrono::milliseconds(5))) clock_.advanceSeconds(1.0);
        } while (!GlobalQueue::shared().idle() && std::chrono::steady_clock::now() < deadline);
        pump();
        FileHandOver::setSavePresenterForTesting({});
        CloudSignIn::setBrowserHook({});
        for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox})
            EXPECT_EQ(CloudTokenStore::clear(type), 0);
        UiMainTest::TearDown();
    }

    std::shared_ptr<QXContactSource> storeBook(const std::string& title, int people) {
        auto book = std::make_shared<QXSourceContainer>();
        book->source()->setTitle(title);
        for (int i = 0; i < people; ++i)
            book->addContact(makeTestContact("Ann" + std::to_string(i), "Lee", "555" + std::to_string(i)));
        EXPECT_EQ(QXContactManager::shared().addSourceContainer(book), 0);
        return book->source();
    }

    // The book's main screen in a window with its "Export" row opened.
    ScreenDriver openExport(int people = 3) {
        auto* main = new QXSourceMainVC();
        main->source = storeBook("Family", people);
        window_ = std::make_unique<AppWindow>();
        window_->resize(414, 736);
        nav_ = new NavigationController(main);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
        settle(driver);
        EXPECT_TRUE(driver.tapRow("Export")) << driver.visibleTexts().join("|").toStdString();
        settle(driver);
        EXPECT_NE(screen(), nullptr);
        return driver;
    }
    // The book's main screen with its "Import" row opened.
    ScreenDriver openImport() {
        auto* main = new QXSourceMainVC();
        main->source = storeBook("Family", 2);
        window_ = std::make_unique<AppWindow>();
        window_->resize(414, 736);
        nav_ = new NavigationController(main);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
        settle(driver);
        EXPECT_TRUE(driver.tapRow("Import")) << driver.visibleTexts().join("|").toStdString();
        settle(driver);
        return driver;
    }
    QXSelectCloudFileVC* browser() const { return dynamic_cast<QXSelectCloudFileVC*>(nav_->topViewController()); }
    // The export screen of a book whose drive is `fake`, signed in with
    // `folder` chosen, with its folder browser opened from the "Folder" row
    // and its listing ended.
    // The import screen of a book, its cloud browser of `fake` (signed in)
    // opened from the "Box" row and walked into the folder "A".
    ScreenDriver openImportBrowserInA(ExportFakeBox& fake) {
        useBox(fake, "/");
        ScreenDriver driver = openImport();
        EXPECT_TRUE(driver.tapRow("Box"));
        listed(driver);
        EXPECT_TRUE(driver.tapRow("A"));
        listed(driver);
        return driver;
    }
    ScreenDriver openFolderBrowser(ExportFakeBox& fake, const std::string& folder) {
        useBox(fake, folder);
        ScreenDriver driver = openExport();
        EXPECT_TRUE(driver.tapRow("Folder"));
        listed(driver);
        return driver;
    }
    // Lets the browser's request end.
    void listed(ScreenDriver& driver) {
        EXPECT_TRUE(runUntil(driver, [&driver] { return driver.shownOverlay() == nullptr || driver.shownAlert() != nullptr; }));
    }
    QXExportToFileMainVC* screen() const { return dynamic_cast<QXExportToFileMainVC*>(nav_->topViewController()); }

    template <typename Done>
    bool runUntil(ScreenDriver& driver, Done done) {
        return driver.settle(done, [this] {
            if (clock_.waitForSleepers(1, std::chrono::milliseconds(5))) clock_.advanceSeconds(1.0);
        });
    }
    void settle(ScreenDriver& driver) { EXPECT_TRUE(runUntil(driver, [] { return true; })); }
    // Lets a run end: the screen is back to rest, or an alert shows.
    void finishRun(ScreenDriver& driver) {
        EXPECT_TRUE(runUntil(driver, [this, &driver] {
            return screen() == nullptr || !screen()->isRunning() || driver.shownAlert() != nullptr;
        }));
    }

    static std::vector<std::string> rows(ScreenDriver& driver) { return ScreenDriver::describeTable(driver.shownTable()); }

    void useBox(ExportFakeBox& fake, const std::string& folder, bool signedIn = true) {
        UserDefaults& ud = UserDefaults::standard();
        for (const char* key : {"api_base", "content_base"})
            ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(kCloudTypeBox, key), fake.server.base()), kPlatformOk);
        ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(kCloudTypeBox, "authorize_url"), fake.server.base() + "/authorize"), kPlatformOk);
        ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(kCloudTypeBox, "token_url"), fake.server.base() + "/token"), kPlatformOk);
        ASSERT_EQ(ud.setString(CloudServiceSettings::settingKey(kCloudTypeBox, "client_id"), "test-client"), kPlatformOk);
        if (signedIn) {
            CloudTokens tokens{"tok", "ref", static_cast<double>(clock_.wallSeconds()) + 3600};
            ASSERT_EQ(CloudTokenStore::save(kCloudTypeBox, tokens), 0);
        }
        EXPECT_EQ(QXPrefs::setLastExportWay(std::string("2")), 0);
        EXPECT_EQ(QXPrefs::setBoxLastExportFolder(folder), 0);
    }

    static size_t filesIn(const std::string& folder) {
        std::error_code ignored;
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }

    AppDelegate::Hooks hooks_ = AppDelegate::defaultHooks();
    std::unique_ptr<AppWindow> window_;
    NavigationController* nav_ = nullptr;
    std::optional<std::string> saveTo_;
    std::vector<std::string> suggestedNames_;
};

TEST_F(ExportToFileTest, FreshSettingsGiveTheRowsAndTheSheetsChangeThem) {
    ScreenDriver driver = openExport();
    const std::vector<std::string> workbook{
        "## File options", "Filename|Family", "File type|Excel(Simple Headers)", "Photos in Excel|No",
        "Append timestamp to filename|No", "Timestamp format|yyMMdd", "Contacts|All Contacts", "Language|English",
        "Date Format|" + rows(driver)[8].substr(std::string("Date Format|").size()), "## Export options",
        "Export to|Other APP"};
    EXPECT_EQ(rows(driver), workbook);
    EXPECT_NE(rows(driver)[8], "Date Format|");
    EXPECT_EQ(QXPrefs::getLastExportWay(), std::optional<std::string>("0"));
    driver.savePng("export_fresh");

    // The file-type sheet marks the current type; VCF drops the workbook rows.
    ASSERT_TRUE(driver.tapRow("File type"));
    const auto buttons = driver.alertButtons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0], std::make_pair(QString("Excel(Simple Headers)"), AlertActionStyle::Destructive));
    EXPECT_EQ(buttons[2], std::make_pair(QString("VCF"), AlertActionStyle::Default));
    driver.savePng("export_file_type_sheet");
    ASSERT_TRUE(driver.pressAlertButton("VCF"));
    ASSERT_TRUE(driver.tapRow("Append timestamp to filename"));
    EXPECT_EQ(rows(driver), (std::vector<std::string>{"## File options", "Filename|Family", "File type|VCF",
                                                      "Append timestamp to filename|Yes", "Timestamp format|yyMMdd",
                                                      "Contacts|All Contacts", "## Export options",
                                                      "Export to|Other APP"}));
    driver.savePng("export_vcf");
    // Back to a workbook: the rows come back with their values.
    ASSERT_TRUE(driver.tapRow("File type"));
    ASSERT_TRUE(driver.pressAlertButton("Excel(Labeled Headers)"));
    EXPECT_EQ(rows(driver)[2], "File type|Excel(Labeled Headers)");
    EXPECT_EQ(rows(driver)[4], "Append timestamp to filename|Yes");

    // A cloud way adds its folder row, "Other APP" removes it again.
    ASSERT_TRUE(driver.tapRow("Export to"));
    ASSERT_TRUE(driver.pressAlertButton("Dropbox"));
    EXPECT_EQ(rows(driver).back(), "Folder|/Apps/Tabulon/");
    EXPECT_EQ(QXPrefs::getLastExportWay(), std::optional<std::string>("1"));
    driver.savePng("export_dropbox");
    ASSERT_TRUE(driver.tapRow("Export to"));
    ASSERT_TRUE(driver.pressAlertButton("Other APP"));
    EXPECT_EQ(rows(driver).back(), "Export to|Other APP");
}

TEST_F(ExportToFileTest, StoredSettingsAndOutOfRangeValues) {
    struct Case {
        std::optional<std::string> way;
        int32_t dateIndex;
        std::string exportTo;
        std::string folder;  // "" for no folder row
    };
    const Case cases[] = {
        {std::string("2"), 0, "Export to|Box", "Folder|/Contacts/"},
        {std::string("3"), -1, "Export to|Google Drive", "Folder|/"},
        {std::string("7"), 7, "Export to", "Folder|/Apps/Tabulon/"},
        {std::nullopt, 2, "Export to|Other APP", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXPrefs::setLastExportWay(c.way), 0);
        EXPECT_EQ(QXPrefs::setExportDateFormatterIndex(c.dateIndex), 0);
        EXPECT_EQ(QXPrefs::setBoxLastExportFolder("/Contacts/"), 0);
        ScreenDriver driver = openExport();
        std::vector<std::string> shown = rows(driver);
        if (c.folder.empty()) {
            EXPECT_EQ(shown.back(), c.exportTo);
        } else {
            ASSERT_GE(shown.size(), 2u);
            EXPECT_EQ(shown[shown.size() - 2], c.exportTo);
            EXPECT_EQ(shown.back(), c.folder);
        }
        // A stored index out of range selects the first format and stays stored as it was.
        ASSERT_TRUE(driver.tapRow("Date Format"));
        const auto formats = driver.alertButtons();
        ASSERT_EQ(formats.size(), 5u);
        const int current = c.dateIndex >= 0 && c.dateIndex < 4 ? c.dateIndex : 0;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(formats[static_cast<size_t>(i)].second,
                      i == current ? AlertActionStyle::Destructive : AlertActionStyle::Default);
        ASSERT_TRUE(driver.pressAlertButton("Cancel"));
        EXPECT_EQ(QXPrefs::getExportDateFormatterIndex(), c.dateIndex);
        if (c.way == std::optional<std::string>("2")) driver.savePng("export_stored_box");
        window_.reset();
        settle(driver);
    }
}

// Start is reached with Tab and pressed with Return, as every bar button.
TEST_F(ExportToFileTest, StartIsReachedWithTheKeys) {
    ScreenDriver driver = openExport(5);
    QAbstractButton* start = driver.findButton("Start");
    ASSERT_NE(start, nullptr);
    for (int i = 0; i < 60 && driver.focusWidget() != start; ++i) driver.pressKey(Qt::Key_Tab);
    ASSERT_EQ(driver.focusWidget(), start);
    driver.savePng("export_start_focused");
    driver.pressKey(Qt::Key_Return);
    finishRun(driver);
    EXPECT_TRUE(driver.alertTitle().startsWith("Family")) << driver.alertTitle().toStdString();
}

TEST_F(ExportToFileTest, NamesThatCannotBeAFileAreRefusedAtStart) {
    ScreenDriver driver = openExport();
    const std::string exported = QXExportToFileMainVC::exportFolderPath();
    const std::vector<std::string> names{"a/b", "", "   ", ".", "..", "a\\b", std::string("a\x01" "b"), std::string("a\0b", 3)};
    for (const std::string& name : names) {
        screen()->filename = name;
        ASSERT_TRUE(driver.tap("Start"));
        EXPECT_EQ(driver.alertMessage(), "Invalid file name") << name;
        EXPECT_FALSE(screen()->isRunning());
        if (name == "a/b") driver.savePng("export_invalid_name");
        // Its "OK" opens the name prompt with the name.
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        EXPECT_EQ(driver.alertTitle(), "Please enter the file name") << name;
        ASSERT_TRUE(driver.pressAlertButton("Cancel"));
        settle(driver);
        EXPECT_EQ(filesIn(exported), 0u) << name;
    }
}

TEST_F(ExportToFileTest, OtherAppExportsUnderTheBaseNameWithAndWithoutTheTimeStamp) {
    REQUIRE_PYTHON_MODULES("xlrd");
    ScreenDriver driver = openExport(5);
    const std::string chosen = home() + "/Documents";
    fs::create_directories(chosen);
    struct Case {
        bool stamp;
        std::string pattern;
        std::string name;
    };
    for (const Case& c : {Case{false, "yyMMdd", "Family.xls"}, Case{true, "yyMMdd", "Family-260615.xls"},
                          Case{true, "yyyyMMdd-HHmm", "Family-20260615-" }}) {
        screen()->appendTimeStampToFileName = c.stamp;
        screen()->timeStampFormat = c.pattern;
        ASSERT_TRUE(driver.tap("Start"));
        finishRun(driver);
        // The desktop's hand-over offers the exported file by its name.
        const QString title = driver.alertTitle();
        EXPECT_TRUE(title.startsWith(QString::fromStdString(c.name))) << title.toStdString() << " / " << driver.alertMessage().toStdString();
        if (!c.stamp) driver.savePng("export_hand_over");
        saveTo_ = chosen + "/" + title.toStdString();
        ASSERT_TRUE(driver.pressAlertButton("Save As..."));
        settle(driver);
        EXPECT_EQ(suggestedNames_.back(), title.toStdString());
        ASSERT_TRUE(fs::exists(*saveTo_));
        EXPECT_EQ(driver.overlayText().toStdString(), "Saved to " + *saveTo_);
        if (!c.stamp) driver.savePng("export_saved_copy");
        driver.advanceSeconds(3);  // the toast goes
        EXPECT_EQ(QXPrefs::getAppendTimeStampToFileName(), c.stamp);
        EXPECT_EQ(QXPrefs::getFileNameTimeStampFormat(), c.pattern);
    }
    // The copy opens in an independent reader with the book's contacts.
    const std::string command = std::string(independent::kPython) +
                                " -c 'import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                                "names = [str(v) for r in range(s.nrows) for v in s.row_values(r)]; "
                                "sys.exit(0 if s.nrows == 6 and \"Ann4\" in names else 1)' '" +
                                chosen + "/Family.xls'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ExportToFileTest, BoxUploadTakesANameTheFolderDoesNotHold) {
    ExportFakeBox fake;
    ASSERT_TRUE(fake.server.listening());
    useBox(fake, "/Contacts/");
    ScreenDriver driver = openExport();
    EXPECT_EQ(rows(driver).back(), "Folder|/Contacts/");
    ASSERT_TRUE(driver.tap("Start"));
    finishRun(driver);
    EXPECT_EQ(driver.alertMessage().toStdString(), "The file 'Family (2).xls' has been uploaded successfully.");
    driver.savePng("export_uploaded");
    const auto uploads = fake.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("Family (2).xls"), std::string::npos);
    // The uploaded file is gone from the export folder.
    EXPECT_EQ(filesIn(QXExportToFileMainVC::exportFolderPath()), 0u);
    EXPECT_TRUE(QXPrefs::getBoxConnected());
}

TEST_F(ExportToFileTest, AMissingFolderAndARefusedSignInAreShown) {
    ExportFakeBox fake;
    useBox(fake, "/Old/");
    {
        ScreenDriver driver = openExport();
        ASSERT_TRUE(driver.tap("Start"));
        finishRun(driver);
        EXPECT_EQ(driver.alertMessage(), "The folder '/Old/' does not exist in the cloud drive");
        EXPECT_EQ(driver.shownOverlay(), nullptr);
        driver.savePng("export_missing_folder");
        EXPECT_TRUE(fake.uploads().empty());
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        window_.reset();
        settle(driver);
    }
    // Signed out, and the browser cannot be opened: the sign-in fails with why.
    ASSERT_EQ(CloudTokenStore::clear(kCloudTypeBox), 0);
    EXPECT_EQ(QXPrefs::setBoxLastExportFolder("/Contacts/"), 0);
    CloudSignIn::setBrowserHook([](const std::string&) { return false; });
    ScreenDriver driver = openExport();
    ASSERT_TRUE(driver.tap("Start"));
    settle(driver);  // the keyring answers on a worker
    driver.advanceSeconds(0.5);
    finishRun(driver);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(screen()->isRunning());
    driver.savePng("export_sign_in_failed");
    EXPECT_TRUE(fake.uploads().empty());
}

// While the drive's sign-in waits in the browser, a second Start is not
// refused: the waiting sign-in is dropped and a new one begins.
TEST_F(ExportToFileTest, ASecondStartBeginsTheWaitingSignInAgain) {
    ExportFakeBox fake;
    useBox(fake, "/Contacts/", false);
    std::vector<std::string> opened;
    CloudSignIn::setBrowserHook([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ScreenDriver driver = openExport();
    ASSERT_TRUE(driver.tap("Start"));
    settle(driver);  // the keyring answers on a worker
    driver.advanceSeconds(0.5);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(CloudSignIn::pending(kCloudTypeBox));
    EXPECT_TRUE(screen()->isRunning());
    driver.savePng("export_sign_in_waiting");
    driver.advanceSeconds(30);
    ASSERT_TRUE(driver.tap("Start"));
    settle(driver);  // the keyring answers on a worker
    driver.advanceSeconds(0.5);
    ASSERT_EQ(opened.size(), 2u) << "the second Start was refused";
    EXPECT_NE(opened[0], opened[1]) << "a sign-in of its own (state and verifier)";
    EXPECT_TRUE(CloudSignIn::pending(kCloudTypeBox));
    EXPECT_TRUE(screen()->isRunning());
    CloudSignIn::cancel(kCloudTypeBox);
}

// The export screen's choices are written off the main thread, those of a
// Start in one write: neither the store nor the defaults' file is written on
// the main thread, and the file holds the choices once the writes ended.
TEST_F(ExportToFileTest, TheExportScreenWritesNoSettingOnTheMainThread) {
    ScreenDriver driver = openExport();
    ThreadCallWatch::watch(std::this_thread::get_id());
    ASSERT_TRUE(driver.tapRow("Export to"));
    ASSERT_TRUE(driver.pressAlertButton("Dropbox"));
    ASSERT_TRUE(driver.tapRow("Export to"));
    ASSERT_TRUE(driver.pressAlertButton("Other APP"));
    ASSERT_TRUE(driver.tapRow("Append timestamp to filename"));
    ASSERT_TRUE(driver.tapRow("Date Format"));
    const auto formats = driver.alertButtons();
    ASSERT_GT(formats.size(), 2u);
    ASSERT_TRUE(driver.pressAlertButton(formats[1].first));
    ASSERT_TRUE(driver.tap("Start"));
    finishRun(driver);
    settle(driver);
    ThreadCallWatch::stop();
    EXPECT_EQ(ThreadCallWatch::writes(), 0);
    EXPECT_EQ(ThreadCallWatch::defaultsWrites(), 0);
    UserDefaults written(UserDefaults::standard().filePath());
    EXPECT_EQ(written.stringForKey(QXPrefs::kLastExportWayKey), "0");
    EXPECT_TRUE(written.boolForKey(QXPrefs::kAppendTimeStampToFileNameKey));
    EXPECT_EQ(written.stringForKey(QXPrefs::kFileNameTimeStampFormatKey), "yyMMdd");
    EXPECT_EQ(written.integerForKey(QXPrefs::kExportDateFormatterIndexKey), 1);
}

// A drive's failure that comes without an error, or with one that has no
// description, is still said (the generic failure's text), on the export
// screen while it waits for the drive and on the folder browser; a sign-in
// the person closed (no error) says nothing.
TEST_F(ExportToFileTest, ADrivesFailureWithoutADescriptionIsStillSaid) {
    ExportFakeBox fake;
    useBox(fake, "/Contacts/", false);
    CloudSignIn::setBrowserHook([](const std::string&) { return true; });
    const QString generic = QString::fromStdString(QXBookError::genericMessage());
    ASSERT_FALSE(generic.isEmpty());
    struct Case {
        const char* name;
        bool auth;
        CloudErrorPtr error;
    };
    for (const Case& c : {Case{"failed_without_error", false, nullptr},
                          Case{"failed_without_text", false, makeCloudError(kCloudErrHttp, 500, "")},
                          Case{"sign_in_without_text", true, makeCloudError(kCloudErrAuth, 0, "")}}) {
        SCOPED_TRACE(c.name);
        ScreenDriver driver = openExport();
        ASSERT_TRUE(driver.tap("Start"));
        settle(driver);  // the keyring answers on a worker
        driver.advanceSeconds(0.5);
        ASSERT_TRUE(screen()->isRunning());
        ASSERT_NE(screen()->cloudHelper, nullptr);
        CloudSignIn::cancel(kCloudTypeBox);
        if (c.auth)
            screen()->cloudStorageHelperAuthFailedWithError(*screen()->cloudHelper, c.error);
        else
            screen()->cloudStorageHelperFailedWithError(*screen()->cloudHelper, c.error);
        settle(driver);
        EXPECT_EQ(driver.alertMessage(), generic);
        EXPECT_FALSE(screen()->isRunning());
        driver.savePng(std::string("export_") + c.name);
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        window_.reset();
        settle(driver);
    }
    // A sign-in the person closed: nothing to say.
    {
        ScreenDriver driver = openExport();
        ASSERT_TRUE(driver.tap("Start"));
        settle(driver);  // the keyring answers on a worker
        driver.advanceSeconds(0.5);
        CloudSignIn::cancel(kCloudTypeBox);
        screen()->cloudStorageHelperAuthFailedWithError(*screen()->cloudHelper, nullptr);
        settle(driver);
        EXPECT_EQ(driver.shownAlert(), nullptr);
        window_.reset();
        settle(driver);
    }
    // The folder browser, signed in and listing.
    CloudTokens tokens{"tok", "ref", static_cast<double>(clock_.wallSeconds()) + 3600};
    ASSERT_EQ(CloudTokenStore::save(kCloudTypeBox, tokens), 0);
    ScreenDriver driver = openImport();
    ASSERT_TRUE(driver.tapRow("Box"));
    listed(driver);
    ASSERT_NE(browser(), nullptr);
    ASSERT_EQ(driver.shownAlert(), nullptr);
    browser()->cloudStorageHelperFailedWithError(*browser()->cloudHelper, nullptr);
    settle(driver);
    EXPECT_EQ(driver.alertMessage(), generic);
    driver.savePng("browser_failed_without_error");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
}

TEST_F(ExportToFileTest, CancelAndBackEndTheRunAndLeaveNoFiles) {
    const std::string exported = QXExportToFileMainVC::exportFolderPath();
    // Cancel during the export: no hand-over, no alert, nothing left.
    ScreenDriver driver = openExport(200);
    screen()->willStart();  // started, not yet pumped: the overlay shows
    ASSERT_NE(driver.shownOverlay(), nullptr);
    EXPECT_EQ(driver.overlayText(), "Exporting");
    driver.savePng("export_exporting");
    // A second Start while it runs is refused.
    const auto task = screen()->exportTask;
    screen()->willStart();
    EXPECT_EQ(screen()->exportTask, task);
    ASSERT_TRUE(driver.tap("Cancel"));
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(screen()->isRunning());
    EXPECT_EQ(filesIn(exported), 0u);

    // Back during an export: the task stops, its file goes, nothing calls the screen.
    QPointer<QXExportToFileMainVC> leaving(screen());
    screen()->willStart();
    nav_->popViewControllerAnimated(false);
    settle(driver);
    EXPECT_EQ(filesIn(exported), 0u);
    window_.reset();
    settle(driver);

    // Cancel during the upload, then Back: the exported file goes.
    ExportFakeBox fake;
    fake.hangUploads = true;
    useBox(fake, "/Contacts/");
    ScreenDriver cloud = openExport();
    ASSERT_TRUE(cloud.tap("Start"));
    ASSERT_TRUE(runUntil(cloud, [&] { return cloud.overlayText() == "Uploading"; }));
    cloud.savePng("export_uploading");
    EXPECT_EQ(filesIn(exported), 1u);
    ASSERT_TRUE(cloud.tap("Cancel"));
    settle(cloud);
    EXPECT_EQ(cloud.shownOverlay(), nullptr);
    EXPECT_EQ(cloud.shownAlert(), nullptr);
    EXPECT_FALSE(screen()->isUploadFile);
    EXPECT_EQ(filesIn(exported), 1u);  // kept until Back
    screen()->onClickBack();
    settle(cloud);
    EXPECT_EQ(filesIn(exported), 0u);
}

TEST(ExportNames, UniqueCloudNamesAreBuiltFromTheBaseName) {
    struct Case {
        std::string name;
        std::vector<std::string> listed;
        std::string chosen;
    };
    const Case cases[] = {
        {"Family.xls", {"Family.xls"}, "Family (2).xls"},
        {"Family.xls", {"Family.xls", "Family (2).xls"}, "Family (3).xls"},
        {"Family.xls", {"family.xls"}, "Family.xls"},
        {"my.contacts.xls", {"my.contacts.xls"}, "my.contacts (2).xls"},
        {"archive", {"archive", "archive (2)"}, "archive (3)"},
    };
    for (const Case& c : cases) {
        QXExportToFileMainVC screen;
        for (const std::string& name : c.listed) screen.cloudFiles.push_back(CloudStorageFile{false, "", name, "", "", {}, {}});
        EXPECT_EQ(screen.uniqueCloudFileName(c.name), c.chosen) << c.name;
    }
}

}  // namespace

namespace {

TEST_F(ExportToFileTest, TheFolderBrowserWalksMakesFoldersAndChoosesOne) {
    ExportFakeBox fake;
    ScreenDriver driver = openFolderBrowser(fake, "/A/");
    ASSERT_NE(browser(), nullptr);
    // Files show but are not taken in folder mode; ".." comes first below the root.
    const std::vector<std::string> shown = rows(driver);
    ASSERT_EQ(shown.size(), 5u) << ::testing::PrintToString(shown);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3), (std::vector<std::string>{"## /A/", "..", "B"}));
    EXPECT_EQ(shown[3].rfind("book.vcf|", 0), 0u) << shown[3];  // newest file first
    driver.savePng("browser_folder_mode");
    ASSERT_TRUE(driver.tapRow("B"));
    listed(driver);
    EXPECT_EQ(rows(driver), (std::vector<std::string>{"## /A/B/", ".."}));
    ASSERT_TRUE(driver.tapRow(".."));
    listed(driver);
    EXPECT_EQ(browser()->currentFolderPath, "/A/");
    ASSERT_TRUE(driver.tapRow(".."));
    listed(driver);
    EXPECT_EQ(rows(driver), (std::vector<std::string>{"## /", "A", "Contacts"}));

    // New folder: a name that cannot be one is refused and offered again, an
    // existing one is refused, another is made (and not entered).
    struct Case {
        std::string name;
        std::string message;
    };
    for (const Case& c : {Case{"a/b", "Invalid folder name"}, Case{"..", "Invalid folder name"},
                          Case{"   ", "Invalid folder name"},
                          Case{"A", "The folder 'A' already exists in the current directory"}}) {
        browser()->onClickNewFolder();
        ASSERT_EQ(driver.alertTitle(), "Please enter the folder name");
        driver.shownAlert()->textFields().front()->setText(QString::fromStdString(c.name));
        ASSERT_TRUE(driver.pressAlertButton("Create"));
        EXPECT_EQ(driver.alertMessage().toStdString(), c.message) << c.name;
        if (c.name == "a/b") driver.savePng("browser_invalid_folder_name");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        if (c.message == "Invalid folder name") {
            ASSERT_EQ(driver.alertTitle(), "Please enter the folder name");
            EXPECT_EQ(driver.shownAlert()->textFields().front()->text().toStdString(), c.name);
            ASSERT_TRUE(driver.pressAlertButton("Cancel"));
        }
    }
    browser()->onClickNewFolder();
    driver.shownAlert()->textFields().front()->setText("a");  // another letter case goes to the drive
    ASSERT_TRUE(driver.pressAlertButton("Create"));
    listed(driver);
    ASSERT_EQ(fake.madeFolders.size(), 1u);
    EXPECT_NE(fake.madeFolders[0].find("\"a\""), std::string::npos);
    EXPECT_EQ(browser()->currentFolderPath, "/");

    // "Export here" in /A/ hands the folder back and is kept for Box.
    ASSERT_TRUE(driver.tapRow("A"));
    listed(driver);
    ASSERT_TRUE(driver.tap("Export here"));
    settle(driver);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(rows(driver).back(), "Folder|/A/");
    EXPECT_EQ(QXPrefs::getBoxLastExportFolder(), "/A/");
}

// The folder browser built in the light theme takes the dark one's colours
// on a switch: "Export here" is drawn in the dark theme's blue, none of the
// light one's left.
TEST_F(ExportToFileTest, TheFolderBrowserBuiltInLightFollowsASwitchToDark) {
    ExportFakeBox fake;
    ScreenDriver driver = openFolderBrowser(fake, "/A/");
    ASSERT_NE(browser(), nullptr);
    QAbstractButton* exportHere = driver.findButton("Export here");
    ASSERT_NE(exportHere, nullptr);
    auto pixels = [&](const QColor& color) {
        const QImage shot = exportHere->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
        return n;
    };
    const QColor lightBlue = QXGlobal::color(QXThemeColor::blue);
    EXPECT_GT(pixels(lightBlue), 10);
    switchTheme("night");
    const QColor nightBlue = QXGlobal::color(QXThemeColor::blue);
    ASSERT_NE(nightBlue.rgb(), lightBlue.rgb());
    EXPECT_GT(pixels(nightBlue), 10) << "the dark theme's blue";
    EXPECT_EQ(pixels(lightBlue), 0) << "the light theme's blue left";
    driver.savePng("browser_folder_mode_switched_to_dark");
    switchTheme("light");
}

TEST_F(ExportToFileTest, AFolderGoneFromTheDriveOpensTheRoot) {
    ExportFakeBox fake;
    ScreenDriver driver = openFolderBrowser(fake, "/Old/");
    ASSERT_NE(browser(), nullptr);
    EXPECT_EQ(rows(driver).front(), "## /");
}

TEST_F(ExportToFileTest, ImportModeDownloadsReadsAndRemovesTheFile) {
    ExportFakeBox fake;
    useBox(fake, "/");
    ScreenDriver driver = openImport();
    ASSERT_TRUE(driver.tapRow("Box"));
    listed(driver);
    ASSERT_NE(browser(), nullptr);
    ASSERT_TRUE(driver.tapRow("A"));
    listed(driver);
    driver.savePng("browser_import_mode");
    const std::string temp = QXFileObject::temporaryFilePath();
    // A remote name holding "/" lands as one file in the temporary folder.
    struct Case {
        std::string remote, local;
    };
    for (const Case& c : {Case{"book.vcf", "book.vcf"}, Case{"a/b.vcf", "a_b.vcf"}}) {
        ASSERT_TRUE(driver.tapRow(QString::fromStdString(c.remote)));
        ASSERT_TRUE(runUntil(driver, [this] { return !browser()->isDownloadFile; }));
        driver.advanceSeconds(0.1);  // the import starts a moment after the download
        ASSERT_TRUE(runUntil(driver, [this] { return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr; }))
            << c.remote << " " << driver.alertMessage().toStdString() << "|" << driver.overlayText().toStdString()
            << "|" << driver.visibleTexts().join("|").toStdString();
        EXPECT_FALSE(fs::exists(temp + c.local)) << c.local;
        if (c.local == "book.vcf") driver.savePng("browser_imported");
        nav_->popViewControllerAnimated(false);
        settle(driver);
    }
    EXPECT_FALSE(fs::exists(temp + "a"));
    // A file named ".." is no name for a local file.
    QXFileObject dots;
    dots.fileName = "..";
    dots.fileId = "34";
    browser()->downloadFile(dots);
    EXPECT_EQ(driver.alertMessage().toStdString(), "Failed to import file ...");
}

// The temporary folder the downloads land in is shared: with the program's
// own working entries, with the file another import reads and with the file
// a download page offers. A download under such a name takes a numbered one
// and leaves that file as it was.
TEST_F(ExportToFileTest, ADownloadLeavesTheSharedFolderFilesOfTheSameNameAlone) {
    ExportFakeBox fake;
    fake.subEntries = R"([{"type": "file", "id": "32", "name": "book.vcf", "size": 60},
        {"type": "file", "id": "35", "name": "contacts.vcf", "size": 60}])";
    ScreenDriver driver = openImportBrowserInA(fake);
    const std::string temp = QXFileObject::temporaryFilePath();
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(missing)");
    };
    const int reader = 0;
    const int page = 0;
    const struct {
        const char* remote;
        std::function<void()> hold, letGo;
    } cases[] = {
        {"book.vcf", [&] { WiFiPortRegistry::shared().markInUse(&reader, temp + "book.vcf"); },
         [&] { WiFiPortRegistry::shared().releaseInUse(&reader); }},
        {"book.vcf", [&] { WiFiPortRegistry::shared().offer(&page, temp + "book.vcf"); },
         [&] { WiFiPortRegistry::shared().withdraw(&page); }},
        {"contacts.vcf", [] {}, [] {}},
    };
    for (const auto& c : cases) {
        const std::string held = temp + c.remote;
        std::ofstream(held, std::ios::binary) << "held";
        c.hold();
        ASSERT_TRUE(driver.tapRow(c.remote));
        ASSERT_TRUE(runUntil(driver, [this] { return !browser()->isDownloadFile; }));
        driver.advanceSeconds(0.1);
        const bool read = runUntil(driver, [this] {
            return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr;
        });
        c.letGo();
        EXPECT_EQ(contents(held), "held") << c.remote;
        fs::remove(held);
        EXPECT_TRUE(read) << c.remote << " " << driver.alertMessage().toStdString();
        const std::string numbered = std::string(c.remote).replace(std::string(c.remote).find('.'), 0, " (2)");
        EXPECT_FALSE(fs::exists(temp + numbered)) << "the download's copy goes after the import";
        if (read) nav_->popViewControllerAnimated(false);
        settle(driver);
    }
}

TEST_F(ExportToFileTest, CancelAndBackDuringADownloadLeaveNoFile) {
    ExportFakeBox fake;
    fake.hangDownloads = true;
    ScreenDriver driver = openImportBrowserInA(fake);
    ASSERT_TRUE(driver.tapRow("book.vcf"));
    EXPECT_EQ(driver.overlayText(), "Downloading");
    driver.savePng("browser_downloading");
    const std::string local = QXFileObject::temporaryFilePath() + "book.vcf";
    ASSERT_TRUE(driver.tap("Cancel"));
    settle(driver);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(fs::exists(local));
    ASSERT_TRUE(driver.tapRow("book.vcf"));
    browser()->onClickBack();
    settle(driver);
    EXPECT_NE(dynamic_cast<QXImportMainVC*>(nav_->topViewController()), nullptr);
    EXPECT_FALSE(fs::exists(local));
}

// The browser by keys alone: arrows and Return walk into a folder and pick a
// file; a download cut short and a folder the drive fails to list are said
// in an alert that Return dismisses, the browser stays, and Escape leaves it
// with nothing left in the temporary folder.
TEST_F(ExportToFileTest, TheBrowserByKeysSaysABrokenDownloadAndListing) {
    ExportFakeBox fake;
    fake.cutDownloads = true;
    fake.failSubListing = true;
    useBox(fake, "/");
    ScreenDriver driver = openImport();
    ASSERT_TRUE(driver.tapRow("Box"));
    listed(driver);
    ASSERT_NE(browser(), nullptr);
    ASSERT_EQ(rows(driver), (std::vector<std::string>{"## /", "A", "Contacts"}));
    driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_Return);
    listed(driver);
    ASSERT_EQ(browser()->currentFolderPath, "/A/");
    // "..", "B", then the newest file.
    for (int i = 0; i < 2; ++i) driver.pressKey(Qt::Key_Down);
    driver.pressKey(Qt::Key_Return);
    ASSERT_TRUE(runUntil(driver, [&driver] { return driver.shownAlert() != nullptr; }));
    // The drive answered, then broke off: said so, not that it cannot be reached.
    EXPECT_TRUE(driver.alertMessage().startsWith("The connection to the server broke off during the transfer"))
        << driver.alertMessage().toStdString();
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    driver.savePng("browser_download_cut_short");
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr) << "Return dismisses the alert";
    ASSERT_NE(browser(), nullptr) << "the browser stays for another file";
    EXPECT_FALSE(browser()->isDownloadFile);
    EXPECT_EQ(dynamic_cast<QXImportContainerVC*>(nav_->topViewController()), nullptr);

    // The folder B fails to list: said, and /A/ stays on screen.
    ASSERT_TRUE(driver.tapRow("B"));
    ASSERT_TRUE(runUntil(driver, [&driver] { return driver.shownAlert() != nullptr; }));
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    driver.savePng("browser_listing_failed");
    driver.pressKey(Qt::Key_Return);
    settle(driver);
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_EQ(browser()->currentFolderPath, "/A/");

    driver.pressKey(Qt::Key_Escape);
    settle(driver);
    EXPECT_NE(dynamic_cast<QXImportMainVC*>(nav_->topViewController()), nullptr);
    EXPECT_EQ(filesIn(QXFileObject::temporaryFilePath()), 0u);
}

// The screens ask the keyring whether the drive is signed in on a worker,
// never on the main thread (its answer may wait for the user to unlock it):
// Start, the folder browser, and its fall back to the root from a folder
// the drive will not list. Each question meets the keyring as a new run does. A
// locked keyring reads as signed in: the drive's request says it is locked,
// and no new sign-in opens the browser.
TEST_F(ExportToFileTest, TheDrivesSignInIsAskedOfTheKeyringOffTheMainThread) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    std::vector<std::string> opened;
    CloudSignIn::setBrowserHook([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ExportFakeBox fake;
    useBox(fake, "/Contacts/");
    keyring->watched = std::this_thread::get_id();
    auto asNewRun = [&keyring] { SecretStore::standard().replaceKeyringForTesting(keyring); };
    {
        ScreenDriver driver = openExport();
        asNewRun();
        ASSERT_TRUE(driver.tap("Start"));
        EXPECT_NE(driver.shownOverlay(), nullptr) << "the spinner shows while the keyring answers";
        EXPECT_TRUE(screen()->isRunning());
        finishRun(driver);
        EXPECT_EQ(driver.alertMessage().toStdString(), "The file 'Family (2).xls' has been uploaded successfully.");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        window_.reset();
        settle(driver);
    }
    {
        // The remembered folder cannot be listed: the browser says so and opens the root.
        EXPECT_EQ(QXPrefs::setBoxLastExportFolder("/A/B/"), 0);
        fake.failSubListing = true;
        ScreenDriver driver = openExport();
        asNewRun();
        ASSERT_TRUE(driver.tapRow("Folder"));
        listed(driver);
        ASSERT_NE(browser(), nullptr);
        EXPECT_FALSE(driver.alertMessage().isEmpty());
        ASSERT_TRUE(driver.pressAlertButton("OK"));
        listed(driver);
        EXPECT_EQ(rows(driver).front(), "## /") << "the root, once the keyring said the drive is signed in";
        driver.savePng("browser_root_after_keyring_answer");
        window_.reset();
        settle(driver);
    }
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
    {
        EXPECT_EQ(QXPrefs::setBoxLastExportFolder("/Contacts/"), 0);
        ScreenDriver driver = openExport();
        keyring->refuse = true;
        asNewRun();
        ASSERT_TRUE(driver.tap("Start"));
        settle(driver);  // the keyring answers on a worker
        driver.advanceSeconds(0.5);
        finishRun(driver);
        EXPECT_EQ(driver.alertMessage().toStdString(),
                  "The sign-in of Box could not be read from the keyring. Unlock it and try again.");
        EXPECT_EQ(driver.shownOverlay(), nullptr);
        driver.savePng("export_keyring_locked");
        keyring->refuse = false;
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(fake.uploads().size(), 1u);
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
}

TEST_F(ExportToFileTest, ARefusedSignInLeavesTheBrowser) {
    ExportFakeBox fake;
    useBox(fake, "/", false);
    CloudSignIn::setBrowserHook([](const std::string&) { return false; });
    ScreenDriver driver = openImport();
    ASSERT_TRUE(driver.tapRow("Box"));
    settle(driver);  // the keyring answers on a worker
    driver.advanceSeconds(0.5);
    listed(driver);
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    driver.savePng("browser_sign_in_failed");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_NE(dynamic_cast<QXImportMainVC*>(nav_->topViewController()), nullptr);
}

}  // namespace

namespace {

// A listening socket on 127.0.0.1 (port 0: a free one), closed when it goes.
struct LoopbackListener {
    int fd = -1;
    uint16_t port = 0;
    explicit LoopbackListener(uint16_t wanted = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(wanted);
        socklen_t size = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
            port = ntohs(addr.sin_port);
    }
    ~LoopbackListener() {
        if (fd >= 0) ::close(fd);
    }
};

// True when something accepts connections on 127.0.0.1:port.
bool listening(uint16_t port, const char* address = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    addr.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

uint16_t freePort() {
    LoopbackListener probe;
    return probe.port;
}

// Every worker of the background queue waits, from its making until
// release() or its end: work given to the queue meanwhile does not run.
class HeldWorkers {
  public:
    HeldWorkers() {
        std::shared_future<void> held = promise_.get_future().share();
        for (int i = 0; i < kWorkers; ++i)
            GlobalQueue::shared().dispatchAsync([held, this] {
                ++waiting_;
                held.wait();
            });
        while (waiting_ < kWorkers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    void release() {
        if (!released_) promise_.set_value();
        released_ = true;
    }

  private:
    static constexpr int kWorkers = 64;
    std::promise<void> promise_;
    std::atomic<int> waiting_{0};
    bool released_ = false;
};

class WiFiImportTest : public ExportToFileTest {
  protected:
    void SetUp() override {
        ExportToFileTest::SetUp();
        port_ = freePort();
        ASSERT_NE(port_, 0);
        QXWiFiImportVC::setPortForTesting(port_);
        QXWiFiImportVC::setAddressProviderForTesting([this] { return address_; });
    }
    void TearDown() override {
        ExportToFileTest::TearDown();
        QXWiFiImportVC::setPortForTesting(0);
        QXWiFiImportVC::setAddressProviderForTesting({});
    }
    QXWiFiImportVC* wifi() const { return dynamic_cast<QXWiFiImportVC*>(nav_->topViewController()); }
    ScreenDriver openWiFi() {
        ScreenDriver driver = openImport();
        EXPECT_TRUE(driver.tapRow("WiFi"));
        settle(driver);
        EXPECT_NE(wifi(), nullptr);
        return driver;
    }
    std::string cardFile(const std::string& name) {
        const std::string path = home() + "/" + name;
        std::ofstream(path) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Park\r\nN:Park;Zoe;;;\r\nTEL:555\r\nEND:VCARD\r\n";
        return path;
    }
    // A browser's upload of the file at `local` under `sent` to a page
    // server on a queue of the test's own, which it turns until the answer
    // has come: the server's notice is then queued on the main queue, not
    // yet delivered (as when the screen changes between the two).
    void uploadThroughAnotherQueue(const std::string& local, const std::string& sentName) {
        MainQueue side;
        HTTPServer page(side);
        page.setConnectionClass<QXHTTPConnection>();
        page.setName(kWiFiImportServerName);
        page.setInterfaceAddress("127.0.0.1");
        page.setPort(0);
        ASSERT_EQ(page.start(), kHTTPServerOk) << page.lastErrorText();
        const scratch::FormAnswer answer = scratch::postFormWithCurl(
            "http://127.0.0.1:" + std::to_string(page.port()) + "/upload", local, sentName, [&side] { side.runDue(); });
        side.runUntilIdle();
        page.stop();
        EXPECT_EQ(answer.exitStatus, 0);
    }
    // The status and page a browser gets for the page's form posting the
    // file at `local` under `sent` to the screen's server, while `turn`
    // drives the queue the server runs on.
    scratch::FormAnswer postForm(const std::string& local, const std::string& sent, const std::function<void()>& turn) {
        return scratch::postFormWithCurl("http://127.0.0.1:" + std::to_string(port_) + "/upload", local, sent, turn);
    }
    std::string address_ = "127.0.0.1";
    uint16_t port_ = 0;
};

TEST_F(WiFiImportTest, AnUploadByABrowserIsReadThroughToTheConfirmationPage) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    EXPECT_EQ(kWiFiImportPort, 8081);
    ScreenDriver driver = openWiFi();
    const QString url = QString("http://127.0.0.1:%1").arg(port_);
    EXPECT_EQ(wifi()->urlLabel->text(), url);
    EXPECT_TRUE(driver.showsText("Please enter the below address in the browser in your computer."));
    EXPECT_TRUE(listening(port_));
    driver.savePng("wifi_address");

    // curl posts the page's form as a browser does, while the test drives
    // the main queue (where the server runs).
    const scratch::FormAnswer answer = postForm(cardFile("cards.vcf"), "cards.vcf", [&driver] { driver.runMainQueueOnce(); });
    EXPECT_EQ(answer.exitStatus, 0);
    EXPECT_EQ(answer.httpStatus, 200);
    const bool reached = runUntil(driver, [this] {
        return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr;
    });
    ASSERT_TRUE(reached) << driver.visibleTexts().join("|").toStdString();
    driver.savePng("wifi_imported");
    // Covered by the confirmation page: no server answers; shown again, it does.
    EXPECT_FALSE(listening(port_));
    EXPECT_FALSE(fs::exists(AppHome::current().tmpPath() + "/cards.vcf"));
    nav_->popViewControllerAnimated(false);
    settle(driver);
    EXPECT_TRUE(listening(port_));
    // Left with Back: the port is closed.
    wifi()->onClickBack();
    settle(driver);
    EXPECT_FALSE(listening(port_));
}

TEST_F(WiFiImportTest, NoWiFiThenWiFiAndTheButton) {
    address_.clear();
    ScreenDriver driver = openWiFi();
    EXPECT_TRUE(driver.showsText("No WiFi. Wait until you have WiFi ready."));
    EXPECT_FALSE(wifi()->urlLabel->isVisible());
    EXPECT_FALSE(wifi()->connectButton->isVisible());
    driver.savePng("wifi_none");
    // The next check, 12 s on, finds the address and starts the server.
    address_ = "127.0.0.1";
    driver.advanceSeconds(11);
    EXPECT_FALSE(wifi()->wifiActive());
    driver.advanceSeconds(1);
    EXPECT_TRUE(wifi()->wifiActive());
    EXPECT_TRUE(listening(port_));
    EXPECT_FALSE(driver.showsText("No WiFi. Wait until you have WiFi ready."));
    EXPECT_TRUE(wifi()->urlLabel->isVisible());
    EXPECT_TRUE(wifi()->connectButton->isVisible());
    driver.savePng("wifi_came");
    // "Disconnect" stops it at once; the address stays; "Connect" starts it again.
    ASSERT_TRUE(driver.tap("Disconnect"));
    EXPECT_FALSE(listening(port_));
    EXPECT_TRUE(wifi()->urlLabel->isVisible());
    driver.savePng("wifi_disconnected");
    driver.advanceSeconds(24);  // no check runs while stopped by hand
    EXPECT_FALSE(listening(port_));
    ASSERT_TRUE(driver.tap("Connect"));
    EXPECT_TRUE(listening(port_));
    EXPECT_TRUE(driver.findButton("Disconnect") != nullptr);
}

// A network that gives the machine another address (a new lease, another
// network joined between two checks): the next check moves the page to the
// new address, which the screen shows; nothing answers on the old one.
TEST_F(WiFiImportTest, TheNextCheckFollowsAChangedAddress) {
    ScreenDriver driver = openWiFi();
    ASSERT_TRUE(wifi()->wifiActive());
    EXPECT_TRUE(listening(port_, "127.0.0.1"));
    // Outside 127.0.0.0/24, where the hostile-peer tests bind hundreds of
    // client sockets that could hold this port on the same address.
    address_ = "127.0.1.2";
    driver.advanceSeconds(12);
    EXPECT_TRUE(wifi()->wifiActive());
    EXPECT_EQ(wifi()->urlLabel->text().toStdString(), "http://127.0.1.2:" + std::to_string(port_));
    EXPECT_TRUE(wifi()->urlLabel->isVisible());
    EXPECT_TRUE(listening(port_, "127.0.1.2"));
    EXPECT_FALSE(listening(port_, "127.0.0.1"));
    driver.savePng("wifi_address_changed");
}

// The page's one button is reached with Tab, shows that it has the keyboard
// (a ring in the text colour, which reads on the page and on the button's
// blue) and is pressed with Return.
TEST_F(WiFiImportTest, TheButtonShowsTheKeyboardsFocusAndTakesReturn) {
    ScreenDriver driver = openWiFi();
    ASSERT_TRUE(listening(port_));
    QPushButton* button = wifi()->connectButton;
    for (int i = 0; i < 10 && driver.focusWidget() != button; ++i) driver.pressKey(Qt::Key_Tab);
    ASSERT_EQ(driver.focusWidget(), button);
    const QImage drawn = button->grab().toImage();
    const QColor ring = QXGlobal::color(QXThemeColor::text_dark);
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 0), ring) << "the ring's top";
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() - 1), ring) << "the ring's bottom";
    driver.savePng("wifi_button_focused");
    driver.pressKey(Qt::Key_Return);
    EXPECT_FALSE(listening(port_));
    EXPECT_TRUE(driver.findButton("Connect") != nullptr);
}

TEST_F(WiFiImportTest, APortTakenIsSaidClearlyAndTriedAgain) {
    std::unique_ptr<LoopbackListener> taken = std::make_unique<LoopbackListener>(port_);
    ASSERT_EQ(taken->port, port_);
    ScreenDriver driver = openWiFi();
    EXPECT_TRUE(driver.showsText(QString("Port %1 is in use by another program. Close it, then tap Connect.").arg(port_)))
        << driver.visibleTexts().join("|").toStdString();
    EXPECT_FALSE(wifi()->wifiActive());
    EXPECT_FALSE(wifi()->urlLabel->isVisible());
    driver.savePng("wifi_port_taken");
    taken.reset();
    driver.advanceSeconds(QXWiFiImportVC::kWiFiCheckSeconds);
    EXPECT_TRUE(wifi()->wifiActive());
    EXPECT_EQ(wifi()->listeningPort(), port_);
}

// The old version's Import tab holds the port: the screen names it and
// takes the port at the next check once the tab has let it go.
TEST_F(WiFiImportTest, APortHeldByTheOldImportTabIsNamed) {
    auto holder = std::make_unique<HTTPServer>();
    holder->setConnectionClass<QXHTTPConnection>();
    holder->setName(kWiFiImportServerName);
    holder->setHolder("the old version's Import tab");
    holder->setInterfaceAddress("127.0.0.1");
    holder->setPort(port_);
    ASSERT_EQ(holder->start(), kHTTPServerOk) << holder->lastErrorText();
    ScreenDriver driver = openWiFi();
    EXPECT_TRUE(driver.showsText(
        QString("Port %1 is in use by the old version's Import tab. Stop it there, then tap Connect.").arg(port_)))
        << driver.visibleTexts().join("|").toStdString();
    EXPECT_FALSE(wifi()->wifiActive());
    driver.savePng("wifi_port_held");
    holder.reset();
    driver.advanceSeconds(QXWiFiImportVC::kWiFiCheckSeconds);
    EXPECT_TRUE(wifi()->wifiActive());
    EXPECT_EQ(wifi()->listeningPort(), port_);
}

TEST_F(WiFiImportTest, AnUploadDuringAnImportIsNotRead) {
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    fs::create_directories(tmp);
    fs::copy_file(cardFile("first.vcf"), tmp + "/first.vcf");
    fs::copy_file(cardFile("second.vcf"), tmp + "/second.vcf");
    // Both posts are delivered in one turn of the main queue, before the
    // first file's run can have ended.
    NotificationCenter::defaultCenter().post(QXWiFiFileImportedNotification, nullptr,
                                             {{"filename", std::string("first.vcf")}});
    NotificationCenter::defaultCenter().post(QXWiFiFileImportedNotification, nullptr,
                                             {{"filename", std::string("second.vcf")}});
    driver.runMainQueueOnce();
    EXPECT_TRUE(wifi()->run().isRunning());
    EXPECT_FALSE(fs::exists(tmp + "/second.vcf"));
    EXPECT_EQ(wifi()->fileName, "first.vcf");
    ASSERT_TRUE(runUntil(driver, [this] { return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr; }));
}

// A browser uploads a file under the name of the one being imported while
// its run is under way: the file the run reads stays as it was, the new one
// is stored beside it under a numbered name (and, like any upload during a
// run, not read: its copy goes, and a message says so), and the run's own
// copy goes when the run ends.
TEST_F(WiFiImportTest, AnUploadUnderTheNameBeingImportedLeavesThatFileAlone) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    fs::create_directories(tmp);
    fs::copy_file(cardFile("first.vcf"), tmp + "/cards.vcf");
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(missing)");
    };
    const std::string first = contents(tmp + "/cards.vcf");
    // The run is held under way: the watch that reports its end cannot run
    // until the workers go on.
    HeldWorkers goOn;
    NotificationCenter::defaultCenter().post(QXWiFiFileImportedNotification, nullptr,
                                             {{"filename", std::string("cards.vcf")}});
    driver.runMainQueueOnce();
    QPointer<QXWiFiImportVC> screen(wifi());
    ASSERT_TRUE(screen->run().isRunning());
    ASSERT_EQ(screen->filePath, tmp + "/cards.vcf");

    // The second upload reaches a page server on a queue of its own, which
    // the test turns while the main queue (where the run's end arrives)
    // waits: the run is still under way when the upload is stored.
    const std::string second = home() + "/second.vcf";
    std::ofstream(second) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Max Other\r\nN:Other;Max;;;\r\nEND:VCARD\r\n";
    uploadThroughAnotherQueue(second, "cards.vcf");
    driver.runMainQueueOnce();  // the upload's notification
    EXPECT_TRUE(screen->run().isRunning());
    EXPECT_EQ(contents(tmp + "/cards.vcf"), first) << "the file being imported";
    EXPECT_FALSE(fs::exists(tmp + "/cards (2).vcf")) << "an upload during a run is not kept";
    EXPECT_TRUE(driver.showsText("cards (2).vcf was not imported: another file is being imported."))
        << driver.visibleTexts().join("|").toStdString();
    driver.savePng("wifi_second_upload_during_import");
    goOn.release();

    // The run reads the first file through to the confirmation page, and its copy goes.
    ASSERT_TRUE(runUntil(driver, [this] { return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr; }));
    EXPECT_FALSE(fs::exists(tmp + "/cards.vcf"));
    ASSERT_FALSE(screen.isNull());
    QXSourceContainer::ContactObjList read;
    screen->run().fromContainer()->getContactsByFullName("Zoe Park", read);
    EXPECT_EQ(read.size(), 1u);
    screen->run().fromContainer()->getContactsByFullName("Max Other", read);
    EXPECT_TRUE(read.empty()) << "only the first file was read";
}

// A message said while an import runs (an upload it does not read) stands
// in the place of the run's "Importing" only for the message's time: then
// the overlay says "Importing" again, with its progress and its Cancel,
// until the run ends.
TEST_F(WiFiImportTest, AMessageDuringAnImportGivesTheOverlayBackAfterIt) {
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    fs::create_directories(tmp);
    fs::copy_file(cardFile("first.vcf"), tmp + "/first.vcf");
    fs::copy_file(cardFile("second.vcf"), tmp + "/second.vcf");
    HeldWorkers goOn;  // the run stays under way
    const auto upload = [&driver](const char* name) {
        NotificationCenter::defaultCenter().post(QXWiFiFileImportedNotification, nullptr,
                                                 {{"filename", std::string(name)}});
        driver.runMainQueueOnce();
    };
    const auto showsTheRun = [&driver] {
        ProgressOverlay* hud = driver.shownOverlay();
        return hud != nullptr && hud->mode() == ProgressOverlay::Mode::Determinate &&
               hud->labelText() == "Importing" && hud->cancelButton() != nullptr && hud->cancelButton()->isVisible();
    };
    upload("first.vcf");
    QPointer<QXWiFiImportVC> screen(wifi());
    ASSERT_TRUE(screen->run().isRunning());
    ASSERT_TRUE(showsTheRun());
    // The task's report of two cards read of four, as it arrives on the main queue.
    ASSERT_NE(screen->run().importVCFTask(), nullptr);
    screen->run().importFromVCFTask(*screen->run().importVCFTask(), 4, 2);
    ASSERT_FLOAT_EQ(driver.shownOverlay()->progress(), 0.5f);

    upload("second.vcf");
    EXPECT_TRUE(driver.showsText("second.vcf was not imported: another file is being imported."))
        << driver.visibleTexts().join("|").toStdString();
    driver.savePng("wifi_message_during_import");
    // The message's time is over: the run, still under way, shows again as it was.
    driver.advanceSeconds(3);
    ASSERT_TRUE(screen->run().isRunning());
    EXPECT_TRUE(showsTheRun()) << driver.visibleTexts().join("|").toStdString();
    EXPECT_FALSE(driver.showsText("second.vcf was not imported: another file is being imported."));
    if (ProgressOverlay* hud = driver.shownOverlay()) {
        EXPECT_FLOAT_EQ(hud->progress(), 0.5f);
    }
    driver.savePng("wifi_import_after_message");
    // A second message, and a later one: each gives the overlay back.
    fs::copy_file(cardFile("third.vcf"), tmp + "/third.vcf");
    upload("third.vcf");
    driver.advanceSeconds(1);
    fs::copy_file(cardFile("fourth.vcf"), tmp + "/fourth.vcf");
    upload("fourth.vcf");
    driver.advanceSeconds(3);
    EXPECT_TRUE(showsTheRun()) << driver.visibleTexts().join("|").toStdString();

    // The run ends: its overlay goes, as before, and the confirmation page shows.
    goOn.release();
    ASSERT_TRUE(runUntil(driver, [this] { return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr; }));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen->hud(), nullptr);
}

// A browser uploads through the screen's page while a run reads another
// file: the page refuses it ("503" with the failure page saying why, nothing
// stored, not even its working file), the screen says so too, and the run
// goes on to the confirmation page. Back on the screen, the next upload is
// taken and read.
TEST_F(WiFiImportTest, AnUploadDuringAnImportIsRefusedToTheBrowser) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    fs::create_directories(tmp);
    fs::copy_file(cardFile("first.vcf"), tmp + "/first.vcf");
    auto held = std::make_unique<HeldWorkers>();  // the run stays under way
    NotificationCenter::defaultCenter().post(QXWiFiFileImportedNotification, nullptr,
                                             {{"filename", std::string("first.vcf")}});
    driver.runMainQueueOnce();
    QPointer<QXWiFiImportVC> screen(wifi());
    ASSERT_TRUE(screen->run().isRunning());
    // The temporary folder's entries an upload would leave: its file (under
    // its name or a numbered one) or its working file.
    const auto uploadEntries = [&tmp] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("second", 0) == 0 || name.rfind(".wifi-upload-", 0) == 0) names.push_back(name);
        }
        return names;
    };

    const scratch::FormAnswer refused = postForm(cardFile("second.vcf"), "second.vcf", [&driver] { driver.runMainQueueOnce(); });
    driver.runMainQueueOnce();  // the refusal's notice
    EXPECT_EQ(refused.httpStatus, 503);
    EXPECT_NE(refused.page.find("Error Message : Another file is being imported. Please wait until it has "
                                "finished, then try again."),
              std::string::npos)
        << refused.page;
    EXPECT_NE(refused.page.find("back</A> and try again."), std::string::npos) << refused.page;
    EXPECT_EQ(refused.page.find("uploaded successfully"), std::string::npos) << refused.page;
    EXPECT_EQ(uploadEntries(), std::vector<std::string>{}) << "nothing of the refused upload stays";
    EXPECT_TRUE(screen->run().isRunning());
    EXPECT_TRUE(driver.showsText("second.vcf was not imported: another file is being imported."))
        << driver.visibleTexts().join("|").toStdString();
    EXPECT_NE(driver.findButton("Cancel"), nullptr);
    driver.savePng("wifi_upload_refused_during_import");

    held.reset();
    ASSERT_TRUE(runUntil(driver, [this] { return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr; }));
    ASSERT_FALSE(screen.isNull());
    QXSourceContainer::ContactObjList read;
    screen->run().fromContainer()->getContactsByFullName("Zoe Park", read);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_FALSE(fs::exists(tmp + "/first.vcf"));

    nav_->popViewControllerAnimated(false);
    settle(driver);
    ASSERT_EQ(wifi(), screen.data());
    const scratch::FormAnswer taken = postForm(cardFile("third.vcf"), "third.vcf", [&driver] { driver.runMainQueueOnce(); });
    EXPECT_EQ(taken.httpStatus, 200);
    EXPECT_NE(taken.page.find("The file has been uploaded successfully."), std::string::npos) << taken.page;
    ASSERT_TRUE(runUntil(driver, [this] { return dynamic_cast<QXImportContainerVC*>(nav_->topViewController()) != nullptr; }));
    EXPECT_EQ(screen->fileName, "third.vcf");
    EXPECT_FALSE(fs::exists(tmp + "/third.vcf"));
}

// While such a message shows during a run, the run's Cancel stays where it
// was and takes a tap and the keyboard (Tab to it, then Space), and the
// message's time passing afterwards brings nothing back.
TEST_F(WiFiImportTest, TheRunsCancelIsReachedWhileAMessageShows) {
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    fs::create_directories(tmp);
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "tap");
        fs::copy_file(cardFile("first.vcf"), tmp + "/first.vcf", fs::copy_options::overwrite_existing);
        fs::copy_file(cardFile("second.vcf"), tmp + "/second.vcf", fs::copy_options::overwrite_existing);
        HeldWorkers goOn;  // the run stays under way
        for (const char* name : {"first.vcf", "second.vcf"}) {
            NotificationCenter::defaultCenter().post(QXWiFiFileImportedNotification, nullptr,
                                                     {{"filename", std::string(name)}});
            driver.runMainQueueOnce();
        }
        QPointer<QXWiFiImportVC> screen(wifi());
        ASSERT_TRUE(screen->run().isRunning());
        ASSERT_TRUE(driver.showsText("second.vcf was not imported: another file is being imported."))
            << driver.visibleTexts().join("|").toStdString();
        QAbstractButton* cancel = driver.findButton("Cancel");
        ASSERT_NE(cancel, nullptr) << driver.visibleTexts().join("|").toStdString();
        driver.savePng(byKeyboard ? "wifi_message_cancel_by_keys" : "wifi_message_cancel_by_tap");
        if (byKeyboard) {
            for (int i = 0; i < 20 && driver.focusWidget() != cancel; ++i) driver.pressKey(Qt::Key_Tab);
            ASSERT_EQ(driver.focusWidget(), cancel);
            driver.savePng("wifi_message_cancel_focused");
            driver.pressKey(Qt::Key_Space);
        } else {
            ASSERT_TRUE(driver.tapButton(cancel));
        }
        EXPECT_FALSE(screen->run().isRunning());
        EXPECT_EQ(screen->hud(), nullptr);
        goOn.release();
        driver.advanceSeconds(3);
        settle(driver);
        ASSERT_EQ(wifi(), screen.data()) << "the screen stays, at rest";
        EXPECT_EQ(driver.shownOverlay(), nullptr);
        EXPECT_FALSE(screen->run().isRunning());
        EXPECT_FALSE(fs::exists(tmp + "/first.vcf")) << "the run's copy goes";
    }
}

// The server's notice of an upload is still on its way when the screen is
// covered (another screen pushed over it) or left: the screen that no
// longer shows neither reads the file nor says anything, and the uploaded
// file, which nobody will read, goes.
TEST_F(WiFiImportTest, ANoticeReachingAScreenNoLongerShownReadsNothing) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    QPointer<QXWiFiImportVC> screen(wifi());
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "left with Back" : "covered");
        uploadThroughAnotherQueue(cardFile("late.vcf"), "late.vcf");
        ASSERT_TRUE(fs::exists(tmp + "/late.vcf")) << "stored, its notice not yet delivered";
        if (left) {
            screen->onClickBack();
        } else {
            nav_->pushViewController(new QXBaseViewController(), false);
        }
        ASSERT_FALSE(screen.isNull());
        ASSERT_NE(nav_->topViewController(), screen.data());
        driver.runMainQueueOnce();  // the notice
        ASSERT_FALSE(screen.isNull());
        EXPECT_FALSE(screen->run().isRunning());
        EXPECT_EQ(screen->hud(), nullptr);
        EXPECT_TRUE(screen->fileName.empty());
        EXPECT_FALSE(fs::exists(tmp + "/late.vcf")) << "nobody reads it";
        driver.savePng(left ? "wifi_late_notice_after_back" : "wifi_late_notice_covered");
        settle(driver);
        if (!left) {
            nav_->popViewControllerAnimated(false);
            settle(driver);
            ASSERT_EQ(nav_->topViewController(), screen.data());
        }
    }
}

// The screen is left, and gone, while the server's notice of an upload is
// still on its way: nobody takes the notice, and the uploaded file, which
// nobody will read or remove, goes with it.
TEST_F(WiFiImportTest, AnUploadWhoseScreenHasGoneLeavesNoFile) {
    REQUIRE_INDEPENDENT(access("/usr/bin/curl", X_OK) == 0, "curl");
    ScreenDriver driver = openWiFi();
    const std::string tmp = AppHome::current().tmpPath();
    QPointer<QXWiFiImportVC> screen(wifi());
    uploadThroughAnotherQueue(cardFile("late.vcf"), "late.vcf");
    ASSERT_TRUE(fs::exists(tmp + "/late.vcf")) << "stored, its notice not yet delivered";
    screen->onClickBack();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen.isNull());
    driver.runMainQueueOnce();  // the notice, which nobody takes
    EXPECT_FALSE(fs::exists(tmp + "/late.vcf")) << "nobody reads it";
    settle(driver);
    EXPECT_FALSE(fs::exists(tmp + "/late.vcf"));
    driver.savePng("wifi_late_notice_after_screen_gone");
}

}  // namespace
