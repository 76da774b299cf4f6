/*
 * Keeps the current theme's colours in a process-wide cache, so that styling a view costs an array
 * read and not a lookup and parse of the theme file's text. QXThemeHelper supplies the theme's
 * name and colours; reloadColor() copies them here and then gives the application windows a new
 * palette. A theme change therefore has to reach the helper first and reloadColor() second, or the
 * cache keeps the old colours.
 */
#include "ui/main/theme/QXGlobal.h"

#include <array>

#include "platform/ui/ContactsAccess.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/ui/AppWindow.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/theme/QXThemePalette.h"

namespace {

// Must keep the order of QXThemeColor, since the enum's value is the index here. An entry too few
// would leave a null pointer, from which reloadColor() cannot build a key.
constexpr std::array<const char*, kQXThemeColorCount> kKeys = {
    "bg1", "bg2", "bg3", "text_dark", "text_light", "text_highlight", "placeholder", "light_blue",
    "dark_blue", "blue", "red", "rose_red", "green", "white", "light_gray", "nav_bg", "nav_text",
    "table_divider", "table_bg", "table_text", "table_text_light", "table_pressed_bg",
    "table_section_bg", "tabbar_bg", "thumbnail_bg_1", "thumbnail_bg_2", "thumbnail_bg_3",
    "thumbnail_bg_4", "thumbnail_bg_5", "thumbnail_bg_6", "thumbnail_bg_7",
};

struct ColorCache {
    std::string theme;
    std::array<QColor, kQXThemeColorCount> colors;
};

// Never deleted, so references handed out by color() stay valid to the end of the process, though
// a reload changes the colours behind them.
ColorCache& cache() {
    static ColorCache* c = new ColorCache();
    return *c;
}

}  // namespace

QXGlobal& QXGlobal::shared() {
    static QXGlobal* instance = new QXGlobal();  // lives for the process
    return *instance;
}

QXGlobal::QXGlobal() { reloadColor(); }

void QXGlobal::reloadColor() {
    QXThemeHelper& helper = QXThemeHelper::shared();
    ColorCache& c = cache();
    c.theme = helper.getCurrentTheme();
    for (size_t i = 0; i < kKeys.size(); ++i) c.colors[i] = helper.getColor(kKeys[i]);
    // Every window's widgets read the new colours from their palette.
    AppWindow::setThemePalette(QXThemePalette());
}

const QColor& QXGlobal::color(QXThemeColor key) {
    const int i = static_cast<int>(key);
    static const QColor black(0, 0, 0);
    // A value cast from outside the enum reads black instead of running past the array.
    if (i < 0 || i >= kQXThemeColorCount) return black;
    return cache().colors[static_cast<size_t>(i)];
}

const std::string& QXGlobal::themeName() { return cache().theme; }

const char* QXGlobal::colorKey(QXThemeColor key) {
    const int i = static_cast<int>(key);
    if (i < 0 || i >= kQXThemeColorCount) return "";
    return kKeys[static_cast<size_t>(i)];
}

std::string QXGlobal::imageName(const std::string& name) const {
    return QXThemeHelper::shared().getImageName(name);
}

bool QXGlobal::isPermissionDenied(const std::string& key) const {
    if (key != kPermissionContacts) return false;
    // The platform's statuses: 1 restricted, 2 denied.
    const int status = static_cast<int>(ContactsAccess::status());
    return status == 1 || status == 2;
}

QColor QXGlobal::getThumbnailBgColor(int index) const {
    const int r = index % 7;  // truncating: the remainder has the sign of the index
    // Index 8 gives 1 and so thumbnail_bg_2; 7 gives 0 and -1 gives -1, and both fall through to
    // thumbnail_bg_1.
    if (r >= 1 && r <= 6)
        return color(static_cast<QXThemeColor>(static_cast<int>(QXThemeColor::thumbnail_bg_1) + r));
    return color(QXThemeColor::thumbnail_bg_1);
}

std::string QXGlobal::appVersion() { return TABULON_APP_VERSION; }

std::string QXGlobal::deviceNameForModel(const std::string& model) {
    if (model == "iPod touch") return "iPod";
    if (model == "iPad") return "iPad";
    return "iPhone";
}

std::string QXGlobal::deviceName() {
    // A desktop is none of the models the texts name: it is called what it is.
    return "computer";
}
