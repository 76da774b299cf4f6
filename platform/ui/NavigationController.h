// A stack of screens under a navigation bar; the top screen shows.
//
// Invariants (checked after every change in debug builds):
//   1. The stack is never empty once a root is set; every screen on it has
//      this controller as its parent screen.
//   2. Only the top screen is visible; it is Appeared exactly when this
//      controller is Appeared; every other screen on the stack is Disappeared.
//   3. The bar shows the top screen's navigation item; the back button leads
//      to the screen below it and pops.
// Push and pop run the replacement order of Screen.h. A popped screen is
// deleted once its last callback has run (later, on the event loop).
//
// Rotation: the answers are those of the last screen of the stack (the top).
// Main thread only. The controller owns the screens on its stack.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

class NavigationController : public Screen {
  public:
    explicit NavigationController(Screen* root, QWidget* parent = nullptr);
    ~NavigationController() override;

    // The bar, showing the top screen's item (brought up to date first when
    // the controller is not on screen yet).
    NavigationBar* navigationBar() const;
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const { return bar_->isHidden(); }

    std::vector<Screen*> viewControllers() const;
    Screen* topViewController() const;

    void pushViewController(Screen* screen, bool animated);
    // Pops the top screen (never the root); nullptr when only the root is left.
    Screen* popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);
    // Replaces the whole stack; the last one shows.
    void setViewControllers(const std::vector<Screen*>& screens, bool animated);

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

  protected:
    std::vector<Screen*> appearanceChildren() const override;
    void showEvent(QShowEvent* event) override;

  private:
    void replaceTop(Screen* leaving, Screen* arriving, bool animated, std::vector<Screen*> removed);
    void refreshBar();
    void showTopOnBar();
    void checkInvariants() const;

    NavigationBar* bar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<QPointer<Screen>> stack_;
    // The top screen's item changed while the controller was off screen.
    bool barStale_ = false;
};
