/*
 * Keeps a vector of screens in step with a stacked widget and a navigation bar. Push, pop, pop to
 * root and replacement of the whole stack edit the vector first, then hand the leaving and
 * arriving screens to replaceTop(), which runs the appearance transitions, switches the page,
 * refreshes the bar and drops the removed screens. A change of the top screen's item comes back
 * through refreshBar(): it fills the bar at once when the controller is visible, else marks it
 * stale for showEvent() or navigationBar() to catch up.
 */
#include "platform/ui/NavigationController.h"
#include "platform/ui/MainQueueContext.h"

#include <QVBoxLayout>
#include <cassert>

NavigationController::NavigationController(Screen* root, QWidget* parent) : Screen(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new NavigationBar(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(bar_);
    layout->addWidget(pages_, 1);
    bar_->setBackAction([this] { popViewControllerAnimated(true); });
    // The root goes in without replaceTop(): nothing leaves, so no transition runs, and its view
    // is not asked to load here.
    if (root != nullptr) {
        adoptChild(root, pages_);
        pages_->addWidget(root);
        stack_.emplace_back(root);
        refreshBar();
    }
}

// The screens are destroyed later, by the base class with the other child widgets. Without their
// handlers, an item changed during that teardown cannot call back into a controller whose members
// are gone.
NavigationController::~NavigationController() {
    for (auto& s : stack_)
        if (s) s->navigationItem().setChangeHandler({});
}

// Root first. The stack holds QPointers, so a screen deleted elsewhere reads as null and is left
// out.
std::vector<Screen*> NavigationController::viewControllers() const {
    std::vector<Screen*> out;
    for (const auto& s : stack_)
        if (s) out.push_back(s.data());
    return out;
}

Screen* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().data();
}

void NavigationController::setNavigationBarHidden(bool hidden) { bar_->setHidden(hidden); }

std::vector<Screen*> NavigationController::appearanceChildren() const {
    Screen* top = topViewController();
    if (top == nullptr) return {};
    return {top};
}

// Among the screens on the stack only the top one keeps a handler, so a covered screen can change
// its item without touching the bar. The handler asks main.alive() before it uses the controller.
void NavigationController::refreshBar() {
    Screen* top = topViewController();
    for (auto& s : stack_)
        if (s) s->navigationItem().setChangeHandler({});
    if (top != nullptr) {
        const MainQueueContext main(this);
        top->navigationItem().setChangeHandler([this, main] {
            if (main.alive()) refreshBar();
        });
    }
    // A controller not on screen yet (a window being built, a tab not yet
    // chosen) builds its bar once, as it shows: a screen sets its title and
    // buttons item by item while it loads, and each change would otherwise
    // make, style and lay out the bar's buttons again.
    if (!isVisible()) {
        barStale_ = true;
        return;
    }
    showTopOnBar();
}

void NavigationController::showTopOnBar() {
    barStale_ = false;
    Screen* top = topViewController();
    if (top == nullptr) {
        bar_->showItem(nullptr, QString(), false);
        return;
    }
    QString backTitle;
    // For the stack [A, B] the title is A's and canGoBack is true; for [A] alone the title stays a
    // null string, which asks for no back button.
    if (stack_.size() >= 2 && stack_[stack_.size() - 2]) backTitle = stack_[stack_.size() - 2]->title();
    const bool canGoBack = stack_.size() >= 2;
    bar_->showItem(&top->navigationItem(), backTitle, canGoBack);
}

NavigationBar* NavigationController::navigationBar() const {
    // A caller may read the bar before the controller has been shown, so this const getter does
    // the postponed work itself.
    if (barStale_) const_cast<NavigationController*>(this)->showTopOnBar();
    return bar_;
}

void NavigationController::showEvent(QShowEvent* event) {
    if (barStale_) showTopOnBar();
    Screen::showEvent(event);
}

