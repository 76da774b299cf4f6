#include "oldversion/ui/OldFilledButton.h"

#include <QPainter>
#include <QPen>

#include "platform/ui/FocusOutline.h"

OldFilledButton::OldFilledButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void OldFilledButton::look(QPushButton* button, QXThemeColor color) {
    if (button == nullptr) return;
    // "outline: none": the ring below stands for the style's focus frame.
    button->setStyleSheet(QString("QPushButton { background: %1; color: white; border-radius: 6px; "
                                  "padding: 8px 24px; font-size: 17px; outline: none; }")
                              .arg(QXGlobal::color(color).name()));
}

void OldFilledButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = FocusOutline::kRingWidth;
    p.setPen(QPen(Qt::white, w));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kFocusRingInset + w / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
