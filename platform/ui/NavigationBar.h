// The bar at the top of a navigation stack: a back button or left items, the
// title (or a title view) centred, right items, drawn in the bar's look.
//
// Look. An appearance, when set, decides background, title colour and the
// shadow line (the standard one; the scroll-edge one is kept for screens that
// set both, and used when the content sits at its top, which is always here).
// Without one, the bar tint colour is the background and the title text colour
// the title's. The tint colour colours the items' texts and template images,
// custom item views included (their palette's text colours).
// A translucent bar lets a little of the window through its background.
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"

class NavigationItem;

struct NavigationBarAppearance {
    bool opaqueBackground = true;  // false: a transparent background
    QColor backgroundColor;        // invalid: the default
    QColor titleTextColor;         // invalid: the default
    QColor shadowColor;            // invalid or transparent: no shadow line
    bool backgroundEffect = false;
};

class NavigationBar : public QWidget {
  public:
    static constexpr int kHeight = 44;

    explicit NavigationBar(QWidget* parent = nullptr);
    ~NavigationBar() override;

    void setStandardAppearance(const NavigationBarAppearance& appearance);
    void setScrollEdgeAppearance(const NavigationBarAppearance& appearance);
    void setBarTintColor(const QColor& color);
    QColor barTintColor() const { return barTint_; }
    void setTintColor(const QColor& color);
    QColor tintColor() const { return tint_; }
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return translucent_; }

    // The colours the bar draws with now.
    QColor effectiveBackgroundColor() const;
    QColor effectiveTitleColor() const;
    // The items' colour: the tint colour, else the look's title colour.
    QColor effectiveTintColor() const;

    // Shows an item; with `backTitle` set (not null) a back button leads
    // there unless the item hides it or has a left item.
    void showItem(NavigationItem* item, const QString& backTitle, bool canGoBack);
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

    // The title label (hidden while a title view shows).
    QLabel* titleLabel() const { return title_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* makeButton(const std::shared_ptr<BarButtonItem>& item);
    void clearItems();
    void restyle();
    void layoutItems();

    std::unique_ptr<NavigationBarAppearance> standard_;
    std::unique_ptr<NavigationBarAppearance> scrollEdge_;
    QColor barTint_;
    QColor tint_;
    QColor titleColor_;
    bool translucent_ = true;

    QLabel* title_ = nullptr;
    QPointer<QWidget> titleView_;
    std::vector<QPointer<QWidget>> left_;
    std::vector<QPointer<QWidget>> right_;
    std::vector<QPointer<QWidget>> adopted_;  // custom views lent by items
    std::function<void()> backAction_;
};
