/*
 * Drives a screen through its life cycle and shows one screen over another. A move comes in two
 * halves, beginAppearanceTransition() and endAppearanceTransition(), with the visible change made
 * between them; both run this screen's callback and then recurse into the children. Presentation
 * links two screens through presented_ and presenting_, and moves the outermost container of the
 * presenter, not just the presenter, through the opposite transition.
 */
#include "platform/ui/Screen.h"

#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

Screen::Screen(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

Screen::~Screen() = default;

void Screen::setTitle(const QString& title) {
    navigationItem_.setTitle(title);
}

void Screen::loadViewIfNeeded() {
    if (loaded_) return;
    // Set before the callback, so a viewDidLoad() that leads back here does not build the content
    // twice.
    loaded_ = true;
    viewDidLoad();
}

NavigationController* Screen::navigationController() const {
    // The walk starts at the parent, so a navigation controller asked for its own controller gets
    // the one around it or nullptr.
    for (Screen* s = parentScreen_; s != nullptr; s = s->parentScreen_) {
        if (auto* nav = dynamic_cast<NavigationController*>(s)) return nav;
    }
    return nullptr;
}

TabBarController* Screen::tabBarController() const {
    for (Screen* s = parentScreen_; s != nullptr; s = s->parentScreen_) {
        if (auto* tabs = dynamic_cast<TabBarController*>(s)) return tabs;
    }
    return nullptr;
}

void Screen::adoptChild(Screen* child, QWidget* host) {
    if (child == nullptr) return;
    child->parentScreen_ = this;
    // Setting a parent hides a widget even when the parent is the same, so a child already in the
    // host is left alone.
    if (child->parentWidget() != host) child->setParent(host);
}

void Screen::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Appearing is accepted from Disappearing as well as from Disappeared, so a half-finished
        // departure can be turned round.
        if (state_ == AppearanceState::Appearing || state_ == AppearanceState::Appeared) return;
        loadViewIfNeeded();
        state_ = AppearanceState::Appearing;
        // Kept for endAppearanceTransition(), which has no flag of its own to pass to the second
        // callback.
        transitionAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (state_ == AppearanceState::Disappearing || state_ == AppearanceState::Disappeared) return;
        state_ = AppearanceState::Disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (Screen* child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void Screen::endAppearanceTransition() {
    if (state_ == AppearanceState::Appearing) {
        state_ = AppearanceState::Appeared;
        viewDidAppear(transitionAnimated_);
    } else if (state_ == AppearanceState::Disappearing) {
        state_ = AppearanceState::Disappeared;
        viewDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    for (Screen* child : appearanceChildren()) child->endAppearanceTransition();
}

void Screen::presentViewController(Screen* screen, bool animated,
                                   std::function<void()> completion) {
    if (screen == nullptr || screen == this) return;
    if (presented_) {
        // Follows the chain to its top: if A presents B and B presents C, a request to A for D
        // ends with C presenting D.
        presented_->presentViewController(screen, animated, std::move(completion));
        return;
    }
    AppWindow* window = AppWindow::of(this);
    presented_ = screen;
    screen->presenting_ = this;
    // A presented screen has no container, so searches for a navigation or tab bar controller from
    // it end at once.
    screen->parentScreen_ = nullptr;
    // The screen whose content is covered: this one's outermost container.
    Screen* covered = this;
    while (covered->parentScreen_ != nullptr) covered = covered->parentScreen_;

    screen->loadViewIfNeeded();
    covered->beginAppearanceTransition(false, animated);
    screen->beginAppearanceTransition(true, animated);
    if (window != nullptr) {
        window->showPresented(screen);
    } else {
        // Without an application window the screen becomes a window of its own.
        screen->setParent(nullptr);
        screen->show();
    }
    covered->endAppearanceTransition();
    screen->endAppearanceTransition();
    if (completion) completion();
}

void Screen::dismissViewController(bool animated, std::function<void()> completion) {
    if (!presented_) {
        // A presented screen dismisses itself through its presenter.
        if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
        return;
    }
    // A separate pointer, because presented_ is cleared below while the screen still has callbacks
    // to receive.
    QPointer<Screen> gone = presented_;
    // Whatever the presented screen presents goes first.
    if (gone->presented_) gone->dismissViewController(animated);
    Screen* uncovered = this;
    while (uncovered->parentScreen_ != nullptr) uncovered = uncovered->parentScreen_;

    gone->beginAppearanceTransition(false, animated);
    uncovered->beginAppearanceTransition(true, animated);
    gone->hide();
    // Both links are cut before the closing callbacks, so a viewDidAppear() that presents a new
    // screen does so from here and not on top of the departing one.
    presented_ = nullptr;
    gone->presenting_ = nullptr;
    if (AppWindow* window = AppWindow::of(this)) window->removePresented(gone);
    gone->endAppearanceTransition();
    uncovered->endAppearanceTransition();
    // Deferred, since the call may come from a handler of the dismissed screen, which must still
    // exist when this returns.
    gone->deleteLater();
    if (completion) completion();
}
