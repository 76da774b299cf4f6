// The bar at the bottom of a tab bar controller: one button per tab with its
// image above its title. The selected tab shows its selected image (or its
// image when it has none) and its title in the tint colour; the others show
// their image and title in the unselected tint. An image whose rendering mode
// is Automatic or AlwaysTemplate is drawn as a template in that colour; one
// marked AlwaysOriginal keeps its own colours.
// The bar tint colour is the background; a translucent bar lets a little of
// the window through it.
// Main thread only; owned by its tab bar controller.
#pragma once

#include <QColor>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

class TabBarItem;

class TabBar : public QWidget {
  public:
    static constexpr int kHeight = 56;
    static constexpr int kIconSize = 30;

    explicit TabBar(QWidget* parent = nullptr);

    void setBarTintColor(const QColor& color);
    QColor barTintColor() const { return barTint_; }
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return translucent_; }
    void setTintColor(const QColor& color);
    QColor tintColor() const { return tint_; }
    void setUnselectedItemTintColor(const QColor& color);
    // What the bar paints: the tint, a little see-through when translucent.
    QColor effectiveBackgroundColor() const;

    // For the controller: the items, the selection and the tap handler.
    void setItems(const std::vector<TabBarItem*>& items);
    // Tab `index` shows `item` from now on (its button stays).
    void setItem(int index, TabBarItem* item);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    void setTapHandler(std::function<void(int)> handler) { onTap_ = std::move(handler); }
    // Re-reads the items (one of them changed). A bar off screen does so
    // once, as it is about to show: the controller sets items, selection and
    // tints one by one while its window is built.
    void refresh();
    // Reads and tints the tabs' pictures now, for the items, selection and
    // tints set so far, and gives them to the buttons: a window's screens are
    // made while the font configuration loads, and the bar first shows after
    // that. The bar's show keeps them unless one of those changed since.
    void preparePictures();

    // The tab's button, showing its item.
    QToolButton* buttonAt(int index) const;
    int count() const { return static_cast<int>(buttons_.size()); }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void showItems();
    // The picture tab `i` shows for its item, the selection and the tints.
    QIcon pictureFor(size_t i) const;

    std::vector<TabBarItem*> items_;
    std::vector<QToolButton*> buttons_;
    int selected_ = -1;
    QColor barTint_;
    QColor tint_{0x00, 0x7A, 0xFF};
    QColor unselectedTint_{0x99, 0x99, 0x99};
    bool translucent_ = true;
    // The items changed while the bar was off screen.
    bool stale_ = false;
    // The buttons show the pictures preparePictures() made, and nothing changed since.
    bool picturesReady_ = false;
    std::function<void(int)> onTap_;
};
