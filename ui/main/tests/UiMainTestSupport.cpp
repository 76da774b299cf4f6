#include "ui/main/tests/UiMainTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <stdlib.h>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AnalyticsLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/MnemonicText.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "ui/main/drawing/ContactPhotoCache.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "services/model/QXContactObj.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "tests/support/TempFolder.h"

// The folder of the pictures a test saves on its own (not through the screen
// driver, whose states go to their pass's folder): made on first use, since
// no driver's state need have made it before.
std::string screenshotFolder() {
    std::error_code ignored;
    std::filesystem::create_directories(TABULON_SCREENSHOT_DIR, ignored);
    return TABULON_SCREENSHOT_DIR;
}

QStringList cutTexts(QWidget* root) {
    QStringList cut;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        QString text;
        bool whole = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (text.isEmpty() || label->textFormat() == Qt::RichText) continue;
            if (label->wordWrap())
                whole = label->height() >= label->heightForWidth(label->width());
            else
                whole = label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = MnemonicText::shown(button->text());
            if (text.isEmpty()) continue;
            whole = button->width() >= button->fontMetrics().horizontalAdvance(text);
        } else {
            continue;
        }
        const QRect inRoot(w->mapTo(root, QPoint()), w->size());
        if (!root->rect().contains(inRoot)) whole = false;
        if (!whole)
            cut << QString("%1 (%2x%3 at %4,%5)").arg(text).arg(w->width()).arg(w->height()).arg(inRoot.x()).arg(inRoot.y());
    }
    return cut;
}

void UiMainTest::SetUp() {
    home_ = scratch::makeFolder("tabulon-ui-main-");
    ASSERT_FALSE(home_.empty());
    setenv("TABULON_HOME", home_.c_str(), 1);
    setenv("TABULON_RESOURCES", TABULON_APP_RESOURCES, 1);
    ASSERT_EQ(UserDefaults::resetStandard(AppHome(home_)), 0);
    AnalyticsLog::shared().setFilePath(libraryPath() + "/" + AnalyticsLog::kFileName);
    LocalizedStrings::main().reset(TABULON_APP_RESOURCES, {"en"});
    ImageLibrary::clearCache();
    ContactPhotoCache::shared().clear();
    Clock::setCurrent(&clock_);
    setDesktopDark(false);
    // A first launch's interface state (in the night theme for a night PNG pass).
    QXThemeHelper::shared().initTheme();
    if (ScreenDriver::shotPass().theme == "night") QXThemeHelper::shared().changeTheme("night");
    ScreenDriver::setThemeName([] {
        return QString::fromStdString(QXThemeHelper::shared().getCurrentTheme()).toLower() == "night" ? "night"
                                                                                                     : "light";
    });
    QXGlobal::shared().reloadColor();
    QXGlobal::shared().setIsInOldVersion(false);
    QXGlobal::shared().setIsInImportMainVC(false);
    QXGlobal::shared().setOldVersionTabBarController(nullptr);
    gCloudAuthViewController = nullptr;
}

void UiMainTest::TearDown() {
    registrations_.clear();
    pump();
    // Every window of the test is closed by now: nothing of its screens may
    // be left, neither a window nor a cell.
    const QStringList leftovers = ScreenDriver::leftovers();
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join("\n").toStdString();
    // A launch installs the contacts question for the process's store, and
    // its keeper: none outlives its test, nor a decision still being kept.
    DevContactStore::setAccessPrompt({});
    for (int round = 0; round < 1000 && !ContactsAccess::settled(); ++round) {
        GlobalQueue::shared().waitIdle();
        pump();
    }
    ContactsAccess::setKeeper({});
    // What the closed screens let go is cleared on the background queue (a
    // job's working folder under the home's tmp/): it ends before the home
    // goes, or the two removals race and the home is left half removed.
    GlobalQueue::shared().waitIdle();
    Clock::setCurrent(nullptr);
    // The themed screens' theme is told for this fixture's cases only: a
    // later case that draws widgets in Qt's own palette saves them in the
    // PNG pass's theme, whichever theme this case ended in and whichever
    // cases the pass runs before it.
    ScreenDriver::setThemeName({});
    scratch::removeFolder(home_);
    // Removed whole: a job still writing into the home or clearing its
    // working copies there would leave the folder behind.
    EXPECT_FALSE(std::filesystem::exists(home_)) << home_ << " is left after the test";
}

void UiMainTest::setDesktopDark(bool dark) {
    QPalette palette;
    const QColor window = dark ? QColor(0x24, 0x24, 0x24) : QColor(0xEF, 0xEF, 0xEF);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    QApplication::setPalette(palette);
}

void UiMainTest::pump() {
    int quiet = 0;
    for (int turn = 0; turn < 1000 && quiet < 2; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        quiet = MainQueue::main().runDue() == 0 ? quiet + 1 : 0;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void UiMainTest::switchTheme(const std::string& name) {
    QXThemeHelper::shared().changeTheme(name);
    QXGlobal::shared().reloadColor();
    NotificationCenter::defaultCenter().post(kQXThemeChangedNotification);
    pump();
}

void UiMainTest::startInTheFirstLaunchTheme() {
    ASSERT_EQ(UserDefaults::standard().removeObject(QXThemeHelper::kThemeKey), kPlatformOk);
    ASSERT_EQ(UserDefaults::standard().synchronize(), kPlatformOk);
    QXThemeHelper::shared().initTheme();
    QXGlobal::shared().reloadColor();
}

std::shared_ptr<std::vector<Notification>> UiMainTest::record(const std::string& name) {
    auto seen = std::make_shared<std::vector<Notification>>();
    registrations_.push_back(NotificationCenter::defaultCenter().observe(
        name, nullptr, [seen](const Notification& n) { seen->push_back(n); }));
    return seen;
}

std::shared_ptr<QXContactObj> makeTestContact(const std::string& first, const std::string& last,
                                              const std::string& phone, const std::string& email) {
    auto c = std::make_shared<QXContactObj>();
    c->setFirstName(first);
    c->setLastName(last);
    if (!phone.empty()) {
        QXLabeledString p(std::shared_ptr<QXCLabeledString>{});
        p.setValue(phone);
        c->setPhoneNumbers({p});
    }
    if (!email.empty()) {
        QXLabeledString e(std::shared_ptr<QXCLabeledString>{});
        e.setValue(email);
        c->setEmailAddresses({e});
    }
    return c;
}
