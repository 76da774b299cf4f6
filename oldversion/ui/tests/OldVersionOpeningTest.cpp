// Opening and closing the old version: from the settings' "Old version" and
// for a file handed over by another application, through the driver; Close
// stops what the old version started and a second opening builds anew.
#include <gtest/gtest.h>

#include <QToolButton>


#include <QPointer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/OldTabRoots.h"
#include "oldversion/ui/settings/SettingViewController.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/OldVersionTabs.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "services/store/QXLocalDB.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "ui/main/tabs/QXContactSettingsVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/tabs/QXOldVersionScreens.h"
#include "platform/ui/TabBar.h"
#include "ui/main/theme/QXThemeTextColors.h"
#include "ui/transfer/QXImportOtherFileVC.h"

namespace {

class OldVersionOpeningTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        InstallOldVersionScreens();
    }
    void TearDown() override {
        OldUiTest::TearDown();
        QXSetOldVersionTabBarMaker({});
    }
    // Taps the row that opens the old version and lets the opening follow
    // the reads of its texts and settings (on workers).
    bool open(ScreenDriver& driver, const QString& row) {
        if (!driver.tapRow(row)) return false;
        settle();
        return true;
    }
    // A read held by a test's gate until let go (at most ten seconds).
    struct HeldRead {
        std::promise<void> letGo;
        std::shared_future<void> released = letGo.get_future().share();
        std::shared_ptr<std::atomic<int>> held = std::make_shared<std::atomic<int>>(0);
        std::function<void()> gate() const {
            return [released = released, held = held] {
                ++*held;
                released.wait_for(std::chrono::seconds(10));
            };
        }
        // Waits (at most ten seconds) until a read is held.
        void waitHeld() const {
            for (int i = 0; i < 1000 && *held == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // Two taps of "Old version" while the opening waits for a held read: the
    // window keeps working and nothing opens yet.
    static void tapTwiceWhileTheOpeningWaits(ScreenDriver& driver, Screen* settings, const char* read) {
        ASSERT_TRUE(driver.tapRow("Old version"));
        ASSERT_TRUE(driver.tapRow("Old version"));  // a second tap while the first waits
        driver.pump();
        EXPECT_EQ(settings->presentedViewController(), nullptr) << "opened before its " << read << " were read";
        EXPECT_EQ(QXGlobal::shared().oldVersionTabBarController(), nullptr);
        EXPECT_TRUE(driver.showsText("Old version"));
    }
    // The root screen of a tab.
    static Screen* rootOf(TabBarController* tabs, int tab) {
        auto* nav = dynamic_cast<NavigationController*>(tabs->viewControllers().at(tab));
        return nav != nullptr ? nav->viewControllers().front() : nullptr;
    }
};

TEST_F(OldVersionOpeningTest, TheSettingsOpenTheThreeTabsAndCloseReturns) {
    // A settings file that is not a property list: the old version opens on defaults.
    const std::string paramFolder = CommonUtilObject::documentFilePath() + ".param/";
    std::filesystem::create_directories(paramFolder);
    std::ofstream(paramFolder + ParamsObject::kFileName) << "<plist><dict><key>Export_Property_Style";

    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    QPointer<TabBarController> first;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(open(driver, "Old version"));
        TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
        ASSERT_NE(tabs, nullptr);
        EXPECT_TRUE(QXGlobal::shared().isInOldVersion());
        EXPECT_EQ(settings->presentedViewController(), tabs);
        EXPECT_EQ(tabs->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
        ASSERT_EQ(tabs->viewControllers().size(), 3u);
        QStringList titles;
        for (Screen* nav : tabs->viewControllers()) titles << nav->tabBarItem().title();
        EXPECT_EQ(titles, QStringList({"Export", "Import", "Setting"}));
        EXPECT_NE(dynamic_cast<ExportRootViewController*>(rootOf(tabs, 0)), nullptr);
        EXPECT_NE(dynamic_cast<ImportRootViewController*>(rootOf(tabs, 1)), nullptr);
        EXPECT_NE(dynamic_cast<SettingViewController*>(rootOf(tabs, 2)), nullptr);
        EXPECT_EQ(tabs->selectedIndex(), 0);
        EXPECT_FALSE(rootOf(tabs, 0)->shouldAutorotate());
        ASSERT_NE(gGlobalParams(), nullptr);
        if (opening == 0) {
            first = tabs;
            savePngs(driver, "old-version-export-tab");
            ASSERT_TRUE(driver.tap("Setting"));
            EXPECT_EQ(tabs->selectedIndex(), 2);
            savePngs(driver, "old-version-setting-tab");
            ASSERT_TRUE(driver.tap("Export"));
        } else {
            EXPECT_TRUE(first.isNull()) << "the first tab bar went with its Close";
        }
        ASSERT_TRUE(driver.tap("Close"));
        pump();
        EXPECT_EQ(settings->presentedViewController(), nullptr);
        EXPECT_FALSE(QXGlobal::shared().isInOldVersion());
        EXPECT_EQ(QXGlobal::shared().oldVersionTabBarController(), nullptr);
        EXPECT_TRUE(driver.showsText("Old version"));
    }
}

// No opening reads the settings on the main thread: the first, with none
// loaded yet, has them loaded on a worker; the next makes new ones from those
// in memory, with what was set before (the password too), a file name of
// "contacts" cleared as a load clears it, and option tables of its own.
TEST_F(OldVersionOpeningTest, OpeningsTakeTheSettingsFromMemory) {
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    settle();
    ThreadCallWatch::watch(std::this_thread::get_id());
    struct StopWatch {
        ~StopWatch() { ThreadCallWatch::stop(); }
    } stopWatch;
    std::shared_ptr<ParamsObject> first;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(open(driver, "Old version"));
        std::shared_ptr<ParamsObject> params = gGlobalParams();
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->paramPropertyStyle().size(), 8u);
        if (opening == 0) {
            first = params;
            params->setAParam("Export_Property_Style", "Gmail");
            params->setAParam(ParamsObject::kPasswordKey, "kept");
            params->setAParam("Export_FileName", "contacts");
        } else {
            EXPECT_NE(params, first);
            EXPECT_EQ(params->getAParam("Export_Property_Style"), "Gmail");
            EXPECT_EQ(params->getAParam(ParamsObject::kPasswordKey), "kept");
            EXPECT_EQ(params->getAParam("Export_FileName"), "");
            EXPECT_TRUE(driver.showsText("Gmail"));
        }
        ASSERT_TRUE(driver.tap("Close"));
        pump();
    }
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "the settings' disk was used on the main thread";
    ThreadCallWatch::stop();
    ParamsObject::waitForWrites();
    ParamsObject next;
    next.loadFromFile(ParamsObject::kFileName);
    EXPECT_EQ(next.getAParam("Export_Property_Style"), "Gmail");
    EXPECT_EQ(next.getAParam(ParamsObject::kPasswordKey), "kept");
}

