/*
 * Paints outlines and the focus ring in one pass over the container's descendants. follow() only
 * requests a repaint when focus moves; paint() then reads the current focus widget afresh, so
 * nothing is remembered between the two. The drawing lies outside each widget's rect, so the
 * layout must leave gaps of at least kRingWidth px.
 */
#include "platform/ui/FocusOutline.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

namespace {

bool isTextField(const QWidget* w) {
    if (qobject_cast<const QLineEdit*>(w) != nullptr)
        return qobject_cast<const QComboBox*>(w->parentWidget()) == nullptr;  // the box outlines it
    if (const auto* box = qobject_cast<const QComboBox*>(w)) return box->isEditable();
    // Any scroll area passes, so lists and tables are outlined like text edits.
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr;
}

}  // namespace

void FocusOutline::follow(QWidget* container) {
    const QPointer<QWidget> guard(container);
    QObject::connect(qApp, &QApplication::focusChanged, container, [guard](QWidget* old, QWidget* now) {
        if (guard.isNull()) return;
        if ((old != nullptr && guard->isAncestorOf(old)) || (now != nullptr && guard->isAncestorOf(now)))
            guard->update();
    });
}

QWidget* FocusOutline::ringed(QWidget* focus) {
    if (focus == nullptr) return nullptr;
    if (auto* box = qobject_cast<QComboBox*>(focus->parentWidget()); box != nullptr && box->lineEdit() == focus)
        return box;
    return focus;
}

QRect FocusOutline::rectIn(const QWidget* container, const QWidget* widget) {
    return {widget->mapTo(container, QPoint(0, 0)), widget->size()};
}

void FocusOutline::paint(QWidget* container, QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const QColor outline = container->palette().color(QPalette::PlaceholderText);
    for (const QWidget* w : container->findChildren<QWidget*>()) {
        // A combo box's list pops up in a window of its own: not outlined here.
        if (!isTextField(w) || !w->isVisibleTo(container) || w->window() != container->window()) continue;
        painter.setPen(QPen(outline, 1));
        // A 1 px pen on the rect one pixel out draws the row of pixels around it.
        painter.drawRect(rectIn(container, w).adjusted(-1, -1, 0, 0));
    }
    QWidget* focus = ringed(QApplication::focusWidget());
    // isAncestorOf() stops at window borders, which also keeps mapTo() in rectIn() to a real
    // ancestor.
    if (focus != nullptr && container->isAncestorOf(focus) && focus->isVisibleTo(container)) {
        const QColor ring = container->palette().color(QPalette::Link);
        const QRect r = rectIn(container, focus);
        // The first pass covers the pixels of the field's outline, so the ring must come after the
        // outlines. For a widget at x 10, 100 px wide, the passes draw columns 9 and 110, then 8
        // and 111.
        for (int i = 1; i <= kRingWidth; ++i) {
            painter.setPen(QPen(ring, 1));
            painter.drawRect(r.adjusted(-i, -i, i - 1, i - 1));
        }
    }
    painter.restore();
}
