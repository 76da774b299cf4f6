// The outlines of a container's text fields and the ring around its focused
// field or button, drawn by the container itself in the gaps around its
// children: the style's own frame and focus rect are too faint on the
// night palette (a frame a shade darker than the ground) to be seen.
//
// Everything is drawn in the container's palette, so a theme change (a new
// application palette) redraws it in the new colours: the outline of a field
// in PlaceholderText, 1 px wide just outside the field; the focus ring in
// Link, kRingWidth px wide just outside the focused widget, in its place.
// Both stand at 3:1 or more against the window ground and a field's base in
// either theme.
//
// Main thread only.
#pragma once

#include <QRect>

class QPainter;
class QWidget;

class FocusOutline {
  public:
    static constexpr int kRingWidth = 2;

    // Repaints `container` whenever the focus enters, leaves or moves within it.
    static void follow(QWidget* container);
    // Draws the outlines and the ring of `container`'s shown descendants; to
    // be called from its paintEvent.
    static void paint(QWidget* container, QPainter& painter);
    // The widget the ring goes around for a focus widget (an editable combo
    // box, not the line edit inside it).
    static QWidget* ringed(QWidget* focus);
    // `widget`'s rect in `container`'s coordinates.
    static QRect rectIn(const QWidget* container, const QWidget* widget);
};