// The old version's string tables are read on a worker, at start, never on
// the main thread: an opening asked while that read is held opens nothing
// yet and leaves the window working; once the read ends the tabs open with
// the table's texts.
TEST_F(OldVersionOpeningTest, TheTextsAreReadOnAWorkerAndTheOpeningFollows) {
    // Resources with a table of the preferred language, not read yet (a fresh start).
    const std::string resources = home() + "/resources";
    std::filesystem::create_directories(resources + "/strings/de");
    std::ofstream(resources + "/strings/de/Localizable.json")
        << R"({"Export": "Exportieren", "Import": "Importieren", "Setting": "Einstellungen"})";
    std::ofstream(resources + "/Localizable.strings.order") << "\"Export\"\n\"Import\"\n";
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    const std::string shipped = texts.resourcesPath();
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"de"});
    texts.setResourcesPath(resources);
    HeldRead read;
    struct Restore {
        std::string resources;
        ~Restore() {
            MyTranslationHelper::setReadGateForTesting({});
            ThreadCallWatch::stop();
            CommonUtilObject::setPreferredLanguages(std::nullopt);
            MyTranslationHelper::shared().setResourcesPath(resources);
        }
    } restore{shipped};

    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    settle();
    // Each read waits until the test lets it go.
    MyTranslationHelper::setReadGateForTesting(read.gate());
    ThreadCallWatch::watch(std::this_thread::get_id());
    LoadOldVersionTexts();
    read.waitHeld();
    EXPECT_EQ(*read.held, 1) << "the start's read of the table";
    tapTwiceWhileTheOpeningWaits(driver, settings, "texts");

    read.letGo.set_value();
    settle();
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(settings->presentedViewController(), tabs);
    QStringList titles;
    for (Screen* nav : tabs->viewControllers()) titles << nav->tabBarItem().title();
    EXPECT_EQ(titles, QStringList({"Exportieren", "Importieren", "Einstellungen"}));
    EXPECT_EQ(*read.held, 1) << "the table was read once";
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "a file was read on the main thread";
    ThreadCallWatch::stop();
    savePngs(driver, "old-version-texts-read-at-start");
    ASSERT_TRUE(driver.tap("Close"));
    pump();
    EXPECT_EQ(settings->presentedViewController(), nullptr);
}

