/*
 * Orders groups by name and counts or sets the checks of their members.
 */
#include "oldversion/engine/QXGroup.h"

int QXGroup::compareGroupName(const QXGroup& other) const {
    int order = name.compare(other.name);
    // string::compare fixes only the sign, so the result becomes -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int32_t QXGroup::getCheckedCount() const {
    int32_t count = 0;
    for (const auto& contact : contacts) count += contact->checked ? 1 : 0;
    return count;
}

void QXGroup::checkAll() {
    for (auto& contact : contacts) contact->checked = true;
}

void QXGroup::uncheckAll() {
    for (auto& contact : contacts) contact->checked = false;
}
