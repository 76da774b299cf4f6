/*
 * Draws a column of titles and turns taps, drags and keys into picks. These inputs, and the press
 * action of assistive tools, meet in pick(), which moves the current title and calls the handler.
 * titleRect() is the one source of geometry, so painting, hit testing and the accessible items
 * agree.
 */
#include "platform/ui/TableIndexBar.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/TableIndexBarAccessible.h"

TableIndexBar::TableIndexBar(QWidget* parent) : QWidget(parent) {
    TableIndexBarAccessible::install();
    setObjectName("sectionIndex");
    setAccessibleName(QString::fromStdString(LocalizedStrings::main().localizedString("Section index")));
    // Reached with Tab like the rows; a tap picks without taking the focus.
    setFocusPolicy(Qt::TabFocus);
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
}

void TableIndexBar::setTitles(const QStringList& titles) {
    if (titles == titles_) return;
    titles_ = titles;
    // The current title is kept by position, not by text; with title 5 current, a new list of
    // three leaves none current.
    if (current_ >= titles_.size()) current_ = -1;
    update();
}

void TableIndexBar::setColor(const QColor& color) {
    color_ = color;
    update();
}

// With 26 titles in a height of 400 the step is 400 / 26 = 15 and the column starts at (400 - 390)
// / 2 = 5, so title 2 covers y 35 to 49. With more titles than pixels the step is 0 and the
// rectangles are empty, so pickAt() finds nothing.
QRect TableIndexBar::titleRect(int i) const {
    const int n = static_cast<int>(titles_.size());
    const int step = n > 0 ? std::min(16, height() / n) : 0;
    const int top = (height() - step * n) / 2;
    return QRect(0, top + i * step, width(), step);
}

void TableIndexBar::pick(int i) {
    if (i < 0 || i >= titles_.size()) return;
    if (current_ != i) {
        current_ = i;
        update();
        if (hasFocus()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(i);
            QAccessible::updateAccessibility(&focus);
        }
    }
    // Called even when the title was already current, so a second tap can bring the table back to
    // its section.
    if (onPick_) onPick_(i);
}

// Only y counts, so a drag that slips sideways off the bar keeps picking.
void TableIndexBar::pickAt(int y) {
    for (int i = 0; i < titles_.size(); ++i) {
        const QRect r = titleRect(i);
        if (y >= r.top() && y <= r.bottom()) {
            pick(i);
            return;
        }
    }
}

void TableIndexBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    for (int i = 0; i < titles_.size(); ++i) p.drawText(titleRect(i), Qt::AlignCenter, titles_[i]);
    if (hasFocus() && current_ >= 0) {
        // The keys' title: a frame in the Link colour.
        p.setPen(QPen(palette().color(QPalette::Link), 1));
        p.setBrush(Qt::NoBrush);
        // drawRect() paints one pixel past the given width and height, so the frame stays within
        // the title's rectangle: in a bar 20 wide it covers x 1 to 18.
        p.drawRect(titleRect(current_).adjusted(1, 0, -2, -1));
    }
}

void TableIndexBar::mousePressEvent(QMouseEvent* e) { pickAt(e->position().toPoint().y()); }

void TableIndexBar::mouseMoveEvent(QMouseEvent* e) { pickAt(e->position().toPoint().y()); }

void TableIndexBar::keyPressEvent(QKeyEvent* e) {
    const int n = static_cast<int>(titles_.size());
    // The keypad modifier is let through so that the keypad's Enter works; with other modifiers
    // the key goes to the base class.
    if (n == 0 || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
        case Qt::Key_Up:
            pick(current_ < 0 ? 0 : std::max(0, current_ - 1));
            break;
        case Qt::Key_Down:
            pick(current_ < 0 ? 0 : std::min(n - 1, current_ + 1));
            break;
        case Qt::Key_Home:
            pick(0);
            break;
        case Qt::Key_End:
            pick(n - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            pick(std::max(0, current_));
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
    }
    e->accept();
}

void TableIndexBar::focusInEvent(QFocusEvent* e) {
    // Gaining focus marks the first title without picking it, so the table stays put until a key
    // is pressed. Space then picks title 0, Down title 1.
    if (current_ < 0 && !titles_.isEmpty()) current_ = 0;
    update();
    QWidget::focusInEvent(e);
}

void TableIndexBar::focusOutEvent(QFocusEvent* e) {
    update();
    QWidget::focusOutEvent(e);
}