// The settings are read on a worker, never on the main thread: an opening
// asked before the start's read of the settings file has ended opens nothing
// yet and leaves the window working; once the read ends the tabs open with
// the settings that read made.
TEST_F(OldVersionOpeningTest, TheSettingsAreReadOnAWorkerAndTheOpeningFollows) {
    HeldRead read;
    struct Restore {
        ~Restore() {
            ParamsObject::setReadGateForTesting({});
            ThreadCallWatch::stop();
        }
    } restore;

    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    settle();
    ASSERT_EQ(gGlobalParams(), nullptr) << "a fresh start: no settings in memory";
    // The read waits until the test lets it go.
    ParamsObject::setReadGateForTesting(read.gate());
    ThreadCallWatch::watch(std::this_thread::get_id());
    LoadOldVersionSettings();
    read.waitHeld();
    EXPECT_EQ(*read.held, 1) << "the start's read of the settings";
    tapTwiceWhileTheOpeningWaits(driver, settings, "settings");

    read.letGo.set_value();
    settle();
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(settings->presentedViewController(), tabs);
    ASSERT_NE(gGlobalParams(), nullptr);
    EXPECT_EQ(gGlobalParams()->paramPropertyStyle().size(), 8u) << "the opening's settings have their tables";
    EXPECT_EQ(*read.held, 1) << "the settings were read once";
    EXPECT_EQ(ThreadCallWatch::count(), 0) << "a file was read on the main thread";
    ThreadCallWatch::stop();
    ASSERT_TRUE(driver.tap("Close"));
    pump();
    EXPECT_EQ(settings->presentedViewController(), nullptr);
}

