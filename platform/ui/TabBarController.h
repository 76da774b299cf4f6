// Screens side by side, one per tab of a tab bar at the bottom; the selected
// one shows. Each tab's button shows its screen's TabBarItem.
//
// Invariants: every screen of the controller has it as parent screen; only
// the selected screen is visible, and it is Appeared exactly when the
// controller is; a switch of tabs runs the replacement order of Screen.h.
// Rotation: the answers are those of the screen of the last tab, whichever
// tab is selected.
// Main thread only. The controller owns its screens.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <vector>

#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"

class TabBarController : public Screen {
  public:
    explicit TabBarController(QWidget* parent = nullptr);
    ~TabBarController() override;

    TabBar* tabBar() const { return bar_; }

    // Replaces the screens (the old ones are deleted); the first is selected.
    void setViewControllers(const std::vector<Screen*>& screens);
    std::vector<Screen*> viewControllers() const;

    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    Screen* selectedViewController() const;

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

  protected:
    std::vector<Screen*> appearanceChildren() const override;

  private:
    Screen* lastViewController() const;
    TabBar* bar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<QPointer<Screen>> screens_;
    int selected_ = -1;
};
