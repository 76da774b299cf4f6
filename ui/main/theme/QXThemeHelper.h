// The theme of the current interface: the current theme's name and the
// follow-the-system switch (both in the user defaults), the colour table of
// the current theme (a property list among the resources: "ThemeNight.plist"
// for "night", "ThemeDefault.plist" for every other name), the reading of
// colour texts, and the names of theme-specific images.
//
// Colour texts are hexadecimal digits with any number of "#" (ignored):
// RGB, ARGB, RRGGBB or AARRGGBB. Any other length, a key the table lacks, a
// value that is not a text, and every key while no table could be read (a
// missing or damaged file) give opaque black: a bad theme file never stops
// the interface. A component with a non-hexadecimal digit reads as 0.
//
// Screens do not read the table: QXGlobal copies it into its colour cache.
// A full theme switch is changeTheme(), QXGlobal::reloadColor(), then the
// notification kQXThemeChangedNotification.
// Main thread only; one shared instance, or instances of their own in tests.
#pragma once

#include <QColor>
#include <memory>
#include <string>

#include "platform/foundation/PropertyList.h"

class QXThemeHelper {
  public:
    static constexpr const char* kThemeKey = "qx_param_theme";
    static constexpr const char* kFollowSysThemeKey = "qx_param_follow_sys_theme";
    static constexpr const char* kThemeDefault = "default";
    static constexpr const char* kThemeLight = "light";
    static constexpr const char* kThemeNight = "night";
    static constexpr const char* kDefaultThemeFile = "ThemeDefault.plist";
    static constexpr const char* kNightThemeFile = "ThemeNight.plist";

    static QXThemeHelper& shared();
    // Loads the stored theme (initTheme()).
    QXThemeHelper();
    QXThemeHelper(const QXThemeHelper&) = delete;
    QXThemeHelper& operator=(const QXThemeHelper&) = delete;

    void initTheme();

    // Read anew from the user defaults at every call.
    bool isFollowSysTheme() const;
    void setIsFollowSysTheme(bool follow);
    std::string getCurrentTheme() const;
    void setCurrentTheme(const std::string& name);
    // "night" when the desktop shows a dark style, else "default".
    std::string getSysTheme() const;

    // Loads the colour table of the theme and stores the name as current.
    void changeTheme(const std::string& name);

    QColor getColor(const std::string& key) const;
    // One component of a colour text: the digits at [start, start+length)
    // (a single digit doubled), as a fraction of 255. 0 outside the text.
    static double colorComponentFrom(const std::string& text, size_t start, size_t length);
    // A colour text as getColor() reads it (opaque black when unreadable).
    static QColor colorFromText(const std::string& text);

    // The image name to load in the current theme (see the .cpp).
    std::string getImageName(const std::string& name) const;

    // The table of the loaded theme file; nullptr when none could be read.
    const PlistValue* properties() const { return properties_.get(); }
    void setProperties(std::unique_ptr<PlistValue> properties) { properties_ = std::move(properties); }

  private:
    std::unique_ptr<PlistValue> properties_;
};
