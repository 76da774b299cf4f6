// The base of every screen of the current interface: the theme (background
// bg1, the navigation bar in nav_bg and nav_text, restyled whenever
// kQXThemeChangedNotification arrives) and the bold title label.
//
// A subclass builds its views in viewDidLoad() (calling the base first) and
// restyles them in themeDidChanged() (calling the base first). Observing the
// theme ends with the screen.
// Main thread only; owned by its container.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"

class QXBaseViewController : public Screen {
  public:
    explicit QXBaseViewController(QWidget* parent = nullptr);
    ~QXBaseViewController() override;

    // Shows the title in a centred bold 17 px label in nav_text as the
    // navigation item's title view, then sets it as usual.
    void setTitle(const QString& title) override;

    // The bar's look: opaque nav_bg with a nav_text title, no shadow line.
    void setDefaultNavigationBar();
    // Restyles this screen for the current theme.
    virtual void themeDidChanged();

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void applyBackground();
    NotificationCenter::Registration themeObservation_;
};
