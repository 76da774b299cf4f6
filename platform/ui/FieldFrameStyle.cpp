#include "platform/ui/FieldFrameStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "platform/ui/FocusOutline.h"

namespace {

bool isField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QAbstractScrollArea*>(widget) != nullptr;
}

}  // namespace

FieldFrameStyle::FieldFrameStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QStyle* FieldFrameStyle::shared() {
    static QStyle* style = new FieldFrameStyle();
    return style;
}

void FieldFrameStyle::frame(QWidget* field) {
    if (field != nullptr) field->setStyle(shared());
}

void FieldFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    // A line edit's panel fills its base and asks for this frame; a text
    // edit's frame comes alone (its viewport fills the base).
    const bool frame = element == PE_FrameLineEdit || (element == PE_Frame && isField(widget));
    if (!frame) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool focused = (option->state & State_HasFocus) != 0;
    const QColor color = option->palette.color(focused ? QPalette::Link : QPalette::PlaceholderText);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, 1));
    // A 1 px pen on a rect one pixel short draws the pixels along its edge.
    const int width = focused ? FocusOutline::kRingWidth : 1;
    for (int i = 0; i < width; ++i) painter->drawRect(option->rect.adjusted(i, i, -1 - i, -1 - i));
    painter->restore();
}

int FieldFrameStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_DefaultFrameWidth && isField(widget)) return FocusOutline::kRingWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
