#include "ui/main/tabs/QXMainVC.h"

#include "platform/ui/ImageLibrary.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/tabs/QXContactSearchVC.h"
#include "ui/main/tabs/QXContactSettingsVC.h"
#include "ui/main/tabs/QXContactSourcesVC.h"
#include "ui/main/theme/QXGlobal.h"

const QXMainVC::Tab QXMainVC::kTabs[3] = {
    {"Contacts", "icn_tab_contact_inactive.png", "icn_tab_contact_active.png"},
    {"Search", "icn_tab_search_inactive.png", "icn_tab_search_active.png"},
    {"Setting", "icn_tab_setting_inactive.png", "icn_tab_setting_active.png"},
};

QXMainVC::QXMainVC(QWidget* parent) : TabBarController(parent) {}

QXMainVC::~QXMainVC() = default;

void QXMainVC::viewDidLoad() {
    TabBarController::viewDidLoad();
    // The first tab is shown at once; the others are made when first shown
    // (their items are on the bar from the start).
    auto item = [](int i) {
        TabBarItem made;
        made.setTitle(QXLocalizedString(kTabs[i].titleKey));
        made.setImageNamed(kTabs[i].image);
        // The selected image keeps its own colours.
        made.setSelectedImageNamed(kTabs[i].selectedImage, ImageRenderingMode::AlwaysOriginal);
        return made;
    };
    auto* contacts = new NavigationController(new QXContactSourcesVC());
    contacts->tabBarItem() = item(0);
    std::vector<DeferredTab> later;
    later.push_back({item(1), [] { return new NavigationController(new QXContactSearchVC()); }});
    later.push_back({item(2), [] { return new NavigationController(new QXContactSettingsVC()); }});
    setDeferredViewControllers(contacts, std::move(later));
    styleTabBar(tabBar());
    tabBar()->setTranslucent(true);
    // The window's screens are made while the font configuration loads: the
    // bar's pictures, and those of the first tab's screen (whose view loads
    // as the window shows), are read now rather than after it.
    tabBar()->preparePictures();
    QXContactSourcesVC::readPicturesAhead();
    themeObservation_ = NotificationCenter::defaultCenter().observe(
        kQXThemeChangedNotification, nullptr, [this](const Notification&) { themeDidChanged(); });
}

void QXMainVC::themeDidChanged() { styleTabBar(tabBar()); }

void QXMainVC::styleTabBar(TabBar* bar) {
    // Titles as the theme's text pairs have them on the bar (4.5:1).
    bar->setBarTintColor(QXGlobal::color(QXThemeColor::tabbar_bg));
    bar->setTintColor(QXGlobal::color(QXThemeColor::blue));
    bar->setUnselectedItemTintColor(QXGlobal::color(QXThemeColor::text_light));
}