// Expects stack_ to hold the new order already, since refreshBar() and checkInvariants() read it.
// Both transitions begin before the page switches and end after the bar is refreshed. When leaving
// and arriving are the same screen, or the controller is not shown, no transition runs, but page,
// bar and removal are still handled.
void NavigationController::replaceTop(Screen* leaving, Screen* arriving, bool animated,
                                      std::vector<Screen*> removed) {
    const bool shown = appearanceState() == AppearanceState::Appeared ||
                       appearanceState() == AppearanceState::Appearing;
    if (arriving != nullptr) arriving->loadViewIfNeeded();
    if (shown && leaving != arriving) {
        if (leaving) leaving->beginAppearanceTransition(false, animated);
        if (arriving) arriving->beginAppearanceTransition(true, animated);
    }
    if (arriving) pages_->setCurrentWidget(arriving);
    refreshBar();
    if (shown && leaving != arriving) {
        if (leaving) leaving->endAppearanceTransition();
        if (arriving) arriving->endAppearanceTransition();
    }
    for (Screen* gone : removed) {
        if (gone == nullptr) continue;
        // QStackedWidget::removeWidget() neither deletes the page nor changes its parent, so it is
        // hidden here. deleteLater() keeps it valid for callers still using the pointer, until
        // control returns to the event loop.
        pages_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    checkInvariants();
}

void NavigationController::pushViewController(Screen* screen, bool animated) {
    if (screen == nullptr) return;
    for (const auto& s : stack_)
        if (s == screen) return;  // already on the stack
    Screen* leaving = topViewController();
    adoptChild(screen, pages_);
    pages_->addWidget(screen);
    stack_.emplace_back(screen);
    replaceTop(leaving, screen, animated, {});
}

Screen* NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    Screen* leaving = stack_.back().data();
    // Popped first, so that topViewController() below names the screen underneath: [A, B] gives B
    // leaving and A arriving.
    stack_.pop_back();
    replaceTop(leaving, topViewController(), animated, {leaving});
    return leaving;
}

void NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return;
    Screen* leaving = stack_.back().data();
    std::vector<Screen*> removed;
    // From [A, B, C] this removes C and B and goes straight from C to A; B is already Disappeared
    // and gets no transition.
    while (stack_.size() > 1) {
        removed.push_back(stack_.back().data());
        stack_.pop_back();
    }
    replaceTop(leaving, topViewController(), animated, removed);
}

void NavigationController::setViewControllers(const std::vector<Screen*>& screens, bool animated) {
    Screen* leaving = topViewController();
    std::vector<Screen*> removed;
    // Going from [A, B, C] to [A, D] removes B and C, with C leaving and D arriving. A keeps its
    // page, as indexOf() finds it below.
    for (auto& s : stack_) {
        if (!s) continue;
        bool kept = false;
        for (Screen* n : screens) kept = kept || n == s;
        if (!kept) removed.push_back(s.data());
    }
    stack_.clear();
    for (Screen* s : screens) {
        if (s == nullptr) continue;
        adoptChild(s, pages_);
        if (pages_->indexOf(s) < 0) pages_->addWidget(s);
        stack_.emplace_back(s);
    }
    replaceTop(leaving, topViewController(), animated, removed);
}

bool NavigationController::shouldAutorotate() const {
    Screen* last = topViewController();
    return last ? last->shouldAutorotate() : Screen::shouldAutorotate();
}

unsigned NavigationController::supportedInterfaceOrientations() const {
    Screen* last = topViewController();
    return last ? last->supportedInterfaceOrientations() : Screen::supportedInterfaceOrientations();
}

InterfaceOrientation NavigationController::preferredInterfaceOrientationForPresentation() const {
    Screen* last = topViewController();
    return last ? last->preferredInterfaceOrientationForPresentation()
                : Screen::preferredInterfaceOrientationForPresentation();
}

void NavigationController::checkInvariants() const {
#ifndef NDEBUG
    Screen* top = topViewController();
    for (const auto& s : stack_) {
        assert(s && s->parentScreen() == this);
        if (s != top) assert(s->appearanceState() == AppearanceState::Disappeared);
    }
    if (top != nullptr) {
        const bool shown = appearanceState() == AppearanceState::Appeared;
        // Checked one way only: while the controller is still Appearing, the top screen's state is
        // not tested.
        assert(!shown || top->appearanceState() == AppearanceState::Appeared);
        assert(pages_->currentWidget() == top);
    }
#endif
}
