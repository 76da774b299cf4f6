// The contrast ratio of two colours by their relative luminance (WCAG 2.1):
// from 1 (the same luminance) to 21 (black on white). Text is to reach 4.5:1
// on its background (3:1 when large: 18.66 px bold and up), and a control's
// boundary, indicator or focus ring 3:1 against what lies beside it.
#pragma once

#include <QColor>

double ContrastRatio(const QColor& a, const QColor& b);
// The colour's relative luminance, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& c);
