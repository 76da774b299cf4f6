// Every text colour of the theme tables with the background it is drawn on,
// and the contrast it must reach there (WCAG 2.1 AA: 4.5:1 for text, 3:1
// for large text, 18.66 px bold and up). A screen that draws a theme colour
// as text on another theme colour adds its pair here; a test checks every
// pair in both theme files.
#pragma once

#include <vector>

#include "ui/main/theme/QXGlobal.h"

struct QXThemeTextColor {
    QXThemeColor text;
    QXThemeColor background;
    double minimumContrast;
    const char* where;  // what draws it, for the test's message
};

const std::vector<QXThemeTextColor>& QXThemeTextColors();

// Every keyboard focus indicator and field outline with the backgrounds it
// stands against, each to reach 3:1 (WCAG 2.2 non-text contrast): the colours
// the screens draw them in through the palette (QXThemePalette) or the theme.
const std::vector<QXThemeTextColor>& QXThemeFocusColors();

// The contrast ratio of two colours (relative luminance, WCAG 2.1): 1 to 21.
double QXContrastRatio(const QColor& a, const QColor& b);
