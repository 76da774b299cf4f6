#include "ui/main/tabs/QXOldVersionScreens.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/tabs/QXMainVC.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// A root screen that shows its title only; the Export root also carries the
// "Close" item that dismisses the old version's tab bar.
class QXOldVersionTitleScreen : public QXBaseViewController {
  public:
    QXOldVersionTitleScreen(const char* titleKey, bool closes) : titleKey_(titleKey), closes_(closes) {}

  protected:
    void viewDidLoad() override {
        QXBaseViewController::viewDidLoad();
        setTitle(QXLocalizedString(titleKey_));
        tabBarItem().setTitle(QXLocalizedString(titleKey_));
        initNav();
    }
    void initNav() override {
        if (!closes_) return;
        const MainQueueContext main(this);
        navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(QXLocalizedString("Close"), [this, main] {
            if (!main.alive()) return;
            if (TabBarController* tabs = tabBarController()) tabs->dismissViewController(true);
        }));
    }

  private:
    const char* titleKey_;
    bool closes_;
};

std::function<TabBarController*()>& oldVersionTabBarMaker() {
    static std::function<TabBarController*()> maker;
    return maker;
}

QXOldVersionReadiness& oldVersionReadiness() {
    static QXOldVersionReadiness whenReady;
    return whenReady;
}

// An opening waits for the old version to be ready (main thread only).
bool gOpeningWaits = false;

}  // namespace

void QXSetOldVersionTabBarMaker(std::function<TabBarController*()> maker, QXOldVersionReadiness whenReady) {
    oldVersionTabBarMaker() = std::move(maker);
    oldVersionReadiness() = std::move(whenReady);
}

TabBarController* QXMakeOldVersionTabBarController() {
    if (const auto& maker = oldVersionTabBarMaker()) return maker();
    auto* tabs = new TabBarController();
    std::vector<Screen*> roots;
    for (const char* key : {"Export", "Import", "Setting"}) {
        auto* root = new QXOldVersionTitleScreen(key, roots.empty());
        auto* nav = new NavigationController(root);
        nav->tabBarItem().setTitle(QXLocalizedString(key));
        roots.push_back(nav);
    }
    tabs->setViewControllers(roots);
    tabs->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // In the theme's bar colours, as the old version's own tab bar.
    QXMainVC::styleTabBar(tabs->tabBar());
    return tabs;
}

void QXPresentOldVersion(Screen* over, int selectedTab, std::function<void(TabBarController*)> presented) {
    auto open = [over, selectedTab, presented = std::move(presented)] {
        AppAnalysticsHelper::logEnterOldVersion();
        TabBarController* tabs = QXMakeOldVersionTabBarController();
        if (selectedTab != 0) tabs->setSelectedIndex(selectedTab);
        over->presentViewController(tabs, true);
        QXGlobal::shared().setIsInOldVersion(true);
        QXGlobal::shared().setOldVersionTabBarController(tabs);
        if (presented) presented(tabs);
    };
    const QXOldVersionReadiness& whenReady = oldVersionReadiness();
    if (!whenReady) return open();
    if (gOpeningWaits) return;
    gOpeningWaits = true;
    const MainQueueContext main(over);
    whenReady([main, open = std::move(open)] {
        gOpeningWaits = false;
        if (main.alive()) open();
    });
}
