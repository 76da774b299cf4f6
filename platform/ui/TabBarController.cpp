/*
 * Keeps a page stack and a tab bar in step. Both ways of setting tabs build Slots and pass them to
 * install(), which fills screens_, makers_ and barHidden_ in parallel, one entry per tab.
 * Selecting a tab, by tap or by call, goes through setSelectedIndex(), where screenAt() makes a
 * deferred screen on first use, adopt() puts it in the stack and placeBeforeTheBar() fixes its
 * focus order. The bar holds pointers to items that live in the screens or in the makers, so a
 * late screen's item must be handed over before its maker goes.
 */
#include "platform/ui/TabBarController.h"
#include "platform/ui/MainQueueContext.h"

#include <QToolButton>
#include <QVBoxLayout>

TabBarController::TabBarController(QWidget* parent) : Screen(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    bar_ = new TabBar(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(bar_);
    bar_->setTapHandler([this](int index) { setSelectedIndex(index); });
}

// The change handlers capture this controller, while the screens, as child widgets, are destroyed
// only later by the base class. Clearing the handlers keeps a late item change from calling into a
// half-destroyed controller.
TabBarController::~TabBarController() {
    for (auto& s : screens_)
        if (s) s->tabBarItem().setChangeHandler({});
}

void TabBarController::setViewControllers(const std::vector<Screen*>& screens) {
    std::vector<Slot> tabs;
    for (Screen* s : screens)
        if (s != nullptr) tabs.push_back({s, nullptr});
    install(std::move(tabs));
}

// Entries without a `make` are dropped. With a null `first`, the first deferred tab becomes tab 0
// and install() makes its screen at once, since it is the selected one.
void TabBarController::setDeferredViewControllers(Screen* first, std::vector<DeferredTab> later) {
    std::vector<Slot> tabs;
    if (first != nullptr) tabs.push_back({first, nullptr});
    for (DeferredTab& tab : later)
        if (tab.make) tabs.push_back({nullptr, std::make_unique<DeferredTab>(std::move(tab))});
    install(std::move(tabs));
}

void TabBarController::install(std::vector<Slot> tabs) {
    // The old selection is told it disappears while it is still in the stack, before any screen is
    // removed or scheduled for deletion.
    Screen* leaving = selectedViewController();
    const bool shown = appearanceState() == AppearanceState::Appeared;
    if (shown && leaving) {
        leaving->beginAppearanceTransition(false, false);
        leaving->endAppearanceTransition();
    }
    for (auto& s : screens_) {
        if (!s) continue;
        s->tabBarItem().setChangeHandler({});
        bool kept = false;
        // A screen present in both the old and the new set is kept; it only loses its handler
        // here, and adopt() sets that again.
        for (const Slot& n : tabs) kept = kept || n.screen == s;
        if (!kept) {
            pages_->removeWidget(s);
            s->deleteLater();
        }
    }
    screens_.clear();
    makers_.clear();
    std::vector<TabBarItem*> items;
    for (Slot& slot : tabs) {
        if (slot.screen != nullptr) {
            adopt(slot.screen);
            items.push_back(&slot.screen->tabBarItem());
        } else {
            // The item sits in a heap-allocated DeferredTab, so its address stays valid when the
            // unique_ptr moves into makers_ below.
            items.push_back(&slot.later->item);
        }
        screens_.emplace_back(slot.screen);
        makers_.push_back(std::move(slot.later));
    }
    bar_->setItems(items);
    barHidden_.assign(screens_.size(), false);
    selected_ = screens_.empty() ? -1 : 0;
    bar_->setSelectedIndex(selected_);
    if (Screen* arriving = screenAt(selected_)) {
        arriving->loadViewIfNeeded();
        pages_->setCurrentWidget(arriving);
        if (shown) {
            arriving->beginAppearanceTransition(true, false);
            arriving->endAppearanceTransition();
        }
    }
}

void TabBarController::adopt(Screen* s) {
    adoptChild(s, pages_);
    // Late screens are appended, so page order can differ from tab order: with tab 2 made before
    // tab 1, page 1 is tab 2's. Pages are therefore chosen by widget, not by index.
    if (pages_->indexOf(s) < 0) pages_->addWidget(s);
    const MainQueueContext main(this);
    s->tabBarItem().setChangeHandler([this, main] {
        if (main.alive()) bar_->refresh();
    });
}

Screen* TabBarController::screenAt(int index) {
    if (index < 0 || index >= static_cast<int>(screens_.size())) return nullptr;
    const auto i = static_cast<size_t>(index);
    if (!screens_[i] && makers_[i]) {
        // The maker is taken out before it runs, so it runs at most once. The local `tab` also
        // keeps the placeholder item alive until setItem() below has pointed the bar at the
        // screen's own item.
        std::unique_ptr<DeferredTab> tab = std::move(makers_[i]);
        Screen* made = tab->make();
        if (made == nullptr) return nullptr;
        TabBarItem& item = made->tabBarItem();
        // Copied before adopt() installs the change handler, so these three setters don't each
        // refresh the bar.
        item.setTitle(tab->item.title());
        item.setImage(tab->item.image(), tab->item.imageRenderingMode());
        item.setSelectedImage(tab->item.selectedImage(), tab->item.selectedImageRenderingMode());
        adopt(made);
        screens_[i] = made;
        // A screen made now joins the focus order where it would have been
        // made with the others: ahead of the bar's buttons.
        placeBeforeTheBar(made);
        bar_->setItem(index, &item);
    }
    return screens_[i].data();
}

// Moves the screen's widgets to just ahead of the first bar button. From a chain A, b0, b1, made,
// m1, the moves "made after A" and "m1 after made" give A, made, m1, b0, b1.
void TabBarController::placeBeforeTheBar(Screen* made) {
    QToolButton* firstButton = bar_->buttonAt(0);
    if (firstButton == nullptr) return;
    // The new widgets, in focus order (a widget made or adopted into the
    // window joins its focus order at the end, so they follow each other).
    std::vector<QWidget*> block;
    for (QWidget* w = made; w != nullptr && (w == made || made->isAncestorOf(w)); w = w->nextInFocusChain()) {
        block.push_back(w);
        // The focus chain is a ring, so a screen that fills all of it would otherwise be walked
        // for ever.
        if (w->nextInFocusChain() == made) break;
    }
    QWidget* anchor = firstButton->previousInFocusChain();
    // When the widget ahead of the bar is already the screen or inside it, the order is right and
    // nothing moves.
    if (anchor == nullptr || made->isAncestorOf(anchor) || anchor == made) return;
    // QWidget::setTabOrder moves one widget after another, and only between
    // widgets that take focus: each one moved takes focus for the move.
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> policies;
    auto focusable = [&policies](QWidget* w) {
        if (w->focusPolicy() != Qt::NoFocus) return;
        policies.emplace_back(w, w->focusPolicy());
        w->setFocusPolicy(Qt::TabFocus);
    };
    focusable(anchor);
    for (QWidget* w : block) {
        focusable(w);
        QWidget::setTabOrder(anchor, w);
        anchor = w;
    }
    for (auto& [w, policy] : policies) w->setFocusPolicy(policy);
}

// Asking for the list makes every deferred screen. Tabs without a screen are left out, so a
// position here matches the tab index only when none is missing.
std::vector<Screen*> TabBarController::viewControllers() const {
    auto* self = const_cast<TabBarController*>(this);
    std::vector<Screen*> out;
    for (int i = 0; i < static_cast<int>(screens_.size()); ++i)
        if (Screen* s = self->screenAt(i)) out.push_back(s);
    return out;
}

Screen* TabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(screens_.size())) return nullptr;
    return screens_[static_cast<size_t>(selected_)].data();
}

