/*
 * Loads one theme's property list into memory and answers colour and image lookups from it.
 * changeTheme() is the centre: it picks the file, replaces the table and stores the name when that
 * is new, while getColor() parses the table's text anew on each call. The name lives in the user
 * defaults and not in this object, so getCurrentTheme() and getImageName() follow the stored
 * setting, and the colours follow the last changeTheme(). Views that use QXGlobal's cache see a
 * change only after its reloadColor().
 */
#include "ui/main/theme/QXThemeHelper.h"

#include <QString>
#include <algorithm>

#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/SystemAppearance.h"
#include "services/book/service/QXBookService.h"

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

QXThemeHelper& QXThemeHelper::shared() {
    static QXThemeHelper* instance = new QXThemeHelper();  // lives for the process
    return *instance;
}

QXThemeHelper::QXThemeHelper() { initTheme(); }

// With no theme stored, getCurrentTheme() answers the default, and changeTheme() then stores that
// name.
void QXThemeHelper::initTheme() { changeTheme(getCurrentTheme()); }

bool QXThemeHelper::isFollowSysTheme() const {
    return UserDefaults::standard().boolForKey(kFollowSysThemeKey);
}

void QXThemeHelper::setIsFollowSysTheme(bool follow) {
    // Read at once; the file is written on the book service's worker.
    QXBookService& service = QXBookService::shared();
    service.run(service.setSetting(kFollowSysThemeKey, follow), nullptr);
}

std::string QXThemeHelper::getCurrentTheme() const {
    UserDefaults& defaults = UserDefaults::standard();
    // A stored value of another type counts as no theme at all, the same as a missing one.
    if (!std::holds_alternative<std::string>(defaults.objectForKey(kThemeKey))) return kThemeDefault;
    return defaults.stringForKey(kThemeKey);
}

void QXThemeHelper::setCurrentTheme(const std::string& name) {
    // Read at once; the file is written on the book service's worker.
    QXBookService& service = QXBookService::shared();
    service.run(service.setSetting(kThemeKey, name), nullptr);
}

std::string QXThemeHelper::getSysTheme() const {
    switch (SystemAppearance::current()) {
        case SystemAppearance::Style::Dark:
            return kThemeNight;
        case SystemAppearance::Style::Light:
            return kThemeDefault;
        // Leaves the switch to reach the log line and the default below.
        case SystemAppearance::Style::Unspecified:
            break;
    }
    util_log_native("QXThemeHelper: the desktop's style is unknown; taking the default theme");
    return kThemeDefault;
}

void QXThemeHelper::changeTheme(const std::string& name) {
    // Only the night theme, in whatever case it is written, has its own file here; "light" and
    // unknown names load the default one. The name is still stored as it was given.
    const std::string file = equalsIgnoringCase(name, kThemeNight) ? kNightThemeFile : kDefaultThemeFile;
    const std::string path = LocalizedStrings::defaultResourcesPath() + "/" + file;
    auto table = std::make_unique<PlistValue>();
    const int32_t rc = PropertyList::readFile(path, *table);
    // A file that reads well but holds no dictionary is treated like an unreadable one: the table
    // is dropped, and getColor() answers black for each key.
    if (rc != kPlatformOk || !table->isDictionary()) {
        util_log_native("QXThemeHelper: cannot read the theme file " + path + " (" +
                        std::to_string(rc) + "); every colour is black");
        table.reset();
    }
    properties_ = std::move(table);
    // The choice is stored only when it differs from the stored one: a start
    // in the stored theme writes no settings.
    const UserDefaults::Value stored = UserDefaults::standard().objectForKey(kThemeKey);
    // Null when nothing or a non-string is stored, and then the name is written. It points into
    // `stored`, which must stay a named local for that reason. The comparison minds case, unlike
    // the choice of the file.
    const std::string* storedName = std::get_if<std::string>(&stored);
    if (storedName == nullptr || *storedName != name) setCurrentTheme(name);
}

double QXThemeHelper::colorComponentFrom(const std::string& text, size_t start, size_t length) {
    // The order matters: `start` is checked first, so the unsigned subtraction cannot wrap around.
    if (length == 0 || start > text.size() || length > text.size() - start) return 0.0;
    std::string digits = text.substr(start, length);
    // A single digit is doubled, as in CSS short colours: "8" becomes "88", which is 136, and 136
    // / 255 is about 0.53; "F" becomes "FF" and gives exactly 1.0.
    if (digits.size() == 1) digits += digits;
    int value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        // One bad character makes the whole component 0, not just its digit; the other components
        // keep their values.
        if (d < 0) return 0.0;
        value = value * 16 + d;
    }
    return value / 255.0;
}

// Reads RGB, ARGB, RRGGBB or AARRGGBB, with alpha in front where there is one. For example
// "#80FF0000" loses its "#", has 8 characters and gives alpha 128 / 255, about 0.5, with full red
// and no green or blue. Every "#" is dropped, wherever it stands.
QColor QXThemeHelper::colorFromText(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (char c : raw)
        if (c != '#') text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Opaque black is the starting point, so the forms without alpha stay opaque and a text of
    // another length comes out black.
    double a = 1.0, r = 0.0, g = 0.0, b = 0.0;
    switch (text.size()) {
        case 3:
            r = colorComponentFrom(text, 0, 1);
            g = colorComponentFrom(text, 1, 1);
            b = colorComponentFrom(text, 2, 1);
            break;
        case 4:
            a = colorComponentFrom(text, 0, 1);
            r = colorComponentFrom(text, 1, 1);
            g = colorComponentFrom(text, 2, 1);
            b = colorComponentFrom(text, 3, 1);
            break;
        case 6:
            r = colorComponentFrom(text, 0, 2);
            g = colorComponentFrom(text, 2, 2);
            b = colorComponentFrom(text, 4, 2);
            break;
        case 8:
            a = colorComponentFrom(text, 0, 2);
            r = colorComponentFrom(text, 2, 2);
            g = colorComponentFrom(text, 4, 2);
            b = colorComponentFrom(text, 6, 2);
            break;
        default:
            break;  // opaque black
    }
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

QColor QXThemeHelper::getColor(const std::string& key) const {
    // The table is null after a failed load, so it is tested before the lookup. A missing key or a
    // value that is no string also gives black.
    const PlistValue* value = properties_ ? properties_->find(key) : nullptr;
    if (value == nullptr || !value->isString()) return QColor(0, 0, 0);
    return colorFromText(value->text());
}

// The themed name: unchanged in "default" and "light"; otherwise the name cut
// at its first "." into base and rest becomes base + "_" + theme + rest
// ("table_cell_arrow" -> "table_cell_arrow_night", "a.b.png" ->
// "a_night.b.png"), when an image of that name exists; else unchanged.
std::string QXThemeHelper::getImageName(const std::string& name) const {
    const std::string theme = getCurrentTheme();
    // Here the stored name is compared exactly, and below it goes into the file name exactly as it
    // is spelled.
    if (theme == kThemeDefault || theme == kThemeLight) return name;
    const size_t dot = name.find('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string candidate = base + "_" + theme + rest;
    return ImageLibrary::exists(candidate) ? candidate : name;
}
