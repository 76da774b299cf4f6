#include "platform/ui/BarButtonItem.h"

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const QString& title, Action action) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->title_ = title;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(QWidget* view) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->customView_ = view;
    return item;
}

BarButtonItem::~BarButtonItem() {
    // The item owns its custom view, also while a bar shows it (the bar then
    // loses it at once); a bar that went first has deleted it already.
    delete customView_.data();
}