// "My Translation" left on from an earlier run: the opening reads the user's
// sheet on a worker before it makes the tabs, so the user's translation shows
// on the first screen; left off, nothing of the sheet is read and the
// built-in text shows. A sheet that cannot be read leaves the built-in texts,
// opens the tabs all the same and stays as it was.
TEST_F(OldVersionOpeningTest, TheTranslationLeftOnIsShownFromTheFirstScreen) {
    const std::string damaged = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "cut short";
    const struct {
        const char* setting;
        bool damagedSheet;
        const char* shown;
        const char* png;
    } cases[] = {
        {"Yes", false, "Separate Columns", "old-version-users-translation-on"},
        {"No", false, "Separate Format", "old-version-users-translation-off"},
        {"Yes", true, "Separate Format", ""},
    };
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    const std::string sheet = CommonUtilObject::documentFilePath() + texts.defaultFileName();
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto forgetTexts = [] {
        MyTranslationHelper& shared = MyTranslationHelper::shared();
        shared.setEnable(false);
        shared.setTransalitonDictionary(std::nullopt);
        shared.setModified(false);
    };
    struct Restore {
        std::function<void()> forgetTexts;
        ~Restore() {
            MyTranslationHelper::setReadGateForTesting({});
            ThreadCallWatch::stop();
            forgetTexts();
        }
    } restore{forgetTexts};

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.damagedSheet ? ", damaged sheet" : ""));
        // The earlier run: an edit stored in the user's sheet, the switch left as it was.
        std::filesystem::create_directories(CommonUtilObject::documentFilePath());
        std::filesystem::remove(sheet);
        ASSERT_TRUE(texts.updateTranslation("Separate Columns", "Separate Format"));
        ASSERT_TRUE(texts.exportToFile(sheet));
        if (c.damagedSheet) std::ofstream(sheet, std::ios::binary | std::ios::trunc) << damaged;
        {
            ParamsObject stored;
            stored.loadFromFile(ParamsObject::kFileName);
            stored.setAParam("Revise_Translation", c.setting);
            ParamsObject::waitForWrites();
        }
        // The next start: nothing of the translation in memory, no settings loaded.
        forgetTexts();
        setGlobalParams(nullptr);

        auto* settings = new QXContactSettingsVC();
        ScreenDriver driver = show(settings);
        settle();
        *reads = 0;
        MyTranslationHelper::setReadGateForTesting([reads] { ++*reads; });
        ThreadCallWatch::watch(std::this_thread::get_id());
        ASSERT_TRUE(open(driver, "Old version"));
        ThreadCallWatch::stop();
        MyTranslationHelper::setReadGateForTesting({});
        ASSERT_NE(QXGlobal::shared().oldVersionTabBarController(), nullptr);
        EXPECT_EQ(ThreadCallWatch::count(), 0) << "a file was read on the main thread";
        EXPECT_TRUE(driver.showsText(c.shown));
        EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
        EXPECT_EQ(texts.enable(), std::string(c.setting) == "Yes");
        if (std::string(c.setting) == "No") {
            EXPECT_EQ(*reads, 0) << "the sheet was read with the switch off";
            EXPECT_FALSE(texts.hasOverlay());
        }
        if (c.damagedSheet) {
            std::ifstream in(sheet, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged)
                << "the user's sheet was changed";
        }
        if (*c.png != '\0') savePngs(driver, c.png);
        ASSERT_TRUE(driver.tap("Close"));
        settle();
    }
}

// Every tab's title reads on the old version's bar, the selected one and the
// others, in both themes (text, 4.5:1), as on the current interface's bar.
TEST_F(OldVersionOpeningTest, EveryTabsTitleReadsOnTheBarInBothThemes) {
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(open(driver, "Old version"));
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    for (const char* theme : {"light", "night"}) {
        SCOPED_TRACE(theme);
        switchTheme(theme);
        driver.pump();
        for (int i = 0; i < tabs->tabBar()->count(); ++i) {
            QToolButton* tab = tabs->tabBar()->buttonAt(i);
            ASSERT_NE(tab, nullptr);
            SCOPED_TRACE(tab->text().toStdString());
            // The title's colour as the tab's style gives it, on the bar's ground.
            tab->ensurePolished();
            const QColor title = tab->palette().color(tab->foregroundRole());
            const QColor ground = tabs->tabBar()->effectiveBackgroundColor();
            EXPECT_GE(QXContrastRatio(title, ground), 4.5)
                << title.name().toStdString() << " on " << ground.name().toStdString();
        }
    }
    savePngs(driver, "old-version-tab-titles");
    ASSERT_TRUE(driver.tap("Close"));
    pump();
}

