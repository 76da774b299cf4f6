// The application delegate driven as the executable drives it: launch on a
// fresh home, the tab bar, URL hand-off by the two flags with the 0.5 s delay
// on the manual clock, declined URLs, the Dropbox redirect's completion, and
// following a dark desktop when becoming active.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "oldversion/engine/ContactsUtilObject.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include <QFontMetrics>
#include <QLayout>
#include "platform/ui/testing/ScreenDriver.h"
#include "ui/main/tabs/AppDelegate.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/tabs/QXMainVC.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/tests/HeldBookService.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "tests/support/MemoryKeyring.h"
#include "transfer/cloud/CloudTokenStore.h"

namespace {

// Stands in for the import screen the application installs: titled "Import",
// with the path it was made for.
class ImportScreenStandIn : public QXBaseViewController {
  public:
    explicit ImportScreenStandIn(std::string path) : path(std::move(path)) {}
    std::string path;

  protected:
    void viewDidLoad() override {
        QXBaseViewController::viewDidLoad();
        setTitle(QXLocalizedString("Import"));
    }
};

class AppDelegateTest : public UiMainTest {
  protected:
    // Hooks that record what the delegate asks of the cloud clients.
    AppDelegate::Hooks recordingHooks() {
        AppDelegate::Hooks hooks = AppDelegate::defaultHooks();
        hooks.unlinkCloud = [this](CloudType type) { unlinked_.push_back(type); };
        hooks.setupDropbox = [this](const std::string& key) { dropboxKeys_.push_back(key); };
        hooks.makeImportOtherFileScreen = [](const std::string& path) -> Screen* {
            return new ImportScreenStandIn(path);
        };
        return hooks;
    }
    // Launches and waits for the launch's background work (the store, the
    // first list's read) to end and its results to show.
    std::unique_ptr<AppDelegate> launch(AppDelegate::Hooks hooks) {
        auto delegate = std::make_unique<AppDelegate>(std::move(hooks));
        EXPECT_TRUE(delegate->didFinishLaunching());
        EXPECT_TRUE(driver(*delegate).settle());
        return delegate;
    }
    ScreenDriver driver(AppDelegate& delegate) {
        return ScreenDriver(delegate.window(), &clock_, screenshotFolder());
    }
    std::string makeFile(const std::string& name) {
        const std::string path = home() + "/Documents/" + name;
        std::ofstream(path) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n";
        return path;
    }
    static std::string fileUrl(const std::string& path) { return "file://" + path; }
    static QXMainVC* mainVC(AppDelegate& d) { return dynamic_cast<QXMainVC*>(d.window()->rootViewController()); }

    std::vector<CloudType> unlinked_;
    std::vector<std::string> dropboxKeys_;
};

TEST_F(AppDelegateTest, ALaunchOnAnEmptyHomeShowsTheTabBarAndRunsTheFirstRunOnce) {
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    QXMainVC* tabs = mainVC(*delegate);
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(delegate->window()->isVisible());

    // Three tabs, each a navigation stack with its root, titled and with both images.
    const char* titles[] = {"Contacts", "Search", "Setting"};
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto* nav = dynamic_cast<NavigationController*>(tabs->viewControllers()[static_cast<size_t>(i)]);
        ASSERT_NE(nav, nullptr);
        const TabBarItem& item = nav->tabBarItem();
        EXPECT_EQ(item.title(), titles[i]);
        EXPECT_FALSE(item.image().isNull()) << titles[i];
        EXPECT_FALSE(item.selectedImage().isNull()) << titles[i];
        EXPECT_EQ(item.imageRenderingMode(), ImageRenderingMode::Automatic);
        EXPECT_EQ(item.selectedImageRenderingMode(), ImageRenderingMode::AlwaysOriginal);
        EXPECT_EQ(nav->viewControllers().size(), 1u);
    }
    // The shown tab's root has loaded and titled itself; the others load when first shown.
    EXPECT_EQ(dynamic_cast<NavigationController*>(tabs->viewControllers()[0])->topViewController()->title(),
              "Contacts");
    const QStringList texts = screen.visibleTexts();
    for (const char* t : titles) EXPECT_TRUE(texts.contains(t)) << t << " in " << texts.join("|").toStdString();
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(tabs->viewControllers()[0]->appearanceState(), Screen::AppearanceState::Appeared);
    EXPECT_EQ(tabs->tabBar()->barTintColor(), QXGlobal::color(QXThemeColor::tabbar_bg));
    EXPECT_TRUE(tabs->tabBar()->isTranslucent());
    screen.savePng("launch_empty_home_contacts_tab");

