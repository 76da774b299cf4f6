// A labeled text value: phone number, e-mail address, URL or related name.
#pragma once

#include <string>

#include "core/QXCLabel.h"

class QXCLabeledString {
  public:
    QXCLabel label;
    std::string value;

    QXCLabeledString() = default;
    QXCLabeledString(const QXCLabel& label, const std::string& value)
        : label(label), value(value) {}

    // True when the value is empty.
    bool isEmpty() const;
    // Both empty: equal whatever the labels. Otherwise the label texts must be
    // byte-equal and so must the values; for a phone entry (kind of this
    // record 0) the values are compared without "-", " ", "(" and ")".
    bool isEqual(const QXCLabeledString& other) const;
};
