/*
 * Decides whether two postal addresses match, isEqual building on isEmpty and isSameValue.
 */
#include "core/QXCLabeledPostalAddress.h"

bool QXCLabeledPostalAddress::isEmpty() const {
    return street.empty() && subLocality.empty() && city.empty() && subAdministrativeArea.empty() &&
           state.empty() && postalCode.empty() && country.empty();
}

bool QXCLabeledPostalAddress::isEqual(const QXCLabeledPostalAddress& other) const {
    // Two addresses holding only an ISOCountryCode, say "us" and "de", both count as empty and
    // match here.
    if (isEmpty() && other.isEmpty()) return true;
    // Just the text decides; a different label.type alone does not make addresses unequal.
    if (label.label != other.label.label) return false;
    return isSameValue(other);
}

bool QXCLabeledPostalAddress::isSameValue(const QXCLabeledPostalAddress& other) const {
    return street == other.street && subLocality == other.subLocality && city == other.city &&
           subAdministrativeArea == other.subAdministrativeArea && state == other.state &&
           postalCode == other.postalCode && country == other.country;
}