    // The store, the first-run key and the one round of unlinking.
    EXPECT_TRUE(std::filesystem::exists(libraryPath() + "/qxcontacts.db"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(AppDelegate::kHasRunKey));
    EXPECT_EQ(unlinked_, (std::vector<CloudType>{kCloudTypeDropbox, kCloudTypeGoogleDrive}));
    EXPECT_EQ(dropboxKeys_, (std::vector<std::string>{""}));

    delegate.reset();
    auto again = launch(recordingHooks());
    EXPECT_EQ(unlinked_, (std::vector<CloudType>{kCloudTypeDropbox, kCloudTypeGoogleDrive})) << "a second launch unlinks nothing";
}

// The executable loads the font configuration on a thread while the launch
// makes its screens; the launch waits for it (beforeFirstText) once, with the
// window and its tab bar's screens made and loaded, before the window is laid
// out or shown (where texts are first measured).
TEST_F(AppDelegateTest, TheLaunchMakesItsScreensBeforeItWaitsForTheirFirstText) {
    AppDelegate::Hooks hooks = recordingHooks();
    int waits = 0;
    AppDelegate* launching = nullptr;
    hooks.beforeFirstText = [&] {
        ++waits;
        AppWindow* window = launching->window();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible());
        auto* tabs = window->findChild<QXMainVC*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_TRUE(tabs->isViewLoaded());
        EXPECT_FALSE(tabs->testAttribute(Qt::WA_WState_ExplicitShowHide));  // not yet shown
        ASSERT_EQ(tabs->viewControllers().size(), 3u);
        EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().title(), "Contacts");
    };
    auto delegate = std::make_unique<AppDelegate>(std::move(hooks));
    launching = delegate.get();
    EXPECT_TRUE(delegate->didFinishLaunching());
    EXPECT_EQ(waits, 1);
    ASSERT_TRUE(driver(*delegate).settle());
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(mainVC(*delegate)->selectedIndex(), 0);
}

// After the launch, the old version's engine starting on a home where the
// person was never asked is not granted the contacts silently: the
// application's own question shows in the window, and the answer counts.
TEST_F(AppDelegateTest, TheOldVersionsEngineAsksForTheContactsAsTheScreensDo) {
    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::open(libraryPath() + "/asked.db", store), kDevContactsOk);
    DevContactStore::setSharedForTesting(store);
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    ASSERT_EQ(store->authorizationStatus(), DevAuthorizationStatus::NotDetermined);
    {
        ContactsUtilObject engine;
        EXPECT_EQ(store->authorizationStatus(), DevAuthorizationStatus::NotDetermined) << "not granted silently";
    }
    screen.pump();
    EXPECT_EQ(screen.alertTitle(), ContactsAccess::kRequestTitle);
    EXPECT_TRUE(screen.alertMessage().contains("this computer's address book"));
    screen.savePng("launch_old_engine_asks_for_contacts");
    ASSERT_TRUE(screen.pressAlertButton(ContactsAccess::kAllow));
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    // The store takes the answer off the main thread.
    EXPECT_TRUE(screen.settle());
    EXPECT_TRUE(ContactsAccess::settled());
    EXPECT_EQ(store->authorizationStatus(), DevAuthorizationStatus::Authorized);
    delegate.reset();
    DevContactStore::setSharedForTesting(nullptr);
}