TEST_F(OldVersionOpeningTest, AHandedOverFileOpensTheImportTabAndFollowsHalfASecondLater) {
    const std::string file = home() + "/team.vcf";
    std::ofstream(file) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nN:;Ann;;;\r\nEND:VCARD\r\n";
    auto posted = record(kImportFileFromOtherAppNotification);
    auto* screen = new QXImportOtherFileVC();
    screen->setFilePath(file);
    ScreenDriver driver = show(screen);
    settle();

    screen->launchOldVersionForImport();
    settle();
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(driver.showsText("Import"));
    clock_.advanceSeconds(0.4);
    pump();
    EXPECT_TRUE(posted->empty()) << "not before half a second";
    clock_.advanceSeconds(0.1);
    pump();
    ASSERT_EQ(posted->size(), 1u);
    EXPECT_EQ((*posted)[0].stringValue(kNotificationKeyFilePath), file);
    savePngs(driver, "old-version-import-tab");
    ASSERT_TRUE(driver.tap("Export"));
    ASSERT_TRUE(driver.tap("Close"));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// Opening the old version clears what earlier runs left in the temporary
// folder: the working files older runs shared and the working folders of
// jobs that never ended; other files there stay.
TEST_F(OldVersionOpeningTest, OpeningClearsTheWorkingCopiesEarlierRunsLeft) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    const std::vector<std::string> left = {"contacts.csv", "contacts.xls", "contacts.vcf", "backup.xls",
                                           "images/1.jpg", "importfiles/contacts.csv", "$$$unzip/contacts.csv",
                                           "export-q1w2e3/contacts.csv", "backup-q1w2e3/images/2.jpg",
                                           "import-q1w2e3/$$$unzip/contacts.csv"};
    for (const std::string& file : left) {
        std::filesystem::create_directories(std::filesystem::path(tmp + file).parent_path());
        std::ofstream(tmp + file) << "Ann Archer";
    }
    std::ofstream(tmp + "Family.xls") << "uploaded";
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(open(driver, "Old version"));
    settle();
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
        if (!entry.is_directory()) found.push_back(std::filesystem::relative(entry.path(), tmp).string());
    EXPECT_EQ(found, std::vector<std::string>{"Family.xls"});
    ASSERT_TRUE(driver.tap("Close"));
}

// The file handed over is the person's own: "Import to old version" copies
// it into File Sharing (or reads it there when it lies there already) and
// leaves it where it was with the same bytes, so that "Import to a new
// address book" afterwards still reads it.
TEST_F(OldVersionOpeningTest, AHandedOverFileStaysAsItWasWhicheverImportIsChosen) {
    const std::string bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nN:;Ann;;;\r\nEND:VCARD\r\n";
    auto contentOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(QXLocalDB::shared().open(), 0);  // where a new address book is stored
    const std::string documents = CommonUtilObject::documentFilePath();
    for (const std::string& folder : {home() + "/Downloads/", documents}) {
        SCOPED_TRACE(folder);
        std::filesystem::create_directories(folder);
        const std::string file = folder + "team.vcf";
        std::ofstream(file, std::ios::binary) << bytes;
        auto* screen = new QXImportOtherFileVC();
        screen->setFilePath(file);
        ScreenDriver driver = show(screen);
        settle();

        ASSERT_TRUE(open(driver, "Import to old version"));
        clock_.advanceSeconds(QXImportOtherFileVC::kOldVersionHandOverDelaySeconds);
        for (int i = 0; i < 6; ++i) settle();
        EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
        EXPECT_EQ(contentOf(documents + "team.vcf"), bytes);
        EXPECT_EQ(contentOf(file), bytes);
        ASSERT_TRUE(driver.tap("Export"));
        ASSERT_TRUE(driver.tap("Close"));
        settle();

        ASSERT_TRUE(driver.tapRow("Import to a new address book"));
        for (int i = 0; i < 6; ++i) settle();
        EXPECT_EQ(driver.shownAlert(), nullptr) << driver.alertMessage().toStdString();
        EXPECT_NE(screen->fromContainer, nullptr);
        EXPECT_EQ(contentOf(file), bytes);
    }
}

