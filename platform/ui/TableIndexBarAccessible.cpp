/*
 * Exposes the section index to assistive tools as a list whose items are made on demand. The
 * factory gives each bar its interface, and child() creates the title items and keeps their ids
 * until the destructor. Titles, places and focus are read from the bar at each call, so nothing
 * here needs updating when they change.
 */
#include "platform/ui/TableIndexBarAccessible.h"

#include "platform/ui/TableIndexBar.h"
#include "platform/ui/TableIndexTitleAccessible.h"

namespace {

QAccessibleInterface* indexBarFactory(const QString&, QObject* object) {
    // For other objects the factory returns nullptr, and Qt goes on to look for another one.
    auto* bar = qobject_cast<TableIndexBar*>(object);
    return bar != nullptr ? new TableIndexBarAccessible(bar) : nullptr;
}

}  // namespace

TableIndexBarAccessible::TableIndexBarAccessible(TableIndexBar* bar) : QAccessibleWidget(bar, QAccessible::List) {}

TableIndexBarAccessible::~TableIndexBarAccessible() {
    // The items have no QObject whose end would remove them from Qt's registry, so they are
    // deleted here.
    for (QAccessible::Id id : titles_) QAccessible::deleteAccessibleInterface(id);
}

void TableIndexBarAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(indexBarFactory);
        return true;
    }();
    (void)installed;
}

TableIndexBar* TableIndexBarAccessible::bar() const { return static_cast<TableIndexBar*>(widget()); }

int TableIndexBarAccessible::childCount() const { return static_cast<int>(bar()->titles().size()); }

QAccessibleInterface* TableIndexBarAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    // Items are made in order, so that titles_[i] stands for title i: asking for child 4 first
    // makes 0 to 4. Ids beyond a shortened list stay and serve again if it grows.
    while (static_cast<int>(titles_.size()) <= index) {
        auto* title = new TableIndexTitleAccessible(bar(), static_cast<int>(titles_.size()));
        titles_.push_back(QAccessible::registerAccessibleInterface(title));
    }
    return QAccessible::accessibleInterface(titles_[static_cast<size_t>(index)]);
}

int TableIndexBarAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (size_t i = 0; i < titles_.size() && static_cast<int>(i) < childCount(); ++i)
        if (QAccessible::accessibleInterface(titles_[i]) == child) return static_cast<int>(i);
    return -1;
}

QAccessibleInterface* TableIndexBarAccessible::childAt(int x, int y) const {
    // The point comes in screen coordinates, while titleRect() is in the bar's own.
    const QPoint p = bar()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
        if (bar()->titleRect(i).contains(p)) return child(i);
    return nullptr;
}

QAccessibleInterface* TableIndexBarAccessible::focusChild() const {
    // Matches the focus event that pick() sends with the title's number as its child.
    return bar()->hasFocus() && bar()->currentTitle() >= 0 ? child(bar()->currentTitle()) : nullptr;
}

QString TableIndexBarAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) {
        const int current = bar()->currentTitle();
        return current >= 0 && current < childCount() ? bar()->titles()[current] : QString();
    }
    return QAccessibleWidget::text(t);
}
