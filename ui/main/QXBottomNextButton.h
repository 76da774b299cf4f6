// The bottom button of the import and export result pages: rounded corners
// (10), a semibold 22 px title in the theme's white on the theme's blue.
// It restyles when the theme changes. Main thread only.
#pragma once

#include <QPushButton>

#include "platform/foundation/NotificationCenter.h"

class QXBottomNextButton : public QPushButton {
  public:
    explicit QXBottomNextButton(const QString& title = QString(), QWidget* parent = nullptr);
    void initStyle();

  private:
    NotificationCenter::Registration themeObservation_;
};
