// The settings tab and the search tab, driven headless on a fresh home with
// the real local store.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QTest>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QPointer>
#include <QSysInfo>
#include <future>
#include <filesystem>
#include <map>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <thread>

#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevSaveRequest.h"
#include "platform/foundation/AnalyticsLog.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/book/service/QXBookError.h"
#include "services/book/search/QXBookSearch.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "tests/support/MemoryKeyring.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/CloudType.h"
#include "ui/main/tabs/QXContactSearchVC.h"
#include "ui/main/tabs/QXContactSettingsVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/tests/UiMainTestSupport.h"

namespace {

// Drives the settings and search tabs the way a person would: a screen goes into a window of its
// own, a ScreenDriver taps rows, presses alert buttons and types, and the checks then read the
// screen, the preferences, the store or the files behind them. The local store, the preferences,
// the theme, the keyring and the shared device store belong to the process, so set-up and
// tear-down put them in a known state around a test. Slow work runs on a worker queue and reports
// back on the main one, so a check on its outcome comes after both have been drained.
class SettingsSearchTest : public UiMainTest {
  protected:
    // The base set-up runs first and the store is opened before its books are listed. A failed
    // ASSERT here ends the set-up and GoogleTest skips the test's body, so a test does not run on
    // top of books left by an earlier one.
    void SetUp() override {
        UiMainTest::SetUp();
        ASSERT_EQ(QXLocalDB::shared().open(), 0);
        // The store of the process outlives a test's home: start from no books.
        std::vector<std::shared_ptr<QXContactSource>> sources;
        ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        for (auto& source : sources) ASSERT_EQ(QXContactManager::shared().deleteContactSource(source), 0);
        // The list is held through a shared pointer and the handler captures its own copy of that
        // pointer, so the list lives as long as the handler does. Returning true reports the
        // address as opened, and no browser is started.
        opened_ = std::make_shared<std::vector<QUrl>>();
        auto opened = opened_;
        UrlOpener::setHandlerForTesting([opened](const QUrl& url) {
            opened->push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The windows are destroyed and the pending events delivered while the test's own handlers
        // and device store are still in place, so a late reaction of a closing screen meets the
        // same surroundings as before. The blocking of input is then ended as often as it takes,
        // since one unbalanced begin would leave the next test's taps ignored.
        windows_.clear();
        pump();
        while (InteractionBlocker::isIgnoringInteractionEvents()) InteractionBlocker::endIgnoringInteractionEvents();
        UrlOpener::setHandlerForTesting({});
        MailComposer::setDesktopForTesting({});
        DevContactStore::setSharedForTesting(nullptr);
        UiMainTest::TearDown();
    }
    // The returned driver holds a plain pointer to the window, and windows_ owns that window until
    // tear-down. Moving the unique_ptr into the vector leaves the window at its address, so
    // drivers from earlier calls stay valid when a test shows a second screen.
    ScreenDriver show(QXBaseViewController* screen) {
        auto window = std::make_unique<AppWindow>();
        window->resize(414, 736);
        // The screen is wrapped in a NavigationController so that it has a navigation bar and
        // something to present from. The root is set before the window becomes visible, and the
        // pump at the end lets the first layout and loading events run before the driver is handed
        // out.
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        ScreenDriver driver(window.get(), &clock_, screenshotFolder());
        windows_.push_back(std::move(window));
        driver.pump();
        return driver;
    }
    // Saves the window in both themes, light first, and ends light. Over a
    // settings screen the theme is chosen as the person chooses it there (its
    // "Theme mode" sheet: stored, and the row reloaded), so that each picture
    // names the theme it is drawn in.
    void savePngs(ScreenDriver& driver, const std::string& name, QXContactSettingsVC* settings = nullptr) {
        // The option is the row of the theme sheet: 0 follows the desktop, 1 is light, 2 is dark.
        // With a settings screen the switch goes through changeTheme, which also ends the
        // following of the desktop; without one the theme is simply switched and no row text is
        // checked.
        auto choose = [&](const std::string& theme, int option, const char* shown) {
            if (settings == nullptr) {
                switchTheme(theme);
                return;
            }
            settings->changeTheme(option);
            settings->refreshRows();
            pump();
            EXPECT_EQ(QXThemeHelper::shared().getCurrentTheme(), theme);
            EXPECT_TRUE(driver.showsText(shown)) << name << ": the row names the theme it is drawn in";
        };
        choose("light", 1, "Light");
        EXPECT_FALSE(driver.savePng(name + "-light").empty());
        choose("night", 2, "Dark");
        EXPECT_FALSE(driver.savePng(name + "-night").empty());
        choose("light", 1, "Light");
    }
    // The book is stored before its contacts, because each contact is filed under the book's
    // identifier. Type 1 is the copy of the phone's contacts, which the hide and sync tests rely
    // on; the other books here use 0. Failures are reported with EXPECT, since a fatal assertion
    // cannot be used in a function that returns a value.
    std::shared_ptr<QXContactSource> addBook(const std::string& title, int type,
                                             const std::vector<std::shared_ptr<QXContactObj>>& contacts) {
        auto source = QXContactSource::initWithFileName("book.vcf", "");
        source->setTitle(title);
        source->setSourceType(type);
        EXPECT_EQ(QXContactManager::shared().addContactSource(source), 0);
        for (const auto& contact : contacts)
            EXPECT_EQ(QXContactManager::shared().addContact(source->identifier(), contact), 0);
        return source;
    }
    // A device contact store of the test's own, the process's shared one,
    // with access to it refused.
    void useDeviceStoreRefused() {
        // A fatal failure in this helper only returns from the helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to end the test too. The database file lies in the test's home,
        // which keeps its contacts and its answer apart from those of other tests.
        std::shared_ptr<DevContactStore> store;
        ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", store), 0);
        DevContactStore::setSharedForTesting(store);
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    }
    // Lets the search's jobs end and delivers their results (no waiting on the clock).
    void settle(ScreenDriver& driver) { EXPECT_TRUE(driver.settle()); }
    // Types the text, lets it rest for the debounce and takes the result.
    void searchFor(ScreenDriver& driver, const QString& text) {
        // The first settle finishes whatever was already running, so that the clock then moves
        // only the debounce of this text. Advancing by the full debounce starts the search, and
        // the second settle runs its job and delivers the result. Without the last step a check
        // would still see the previous list.
        ASSERT_TRUE(driver.typeIntoSearchField(text));
        settle(driver);
        driver.advanceSeconds(QXBookSearch::kDebounceSeconds);
        settle(driver);
    }
    // Runs SQL on the local store's file through a connection of its own.
    static void exec(const char* sql) {
        // The statement works on the same file the app has open, so a renamed table is gone for
        // the app's connection as well. Tests use this to make reads of the contacts fail, and
        // must rename the table back before they end.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((QXLocalDB::shared().libraryFilePath() + "qxcontacts.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Counts the books in the store itself rather than the rows on a screen, so a test can tell
    // whether a copy was really deleted or kept.
    static size_t bookCount() {
        std::vector<std::shared_ptr<QXContactSource>> sources;
        EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
        return sources.size();
    }
    // Windows in the order they were shown: index 0 is the first show() of the test. A test with
    // two screens uses that index to put an alert over the other window.
    std::vector<std::unique_ptr<AppWindow>> windows_;
    // Addresses handed to UrlOpener, oldest first. The vector is made anew in each set-up, so a
    // test starts with an empty one.
    std::shared_ptr<std::vector<QUrl>> opened_;
};

using Items = std::vector<std::vector<int>>;

// items() holds one list of row numbers per section, in the order of sections(). With Box alone
// the middle list is {10}; with all three drives it is {9, 10, 11}, so Box keeps its place in the
// middle although it was connected first.
TEST_F(SettingsSearchTest, SettingsSectionsFollowTheConnectedDrives) {
    EXPECT_EQ(QXPrefs::setBoxConnected(true), 0);
    auto* screen = new QXContactSettingsVC();
    ScreenDriver driver = show(screen);
    EXPECT_EQ(screen->sections(), QStringList({"General", "Cloud Drive", "About"}));
    EXPECT_EQ(screen->items(), (Items{{1, 0, 2, 12}, {10}, {3, 5, 6, 7, 8}}));
    EXPECT_TRUE(driver.showsText("Box"));
    EXPECT_TRUE(driver.showsText("Disconnect"));
    EXPECT_TRUE(driver.showsText(QString::fromStdString(QXGlobal::appVersion())));
    savePngs(driver, "settings-box-connected", screen);

    // Every drive, in the fixed order, when all are connected.
    EXPECT_EQ(QXPrefs::setDropboxConnected(true), 0);
    EXPECT_EQ(QXPrefs::setGoogleDriveConnected(true), 0);
    // loadData works out the sections and rows from the preferences again, which is enough to read
    // items(). The later call is followed by reloadData because the next step taps a row, and the
    // table has to show the drives that are now connected.
    screen->loadData();
    EXPECT_EQ(screen->items()[1], (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(QXPrefs::setDropboxConnected(false), 0);
    EXPECT_EQ(QXPrefs::setGoogleDriveConnected(false), 0);
    screen->loadData();
    screen->tableView()->reloadData();

    // Disconnecting the last drive removes the section; cancelling keeps it.
    ASSERT_TRUE(driver.tapRow("Box"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to disconnect your Box with the app?");
    ASSERT_TRUE(driver.pressAlertButton("Cancel"));
    EXPECT_TRUE(QXPrefs::getBoxConnected());
    ASSERT_TRUE(driver.tapRow("Box"));
    ASSERT_TRUE(driver.pressAlertButton("Disconnect"));
    settle(driver);  // the keyring answers on a worker
    EXPECT_FALSE(QXPrefs::getBoxConnected());
    EXPECT_EQ(screen->sections(), QStringList({"General", "About"}));
    EXPECT_FALSE(driver.showsText("Box"));
    savePngs(driver, "settings", screen);

    // The web pages are settings with defaults.
    ASSERT_TRUE(driver.tapRow("Privacy Policy"));
    ASSERT_TRUE(driver.tapRow("Terms of Use"));
    // The store id is set after the screen was built and before the row is tapped, so the address
    // must be put together at the tap: id 42 gives a link holding "id42". The three taps are
    // recorded in order, which is why positions 0, 1 and 2 can be compared one by one.
    ASSERT_EQ(UserDefaults::standard().setString(QXContactSettingsVC::kStoreIdKey, "42"), kPlatformOk);
    ASSERT_TRUE(driver.tapRow("Write a reivew"));
    ASSERT_EQ(opened_->size(), 3u);
    EXPECT_EQ((*opened_)[0].toString().toStdString(), QXContactSettingsVC::kDefaultPrivacyPageUrl);
    EXPECT_EQ((*opened_)[1].toString().toStdString(), QXContactSettingsVC::kDefaultTermsPageUrl);
    EXPECT_EQ((*opened_)[2].toString(), "https://apps.apple.com/app/id42?action=write-review");
}

// A disconnection whose sign-in the keyring will not remove (locked) is said,
// and the drive stays connected; unlocked, the disconnection goes through.
// The keyring is written on a worker, never on the main thread: while it
// waits (for the user to unlock it) the spinner shows, and tapping the drive
// again starts no second sign-out.
TEST_F(SettingsSearchTest, ADisconnectionTheKeyringRefusesIsSaidAndTheDriveStays) {
    const ScopedMemoryKeyring scoped;
    const std::shared_ptr<MemoryKeyring>& keyring = scoped.keyring;
    // The sign-in is saved before the keyring is told to refuse and before this thread is watched.
    // Otherwise the save would fail, or the test's own access to the keyring would be counted
    // against the screen at the end.
    ASSERT_EQ(CloudTokenStore::save(kCloudTypeBox, CloudTokens{"tok", "ref", 0}), 0);
    ASSERT_EQ(QXPrefs::setBoxConnected(true), 0);
    keyring->refuse = true;
    keyring->watched = std::this_thread::get_id();
    auto* screen = new QXContactSettingsVC();
    ScreenDriver driver = show(screen);
    ASSERT_TRUE(driver.tapRow("Box"));
    ASSERT_TRUE(driver.pressAlertButton("Disconnect"));
    // The refusal comes from a worker, so the alert exists only after the job has ended and its
    // answer has been delivered here. The spinner has to be gone by then, or it would lie over the
    // alert.
    settle(driver);
    EXPECT_EQ(driver.alertMessage(),
              "The sign-in of Box could not be removed from the keyring. Unlock it and sign out again.");
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(driver.savePng("settings-disconnect-refused").empty());
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    settle(driver);
    EXPECT_TRUE(QXPrefs::getBoxConnected());
    EXPECT_EQ(screen->sections(), QStringList({"General", "Cloud Drive", "About"}));
    // The one saved sign-in is still there. The preference and the keyring have to agree: a drive
    // shown as disconnected with its sign-in left behind would be the broken state this case rules
    // out.
    EXPECT_EQ(keyring->items.size(), 1u);

    keyring->refuse = false;
    // The keyring's next work waits on this future until set_value is called, which imitates a
    // keyring waiting for its user. Until then the test must not call settle: it waits for the
    // jobs to end, and this one cannot end before the promise is kept.
    std::promise<void> unlocked;
    keyring->held = unlocked.get_future().share();
    SecretStore::standard().replaceKeyringForTesting(keyring);  // as a new run finds it
    ASSERT_TRUE(driver.tapRow("Box"));
    ASSERT_TRUE(driver.pressAlertButton("Disconnect"));
    EXPECT_NE(driver.shownOverlay(), nullptr) << "the spinner shows while the keyring waits";
    EXPECT_TRUE(QXPrefs::getBoxConnected());
    EXPECT_FALSE(driver.savePng("settings-disconnect-waiting").empty());
    (void)driver.tapRow("Box");
    // The second tap may fail or be swallowed while the spinner is up, so its result is ignored;
    // what counts is that no alert came of it. Only one removal is therefore under way when the
    // promise is kept.
    EXPECT_EQ(driver.shownAlert(), nullptr) << "a second sign-out was offered";
    unlocked.set_value();
    settle(driver);
    EXPECT_TRUE(driver.alertMessage().isEmpty());
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(QXPrefs::getBoxConnected());
    EXPECT_EQ(screen->sections(), QStringList({"General", "About"}));
    EXPECT_TRUE(keyring->items.empty());
    // Counts keyring calls made on the main thread since it was set as watched, over both the
    // refused and the successful attempt. One such call could freeze the window for as long as the
    // keyring waits for its user.
    EXPECT_EQ(keyring->callsOnWatched.load(), 0);
}

// Two windows are open at once, and the theme is changed from the settings one. The search window
// gets no tap or reload, so its new divider colour can only come from its own reaction to the
// change.
TEST_F(SettingsSearchTest, ThemeSwitchRestylesEveryVisibleScreen) {
    QXThemeHelper::shared().setIsFollowSysTheme(true);
    switchTheme(QXThemeHelper::shared().getSysTheme());
    // Recording starts after the theme has been brought to the desktop's, so the list holds only
    // what the tap causes. One entry is expected later, although the tap changes both the theme
    // and whether the desktop is followed.
    auto changes = record(kQXThemeChangedNotification);
    auto* search = new QXContactSearchVC();
    ScreenDriver searchDriver = show(search);
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    EXPECT_TRUE(QXThemeHelper::shared().isFollowSysTheme());
    EXPECT_EQ(settings->selectedThemeIndex(), 0);

    const QColor lightText = settings->tableView()->palette().color(QPalette::Text);
    ASSERT_TRUE(driver.tapRow("Theme mode"));
    const auto buttons = driver.alertButtons();
    // The sheet has three choices and Cancel, in a fixed order, with the current choice marked by
    // the destructive style. As the desktop is being followed, that is "Default" at 0, while
    // "Dark" at 2 has the plain style.
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0], std::make_pair(QString("Default"), AlertActionStyle::Destructive)) << "the current one";
    EXPECT_EQ(buttons[2], std::make_pair(QString("Dark"), AlertActionStyle::Default));
    EXPECT_EQ(buttons[3], std::make_pair(QString("Cancel"), AlertActionStyle::Cancel));
    // The keys start on the current option: Return there keeps it.
    auto* focused = qobject_cast<QAbstractButton*>(driver.focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), "Default");
    ASSERT_TRUE(driver.pressAlertButton("Dark"));
    pump();

    EXPECT_EQ(QXThemeHelper::shared().getCurrentTheme(), "night");
    EXPECT_FALSE(QXThemeHelper::shared().isFollowSysTheme());
    EXPECT_EQ(changes->size(), 1u);
    // QXGlobal::color answers for the theme in force at the moment of the call, so the expected
    // colours are read after the switch. The text colour of the old theme had to be kept in
    // lightText beforehand for the same reason.
    const QColor nightDivider = QXGlobal::color(QXThemeColor::table_divider);
    EXPECT_EQ(settings->tableView()->separatorColor(), nightDivider);
    EXPECT_EQ(search->tableView()->separatorColor(), nightDivider) << "the other visible screen too";
    EXPECT_EQ(settings->tableView()->palette().color(QPalette::Text), QXGlobal::color(QXThemeColor::text_dark))
        << "rows drawn in the new theme's colours";
    // Guards the check above: if both themes used the same text colour, rows left in the old
    // colours would pass as restyled.
    EXPECT_NE(QXGlobal::color(QXThemeColor::text_dark), lightText);
    EXPECT_TRUE(driver.showsText("Dark"));
    EXPECT_FALSE(driver.savePng("settings-after-dark-switch").empty());

    // Default follows the desktop again, here a light one.
    settings->changeTheme(0);
    pump();
    EXPECT_TRUE(QXThemeHelper::shared().isFollowSysTheme());
    EXPECT_EQ(QXThemeHelper::shared().getCurrentTheme(), QXThemeHelper::shared().getSysTheme());
    EXPECT_EQ(search->tableView()->separatorColor(), QXGlobal::color(QXThemeColor::table_divider));
}

// The widgets a screen builds itself: not the bars (their looks are set
// as the bars' appearance) and not the rows of the tables.
std::vector<QWidget*> screenOwnWidgets(QWidget* window) {
    std::vector<QWidget*> out;
    // Walks from each widget up to the window and drops it if it or an ancestor is a bar, a table
    // or an alert. A label inside a table row is thus left out although the label itself is none
    // of these: the walk goes from the label to its row and on to the TableView.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        bool own = true;
        for (QWidget* a = w; a != nullptr && a != window; a = a->parentWidget())
            if (dynamic_cast<NavigationBar*>(a) || dynamic_cast<SearchBar*>(a) || dynamic_cast<TabBar*>(a) ||
                dynamic_cast<TableView*>(a) || dynamic_cast<AlertController*>(a))
                own = false;
        if (own) out.push_back(w);
    }
    return out;
}

TEST_F(SettingsSearchTest, ThemeSwitchChangesThePaletteEveryScreenReadsWithoutRestyling) {
    auto* search = new QXContactSearchVC();
    ScreenDriver searchDriver = show(search);
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    // The map is keyed by widget, so comparing two of them notices a changed style sheet and also
    // a widget that was added, removed or built again. Alerts are left out by screenOwnWidgets, so
    // the one shown after the first map was taken does not disturb the comparison.
    auto sheets = [&] {
        std::map<QWidget*, QString> out;
        for (auto& window : windows_)
            for (QWidget* w : screenOwnWidgets(window.get())) out[w] = w->styleSheet();
        return out;
    };
    const auto before = sheets();
    // Two empty maps would compare equal as well, so a minimum number of widgets shows that there
    // was something to compare.
    ASSERT_GE(before.size(), 6u);
    // An alert shown over the other window follows the palette too.
    auto* alert = new AlertController("Title", "Message", AlertControllerStyle::Alert);
    alert->addAction("Delete", AlertActionStyle::Destructive);
    alert->addAction("Cancel", AlertActionStyle::Cancel);
    alert->show(windows_[0].get());
    searchDriver.pump();

    ASSERT_TRUE(driver.tapRow("Theme mode"));
    ASSERT_TRUE(driver.pressAlertButton("Dark"));
    pump();
    ASSERT_EQ(QXGlobal::themeName(), "night");
    EXPECT_EQ(sheets(), before) << "no screen rebuilt a style sheet: the palette carries the colours";
    using C = QXThemeColor;
    // Pairs each palette role with the theme colour it has to carry. A widget that reads its
    // colours through these roles follows a theme switch without a style sheet of its own, so a
    // new role used by the screens belongs in this table too.
    const struct {
        QPalette::ColorRole role;
        C color;
    } roles[] = {{QPalette::Window, C::bg1},          {QPalette::WindowText, C::text_dark},
                 {QPalette::Base, C::table_bg},       {QPalette::Text, C::table_text},
                 {QPalette::ButtonText, C::blue},     {QPalette::BrightText, C::red},
                 {QPalette::Highlight, C::table_pressed_bg}, {QPalette::PlaceholderText, C::placeholder}};
    // Checks the palette as each widget resolves it, with what it inherits from its parents. A
    // widget whose palette was set explicitly carries Qt::WA_SetPalette and is passed over, since
    // it need not match the table.
    for (const auto& [widget, sheet] : sheets()) {
        if (widget->testAttribute(Qt::WA_SetPalette)) continue;  // a colour of its own (the bars' items)
        for (const auto& r : roles)
            EXPECT_EQ(widget->palette().color(r.role), QXGlobal::color(r.color))
                << widget->objectName().toStdString() << " role " << r.role;
    }
    EXPECT_NE(QXGlobal::color(C::bg1), QColor(Qt::white));
    EXPECT_EQ(settings->palette().color(QPalette::Window), QXGlobal::color(C::bg1));
    EXPECT_EQ(search->palette().color(QPalette::Window), QXGlobal::color(C::bg1)) << "the other window too";
    EXPECT_NE(QApplication::palette().color(QPalette::Window), QXGlobal::color(C::bg1))
        << "the application's palette stays the desktop's, so its style can still be told";
    QWidget* card = alert->findChild<QWidget*>("alertCard");
    ASSERT_NE(card, nullptr);
    // Grabbing renders the card, so this looks at what is really painted and not just at the
    // palette. The pixel lies 4 in from the left edge at half height, where the card's background
    // is expected.
    const QImage drawn = card->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(4, drawn.height() / 2), QXGlobal::color(C::bg1)) << "the alert's card";
    EXPECT_FALSE(searchDriver.savePng("search-alert-palette-night").empty());
    EXPECT_FALSE(driver.savePng("settings-palette-night").empty());
    // The alert lies over the search window, so it is dismissed before the search field is typed
    // into.
    ASSERT_TRUE(searchDriver.pressAlertButton("Cancel"));
    // The search field's typed text is drawn in the palette's text colour.
    ASSERT_TRUE(searchDriver.typeIntoSearchField("WWWW"));
    const QImage field = searchDriver.shownSearchBar()->searchTextField()->grab().toImage();
    // Counts the pixels whose lightness, on a scale of 0 to 255, is above 200; each comparison
    // adds 0 or 1. Twenty such pixels still fail and twenty-one pass, so a few stray light pixels
    // are not taken for text.
    int light = 0;
    for (int y = 0; y < field.height(); ++y)
        for (int x = 0; x < field.width(); ++x) light += field.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(light, 20) << "light text on the night field";
    EXPECT_FALSE(searchDriver.savePng("search-typed-palette-night").empty());
}

TEST_F(SettingsSearchTest, OldVersionPresentsTheOldTabBarAndSetsTheFlag) {
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(driver.tapRow("Old version"));
    EXPECT_TRUE(QXGlobal::shared().isInOldVersion());
    // The tab bar controller is reached in two ways, through QXGlobal and as the screen the
    // settings present, and both must give the same object. It is fetched while the old version is
    // open, as closing it ends the presentation.
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(settings->presentedViewController(), tabs);
    EXPECT_EQ(tabs->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    QStringList titles;
    for (Screen* nav : tabs->viewControllers()) titles << nav->tabBarItem().title();
    EXPECT_EQ(titles, QStringList({"Export", "Import", "Setting"}));
    EXPECT_TRUE(driver.showsText("Export"));
    EXPECT_FALSE(driver.savePng("settings-old-version").empty());

    // The event is looked up in the log's file, not in memory, so it has to be written out by the
    // time the row's tap has been handled.
    std::ifstream log(AnalyticsLog::shared().filePath());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("ios_enter_old_version"), std::string::npos);

    // Closing the old version shows the settings again, which clears the flag.
    ASSERT_TRUE(driver.tap("Close"));
    // The flag is cleared when the settings appear again, which happens as the closing is carried
    // out, so the events have to run before either is checked.
    pump();
    EXPECT_EQ(settings->presentedViewController(), nullptr);
    EXPECT_FALSE(QXGlobal::shared().isInOldVersion());
}

TEST_F(SettingsSearchTest, FeedbackOnADeviceThatCannotSendMail) {
    // The answer to whether mail can be sent is supplied by the test, so the outcome does not
    // depend on the machine. The desktop is handed over again after canSendMail has been replaced,
    // before the row is tapped for the second time.
    MailComposer::Desktop desktop;
    desktop.canSendMail = [] { return false; };
    MailComposer::setDesktopForTesting(desktop);
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(driver.tapRow("Feedback"));
    EXPECT_EQ(driver.alertMessage().toStdString(),
              "Your computer is not configured to send emails.");
    // Without mail only the alert may appear. A composer presented as well would be left behind it
    // once OK is pressed.
    EXPECT_EQ(settings->presentedViewController(), nullptr);
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    // A device that can: the composer to the support address; a draft closes silently.
    desktop.canSendMail = [] { return true; };
    MailComposer::setDesktopForTesting(desktop);
    ASSERT_TRUE(driver.tapRow("Feedback"));
    auto* composer = dynamic_cast<MailComposer*>(settings->presentedViewController());
    ASSERT_NE(composer, nullptr);
    // The message is checked as the composer received it: one recipient, the fixed subject, and a
    // body naming the app's version and the system it runs on. The words searched for in the loop
    // belong to the phone and must not turn up in it.
    EXPECT_EQ(composer->message().to, std::vector<std::string>{QXContactSettingsVC::kDefaultSupportEmail});
    EXPECT_EQ(composer->message().subject, "Tabulon Support");
    EXPECT_NE(composer->message().body.find("Tabulon V " + QXGlobal::appVersion()), std::string::npos);
    EXPECT_NE(composer->message().body.find(QSysInfo::prettyProductName().toStdString()), std::string::npos);
    for (const char* phoneWord : {"iPhone", "iPad", "QX Contacts"})
        EXPECT_EQ(composer->message().body.find(phoneWord), std::string::npos) << phoneWord;
    // The screen's callback is called directly with the result a composer would report for a saved
    // draft. The error text is empty, so the composer is closed and no alert follows.
    settings->mailComposerDidFinish(*composer, MailComposeResult::Saved, "", "/tmp/x.eml");
    pump();
    EXPECT_EQ(settings->presentedViewController(), nullptr);
    EXPECT_EQ(driver.shownAlert(), nullptr);
}

// The access to the device's contacts has its row in Settings: the page that
// "Set permission" opens, where a refusal is taken back (and given again).
TEST_F(SettingsSearchTest, TheContactsAccessRowChangesTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(useDeviceStoreRefused());
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    EXPECT_TRUE(driver.showsText("Not allowed"));
    // Only a visible page counts. The test opens the page twice, and the first one may still be a
    // child of the screen after it was closed, so taking the first match by name could return the
    // wrong one.
    auto shownPage = [settings]() -> QDialog* {
        for (QDialog* d : settings->findChildren<QDialog*>("contactsAccessSettings"))
            if (d->isVisible()) return d;
        return nullptr;
    };
    ASSERT_TRUE(driver.tapRow(ContactsAccess::kSettingsTitle));
    QDialog* page = shownPage();
    ASSERT_NE(page, nullptr);
    auto* allow = page->findChild<QCheckBox*>("allowContacts");
    ASSERT_NE(allow, nullptr);
    EXPECT_FALSE(allow->isChecked());
    // Ticking the box applies the answer at once, as the status shows before the page is closed.
    // Rejecting the page therefore closes it and takes nothing back, and the row is read again
    // only after the events have run.
    allow->setChecked(true);
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    page->reject();
    pump();
    EXPECT_TRUE(driver.showsText("Allowed"));
    EXPECT_FALSE(driver.showsText("Not allowed"));
    savePngs(driver, "settings-contacts-access", settings);
    ASSERT_TRUE(driver.tapRow(ContactsAccess::kSettingsTitle));
    page = shownPage();
    ASSERT_NE(page, nullptr);
    // The same path in the other direction: the box starts from the granted access, and clearing
    // it must bring both the status and the row back to the refusal.
    page->findChild<QCheckBox*>("allowContacts")->setChecked(false);
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Denied);
    page->reject();
    pump();
    EXPECT_TRUE(driver.showsText("Not allowed"));
}

// The settings screen leaves the stores and the defaults' file to the book
// service's worker: showing the phone copy again and the contacts access
// page's answer (kept as the application keeps it) write neither on the
// main thread, and each is in its file once the writes ended.
TEST_F(SettingsSearchTest, TheSettingsScreenWritesNothingOnTheMainThread) {
    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", store), 0);
    DevContactStore::setSharedForTesting(store);
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    // These preferences are written on this thread, as is the store's status above, so they come
    // before the watch begins. They also give the later taps something to change: a hidden copy to
    // show and a connected drive to disconnect.
    ASSERT_EQ(QXPrefs::setHidePhoneContactsCopy(true), 0);
    ASSERT_EQ(QXPrefs::setBoxConnected(true), 0);
    QXInstallContactsAccessKeeper();
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    // The watch covers this thread from here to stop(), with the screen already built. Each action
    // in between is settled, so a write caused by it falls inside the watch whether it was made
    // here or handed to the worker.
    ThreadCallWatch::watch(std::this_thread::get_id());
    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    ASSERT_TRUE(driver.pressAlertButton("Show"));
    settle(driver);
    EXPECT_FALSE(QXPrefs::getHidePhoneContactsCopy());
    ASSERT_TRUE(driver.tapRow("Box"));
    ASSERT_TRUE(driver.pressAlertButton("Disconnect"));
    settle(driver);
    EXPECT_FALSE(QXPrefs::getBoxConnected());
    ASSERT_TRUE(driver.tapRow(ContactsAccess::kSettingsTitle));
    QDialog* page = nullptr;
    for (QDialog* d : settings->findChildren<QDialog*>("contactsAccessSettings"))
        if (d->isVisible()) page = d;
    ASSERT_NE(page, nullptr);
    page->findChild<QCheckBox*>("allowContacts")->setChecked(true);
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    page->reject();
    settle(driver);
    ThreadCallWatch::stop();
    EXPECT_EQ(ThreadCallWatch::writes(), 0);
    EXPECT_EQ(ThreadCallWatch::defaultsWrites(), 0);
    EXPECT_TRUE(driver.showsText("Allowed"));
    EXPECT_EQ(store->authorizationStatus(), DevAuthorizationStatus::Authorized);
    // A second UserDefaults on the same file reads what was written to disk. The shared one could
    // answer from its memory and hide a write that was still to come.
    UserDefaults written(UserDefaults::standard().filePath());
    EXPECT_FALSE(written.boolForKey(QXPrefs::kHidePhoneContactsCopyKey));
    EXPECT_FALSE(written.boolForKey(QXPrefs::kBoxConnectedKey));
    EXPECT_EQ(written.stringForKey(ContactsAccess::kDecisionKey), "Allowed");
}

// The access page by keys: Space ticks its box, Return closes the page
// (its default button, drawn so) and keeps the answer given.
TEST_F(SettingsSearchTest, TheContactsAccessPageClosesOnReturnKeepingTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(useDeviceStoreRefused());
    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    TableView* table = settings->tableView();
    // Home starts from the first row, and Down is pressed until the wanted row is current. The
    // limit of 20 ends the loop if that row is missing, and the assertion after it then fails
    // instead of the test hanging.
    driver.pressKey(Qt::Key_Home);
    for (int i = 0; i < 20 && !table->rowTexts(table->currentRow()).contains(ContactsAccess::kSettingsTitle); ++i)
        driver.pressKey(Qt::Key_Down);
    ASSERT_TRUE(table->rowTexts(table->currentRow()).contains(ContactsAccess::kSettingsTitle));
    driver.pressKey(Qt::Key_Return);
    QDialog* page = nullptr;
    for (QDialog* d : settings->findChildren<QDialog*>("contactsAccessSettings"))
        if (d->isVisible()) page = d;
    ASSERT_NE(page, nullptr);
    auto* allow = page->findChild<QCheckBox*>("allowContacts");
    ASSERT_NE(allow, nullptr);
    // The keys go to the page's window; its first control has the focus.
    QWidget* focused = page->focusWidget();
    ASSERT_EQ(focused, allow);
    // The key goes to the focused box itself and not through the driver, which sends its keys to
    // the settings window. The assertion before it makes sure that Space reaches the access box
    // and no other control.
    QTest::keyClick(focused, Qt::Key_Space);
    pump();
    EXPECT_TRUE(allow->isChecked());
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized);
    auto* close = page->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    EXPECT_TRUE(close->isDefault()) << "the button Return presses looks it";
    // The page is a dialog with a window of its own, so it is grabbed directly here. The theme
    // ends light again before Return is pressed, as later pictures expect.
    for (const char* theme : {"light", "night"}) {
        switchTheme(theme);
        EXPECT_TRUE(page->grab().save(QString::fromStdString(screenshotFolder()) +
                                      QString("/settings-contacts-access-page-%1.png").arg(theme)));
    }
    switchTheme("light");
    // A QPointer turns null when its object is deleted, where the plain pointer would be left
    // dangling. The check after Return accepts a page that is already gone as well as one that is
    // only hidden.
    const QPointer<QDialog> shown(page);  // deleted as it closes
    QTest::keyClick(page->focusWidget(), Qt::Key_Return);
    pump();
    EXPECT_TRUE(shown.isNull() || !shown->isVisible()) << "Return closed the page";
    EXPECT_EQ(ContactsAccess::status(), DevAuthorizationStatus::Authorized) << "and kept the answer";
    EXPECT_TRUE(driver.showsText("Allowed"));
}

TEST_F(SettingsSearchTest, ShowAndSyncWithPermissionDeniedKeepsTheCopy) {
    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", store), 0);
    DevContactStore::setSharedForTesting(store);
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Denied);
    // A book of type 1 stands as the existing copy. The rebuild replaces it, so with access
    // refused the refusal has to be noticed before the old copy is deleted, or the person would be
    // left with no copy at all.
    addBook("iPhone", 1, {makeTestContact("Ann", "Lee", "123")});
    EXPECT_EQ(QXPrefs::setHidePhoneContactsCopy(false), 0);

    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    // The "&" is drawn as it is, not taken for a keyboard mnemonic.
    QAbstractButton* showAndSync = driver.findButton("Show & Sync");
    ASSERT_NE(showAndSync, nullptr);
    // Qt takes a single "&" in a button's text as the mark of a shortcut and does not draw it. An
    // empty mnemonic shows that the text was escaped, while the driver still finds the button by
    // the words a person reads.
    EXPECT_TRUE(QKeySequence::mnemonic(showAndSync->text()).isEmpty()) << showAndSync->text().toStdString();
    driver.savePng("settings-show-and-sync-sheet");
    ASSERT_TRUE(driver.pressAlertButton("Show & Sync"));
    // The sync runs on the worker queue and its outcome is posted to the main one. Waiting first
    // and pumping second follows that order; pumping alone could check before the alert was there.
    GlobalQueue::shared().waitIdle();
    pump();
    EXPECT_EQ(driver.alertMessage(),
              "The permission to access contacts is disabled, the app can not access your phone's contacts.");
    EXPECT_EQ(bookCount(), 1u) << "the copy was not deleted";
    EXPECT_FALSE(QXPrefs::getHidePhoneContactsCopy());
    EXPECT_TRUE(driver.showsText("Show"));
    EXPECT_FALSE(driver.savePng("settings-sync-denied").empty());
    ASSERT_TRUE(driver.pressAlertButton("OK"));

