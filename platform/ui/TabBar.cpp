/*
 * Keeps the tab items, selection and tints, and turns them into the icons, texts and style sheets
 * of a row of tool buttons. Setters that affect the buttons store their value and go through
 * refresh(), which calls showItems() on a visible bar and otherwise sets stale_, leaving the work
 * to the next Polish or Show event or to buttonAt(). The items are borrowed pointers, so each must
 * live until setItems() or setItem() replaces it.
 */
#include "platform/ui/TabBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "platform/ui/ImageLibrary.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/MnemonicText.h"

namespace {

const QColor kTabBarDefaultColor(0xF7, 0xF7, 0xF7);

QImage rendered(const QImage& image, ImageRenderingMode mode, const QColor& tint) {
    if (image.isNull() || mode == ImageRenderingMode::AlwaysOriginal) return image;
    return ImageLibrary::tinted(image, tint);
}

}  // namespace

TabBar::TabBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
}

// A repaint is enough here because the buttons don't use this colour; the two item tints are baked
// into icons and style sheets and so need refresh().
void TabBar::setBarTintColor(const QColor& color) {
    barTint_ = color;
    update();
}

void TabBar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    update();
}

void TabBar::setTintColor(const QColor& color) {
    tint_ = color;
    refresh();
}

void TabBar::setUnselectedItemTintColor(const QColor& color) {
    unselectedTint_ = color;
    refresh();
}

QColor TabBar::effectiveBackgroundColor() const {
    QColor c = barTint_.isValid() ? barTint_ : kTabBarDefaultColor;
    // Alpha 245 of 255 lets about 4% through. A tint that already has its own transparency keeps
    // it unchanged.
    if (translucent_ && c.alpha() == 255) c.setAlpha(245);
    return c;
}

void TabBar::setItems(const std::vector<TabBarItem*>& items) {
    for (QToolButton* b : buttons_) delete b;
    buttons_.clear();
    items_ = items;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString("tab%1").arg(i));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Each handler captures its own index by value, and setItems() rebuilds all the buttons,
        // so the indexes match the positions in items_.
        const int index = static_cast<int>(i);
        QObject::connect(button, &QToolButton::clicked, this, [this, index] {
            if (onTap_) onTap_(index);
        });
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
    // A selection past the new end falls back to the first tab: 3 with two items becomes 0, and
    // with none -1. The cast to int matters, as -1 compared with an unsigned size would count as
    // huge; a selection of -1 stays as it is when there are items.
    if (selected_ >= static_cast<int>(items_.size())) selected_ = items_.empty() ? -1 : 0;
    refresh();
}

void TabBar::setItem(int index, TabBarItem* item) {
    if (index < 0 || index >= static_cast<int>(items_.size()) || item == nullptr) return;
    items_[static_cast<size_t>(index)] = item;
    refresh();
}

void TabBar::setSelectedIndex(int index) {
    selected_ = index;
    refresh();
}

QToolButton* TabBar::buttonAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    // A caller may ask while the bar is still off screen, so pending changes are applied first and
    // the button matches its item.
    if (stale_) const_cast<TabBar*>(this)->showItems();
    return buttons_[static_cast<size_t>(index)];
}

void TabBar::refresh() {
    // Any change may alter a picture, so those made by preparePictures() no longer count, even if
    // the bar is hidden and the rebuild waits.
    picturesReady_ = false;
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    showItems();
}

bool TabBar::event(QEvent* event) {
    // Polished before its window first lays out (so the buttons are measured
    // with their texts and icons), shown again after being hidden.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::Show) && stale_) showItems();
    return QWidget::event(event);
}

QIcon TabBar::pictureFor(size_t i) const {
    const TabBarItem* item = items_[i];
    const bool selected = static_cast<int>(i) == selected_;
    const QColor color = selected ? tint_ : unselectedTint_;
    QImage image;
    // The selected image is asked for only on the selected tab, because asking for an image given
    // by name reads it.
    if (selected && !item->selectedImage().isNull())
        image = rendered(item->selectedImage(), item->selectedImageRenderingMode(), color);
    else
        image = rendered(item->image(), item->imageRenderingMode(), color);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void TabBar::preparePictures() {
    for (size_t i = 0; i < buttons_.size() && i < items_.size(); ++i) buttons_[i]->setIcon(pictureFor(i));
    picturesReady_ = true;
}

void TabBar::showItems() {
    stale_ = false;
    for (size_t i = 0; i < buttons_.size() && i < items_.size(); ++i) {
        const TabBarItem* item = items_[i];
        QToolButton* button = buttons_[i];
        const bool selected = static_cast<int>(i) == selected_;
        const QColor color = selected ? tint_ : unselectedTint_;
        if (!picturesReady_) button->setIcon(pictureFor(i));
        button->setText(MnemonicText::escaped(item->title()));
        button->setChecked(selected);
        // The focused tab is framed in the tint. The titles are semibold: at
        // 10 px a regular stroke is drawn lighter than its colour, below 4.5:1.
        button->setStyleSheet(QString("QToolButton { color: %1; border: 2px solid transparent; border-radius: 6px;"
                                      " background: transparent; font-size: 10px; font-weight: 600; padding: 0px; }"
                                      "QToolButton:focus { border: 2px solid %2; }")
                                  .arg(color.name(QColor::HexArgb), tint_.name(QColor::HexArgb)));
    }
    // Prepared pictures serve one pass only; the next showItems() makes them again unless
    // preparePictures() has run in between.
    picturesReady_ = false;
}

void TabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), effectiveBackgroundColor());
    // A one-pixel line, black at about 16%, marks the top edge; the layout's 2-pixel top margin
    // keeps the buttons clear of it.
    p.fillRect(0, 0, width(), 1, QColor(0, 0, 0, 40));
}
