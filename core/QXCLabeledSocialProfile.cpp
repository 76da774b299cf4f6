/*
 * Compares social profiles with or without their labels.
 */
#include "core/QXCLabeledSocialProfile.h"

bool QXCLabeledSocialProfile::isEmpty() const {
    return urlString.empty() && username.empty() && userIdentifier.empty() && service.empty();
}

bool QXCLabeledSocialProfile::isEqual(const QXCLabeledSocialProfile& other) const {
    // If just one side is empty, isSameValue fails later, as some field is filled on the other
    // side.
    if (isEmpty() && other.isEmpty()) return true;
    if (label.label != other.label.label) return false;
    return isSameValue(other);
}

bool QXCLabeledSocialProfile::isSameValue(const QXCLabeledSocialProfile& other) const {
    // Comparison is byte for byte: user names "Ann" and "ann" differ.
    return urlString == other.urlString && username == other.username &&
           userIdentifier == other.userIdentifier && service == other.service;
}
