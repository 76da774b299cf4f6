// The process-wide state of the current interface: the colour cache of the
// current theme (read by every screen, cell and view as it styles itself),
// themed image names, the contacts permission test, avatar thumbnail
// colours, the application's version and device word, and whether the old
// version or the import screen is showing, with the old version's tab bar.
//
// The colour cache is filled on first use of shared() and again by every
// reloadColor() (launch, theme switches), before kQXThemeChangedNotification
// goes out; reloadColor() also hands the application windows the theme's
// palette (QXThemePalette), from which the widgets take their colours. The
// cache is read through the static color() without going through the object.
// Main thread only; no lock.
#pragma once

#include <QColor>
#include <QPointer>
#include <string>

#include "platform/ui/TabBarController.h"

// The 31 theme colour keys, in the order the cache is filled.
enum class QXThemeColor : int {
    bg1, bg2, bg3, text_dark, text_light, text_highlight, placeholder, light_blue, dark_blue, blue,
    red, rose_red, green, white, light_gray, nav_bg, nav_text, table_divider, table_bg, table_text,
    table_text_light, table_pressed_bg, table_section_bg, tabbar_bg, thumbnail_bg_1, thumbnail_bg_2,
    thumbnail_bg_3, thumbnail_bg_4, thumbnail_bg_5, thumbnail_bg_6, thumbnail_bg_7,
};
constexpr int kQXThemeColorCount = 31;

class QXGlobal {
  public:
    static constexpr const char* kPermissionContacts = "Permission_Contacts";

    static QXGlobal& shared();
    QXGlobal(const QXGlobal&) = delete;
    QXGlobal& operator=(const QXGlobal&) = delete;

    // The cache, filled from QXThemeHelper::shared(): the current theme's
    // name, then each colour in key order.
    void reloadColor();
    static const QColor& color(QXThemeColor key);
    static const std::string& themeName();
    // The key's text ("nav_bg").
    static const char* colorKey(QXThemeColor key);

    // QXThemeHelper::getImageName().
    std::string imageName(const std::string& name) const;
    // "Permission_Contacts": the device contacts are restricted or denied.
    // Any other key: false.
    bool isPermissionDenied(const std::string& key) const;
    // thumbnail_bg_(r+1) for r = index % 7 (truncating) in 1..6, else thumbnail_bg_1.
    QColor getThumbnailBgColor(int index) const;

    static std::string appVersion();
    // The device word for texts: "iPod touch" -> "iPod", "iPad" -> "iPad",
    // any other model -> "iPhone". deviceName() is this machine's word:
    // "computer" on the desktop.
    static std::string deviceName();
    static std::string deviceNameForModel(const std::string& model);

    bool isInOldVersion() const { return isInOldVersion_; }
    void setIsInOldVersion(bool value) { isInOldVersion_ = value; }
    bool isInImportMainVC() const { return isInImportMainVC_; }
    void setIsInImportMainVC(bool value) { isInImportMainVC_ = value; }
    // The old version's tab bar while it exists (it owns itself in the window).
    TabBarController* oldVersionTabBarController() const { return oldVersionTabBar_.data(); }
    void setOldVersionTabBarController(TabBarController* tabs) { oldVersionTabBar_ = tabs; }

  private:
    QXGlobal();
    bool isInOldVersion_ = false;
    bool isInImportMainVC_ = false;
    QPointer<TabBarController> oldVersionTabBar_;
};
