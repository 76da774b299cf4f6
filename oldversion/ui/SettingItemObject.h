// One row of an old-version settings table (SettingBaseViewController): its
// title, its value (the detail of a value row; "Yes"/"No" of a switch row,
// read as a boolean by boolValueOf), its type, the number that identifies it
// within its screen, whether it shows a disclosure indicator and whether it
// is active. Main thread only.
#pragma once

#include <QString>
#include <memory>

class SettingItemObject {
  public:
    enum Type { kPlain = 0, kSwitch = 1, kValue = 2 };

    SettingItemObject(int type, const QString& title, const QString& subTitle, int itemId, bool showIndicator)
        : title(title), subTitle(subTitle), type(type), itemId(itemId), showIndicator(showIndicator) {}
    static std::shared_ptr<SettingItemObject> itemWithType(int type, const QString& title, const QString& subTitle,
                                                           int itemId, bool showIndicator) {
        return std::make_shared<SettingItemObject>(type, title, subTitle, itemId, showIndicator);
    }

    // A text read as a boolean: after leading blanks, "Y", "y", "T", "t" or a
    // digit 1-9 (after an optional sign and zeros) is true; anything else,
    // the empty text included, false.
    static bool boolValueOf(const QString& text);

    QString title;
    QString subTitle;
    int type = kPlain;
    int itemId = 0;
    bool showIndicator = false;
    bool enabled = true;
};
