#include "core/QXCLabeledString.h"

#include "core/QXCUtil.h"

namespace {

// A phone number without the separators people type into it.
std::string phone_digits(const std::string& value) {
    std::string out = value;
    util_replace_all(out, "-", "");
    util_replace_all(out, " ", "");
    util_replace_all(out, "(", "");
    util_replace_all(out, ")", "");
    return out;
}

}  // namespace

bool QXCLabeledString::isEmpty() const {
    return value.empty();
}

bool QXCLabeledString::isEqual(const QXCLabeledString& other) const {
    if (isEmpty() && other.isEmpty()) return true;
    if (label.label != other.label.label) return false;
    if (label.type == QXLabelTypePhone) return phone_digits(value) == phone_digits(other.value);
    return value == other.value;
}
