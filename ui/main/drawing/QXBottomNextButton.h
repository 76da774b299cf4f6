// The bottom button of the import and export result pages: rounded corners
// (10), a semibold 22 px title. It draws itself in the palette's tip colours
// (the theme's white on the theme's blue), so it follows a theme change with
// the palette. With the keyboard's focus it shows a ring inside its edge in
// the title's colour (the ground all around it is its own blue, where the
// Link-coloured rings of the other controls would not show). Main thread only.
#pragma once

#include <QPushButton>

class QXBottomNextButton : public QPushButton {
  public:
    explicit QXBottomNextButton(const QString& title = QString(), QWidget* parent = nullptr);
    void initStyle();
    // How far inside the edge the focus ring lies.
    static constexpr int kFocusRingInset = 3;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
