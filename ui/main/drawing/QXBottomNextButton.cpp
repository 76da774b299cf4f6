/*
 * Draws the whole button in paintEvent() without calling QPushButton's own painting, so pressed,
 * disabled and focused looks exist only as coded there. The font is set once by initStyle(), while
 * colours are read from the palette at each paint.
 */
#include "ui/main/drawing/QXBottomNextButton.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/FocusOutline.h"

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
    if (isDown()) ground = ground.darker(115);
    p.fillPath(shape, ground);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ToolTipText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        const int w = FocusOutline::kRingWidth;
        p.setPen(QPen(palette().color(QPalette::ToolTipText), w));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so half its width is added to keep the ring's outer edge
        // at kFocusRingInset; a width of 2 would give 3 + 1 = 4.
        const qreal inset = kFocusRingInset + w / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 7, 7);
    }
}
