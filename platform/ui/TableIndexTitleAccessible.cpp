/*
 * Answers for one title by its position in the bar, reading text, place and state anew at each
 * call. Most answers start from isValid(), because the bar may go or its list shrink while a tool
 * still holds the item.
 */
#include "platform/ui/TableIndexTitleAccessible.h"

#include <QWidget>
#include <QWindow>

// An item with index 5 turns invalid when the list shrinks to four titles, and valid again if it
// grows back.
bool TableIndexTitleAccessible::isValid() const { return bar_ && index_ < bar_->titles().size(); }

QWindow* TableIndexTitleAccessible::window() const {
    return bar_ ? bar_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TableIndexTitleAccessible::parent() const {
    return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
}

QString TableIndexTitleAccessible::text(QAccessible::Text t) const {
    if (!isValid() || t != QAccessible::Name) return {};
    return bar_->titles()[index_];
}

QRect TableIndexTitleAccessible::rect() const {
    if (!isValid()) return {};
    const QRect r = bar_->titleRect(index_);
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State TableIndexTitleAccessible::state() const {
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    s.focusable = true;
    s.selectable = true;
    s.invisible = !bar_->isVisible();
    s.focused = bar_->hasFocus() && bar_->currentTitle() == index_;
    // Selection does not depend on focus: the current title stays selected after the focus leaves
    // the bar.
    s.selected = bar_->currentTitle() == index_;
    return s;
}

void* TableIndexTitleAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The result is a void pointer, so the cast must first move to the action base, which lies at
    // another address than the first base.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

void TableIndexTitleAccessible::doAction(const QString& actionName) {
    if (isValid() && actionName == pressAction()) bar_->pick(index_);
}
