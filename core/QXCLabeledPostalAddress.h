// A labeled postal address.
#pragma once

#include <string>

#include "core/QXCLabel.h"

class QXCLabeledPostalAddress {
  public:
    QXCLabel label;
    std::string street;
    std::string subLocality;
    std::string city;
    std::string subAdministrativeArea;
    std::string state;
    std::string postalCode;
    std::string country;
    std::string ISOCountryCode;

    QXCLabeledPostalAddress() = default;

    // True when every part but the ISO country code is empty.
    bool isEmpty() const;
    // Both empty: equal. Otherwise equal label texts and equal parts (the ISO
    // country code is not compared).
    bool isEqual(const QXCLabeledPostalAddress& other) const;
    // The same seven parts equal, labels ignored.
    bool isSameValue(const QXCLabeledPostalAddress& other) const;
};