    // "Show" while shown, and "Hide" then "No", change nothing.
    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    ASSERT_TRUE(driver.pressAlertButton("Show"));
    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    ASSERT_TRUE(driver.pressAlertButton("Hide"));
    EXPECT_EQ(driver.alertMessage(), "Do you want to hide the phone contact copy?");
    ASSERT_TRUE(driver.pressAlertButton("No"));
    EXPECT_FALSE(QXPrefs::getHidePhoneContactsCopy());
    EXPECT_EQ(bookCount(), 1u);
}

TEST_F(SettingsSearchTest, ShowAndSyncRebuildsTheCopyAndHideRemovesIt) {
    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", store), 0);
    DevContactStore::setSharedForTesting(store);
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    // Without a last sync token there is no earlier sync to continue from, so the contacts added
    // below are all read for the new copy.
    EXPECT_EQ(QXPrefs::setPhoneContactsLastSyncToken(std::nullopt), 0);
    DevSaveRequest request;
    // The three contacts differ in given name and share the family name "Phone", which the search
    // further down uses to find them together. They are collected in one request and reach the
    // device store in a single save.
    for (const char* given : {"Ann", "Bob", "Cy"}) {
        DevContact contact;
        contact.givenName = given;
        contact.familyName = "Phone";
        request.addContact(contact, store->defaultContainerIdentifier());
    }
    ASSERT_EQ(store->executeSaveRequest(request), kDevContactsOk);
    EXPECT_EQ(QXPrefs::setHidePhoneContactsCopy(true), 0);

    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    EXPECT_TRUE(driver.showsText("Hide"));
    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    // The current setting is marked as in the theme sheet, with the destructive style. As the copy
    // is hidden, that is the "Hide" choice at position 2.
    EXPECT_EQ(driver.alertButtons()[2], std::make_pair(QString("Hide"), AlertActionStyle::Destructive));
    ASSERT_TRUE(driver.pressAlertButton("Show & Sync"));
    GlobalQueue::shared().waitIdle();
    pump();
    EXPECT_EQ(driver.shownOverlay(), nullptr);
    EXPECT_FALSE(QXPrefs::getHidePhoneContactsCopy());
    std::vector<std::shared_ptr<QXContactSource>> sources;
    ASSERT_EQ(QXContactManager::shared().getAllContactSources(sources), 0);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->sourceType(), 1);
    std::vector<QXSkeletonSource> hits;
    // The search returns one entry per book, not one per contact: a single hit with a count of 3
    // means the three contacts landed in one copy. The lower-case word also finds "Phone", so
    // letter case does not matter.
    ASSERT_EQ(QXContactManager::shared().searchAllContacts("phone", hits), 0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].getContactsCount(), 3);
    EXPECT_TRUE(driver.showsText("Show")) << "never \"Show & Sync\" as the detail";
    EXPECT_FALSE(driver.showsText("Show & Sync"));

    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    ASSERT_TRUE(driver.pressAlertButton("Hide"));
    // Hiding asks first, and only "Yes" carries it out. The copy is then removed from the store on
    // the worker, so both the preference and the number of books are checked after the queue has
    // run dry.
    ASSERT_TRUE(driver.pressAlertButton("Yes"));
    GlobalQueue::shared().waitIdle();
    pump();
    EXPECT_TRUE(QXPrefs::getHidePhoneContactsCopy());
    EXPECT_EQ(bookCount(), 0u);
    EXPECT_TRUE(driver.showsText("Hide"));
}

