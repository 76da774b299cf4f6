#include "platform/ui/TabBarController.h"
#include "platform/ui/MainQueueContext.h"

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

TabBarController::~TabBarController() {
    for (auto& s : screens_)
        if (s) s->tabBarItem().setChangeHandler({});
}

void TabBarController::setViewControllers(const std::vector<Screen*>& screens) {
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
        for (Screen* n : screens) kept = kept || n == s;
        if (!kept) {
            pages_->removeWidget(s);
            s->deleteLater();
        }
    }
    screens_.clear();
    std::vector<TabBarItem*> items;
    const MainQueueContext main(this);
    for (Screen* s : screens) {
        if (s == nullptr) continue;
        adoptChild(s, pages_);
        if (pages_->indexOf(s) < 0) pages_->addWidget(s);
        screens_.emplace_back(s);
        items.push_back(&s->tabBarItem());
        s->tabBarItem().setChangeHandler([this, main] {
            if (main.alive()) bar_->refresh();
        });
    }
    bar_->setItems(items);
    selected_ = screens_.empty() ? -1 : 0;
    bar_->setSelectedIndex(selected_);
    if (Screen* arriving = selectedViewController()) {
        arriving->loadViewIfNeeded();
        pages_->setCurrentWidget(arriving);
        if (shown) {
            arriving->beginAppearanceTransition(true, false);
            arriving->endAppearanceTransition();
        }
    }
}

std::vector<Screen*> TabBarController::viewControllers() const {
    std::vector<Screen*> out;
    for (const auto& s : screens_)
        if (s) out.push_back(s.data());
    return out;
}

Screen* TabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(screens_.size())) return nullptr;
    return screens_[static_cast<size_t>(selected_)].data();
}

void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(screens_.size()) || index == selected_) return;
    Screen* leaving = selectedViewController();
    Screen* arriving = screens_[static_cast<size_t>(index)].data();
    const bool shown = appearanceState() == AppearanceState::Appeared;
    arriving->loadViewIfNeeded();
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
