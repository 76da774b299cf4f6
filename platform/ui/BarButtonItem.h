// One item of a navigation bar: a plain title, an image, or a custom widget
// (a button the screen made itself, such as the themed back button), and the
// action a tap runs. Items are shared: a screen keeps them through its
// NavigationItem and the bar shows them while the screen is on top.
// Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class BarButtonItem {
  public:
    using Action = std::function<void()>;

    static std::shared_ptr<BarButtonItem> withTitle(const QString& title, Action action);
    // The item owns the widget; a bar showing it lends it a place. A screen
    // that drops the item drops the widget with it.
    static std::shared_ptr<BarButtonItem> withCustomView(QWidget* view);

    ~BarButtonItem();
    BarButtonItem(const BarButtonItem&) = delete;
    BarButtonItem& operator=(const BarButtonItem&) = delete;

    const QString& title() const { return title_; }
    const QImage& image() const { return image_; }
    QWidget* customView() const { return customView_.data(); }
    const Action& action() const { return action_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // An item that leaves the screen (a presented screen's Cancel): the
    // window's Escape and Back keys press it as they press a back button.
    bool leadsBack() const { return leadsBack_; }
    void setLeadsBack(bool leads) { leadsBack_ = leads; }
    // The item that ends a form by saving it (a form's "Done"): the window's
    // Ctrl+Return presses it.
    bool completesForm() const { return completesForm_; }
    void setCompletesForm(bool completes) { completesForm_ = completes; }

  private:
    BarButtonItem() = default;
    QString title_;
    QImage image_;
    QPointer<QWidget> customView_;
    Action action_;
    bool enabled_ = true;
    bool leadsBack_ = false;
    bool completesForm_ = false;
};
