#include "platform/ui/NavigationItem.h"

NavigationItem::~NavigationItem() {
    // The item owns its title view, also while a bar shows it.
    delete titleView_.data();
}

void NavigationItem::setTitle(const QString& title) {
    title_ = title;
    notify();
}

void NavigationItem::setTitleView(QWidget* view) {
    if (titleView_ == view) return;
    // The old view goes with the item that owned it.
    if (titleView_) titleView_->deleteLater();
    titleView_ = view;
    notify();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    left_ = std::move(item);
    notify();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
    notify();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    right_ = std::move(items);
    notify();
}

void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    notify();
}