// The window opens at its default size (within the screen's free area: the
// offscreen screen is narrower), is resizable down to its minimum,
// and the next launch opens it at the size and place it had.
TEST_F(AppDelegateTest, TheWindowKeepsItsSizeAndPlaceBetweenLaunches) {
    auto delegate = launch(recordingHooks());
    AppWindow* window = delegate->window();
    EXPECT_EQ(window->size(), QSize(AppWindow::kDefaultWidth, AppWindow::kDefaultHeight)
                                  .boundedTo(window->screen()->availableGeometry().size()));
    EXPECT_EQ(window->minimumSize(), QSize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight));
    EXPECT_GT(window->maximumWidth(), 2000) << "resizable";
    window->setGeometry(QRect(QPoint(40, 30), QSize(700, 560)));  // within the offscreen screen
    pump();
    const QRect placed(window->pos(), window->size());
    delegate.reset();

    delegate = launch(recordingHooks());
    EXPECT_EQ(QRect(delegate->window()->pos(), delegate->window()->size()), placed);
    // A kept size below the minimum comes back at the minimum.
    delegate.reset();  // keeps its own size first
    ASSERT_EQ(UserDefaults::standard().setString(AppDelegate::kWindowGeometryKey, "0,0,100,100"), kPlatformOk);
    delegate = launch(recordingHooks());
    EXPECT_EQ(delegate->window()->size(), QSize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight));
}

// At the window's smallest size every tab's screen shows its texts whole,
// the phone-copy row's description included.
TEST_F(AppDelegateTest, EveryTabIsWholeAtTheSmallestWindow) {
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    delegate->window()->resize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight);
    screen.pump();
    ASSERT_EQ(delegate->window()->size(), QSize(AppWindow::kMinimumWidth, AppWindow::kMinimumHeight));
    QXMainVC* tabs = mainVC(*delegate);
    for (const char* tab : {"Contacts", "Search", "Setting"}) {
        SCOPED_TRACE(tab);
        ASSERT_TRUE(screen.tap(tab));
        ASSERT_TRUE(screen.settle());  // a tab's screen made now reads in the background
        EXPECT_EQ(cutTexts(delegate->window()).join("\n").toStdString(), "");
        screen.savePng(std::string("launch_smallest_") + tab);
    }
    // The rows' own texts: the phone-copy description at the row's width.
    ASSERT_TRUE(screen.tap("Contacts"));
    auto* nav = dynamic_cast<NavigationController*>(tabs->viewControllers()[0]);
    auto* sources = dynamic_cast<QXBaseTableViewController*>(nav->topViewController());
    ASSERT_NE(sources, nullptr);
    TableView* table = sources->tableView();
    const IndexPath row = screen.findRow("Create Phone Contact Copy");
    ASSERT_TRUE(row.isValid());
    // The description wraps below the action's band, 10 from the row's sides and bottom.
    const QRect rect = table->rectForRowAtIndexPath(row);
    const QRect band = table->rectForRowPart(row, "createPhoneContactsButton");
    ASSERT_FALSE(band.isEmpty());
    const QStringList texts = table->rowTexts(row);
    ASSERT_EQ(texts.size(), 2);
    QFont font = table->font();
    font.setPixelSize(15);
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, rect.width() - 20, 10000),
                                                         Qt::AlignLeft | Qt::TextWordWrap, texts[1]);
    EXPECT_LE(needed.height(), rect.bottom() - band.bottom() - 20) << "the description is cut";
    EXPECT_LE(needed.width(), rect.width() - 20);
}

TEST_F(AppDelegateTest, TheFirstRunKeyCountsByItsPresenceNotItsValue) {
    ASSERT_EQ(UserDefaults::standard().setBool(AppDelegate::kHasRunKey, false), kPlatformOk);
    auto delegate = launch(recordingHooks());
    EXPECT_TRUE(unlinked_.empty());
}

