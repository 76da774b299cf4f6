// The old version's filled buttons (Start, Continue, Cancel, Import, Stop,
// Done, Disconnect): rounded, in one theme colour (blue drawn as the dark
// blue), with a title that reads on it at 4.5:1 (the theme's white, or the
// page's ground colour on a fill too light for white). While one has the keyboard a ring runs inside its edge in
// the colour its page's palette gives text on a theme colour (ToolTipText,
// the theme's white: the title's colour), as the result pages' OK draws
// its ring: the ground all around the ring is the button's own colour,
// where the Link-coloured rings of other controls would not show, and the
// style's own focus frame (a darker line on the fill) could hardly be seen.
// Main thread only; the button belongs to its parent widget.
#pragma once

#include <QPushButton>

#include "ui/main/theme/QXGlobal.h"

class OldFilledButton : public QPushButton {
  public:
    // How far inside the edge the focus ring lies.
    static constexpr int kFocusRingInset = 4;
    // The least contrast of the title on the fill (text, WCAG AA).
    static constexpr double kTitleContrast = 4.5;

    explicit OldFilledButton(const QString& title, QWidget* parent = nullptr);

    // Fills `button` with the theme colour, its title in the theme's white
    // (again at every theme change; a style sheet is set before the button
    // is in its window, so the title cannot read the window's palette).
    static void look(QPushButton* button, QXThemeColor color);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
