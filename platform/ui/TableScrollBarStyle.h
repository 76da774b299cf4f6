// The tables' scroll bars: a flat groove and a flat handle in opaque
// colours, so that a paint fills plain rectangles. The application style's
// scroll bar fills gradients, which the raster engine spreads over its
// thread pool for a bar as tall as a screen and then waits for: a paint of
// a table took tens of milliseconds whenever the machine was busy. Sizes,
// parts and hit tests stay the application style's.
#pragma once

#include <QProxyStyle>

class TableScrollBarStyle : public QProxyStyle {
  public:
    TableScrollBarStyle();
    // The one style every table's scroll bar uses (kept for the process: a
    // widget does not own its style).
    static QStyle* shared();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};
