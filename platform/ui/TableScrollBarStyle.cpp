/*
 * Draws a scroll bar as a plain ground with a plain handle and leaves every other complex control
 * to the wrapped style. The handle's place comes from the base style's slider rectangle, its
 * colour from mixing the palette's Text into its Base.
 */
#include "platform/ui/TableScrollBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// A colour drawn opaque: `top` over `ground` by `share` of top.
QColor opaqueMix(QColor ground, const QColor& top, double share) {
    // The mix keeps no alpha, so a see-through ground would count as its bare RGB; the
    // application's Window colour stands in for it.
    if (ground.alpha() < 255) ground = QApplication::palette().color(QPalette::Window);
    // Half is added so that the cast rounds: 0.35 of 0 over 255 is 166.25 and gives 166.
    const auto mix = [share](int a, int b) { return static_cast<int>(a + (b - a) * share + 0.5); };
    return QColor(mix(ground.red(), top.red()), mix(ground.green(), top.green()), mix(ground.blue(), top.blue()));
}

}  // namespace

// QProxyStyle owns the style it wraps, so it gets a new instance and not the application's own.
TableScrollBarStyle::TableScrollBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QStyle* TableScrollBarStyle::shared() {
    static QStyle* style = new TableScrollBarStyle();
    return style;
}

void TableScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QColor ground = option->palette.color(QPalette::Base);
    if (ground.alpha() == 255) painter->fillRect(option->rect, ground);
    // With no range to scroll there is no handle to draw.
    if (bar->maximum <= bar->minimum) return;
    QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    handle = bar->orientation == Qt::Vertical ? handle.adjusted(3, 1, -3, -1) : handle.adjusted(1, 3, -1, -3);
    const bool pressed = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
    painter->fillRect(handle, opaqueMix(ground, option->palette.color(QPalette::Text), pressed ? 0.55 : 0.35));
}
