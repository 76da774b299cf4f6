/*
 * Builds a tab bar of three title-only screens, each the root of its own navigation stack and made
 * from one localisation key. The caller gets the bar set to full screen but not yet presented.
 */
#include "ui/main/QXOldVersionScreens.h"

#include "platform/ui/NavigationController.h"
#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXStrings.h"

namespace {

// A root screen that shows its title only.
class QXOldVersionTitleScreen : public QXBaseViewController {
  public:
    explicit QXOldVersionTitleScreen(const char* titleKey) : titleKey_(titleKey) {}

  protected:
    void viewDidLoad() override {
        QXBaseViewController::viewDidLoad();
        setTitle(QXLocalizedString(titleKey_));
        tabBarItem().setTitle(QXLocalizedString(titleKey_));
    }

  private:
    // The pointer is kept, not the characters, so the key must outlive the screen; the string
    // literals passed below do.
    const char* titleKey_;
};

}  // namespace

TabBarController* QXMakeOldVersionTabBarController() {
    auto* tabs = new TabBarController();
    std::vector<Screen*> roots;
    for (const char* key : {"Export", "Import", "Setting"}) {
        auto* root = new QXOldVersionTitleScreen(key);
        auto* nav = new NavigationController(root);
        // Set here too, so the tab's label does not wait for the root's view to load.
        nav->tabBarItem().setTitle(QXLocalizedString(key));
        roots.push_back(nav);
    }
    tabs->setViewControllers(roots);
    tabs->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    return tabs;
}
