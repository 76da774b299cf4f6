// The bottom button of the import and export result pages: rounded corners
// (10), a semibold 22 px title. It draws itself in the palette's tip colours
// (the theme's white on the theme's blue), so it follows a theme change with
// the palette. Main thread only.
#pragma once

#include <QPushButton>

class QXBottomNextButton : public QPushButton {
  public:
    explicit QXBottomNextButton(const QString& title = QString(), QWidget* parent = nullptr);
    void initStyle();

  protected:
    void paintEvent(QPaintEvent* event) override;
};
