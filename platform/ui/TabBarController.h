// Screens side by side, one per tab of a tab bar at the bottom; the selected
// one shows. Each tab's button shows its screen's TabBarItem.
//
// Invariants: every screen of the controller has it as parent screen; only
// the selected screen is visible, and it is Appeared exactly when the
// controller is; a switch of tabs runs the replacement order of Screen.h.
// Rotation: the answers are those of the screen of the last tab, whichever
// tab is selected.
//
// A tab may be made when first needed (setDeferredViewControllers): its item
// shows on the bar from the start, and its screen is made when the tab is
// first selected (a tap, a shortcut, setSelectedIndex) or when the screens
// are asked for (viewControllers()); until then the last tab's rotation
// answers are those of a plain screen. A screen made late takes its place
// in the focus order where it would have been made at the start, so the
// Tab key goes round the same widgets in the same order.
// Main thread only. The controller owns its screens.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>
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
    // The same with the first tab's screen made now and each other tab's by
    // its `make` when first needed; `item` is what its tab shows meanwhile
    // (the screen's own item takes it over).
    struct DeferredTab {
        TabBarItem item;
        std::function<Screen*()> make;
    };
    void setDeferredViewControllers(Screen* first, std::vector<DeferredTab> later);
    // Every tab's screen (the tabs not made yet are made now).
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
    // The screen of tab `index`, made now if it was deferred.
    Screen* screenAt(int index);
    void adopt(Screen* screen);
    void placeBeforeTheBar(Screen* made);
    // A tab being installed: its screen, or what makes it.
    struct Slot {
        Screen* screen;
        std::unique_ptr<DeferredTab> later;
    };
    void install(std::vector<Slot> tabs);
    TabBar* bar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    // A deferred tab has no screen yet and its maker in makers_ (same index).
    std::vector<QPointer<Screen>> screens_;
    std::vector<std::unique_ptr<DeferredTab>> makers_;
    int selected_ = -1;
    // Per tab, whether the bar was hidden when another tab was selected.
    std::vector<bool> barHidden_;
};