// The first-run key is there at once, and its file is written by the book
// service's worker (held here). Whether the file holds the key while the
// worker is held is not asked: any other setting written meanwhile (by a
// launch job on another thread) writes the whole file, staged key included.
TEST_F(AppDelegateTest, TheFirstRunKeyIsWrittenByTheBookService) {
    auto held = std::make_unique<HeldBookService>();
    auto delegate = launch(recordingHooks());
    EXPECT_TRUE(UserDefaults::standard().hasKey(AppDelegate::kHasRunKey));
    held.reset();
    EXPECT_TRUE(UserDefaults(UserDefaults::standard().filePath()).boolForKey(AppDelegate::kHasRunKey));
}

// The first run's sign-outs write the keyring on a worker, not while the
// window comes up: the launch returns while the keyring waits (for the user
// to unlock it), and the sign-ins go once it answers.
TEST_F(AppDelegateTest, TheFirstRunSignsOutWithoutWaitingForTheKeyring) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive})
        ASSERT_EQ(CloudTokenStore::save(type, CloudTokens{"tok", "ref", 0}), 0);
    ASSERT_EQ(keyring->items.size(), 2u);
    keyring->watched = std::this_thread::get_id();
    std::promise<void> unlocked;
    keyring->held = unlocked.get_future().share();
    SecretStore::standard().replaceKeyringForTesting(keyring);  // as a new run finds it
    AppDelegate::Hooks hooks = AppDelegate::defaultHooks();
    hooks.setupDropbox = {};
    auto delegate = std::make_unique<AppDelegate>(std::move(hooks));
    EXPECT_TRUE(delegate->didFinishLaunching());
    EXPECT_EQ(keyring->items.size(), 2u);
    unlocked.set_value();
    EXPECT_TRUE(driver(*delegate).settle());
    EXPECT_TRUE(keyring->items.empty());
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
}

TEST_F(AppDelegateTest, TheDropboxAppKeyIsASetting) {
    ASSERT_EQ(UserDefaults::standard().setString(AppDelegate::dropboxAppKeySetting(), "abcde12345fghij"), kPlatformOk);
    auto delegate = launch(recordingHooks());
    EXPECT_EQ(dropboxKeys_, (std::vector<std::string>{"abcde12345fghij"}));
}

TEST_F(AppDelegateTest, TappingATabShowsItsScreenAndItsSelectedImage) {
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    QXMainVC* tabs = mainVC(*delegate);
    ASSERT_TRUE(screen.tap("Search"));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    auto* searchNav = dynamic_cast<NavigationController*>(tabs->viewControllers()[1]);
    EXPECT_EQ(searchNav->topViewController()->title(), "Search");
    EXPECT_EQ(tabs->viewControllers()[0]->appearanceState(), Screen::AppearanceState::Disappeared);
    EXPECT_EQ(tabs->viewControllers()[1]->appearanceState(), Screen::AppearanceState::Appeared);
    screen.savePng("launch_search_tab");
    ASSERT_TRUE(screen.tap("Setting"));
    EXPECT_EQ(tabs->selectedIndex(), 2);
    EXPECT_EQ(dynamic_cast<NavigationController*>(tabs->viewControllers()[2])->topViewController()->title(),
              "Setting");
    screen.savePng("launch_setting_tab");
}

// A store file that does not read (damaged, or another program's) does not
// stop the launch: the first screen says the store's message, once, and the
// file is left exactly as it was.
TEST_F(AppDelegateTest, ALaunchOnADamagedStoreSaysSoOnceAndLeavesTheFile) {
    std::filesystem::create_directories(libraryPath());
    const std::string damaged = "SQLite format 3" + std::string(4081, '\x5a');
    const std::string store = libraryPath() + "/qxcontacts.db";
    std::ofstream(store, std::ios::binary) << damaged;
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    ASSERT_NE(screen.shownAlert(), nullptr) << "the failed read of the books is said";
    // The store's message, with the reason its open failed.
    EXPECT_TRUE(screen.alertMessage().contains("file is not a database")) << screen.alertMessage().toStdString();
    screen.savePng("launch_damaged_store");
    ASSERT_TRUE(screen.pressAlertButton("OK"));
    EXPECT_TRUE(screen.settle());
    EXPECT_EQ(screen.shownAlert(), nullptr) << "said once";
    // Coming back to the list reads the books again and fails alike: not said
    // again there (the search screen says its own failed read as it opens).
    ASSERT_TRUE(screen.tap("Search"));
    EXPECT_TRUE(screen.settle());
    if (screen.shownAlert() != nullptr) {
        ASSERT_TRUE(screen.pressAlertButton("OK"));
    }
    mainVC(*delegate)->setSelectedIndex(0);
    EXPECT_TRUE(screen.settle());
    EXPECT_EQ(mainVC(*delegate)->viewControllers()[0]->appearanceState(), Screen::AppearanceState::Appeared);
    EXPECT_EQ(screen.shownAlert(), nullptr) << screen.alertTitle().toStdString() << ": " << screen.alertMessage().toStdString();
    std::ifstream in(store, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, damaged) << "the damaged file is left as it was";
}

