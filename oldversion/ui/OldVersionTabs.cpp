#include "oldversion/ui/OldVersionTabs.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/OldTabRoots.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/settings/SettingViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXMainVC.h"
#include "ui/main/QXNotificationNames.h"
#include "ui/main/QXOldVersionScreens.h"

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

}  // namespace

TabBarController* MakeOldVersionTabBar() {
    // Each opening makes new settings from the ones in memory, which hold the
    // file as it was read at start plus everything set since: the main thread
    // never reads the file. An opening through the current interface follows
    // the start-up load (WhenOldVersionReady), so this finds them in memory.
    std::shared_ptr<ParamsObject> params = awaitGlobalParams()->reopened();
    params->initArrays();
    setGlobalParams(params);
    auto* tabs = new OldVersionTabBarController(OldVersionSession::begin());
    // What earlier runs left in the temporary folder goes (off the main thread).
    GlobalQueue::shared().dispatchAsync(
        [tmp = CommonUtilObject::temporaryFilePath()] { OldWorkFolder::clearLeftovers(tmp); });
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

void LoadOldVersionSettings() { loadGlobalParamsInBackground(); }

void LoadOldVersionTexts() {
    GlobalQueue::shared().dispatchAsync([] { MyTranslationHelper::shared().loadTables(); });
}

void WhenOldVersionReady(std::function<void()> then) {
    if (MyTranslationHelper::shared().tablesInMemory() && gGlobalParams() != nullptr) return then();
    GlobalQueue::shared().dispatchAsync([then = std::move(then)]() mutable {
        MyTranslationHelper::shared().loadTables();
        awaitGlobalParams();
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
