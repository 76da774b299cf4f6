/*
 * Compares labeled dates; a label without a date still counts as an empty entry.
 */
#include "core/QXCLabeledDay.h"

bool QXCLabeledDay::isEmpty() const {
    return date.isEmpty();
}

bool QXCLabeledDay::isEqual(const QXCLabeledDay& other) const {
    if (isEmpty() && other.isEmpty()) return true;
    if (label.label != other.label.label) return false;
    return date.isEqual(other.date);
}
