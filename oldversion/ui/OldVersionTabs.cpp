#include "oldversion/ui/OldVersionTabs.h"

#include <memory>
#include <mutex>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/QXSearchIndex.h"
#include "oldversion/ui/OldTabRoots.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "oldversion/ui/SettingItemObject.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "oldversion/ui/settings/SettingReviseTranslationViewController.h"
#include "oldversion/ui/settings/SettingViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/tabs/QXMainVC.h"
#include "ui/main/tabs/QXOldVersionScreens.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// The old version's tab bar: its bar in the theme's colours, and the session
// of its opening, which ends when the tab bar is deleted, however it goes.
class OldVersionTabBarController : public TabBarController {
  public:
    explicit OldVersionTabBarController(std::shared_ptr<OldVersionSession> session) : session_(std::move(session)) {
        setObjectName("OldVersionTabBar");
        // Coloured as the current interface's tab bar: the titles of the tabs
        // not shown read on the bar (the bar's own grey did not, at 2.8:1).
        QXMainVC::styleTabBar(tabBar());
        themeObservation_ = NotificationCenter::defaultCenter().observe(
            kQXThemeChangedNotification, nullptr, [this](const Notification&) { QXMainVC::styleTabBar(tabBar()); });
    }
    ~OldVersionTabBarController() override { session_->end(); }
    OldVersionSession& session() const { return *session_; }

  private:
    std::shared_ptr<OldVersionSession> session_;
    NotificationCenter::Registration themeObservation_;
};

// The settings whose "Revise_Translation" the text source follows: the first
// settings of a run read from the disk, then each opening's settings made
// from them. From then on the My Translation switch keeps the two in step.
std::mutex gFollowedSettingsMutex;
std::weak_ptr<ParamsObject> gFollowedSettings;
// One application of the stored switch at a time (it may read the user's sheet).
std::mutex gApplyingSwitchMutex;

bool textsFollowSettings(const std::shared_ptr<ParamsObject>& params) {
    std::lock_guard<std::mutex> lock(gFollowedSettingsMutex);
    return params != nullptr && gFollowedSettings.lock() == params;
}

// Makes the text source follow the translation switch stored in the settings,
// unless it follows them already: switched on, the user's translation sheet is
// read into the overlay (here, on a worker), so the screens made next show the
// user's texts. A sheet that cannot be read leaves the built-in texts.
void followTheStoredTranslationSwitch(const std::shared_ptr<ParamsObject>& params) {
    const std::lock_guard<std::mutex> applying(gApplyingSwitchMutex);
    if (textsFollowSettings(params)) return;
    const bool on = SettingItemObject::boolValueOf(QString::fromStdString(
        params->getAParam(SettingReviseTranslationViewController::kSettingKey)));
    MyTranslationHelper::shared().applySetting(on);
    std::lock_guard<std::mutex> lock(gFollowedSettingsMutex);
    gFollowedSettings = params;
}

}  // namespace

TabBarController* MakeOldVersionTabBar() {
    // Each opening makes new settings from the ones in memory, which hold the
    // file as it was read at start plus everything set since: the main thread
    // never reads the file. An opening through the current interface follows
    // the start-up load (WhenOldVersionReady), so this finds them in memory.
    const std::shared_ptr<ParamsObject> loaded = awaitGlobalParams();
    std::shared_ptr<ParamsObject> params = loaded->reopened();
    params->initArrays();
    setGlobalParams(params);
    {
        // The new settings hold the same switch as those the texts follow.
        std::lock_guard<std::mutex> lock(gFollowedSettingsMutex);
        if (gFollowedSettings.lock() == loaded) gFollowedSettings = params;
    }
    auto* tabs = new OldVersionTabBarController(OldVersionSession::begin());
    // What earlier runs left in the temporary folder, and the preview's index
    // files they kept in the library, go (off the main thread).
    GlobalQueue::shared().dispatchAsync([tmp = CommonUtilObject::temporaryFilePath()] {
        OldWorkFolder::clearLeftovers(tmp);
        QXSearchIndex::removeLibraryFiles(PreviewImportContactsViewController::kIndexName);
    });
    std::vector<Screen*> roots;
    const std::pair<Screen*, const char*> tabRoots[] = {{new ExportRootViewController(), "Export"},
                                                        {new ImportRootViewController(), "Import"},
                                                        {new SettingViewController(), "Setting"}};
    for (const auto& [root, key] : tabRoots) {
        auto* nav = new NavigationController(root);
        nav->tabBarItem().setTitle(OldText(key));
        roots.push_back(nav);
    }
    tabs->setViewControllers(roots);
    tabs->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    return tabs;
}

void InstallOldVersionScreens() { QXSetOldVersionTabBarMaker(MakeOldVersionTabBar, WhenOldVersionReady); }

void LoadOldVersionSettings() {
    GlobalQueue::shared().dispatchAsync(
        [] { followTheStoredTranslationSwitch(awaitGlobalParams()); });
}

void LoadOldVersionTexts() {
    GlobalQueue::shared().dispatchAsync([] { MyTranslationHelper::shared().loadTables(); });
}

void WhenOldVersionReady(std::function<void()> then) {
    if (MyTranslationHelper::shared().tablesInMemory() && textsFollowSettings(gGlobalParams()))
        return then();
    GlobalQueue::shared().dispatchAsync([then = std::move(then)]() mutable {
        MyTranslationHelper::shared().loadTables();
        followTheStoredTranslationSwitch(awaitGlobalParams());
        MainQueue::main().post(std::move(then));
    });
}

void FinishOldVersionSettings() { ParamsObject::waitForWrites(); }

void CloseOldVersion(Screen* screen) {
    TabBarController* tabs = screen != nullptr ? screen->tabBarController() : nullptr;
    if (tabs == nullptr) return;
    if (auto* old = dynamic_cast<OldVersionTabBarController*>(tabs)) old->session().end();
    // What a screen inside the tabs presents (the import preview, Map Fields,
    // a picker) belongs to the window, not to the tab bar: it goes first, or
    // it would stay over the window once the tab bar has gone.
    // (Screens carry no meta-object of their own: found as widgets, then cast.)
    for (QWidget* child : tabs->findChildren<QWidget*>()) {
        auto* inside = dynamic_cast<Screen*>(child);
        if (inside != nullptr && inside->presentedViewController() != nullptr) inside->dismissViewController(false);
    }
    tabs->dismissViewController(true);
}