// A worker of an old screen that runs until it is stopped, then reports to
// its screen through the screen's context: a closed screen hears nothing.
TEST_F(OldVersionOpeningTest, CloseStopsTheRunningWorkerAndFreesTheServersPorts) {
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(open(driver, "Old version"));
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    Screen* exportRoot = rootOf(tabs, 0);

    std::shared_ptr<OldJobState> job = OldVersionSession::current().startJob();
    auto reported = std::make_shared<std::atomic<int>>(0);
    const MainQueueContext main(exportRoot);
    GlobalQueue::shared().dispatchAsync([job, main, reported] {
        while (!job->isCancelled()) std::this_thread::yield();
        job->finish();
        main.post([reported] { ++*reported; });
    });
    // The two Wi-Fi pages' servers, on ports of their own for the test.
    std::vector<uint16_t> ports;
    for (const char* name : {"exportlocal", "importlocal"}) {
        std::shared_ptr<HTTPServer> server = OldVersionSession::current().makeServer();
        server->setConnectionClass<MyHTTPConnection>();
        server->setName(name);
        server->setInterfaceAddress("127.0.0.1");
        ASSERT_EQ(server->start(), kHTTPServerOk) << server->lastErrorText();
        ports.push_back(server->port());
    }
    EXPECT_EQ(OldVersionSession::current().runningJobs(), 1u);
    EXPECT_EQ(OldVersionSession::current().runningServers(), 2u);

    ASSERT_TRUE(driver.tap("Close"));
    EXPECT_TRUE(job->isCancelled());
    settle();
    EXPECT_FALSE(job->isRunning());
    EXPECT_EQ(*reported, 0) << "the closed screen heard from its worker";
    EXPECT_EQ(OldVersionSession::current().runningServers(), 0u);
    for (uint16_t port : ports) {
        HTTPServer again;
        again.setConnectionClass<MyHTTPConnection>();
        again.setInterfaceAddress("127.0.0.1");
        again.setPort(port);
        EXPECT_EQ(again.start(), kHTTPServerOk) << "port " << port << " still bound";
        again.stop();
    }
}

// Closing the old version while its import preview shows (presented by the
// File Sharing list inside the tabs) closes the preview with it: nothing of
// the old version stays over the window, and it opens again.
TEST_F(OldVersionOpeningTest, CloseTakesThePresentedImportPreviewWithIt) {
    const std::string documents = CommonUtilObject::documentFilePath();
    std::filesystem::create_directories(documents);
    std::ofstream(documents + "team.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nN:;Ann;;;\r\nEND:VCARD\r\n";
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(open(driver, "Old version"));
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(driver.tap("Import"));
    auto* list = new SelectFromFileSharingViewController();
    rootOf(tabs, 1)->navigationController()->pushViewController(list, false);
    ASSERT_TRUE(driver.settle([&] { return list->listed(); }));
    list->selectRow(0);
    ASSERT_TRUE(driver.tap("Continue"));
    ASSERT_TRUE(driver.settle([&] { return list->presentedViewController() != nullptr; }));
    QPointer<Screen> preview = list->presentedViewController();
    EXPECT_TRUE(driver.showsText("Preview"));

    CloseOldVersion(list);
    ASSERT_TRUE(driver.settle([&] { return preview.isNull(); }));
    EXPECT_EQ(settings->presentedViewController(), nullptr);
    EXPECT_FALSE(QXGlobal::shared().isInOldVersion());
    EXPECT_FALSE(driver.showsText("Preview"));
    savePngs(driver, "old-version-closed-over-preview");
    // Nothing covers the settings: the old version opens and closes again.
    ASSERT_TRUE(open(driver, "Old version"));
    ASSERT_NE(QXGlobal::shared().oldVersionTabBarController(), nullptr);
    ASSERT_TRUE(driver.tap("Close"));
    EXPECT_EQ(settings->presentedViewController(), nullptr);
}

}  // namespace
