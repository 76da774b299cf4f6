/*
 * Chooses between QLabel's own layout and a second one that may break inside words. fitsAtSpaces()
 * decides for both heightForWidth() and paintEvent(), and lay() then serves both, so the height
 * asked for comes from the same line breaking as the drawing. Nothing is cached: each call lays
 * the text out afresh.
 */
#include "platform/ui/WrappingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

QSize WrappingLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

int WrappingLabel::heightForWidth(int width) const {
    if (fitsAtSpaces(width)) return QLabel::heightForWidth(width);
    QTextLayout layout;
    const QMargins margins = contentsMargins();
    return lay(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    const QRect box = contentsRect();
    if (fitsAtSpaces(box.width())) {
        QLabel::paintEvent(event);
        return;
    }
    QTextLayout layout;
    lay(layout, box.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, box.topLeft());
}

int WrappingLabel::lay(QTextLayout& layout, int width) const {
    layout.setText(text());
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so that a fractional last line is not cut: 45.6 asks for 46.
    return static_cast<int>(std::ceil(y));
}

bool WrappingLabel::fitsAtSpaces(int width) const {
    if (!wordWrap()) return true;
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    bool fits = true;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && fits; line = layout.createLine()) {
        line.setLineWidth(width);
        // With WordWrap a word that is too wide stays whole on its line, so its natural width
        // exceeds the limit: a 140 px word at width 100 ends the loop with false.
        fits = line.naturalTextWidth() <= width;
    }
    layout.endLayout();
    return fits;
}
