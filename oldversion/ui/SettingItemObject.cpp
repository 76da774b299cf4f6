/*
 * Reads a text as a boolean from one deciding character: "-007" skips to '7' and is true, "000"
 * runs out and is false.
 */
#include "oldversion/ui/SettingItemObject.h"

bool SettingItemObject::boolValueOf(const QString& text) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && text[i].isSpace()) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < n && text[i] == '0') ++i;
    if (i >= n) return false;
    const QChar c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
