// What a screen shows in the navigation bar while it is on top of its stack:
// its title (or a title view in its place), left and right items, and whether
// the default back button shows. A left item replaces the back button, as a
// custom back button does. The bar re-reads the item after every change.
// Main thread only; owned by its screen.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"

class NavigationItem {
  public:
    NavigationItem() = default;
    ~NavigationItem();
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    // A widget shown in place of the title text, owned by the item (a bar
    // showing it lends it a place). nullptr: the title text again.
    QWidget* titleView() const { return titleView_.data(); }
    void setTitleView(QWidget* view);

    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);

    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);

    // Called after every change (the navigation controller showing the item).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    void notify() {
        if (changed_) changed_();
    }
    QString title_;
    QPointer<QWidget> titleView_;
    std::shared_ptr<BarButtonItem> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    bool hidesBackButton_ = false;
    std::function<void()> changed_;
};