// Ctrl+1, Ctrl+2... select the tabs of the bar shown on top: the new
// version's, then the old version's presented over it.
TEST_F(AppDelegateTest, CtrlAndADigitSelectsATabInBothVersions) {
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    QXMainVC* tabs = mainVC(*delegate);
    ASSERT_NE(tabs, nullptr);
    screen.pressKey(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 2);
    screen.pressKey(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    screen.pressKey(Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 1) << "no ninth tab";
    screen.pressKey(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 0);

    auto* oldTabs = new TabBarController();
    oldTabs->setViewControllers({new Screen(), new Screen(), new Screen(), new Screen(), new Screen()});
    tabs->presentViewController(oldTabs, false);
    pump();
    screen.pressKey(Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(oldTabs->selectedIndex(), 4);
    EXPECT_EQ(tabs->selectedIndex(), 0) << "only the bar on top";
    screen.pressKey(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(oldTabs->selectedIndex(), 1);
}

TEST_F(AppDelegateTest, AFileForTheOldVersionSelectsItsImportTabAndFollowsHalfASecondLater) {
    auto delegate = launch(recordingHooks());
    auto old = record(kImportFileFromOtherAppNotification);
    auto current = record(kQXImportFileFromOtherAppNotification);
    // The old version's tab bar as the settings screen presents it.
    auto* oldTabs = new TabBarController();
    oldTabs->setViewControllers({new Screen(), new Screen(), new Screen()});
    mainVC(*delegate)->presentViewController(oldTabs, false);
    QXGlobal::shared().setIsInOldVersion(true);
    QXGlobal::shared().setOldVersionTabBarController(oldTabs);
    const std::string file = makeFile("team.vcf");

    ASSERT_TRUE(delegate->openURL(fileUrl(file)));
    pump();
    EXPECT_EQ(oldTabs->selectedIndex(), 1);
    clock_.advanceSeconds(0.4);
    pump();
    EXPECT_TRUE(old->empty()) << "not before half a second";
    clock_.advanceSeconds(0.1);
    pump();
    ASSERT_EQ(old->size(), 1u);
    EXPECT_EQ((*old)[0].stringValue(kNotificationKeyFilePath), file);
    EXPECT_EQ((*old)[0].sender, delegate.get());
    EXPECT_TRUE(current->empty());

    // Already on the Import tab: it stays, and the notification still follows.
    ASSERT_TRUE(delegate->openURL(fileUrl(file)));
    EXPECT_EQ(oldTabs->selectedIndex(), 1);
    clock_.advanceSeconds(0.5);
    pump();
    EXPECT_EQ(old->size(), 2u);
}

TEST_F(AppDelegateTest, AFileForTheVisibleImportScreenIsPostedAtOnce) {
    auto delegate = launch(recordingHooks());
    auto current = record(kQXImportFileFromOtherAppNotification);
    QXGlobal::shared().setIsInImportMainVC(true);
    const std::string file = makeFile("book.xlsx");
    ASSERT_TRUE(delegate->openURL(fileUrl(file)));
    pump();
    ASSERT_EQ(current->size(), 1u);
    EXPECT_EQ((*current)[0].stringValue(kNotificationKeyFilePath), file);
    EXPECT_TRUE(delegate->window()->presentedScreens().empty());
}

// A file that is missing or is a folder goes the same way: the import screen
// says it cannot be accessed.
TEST_F(AppDelegateTest, AFileOtherwisePresentsTheImportScreenFullScreenInANavigationBar) {
    for (const std::string name : {"list.zip", "gone.xlsx", ""}) {
        SCOPED_TRACE(name);
        auto delegate = launch(recordingHooks());
        ScreenDriver screen = driver(*delegate);
        auto old = record(kImportFileFromOtherAppNotification);
        auto current = record(kQXImportFileFromOtherAppNotification);
        const std::string file = name == "list.zip" ? makeFile(name) : home() + "/Documents/" + name;
        ASSERT_TRUE(delegate->openURL(fileUrl(file)));
        pump();
        const auto presented = delegate->window()->presentedScreens();
        ASSERT_EQ(presented.size(), 1u);
        auto* nav = dynamic_cast<NavigationController*>(presented[0]);
        ASSERT_NE(nav, nullptr);
        EXPECT_EQ(nav->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
        EXPECT_EQ(nav->presentingViewController(), delegate->window()->rootViewController());
        EXPECT_EQ(nav->geometry(), delegate->window()->rect());
        auto* import = dynamic_cast<ImportScreenStandIn*>(nav->topViewController());
        ASSERT_NE(import, nullptr);
        EXPECT_EQ(import->path, file);
        EXPECT_EQ(import->appearanceState(), Screen::AppearanceState::Appeared);
        EXPECT_EQ(mainVC(*delegate)->appearanceState(), Screen::AppearanceState::Disappeared);
        EXPECT_TRUE(screen.showsText("Import"));
        EXPECT_TRUE(old->empty());
        EXPECT_TRUE(current->empty());
        if (name == "list.zip") screen.savePng("open_file_presents_import_screen");
    }
}

TEST_F(AppDelegateTest, WithoutAnInstalledImportScreenAFileIsDeclined) {
    AppDelegate::Hooks hooks = recordingHooks();
    hooks.makeImportOtherFileScreen = nullptr;
    auto delegate = launch(std::move(hooks));
    EXPECT_FALSE(delegate->openURL(fileUrl(makeFile("list.xlsx"))));
    pump();
    EXPECT_TRUE(delegate->window()->presentedScreens().empty());
}

TEST_F(AppDelegateTest, URLsThatAreNotFilesAreDeclinedAndNothingHappens) {
    auto delegate = launch(recordingHooks());
    auto old = record(kImportFileFromOtherAppNotification);
    auto current = record(kQXImportFileFromOtherAppNotification);
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"empty", ""},
        {"web address", "https://example.com/contacts.xlsx"},
        {"custom scheme", "db-abcde12345fghij://1/connect?state=x"},
        {"plain text", "not a url at all"},
        {"file URL without a path", "file://"},
    };
    for (bool oldVersion : {false, true}) {
        QXGlobal::shared().setIsInOldVersion(oldVersion);
        for (const auto& c : cases) {
            EXPECT_FALSE(delegate->openURL(c.url)) << c.what;
        }
    }
    clock_.advanceSeconds(1.0);
    pump();
    EXPECT_TRUE(old->empty());
    EXPECT_TRUE(current->empty());
    EXPECT_TRUE(delegate->window()->presentedScreens().empty());
}

TEST_F(AppDelegateTest, ADropboxRedirectIsAnnouncedAndHandedToTheWaitingScreen) {
    std::function<void(const std::optional<QXDropboxAuthResult>&)> complete;
    std::vector<std::pair<Screen*, std::string>> delivered;
    AppDelegate::Hooks hooks = recordingHooks();
    hooks.handleDropboxRedirect = [&](const std::string& url, auto completion) {
        if (url.rfind("db-", 0) != 0) return false;
        complete = completion;
        return true;
    };
    hooks.deliverCloudUrl = [&](Screen* waiting, const std::string& url, CloudType type) {
        EXPECT_EQ(type, kCloudTypeDropbox);
        delivered.emplace_back(waiting, url);
    };
    auto delegate = launch(hooks);
    auto results = record(kQXDropboxAuthResultNotification);
    const std::string redirect = "db-abcde12345fghij://2/token";

    // No result: nothing at all.
    ASSERT_TRUE(delegate->openURL(redirect));
    complete(std::nullopt);
    pump();
    EXPECT_TRUE(results->empty());

    // Success while nobody waits: the notification only.
    ASSERT_TRUE(delegate->openURL(redirect));
    complete(QXDropboxAuthResult{QXDropboxAuthResult::Kind::Success, ""});
    pump();
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0].stringValue(kNotificationKeyAuthResult), "success");
    EXPECT_TRUE(delivered.empty());

    // Success while a screen waits: it gets the URL.
    auto* waiting = new Screen();
    gCloudAuthViewController = waiting;
    ASSERT_TRUE(delegate->openURL(redirect));
    complete(QXDropboxAuthResult{QXDropboxAuthResult::Kind::Success, ""});
    pump();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, waiting);
    EXPECT_EQ(delivered[0].second, redirect);

    // Cancelled: announced, not delivered.
    ASSERT_TRUE(delegate->openURL(redirect));
    complete(QXDropboxAuthResult{QXDropboxAuthResult::Kind::Cancel, ""});
    pump();
    ASSERT_EQ(results->size(), 3u);
    EXPECT_EQ((*results)[2].stringValue(kNotificationKeyAuthResult), "cancel");
    EXPECT_EQ(delivered.size(), 1u);

    // A sign-in that came back to the cloud clients' own listener: its
    // success reaches the waiting screen too (without an address), its
    // failure does not.
    NotificationCenter::defaultCenter().post(kQXDropboxAuthResultNotification, nullptr,
                                             {{kNotificationKeyAuthResult, std::string("error")}});
    pump();
    EXPECT_EQ(delivered.size(), 1u);
    NotificationCenter::defaultCenter().post(kQXDropboxAuthResultNotification, nullptr,
                                             {{kNotificationKeyAuthResult, std::string("success")}});
    pump();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].first, waiting);
    EXPECT_EQ(delivered[1].second, "");
    gCloudAuthViewController = nullptr;
    delete waiting;
}

