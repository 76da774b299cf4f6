// A screen: one page of the interface (a widget) with the life cycle the
// application's screens are written against. Every screen of ui/ derives
// from it; containers (NavigationController, TabBarController) are screens
// that show other screens.
//
// Life cycle. A screen's content is built once, in viewDidLoad(), right
// before its first appearance (or at loadViewIfNeeded()). Appearance moves
// through four states, and each callback runs exactly once per move:
//
//     Disappeared --viewWillAppear--> Appearing --viewDidAppear--> Appeared
//          ^                                                          |
//          +--viewDidDisappear-- Disappearing <--viewWillDisappear----+
//
// A request that does not fit the state (appearing twice) is ignored, so the
// callbacks stay balanced whatever the containers do. A container passes
// each move on to the children it shows (appearanceChildren()), the parent's
// callback first. When one screen replaces another (push, pop, tab switch,
// full-screen presentation), the order is:
//   1. leaving.viewWillDisappear   2. arriving.viewWillAppear
//   3. leaving.viewDidDisappear    4. arriving.viewDidAppear
// Transitions are immediate; the `animated` flags are passed on for the
// screens' own use.
//
// Presentation. presentViewController() shows a screen over the whole
// window (full screen) until dismissViewController(); the presented screen
// is owned by the window while shown and deleted after its dismissal.
//
// Main thread only. A screen is a QWidget and is owned by its widget parent
// (its container, or the window).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarItem.h"

class NavigationController;
class TabBarController;

// Interface orientations as bits of a mask.
enum InterfaceOrientation : unsigned {
    kOrientationPortrait = 1u << 1,
    kOrientationPortraitUpsideDown = 1u << 2,
    kOrientationLandscapeLeft = 1u << 3,
    kOrientationLandscapeRight = 1u << 4,
};
constexpr unsigned kOrientationMaskAllButUpsideDown =
    kOrientationPortrait | kOrientationLandscapeLeft | kOrientationLandscapeRight;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1 };

class Screen : public QWidget {
  public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    explicit Screen(QWidget* parent = nullptr);
    ~Screen() override;

    // The title; also the navigation item's title.
    QString title() const { return navigationItem_.title(); }
    virtual void setTitle(const QString& title);

    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }

    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }
    AppearanceState appearanceState() const { return state_; }

    // The container showing this screen (nullptr for a root or a presented one).
    Screen* parentScreen() const { return parentScreen_; }
    // The nearest navigation / tab bar controller among the containers above.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Full-screen presentation over the window of this screen. Presenting
    // while this screen already presents one presents over that one.
    void presentViewController(Screen* screen, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this screen presents, or, on a presented screen, itself
    // (with whatever it presents in turn).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    Screen* presentedViewController() const { return presented_.data(); }
    Screen* presentingViewController() const { return presenting_.data(); }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }

    // Rotation answers; containers take theirs from a child.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return kOrientationMaskAllButUpsideDown; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return kOrientationPortrait;
    }

    // For containers and the window: move this screen (and the children it
    // shows) along the life cycle above.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

  protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }

    // The child screens whose appearance follows this one's (containers).
    virtual std::vector<Screen*> appearanceChildren() const { return {}; }
    // Makes `child` a child of this container (widget parent and parentScreen).
    void adoptChild(Screen* child, QWidget* host);

  private:
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    bool loaded_ = false;
    bool transitionAnimated_ = false;
    AppearanceState state_ = AppearanceState::Disappeared;
    Screen* parentScreen_ = nullptr;
    QPointer<Screen> presented_;
    QPointer<Screen> presenting_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
};