// A rebuild the device store refuses without a word of its own still says
// that it failed, and the setting stays as it was.
TEST_F(SettingsSearchTest, ARefusedRebuildSaysSoEvenWithoutTheStoresText) {
    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", store), 0);
    DevContactStore::setSharedForTesting(store);
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    EXPECT_EQ(QXPrefs::setHidePhoneContactsCopy(true), 0);

    auto* settings = new QXContactSettingsVC();
    ScreenDriver driver = show(settings);
    // The failure is armed for one fetch only, and with an empty text. It is set once the screen
    // is up and just before the tap, so that no earlier fetch uses it up.
    store->failNextFetchForTesting({kDevContactsErrStorage, ""});
    ASSERT_TRUE(driver.tapRow("Phone Contacts Copy"));
    ASSERT_TRUE(driver.pressAlertButton("Show & Sync"));
    // One pass drains the worker and then the main queue. An answer delivered here may start a
    // further job, so the pair is repeated to carry the rebuild through to its alert.
    for (int i = 0; i < 3; ++i) {
        GlobalQueue::shared().waitIdle();
        pump();
    }
    EXPECT_EQ(driver.alertMessage().toStdString(), QXBookError::genericMessage());
    EXPECT_TRUE(QXPrefs::getHidePhoneContactsCopy());
    driver.savePng("settings-rebuild-refused");
}

