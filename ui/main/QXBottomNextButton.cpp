/*
 * Draws a push button wholly by itself, a rounded filled shape with one centred line of text,
 * using colours read from the palette at each paint.
 */
#include "ui/main/QXBottomNextButton.h"

#include <QPainter>
#include <QPainterPath>

QXBottomNextButton::QXBottomNextButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setObjectName("bottomNextButton");
    initStyle();
}

void QXBottomNextButton::initStyle() {
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setContentsMargins(16, 8, 16, 8);
}

void QXBottomNextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    QColor ground = palette().color(QPalette::ToolTipBase);
    // A factor of 115 divides the colour's HSV value by 1.15, so a value of 230 becomes 200 while
    // the button is held.
    if (isDown()) ground = ground.darker(115);
    p.fillPath(shape, ground);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ToolTipText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