TEST_F(AppDelegateTest, BecomingActiveOnADarkDesktopSwitchesToNightOnce) {
    startInTheFirstLaunchTheme();
    auto delegate = launch(recordingHooks());
    ScreenDriver screen = driver(*delegate);
    auto changed = record(kQXThemeChangedNotification);
    QXThemeHelper::shared().setIsFollowSysTheme(true);

    // Light desktop, default theme: nothing to do.
    delegate->applicationDidBecomeActive();
    pump();
    EXPECT_TRUE(changed->empty());

    // The desktop went dark while the application was in the background.
    setDesktopDark(true);
    delegate->applicationDidBecomeActive();
    pump();
    EXPECT_EQ(QXThemeHelper::shared().getCurrentTheme(), "night");
    EXPECT_EQ(QXGlobal::themeName(), "night");
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ(changed->front().sender, nullptr);
    EXPECT_TRUE(changed->front().userInfo.empty());
    const QColor nightTabbar = QXThemeHelper::colorFromText("#1C1C1E");
    EXPECT_EQ(QXGlobal::color(QXThemeColor::tabbar_bg), nightTabbar);
    EXPECT_EQ(mainVC(*delegate)->tabBar()->barTintColor(), nightTabbar);
    screen.savePng("become_active_dark_desktop_night");

    delegate->applicationDidBecomeActive();
    pump();
    EXPECT_EQ(changed->size(), 1u) << "already night: no second notification";

    // Following switched off: a light desktop changes nothing.
    QXThemeHelper::shared().setIsFollowSysTheme(false);
    setDesktopDark(false);
    delegate->applicationDidBecomeActive();
    pump();
    EXPECT_EQ(QXThemeHelper::shared().getCurrentTheme(), "night");
    EXPECT_EQ(changed->size(), 1u);
}

}  // namespace
