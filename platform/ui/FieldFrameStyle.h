// The frame of a text field (a line edit or a text edit) drawn from its
// palette: a 1 px outline in PlaceholderText, and while the field has the
// keyboard a ring of FocusOutline::kRingWidth px in Link in its place. The
// application style derives a field's frame from the window ground (a shade
// darker) and its focus from the selection colour, which stand under 3:1
// against the ground and the field in either theme and all but vanish on the
// night palette. Sizes, parts and everything else stay the application
// style's, but for the frame's width, which holds the ring.
//
// A theme change gives the windows a new palette, and the frame follows it.
// Main thread only.
#pragma once

#include <QProxyStyle>

class FieldFrameStyle : public QProxyStyle {
  public:
    FieldFrameStyle();
    // The one style the framed fields use (kept for the process: a widget
    // does not own its style).
    static QStyle* shared();
    // Gives `field` this frame.
    static void frame(QWidget* field);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};
