/*
 * Builds a three-tab root: viewDidLoad puts each root screen in its own navigation stack, gives
 * the stack's tab item its title and images from kTabs, and then hands the stacks to the tab bar.
 * The bar's colours are set there first and again through themeDidChanged at each theme
 * notification.
 */
#include "ui/main/QXMainVC.h"

#include "platform/ui/ImageLibrary.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/QXContactSearchVC.h"
#include "ui/main/QXContactSettingsVC.h"
#include "ui/main/QXContactSourcesVC.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXNotificationNames.h"
#include "ui/main/QXStrings.h"

// Order matters: viewDidLoad pairs entry i with roots[i], so a tab is added or moved in both
// arrays. The titles are keys, localised only when the view loads.
const QXMainVC::Tab QXMainVC::kTabs[3] = {
    {"Contacts", "icn_tab_contact_inactive.png", "icn_tab_contact_active.png"},
    {"Search", "icn_tab_search_inactive.png", "icn_tab_search_active.png"},
    {"Setting", "icn_tab_setting_inactive.png", "icn_tab_setting_active.png"},
};

QXMainVC::QXMainVC(QWidget* parent) : TabBarController(parent) {}

QXMainVC::~QXMainVC() = default;

void QXMainVC::viewDidLoad() {
    TabBarController::viewDidLoad();
    Screen* roots[3] = {new QXContactSourcesVC(), new QXContactSearchVC(), new QXContactSettingsVC()};
    std::vector<Screen*> tabs;
    for (int i = 0; i < 3; ++i) {
        auto* nav = new NavigationController(roots[i]);
        TabBarItem& item = nav->tabBarItem();
        item.setTitle(QXLocalizedString(kTabs[i].titleKey));
        item.setImage(ImageLibrary::imageNamed(kTabs[i].image));
        // The selected image keeps its own colours.
        item.setSelectedImage(ImageLibrary::imageNamed(kTabs[i].selectedImage),
                              ImageRenderingMode::AlwaysOriginal);
        tabs.push_back(nav);
    }
    setViewControllers(tabs);
    styleTabBar();
    tabBar()->setTranslucent(true);
    // Registered last, when the bar has its tabs and first colours.
    themeObservation_ = NotificationCenter::defaultCenter().observe(
        kQXThemeChangedNotification, nullptr, [this](const Notification&) { themeDidChanged(); });
}

void QXMainVC::themeDidChanged() { styleTabBar(); }

void QXMainVC::styleTabBar() {
    // Titles as the theme's text pairs have them on the bar (4.5:1).
    tabBar()->setBarTintColor(QXGlobal::color(QXThemeColor::tabbar_bg));
    tabBar()->setTintColor(QXGlobal::color(QXThemeColor::blue));
    tabBar()->setUnselectedItemTintColor(QXGlobal::color(QXThemeColor::text_light));
}
