#include "oldversion/ui/OldFilledButton.h"

#include <QPainter>
#include <QPen>

#include "platform/ui/FocusOutline.h"
#include "ui/main/theme/QXThemeTextColors.h"

OldFilledButton::OldFilledButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void OldFilledButton::look(QPushButton* button, QXThemeColor color) {
    if (button == nullptr) return;
    // A blue fill is the theme's dark blue, under which white reads at 4.5:1
    // in both themes (the accent blue is light enough to read as text on the
    // night page, too light under a white title). The title is white where
    // it reads at 4.5:1 on the fill, else the page's ground colour: the
    // night theme's red is light, and dark text reads on it.
    const QColor fill = QXGlobal::color(color == QXThemeColor::blue ? QXThemeColor::dark_blue : color);
    const QColor white = QXGlobal::color(QXThemeColor::white);
    const QColor title = QXContrastRatio(white, fill) >= kTitleContrast ? white : QXGlobal::color(QXThemeColor::bg1);
    // "outline: none": the ring below stands for the style's focus frame.
    button->setStyleSheet(QString("QPushButton { background: %1; color: %2; border-radius: 6px; "
                                  "padding: 8px 24px; font-size: 17px; outline: none; }")
                              .arg(fill.name(), title.name()));
}

void OldFilledButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = FocusOutline::kRingWidth;
    // The button's own palette is its style sheet's, which does not follow
    // the window's theme: the colour comes from the page it sits on.
    const QWidget* page = parentWidget() != nullptr ? parentWidget() : this;
    p.setPen(QPen(page->palette().color(QPalette::ToolTipText), w));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kFocusRingInset + w / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