TEST(SearchIndexTitle, FirstWholeCharacterOrHash) {
    // A whole character is what a reader sees as one, which can be several code units. The family
    // is three emoji held together by two joiners, 8 UTF-16 units in all; the flag is a pair of
    // regional letters, 4 units; the accented letter is an "e" plus a combining accent. Cutting
    // after the first unit would break each of them.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Work", "W"},
        {"", "#"},
        {QString::fromUtf8("😀 Family"), QString::fromUtf8("😀")},
        {QString::fromUtf8("👨‍👩‍👧 Home"), QString::fromUtf8("👨‍👩‍👧")},
        {QString::fromUtf8("e\u0301te\u0301"), QString::fromUtf8("e\u0301")},
        {QString::fromUtf8("🇫🇷 Paris"), QString::fromUtf8("🇫🇷")},
    };
    for (const auto& [title, index] : cases) EXPECT_EQ(QXContactSearchVC::indexTitleFor(title), index) << title.toStdString();
}

TEST_F(SettingsSearchTest, SearchTabListsByBookAndNarrows) {
    // Four books with five contacts, chosen so that "ann" matches a given name in one book and the
    // start of a family name in another. The last book has no title, which gives it "#" in the
    // index.
    addBook("Work", 0, {makeTestContact("Ann", "Lee", "5551234"), makeTestContact("Bob", "Stone", "5559876")});
    addBook("Wedding", 0, {makeTestContact("Carla", "Annecy", "5550000")});
    addBook(QString::fromUtf8("😀 Family").toStdString(), 0, {makeTestContact("😀Dad", "", "5551111")});
    addBook("", 1, {makeTestContact("Eve", "Park", "", "eve@example.com")});

    auto* screen = new QXContactSearchVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    ASSERT_EQ(screen->sections().size(), 4u);
    EXPECT_EQ(screen->sectionTitleArray(),
              QStringList({"W", "W", QString::fromUtf8("😀"), "#"}))
        << "repeated letters stay repeated";
    EXPECT_EQ(screen->tableView()->numberOfSections(), 4);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(screen->tableView()->headerTitle(1), "Wedding");
    EXPECT_TRUE(driver.showsText("Ann Lee"));
    EXPECT_TRUE(driver.showsText("Carla Annecy"));
    savePngs(driver, "search-all");

    // The index's second "W" leads to its own section.
    EXPECT_EQ(screen->sectionForSectionIndexTitle(screen->tableView(), "W", 1), 1);

    // The list stays until the text has rested; then the result replaces it.
    ASSERT_TRUE(driver.typeIntoSearchField("an"));
    settle(driver);
    EXPECT_EQ(screen->sections().size(), 4u) << "not searched before the text rests";
    // With D as the debounce, "an" is typed at 0 and "ann" at D/2. At D the first text would have
    // been due, but the second has rested only D/2, so nothing is searched. Another D/2 completes
    // its wait, and the search runs once, for "ann".
    driver.advanceSeconds(QXBookSearch::kDebounceSeconds / 2);
    ASSERT_TRUE(driver.typeIntoSearchField("ann"));
    driver.advanceSeconds(QXBookSearch::kDebounceSeconds / 2);
    settle(driver);
    EXPECT_EQ(screen->sections().size(), 4u) << "each key starts the wait again";
    driver.advanceSeconds(QXBookSearch::kDebounceSeconds / 2);
    settle(driver);
    // Ann Lee keeps the book Work and Carla Annecy keeps Wedding, each with one row. Books without
    // a hit lose their section, so the section numbers here are not those of the full list.
    ASSERT_EQ(screen->sections().size(), 2u);
    EXPECT_EQ(screen->tableView()->headerTitle(0), "Work");
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen->tableView()->headerTitle(1), "Wedding");
    EXPECT_FALSE(driver.showsText("Bob Stone"));
    savePngs(driver, "search-ann");

    // Spaces around the text find the same contacts.
    searchFor(driver, "  ann ");
    EXPECT_EQ(screen->sections().size(), 2u);

    // The text is put straight into the field instead of being typed key by key, and must still
    // start the debounce. The emoji appears in a contact's name, so its book is the one that
    // stays.
    screen->searchTextField()->setText(QString::fromUtf8("😀"));
    pump();
    settle(driver);
    driver.advanceSeconds(QXBookSearch::kDebounceSeconds);
    settle(driver);
    ASSERT_EQ(screen->sections().size(), 1u);
    EXPECT_EQ(screen->sectionTitleArray(), QStringList({QString::fromUtf8("😀")}));

    // "_" and "%" are characters like any other, as in a book's own search.
    searchFor(driver, "a_n");
    EXPECT_TRUE(screen->sections().empty());
    EXPECT_TRUE(driver.showsText("No results"));

    searchFor(driver, "zzzz");
    EXPECT_TRUE(screen->sections().empty());
    EXPECT_TRUE(screen->sectionTitleArray().isEmpty());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
    EXPECT_TRUE(driver.showsText("No results"));
    savePngs(driver, "search-no-results");
    // A blank text lists every contact again, without the words.
    searchFor(driver, "");
    EXPECT_EQ(screen->sections().size(), 4u);
    EXPECT_FALSE(driver.showsText("No results"));
}

