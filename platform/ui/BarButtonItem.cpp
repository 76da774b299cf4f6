#include "platform/ui/BarButtonItem.h"

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const QString& title, Action action) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->title_ = title;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const QImage& image, Action action) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->image_ = image;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(QWidget* view) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->customView_ = view;
    return item;
}

BarButtonItem::~BarButtonItem() {
    // A custom view that no bar has adopted has no parent and would leak.
    if (customView_ && customView_->parent() == nullptr) delete customView_.data();
}
