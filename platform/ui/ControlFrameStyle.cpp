/*
 * Paints the edges of enabled push buttons, check boxes, radio buttons and spin boxes in palette
 * colours, and leaves the other drawing to a base style. Both draw overrides read their colours
 * from the style option at each paint, so nothing is cached here and a new palette shows at the
 * next repaint. A push button's panel is replaced outright, while indicators and spin boxes are
 * drawn by the base first and outlined on top.
 */
#include "platform/ui/ControlFrameStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

constexpr double kRadius = 2.0;

bool enabled(const QStyleOption* option) { return (option->state & QStyle::State_Enabled) != 0; }

QColor outlineOf(const QStyleOption* option) {
    const bool focused = (option->state & QStyle::State_HasFocus) != 0;
    return option->palette.color(focused ? QPalette::Link : QPalette::PlaceholderText);
}

// A 1 px outline along the inside of `rect`, rounded or round.
void outline(QPainter* painter, const QRect& rect, const QColor& color, bool round) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, 1));
    // Half a pixel inward puts the pen's centre on pixel centres: a 20 px wide rect is stroked
    // from 0.5 to 19.5, so the antialiased line fills one pixel column instead of smearing over
    // two.
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (round)
        painter->drawEllipse(r);
    else
        painter->drawRoundedRect(r, kRadius, kRadius);
    painter->restore();
}

}  // namespace

// The base is a new instance made from the current style's name, because QProxyStyle owns its base
// and setStyle() deletes the style it replaces.
ControlFrameStyle::ControlFrameStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void ControlFrameStyle::install() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (dynamic_cast<ControlFrameStyle*>(QApplication::style()) != nullptr) return;
    QApplication::setStyle(new ControlFrameStyle());  // the application owns it
}

void ControlFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
    if (!enabled(option)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
        case PE_PanelButtonCommand: {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            // State_On counts as pressed, so a checkable button keeps the Highlight fill while it
            // is checked.
            const bool down = (option->state & (State_Sunken | State_On)) != 0;
            // A flat button shows no panel until pressed, as in the desktop style.
            if (button != nullptr && (button->features & QStyleOptionButton::Flat) != 0 && !down) break;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option->palette.color(down ? QPalette::Highlight : QPalette::Button));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
            painter->restore();
            outline(painter, option->rect, outlineOf(option), false);
            return;
        }
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
            // The base goes first; the outline has no brush, so the mark inside stays visible.
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            outline(painter, option->rect, option->palette.color(QPalette::PlaceholderText),
                    element == PE_IndicatorRadioButton);
            return;
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ControlFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                           QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    const auto* box = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    // A spin box with its frame turned off gets no outline.
    if (control == CC_SpinBox && box != nullptr && box->frame && enabled(option))
        outline(painter, option->rect, outlineOf(option), false);
}