void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(screens_.size()) || index == selected_) return;
    Screen* leaving = selectedViewController();
    // Made before any state changes: if no screen comes back, the old tab stays selected and no
    // transition has begun.
    Screen* arriving = screenAt(index);
    if (arriving == nullptr) return;
    const bool shown = appearanceState() == AppearanceState::Appeared;
    arriving->loadViewIfNeeded();
    // Each tab keeps the bar as its screens left it (hidden under a pushed
    // screen that hides it), whichever tab was shown meanwhile;
    // the arriving screens may change it as they appear.
    if (selected_ >= 0) barHidden_[static_cast<size_t>(selected_)] = bar_->isHidden();
    bar_->setHidden(barHidden_[static_cast<size_t>(index)]);
    // Both transitions begin before the page changes and end after it, the leaving screen first
    // each time. `shown` was read once above, so every begin gets its matching end.
    if (shown) {
        if (leaving) leaving->beginAppearanceTransition(false, false);
        arriving->beginAppearanceTransition(true, false);
    }
    selected_ = index;
    pages_->setCurrentWidget(arriving);
    bar_->setSelectedIndex(index);
    if (shown) {
        if (leaving) leaving->endAppearanceTransition();
        arriving->endAppearanceTransition();
    }
}

std::vector<Screen*> TabBarController::appearanceChildren() const {
    Screen* s = selectedViewController();
    if (s == nullptr) return {};
    return {s};
}

// Reads screens_ directly instead of through screenAt(), so a question about rotation never makes
// a deferred screen.
Screen* TabBarController::lastViewController() const {
    return screens_.empty() ? nullptr : screens_.back().data();
}

bool TabBarController::shouldAutorotate() const {
    Screen* last = lastViewController();
    return last ? last->shouldAutorotate() : Screen::shouldAutorotate();
}

unsigned TabBarController::supportedInterfaceOrientations() const {
    Screen* last = lastViewController();
    return last ? last->supportedInterfaceOrientations() : Screen::supportedInterfaceOrientations();
}

InterfaceOrientation TabBarController::preferredInterfaceOrientationForPresentation() const {
    Screen* last = lastViewController();
    return last ? last->preferredInterfaceOrientationForPresentation()
                : Screen::preferredInterfaceOrientationForPresentation();
}
