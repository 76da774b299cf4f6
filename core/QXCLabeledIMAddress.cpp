/*
 * Compares messaging accounts, with isEqual adding the label text to the field test of
 * isSameValue.
 */
#include "core/QXCLabeledIMAddress.h"

bool QXCLabeledIMAddress::isEmpty() const {
    return username.empty() && service.empty();
}

bool QXCLabeledIMAddress::isEqual(const QXCLabeledIMAddress& other) const {
    // Without this, blank entries labeled "home" and "work" would differ.
    if (isEmpty() && other.isEmpty()) return true;
    if (label.label != other.label.label) return false;
    return isSameValue(other);
}

bool QXCLabeledIMAddress::isSameValue(const QXCLabeledIMAddress& other) const {
    return username == other.username && service == other.service;
}
