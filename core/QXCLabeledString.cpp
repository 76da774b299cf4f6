/*
 * Matches labeled texts, with a looser rule for phone numbers.
 */
#include "core/QXCLabeledString.h"

#include "core/QXCUtil.h"

bool QXCLabeledString::isEmpty() const {
    return value.empty();
}

bool QXCLabeledString::isEqual(const QXCLabeledString& other) const {
    if (isEmpty() && other.isEmpty()) return true;
    if (label.label != other.label.label) return false;
    // "(555) 12-34" equals "5551234" here, but not under another label type.
    if (label.type == QXLabelTypePhone) return util_same_phone_digits(value, other.value);
    return value == other.value;
}
