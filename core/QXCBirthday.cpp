/*
 * Checks dates for missing parts, where negatives count like zero, and for exact equality.
 */
#include "core/QXCBirthday.h"

bool QXCBirthday::isEmpty() const {
    return !(year > 0 || month > 0 || day > 0);
}

bool QXCBirthday::yearIgnored() const {
    return year < 1;
}

bool QXCBirthday::isEqual(const QXCBirthday& other) const {
    return year == other.year && month == other.month && day == other.day;
}