// A name stored with combining accents (as files from some systems spell it)
// and one stored precomposed are both found by the name as typed, in either
// spelling and either letter case, and the hit is marked on each row's own
// characters: the decomposed name is one character longer per accent, and a
// mark that ends on an accented letter takes its combining accent along.
TEST_F(SettingsSearchTest, SearchTabFindsANameWhicheverWayItsAccentsAreWritten) {
    // The literals are split after the escapes because a hexadecimal escape in C++ takes in every
    // hex digit that follows, and the next letters, "e" and "d", are such digits. The first name
    // holds combining accents, the second the single accented letters.
    const QString decomposed = QString::fromUtf8("Rene\xCC\x81" "e Go\xCC\x88" "del");
    const QString composed = QString::fromUtf8("Ren\xC3\xA9" "e G\xC3\xB6" "del");
    addBook("Accents", 0,
            {makeTestContact("Rene\xCC\x81" "e", "Go\xCC\x88" "del", "1"),
             makeTestContact("Ren\xC3\xA9" "e", "G\xC3\xB6" "del", "2"), makeTestContact("Rene", "Godel", "3")});
    auto* screen = new QXContactSearchVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    // The marks are pairs of start and length counted in the row's own characters, so each
    // spelling needs its own expectation. The flag tells whether the contact stored without
    // accents is a hit too.
    struct Case {
        const char* typed;
        TableTextMarks inDecomposed, inComposed;
        bool withoutAccents;
    };
    // In the decomposed name the accents sit at 4 and 9, so "Gödel" starts at 7 and is 6 long; in
    // the composed one it starts at 6 and is 5 long. The last text needs "ee" before the blank,
    // which "Rene Godel" lacks, so that case finds two rows and not three.
    const Case cases[] = {
        {"G\xC3\xB6" "del", {{7, 6}}, {{6, 5}}, true},
        {"go\xCC\x88" "del", {{7, 6}}, {{6, 5}}, true},
        {"G\xC3\x96" "DEL", {{7, 6}}, {{6, 5}}, true},
        {"ren\xC3\xA9", {{0, 5}}, {{0, 4}}, true},
        {"\xC3\xA9" "e g\xC3\xB6", {{3, 7}}, {{3, 5}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        searchFor(driver, QString::fromUtf8(c.typed));
        ASSERT_EQ(screen->sections().size(), 1u);
        // The name without accents too where it holds the text, as a book's own search finds it.
        const int rows = screen->tableView()->numberOfRowsInSection(0);
        ASSERT_EQ(rows, c.withoutAccents ? 3 : 2);
        for (int r = 0; r < rows; ++r) {
            const TableRow row = screen->tableView()->rowAt({0, r});
            // The name without accents is counted above but its marks are not compared, as the
            // expectations cover the two accented spellings only.
            if (row.title == "Rene Godel") continue;
            ASSERT_TRUE(row.title == decomposed || row.title == composed) << row.title.toStdString();
            EXPECT_EQ(row.titleMarks, row.title == decomposed ? c.inDecomposed : c.inComposed)
                << row.title.toStdString();
        }
    }
    searchFor(driver, QString::fromUtf8("g\xC3\xB6"));
    savePngs(driver, "search-accents");
}

// A name typed as the list shows it is found: family name first for a
// Chinese name and a name partly in Chinese, with or without the blank.
TEST_F(SettingsSearchTest, SearchTabFindsANameTypedAsTheListShowsIt) {
    std::vector<std::shared_ptr<QXContactObj>> people = {makeTestContact("小明", "王", "1"),
                                                         makeTestContact("李", "Åberg", "2"),
                                                         makeTestContact("Ann", "Lee", "3")};
    // The kind of name and its order are worked out on the contact before it is stored. The given
    // name "小明" and family name "王" are then listed as "王 小明", which is the form the cases below
    // type.
    for (const auto& person : people) person->getQXCContact()->updateContactTypeAndNameOrder();
    addBook("Names", 0, people);
    auto* screen = new QXContactSearchVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    const QString wang = QString::fromUtf8("王 小明");
    const QString aberg = QString::fromUtf8("Åberg 李");
    ASSERT_TRUE(driver.showsText(wang));
    ASSERT_TRUE(driver.showsText(aberg));
    struct Case {
        const char* typed;
        QString found;
        const char* png;
    };
    // Each text must find exactly one of the three people, so a search that ignored part of it
    // would fail on the count. The cases with "Åberg" also show that a missing ring and a missing
    // blank do not matter, alone or with a Chinese part. A null picture name saves none.
    const Case cases[] = {
        {"王 小明", wang, "search-name-as-listed"},
        {"王小明", wang, "search-name-as-listed-without-blank"},
        {"Åberg 李", aberg, nullptr},
        {"aberg 李", aberg, nullptr},
        {"Åberg李", aberg, nullptr},
        {"小明", wang, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        searchFor(driver, QString::fromUtf8(c.typed));
        ASSERT_EQ(screen->sections().size(), 1u);
        ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
        EXPECT_EQ(screen->tableView()->rowAt({0, 0}).title, c.found);
        EXPECT_FALSE(driver.showsText("No results"));
        if (c.png) savePngs(driver, c.png);
    }
}

// On its first load the search shows the hits of the books read so far each
// time the contacts read have doubled, then the whole result when the load
// ends; a search loaded before shows only whole results.
TEST_F(SettingsSearchTest, TheFirstLoadShowsTheBooksReadSoFar) {
    addBook("One", 0, {makeTestContact("Ann", "Lee", "1")});
    addBook("Two", 0, {makeTestContact("Bob", "Lee", "2")});
    addBook("Three", 0, {makeTestContact("Cy", "Lee", "3"), makeTestContact("Di", "Lee", "4")});
    addBook("Four", 0, {makeTestContact("Ed", "Lee", "5")});
    // The search is driven without a screen, so each delivered result can be recorded. It uses the
    // real store and queues, and refresh() loads without a text, so no clock has to be advanced.
    QXBookSearch search(QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared());
    using Titles = std::vector<std::string>;
    std::vector<Titles> shown;
    search.setOnResult([&](QXBookSearch::Result result, const QXBookError& error) {
        EXPECT_FALSE(error.failed());
        Titles titles;
        for (const auto& section : result) titles.push_back(section.title);
        shown.push_back(titles);
    });
    // Each turn lets the worker finish and then delivers what it posted. A load may need several
    // such exchanges, so ten turns are run; turns with nothing to do have no effect.
    auto runJobs = [] {
        for (int turn = 0; turn < 10; ++turn) {
            GlobalQueue::shared().waitIdle();
            MainQueue::main().runUntilIdle();
        }
    };
    search.refresh();
    runJobs();
    const Titles all = {"One", "Two", "Three", "Four"};
    // The books hold 1, 1, 2 and 1 contacts, so the totals read are 1, 2, 4 and 5. The first three
    // totals each double the one shown before and are delivered; 5 is short of 8, and the fourth
    // result comes only because the load has ended.
    EXPECT_EQ(shown, (std::vector<Titles>{{"One"}, {"One", "Two"}, {"One", "Two", "Three"}, all}));
    shown.clear();
    search.refresh();
    runJobs();
    // With the books loaded once, the second refresh delivers a single result. Partial ones would
    // make a full list shrink and grow again before the person's eyes.
    EXPECT_EQ(shown, std::vector<Titles>{all});
}

// A book stored in its file's order lists in the collation order of the
// names, before and after a search.
TEST_F(SettingsSearchTest, SearchTabRowsFollowTheCollation) {
    addBook("Import", 0,
            {makeTestContact("Emma", "Stone", "1"), makeTestContact("\xC3\x89lodie", "Roux", "2"),
             makeTestContact("Emma", "Brown", "3"), makeTestContact("\xC3\x89lodie", "Blanc", "4")});
    auto* screen = new QXContactSearchVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    // describeTable gives "## " and the title for a section, and the name and number joined by "|"
    // for a row. The accent is ignored at first, so "Élodie" comes before "Emma" as "el" does
    // before "em"; ordered by bytes it would come last. Equal given names are then ordered by
    // family name.
    const std::vector<std::string> all = {"## Import", "\xC3\x89lodie Blanc|4", "\xC3\x89lodie Roux|2",
                                          "Emma Brown|3", "Emma Stone|1"};
    EXPECT_EQ(ScreenDriver::describeTable(screen->tableView()), all);
    // The letter "o" occurs in all four names, so the search keeps every row and only their order
    // is put to the test.
    searchFor(driver, "o");
    EXPECT_EQ(ScreenDriver::describeTable(screen->tableView()), all);
    savePngs(driver, "search-collation");
}

// The rows of a result are drawn from the contacts it brought: with the
// store's contacts table gone, every row still paints its contact, and a
// search over the loaded books still finds them.
TEST_F(SettingsSearchTest, SearchTabRowsReadNoStoreRowWhilePainting) {
    addBook("Work", 0, {makeTestContact("Ann", "Lee", "5551234"), makeTestContact("Bob", "Stone", "5550000")});
    auto* screen = new QXContactSearchVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    const std::vector<std::string> all = {"## Work", "Ann Lee|5551234", "Bob Stone|5550000"};
    ASSERT_EQ(ScreenDriver::describeTable(screen->tableView()), all);
    exec("ALTER TABLE qx_contacts RENAME TO qx_contacts_away");
    // Reloading makes the table ask for its rows again. If a row fetched its contact from the
    // store at that point, the missing table would leave it blank or changed in the comparison
    // that follows.
    screen->tableView()->reloadData();
    EXPECT_EQ(ScreenDriver::describeTable(screen->tableView()), all);
    EXPECT_FALSE(driver.savePng("search-no-store-read").empty());
    searchFor(driver, "bob");
    EXPECT_EQ(ScreenDriver::describeTable(screen->tableView()), (std::vector<std::string>{"## Work", "Bob Stone|5550000"}));
    EXPECT_EQ(driver.shownAlert(), nullptr);
    // The store outlives this test, and the next set-up begins by listing the books, which would
    // fail with the contacts table still renamed.
    exec("ALTER TABLE qx_contacts_away RENAME TO qx_contacts");
}

TEST_F(SettingsSearchTest, ASearchThatCannotReadTheBooksSaysWhy) {
    addBook("Work", 0, {makeTestContact("Ann", "Lee", "5551234")});
    // The table is taken away before the screen is made, so it is the screen's first load that
    // fails and there is no earlier list to fall back on.
    exec("ALTER TABLE qx_contacts RENAME TO qx_contacts_away");
    auto* screen = new QXContactSearchVC();
    ScreenDriver driver = show(screen);
    settle(driver);
    // The same read here meets the same failure: its text is the one shown.
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_LT(QXContactManager::shared().getAllContactSources(sources), 0);
    // The manager's error belongs to the read just made on this thread, so it is fetched before
    // any other call could replace it. Comparing with its text ties the alert to the real cause,
    // and the separate check for an empty message rules out two blank texts agreeing.
    const auto error = QXContactManager::shared().qxError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(driver.alertMessage().toStdString(), error->localizedMessage());
    EXPECT_FALSE(driver.alertMessage().isEmpty());
    EXPECT_TRUE(screen->sections().empty());
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    exec("ALTER TABLE qx_contacts_away RENAME TO qx_contacts");
}

}  // namespace
