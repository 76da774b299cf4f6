// A labeled postal address. The parts that repeat across a book (the
// district, city, county, state and country, and the country code) are
// shared texts, one pointer each; the street and the postal code, which
// rarely repeat, are strings of their own.
#pragma once

#include <string>

#include "core/QXCLabel.h"
#include "core/QXCLabelText.h"

class QXCLabeledPostalAddress {
  public:
    QXCLabel label;
    std::string street;
    QXCLabelText subLocality;
    QXCLabelText city;
    QXCLabelText subAdministrativeArea;
    QXCLabelText state;
    std::string postalCode;
    QXCLabelText country;
    QXCLabelText ISOCountryCode;

    QXCLabeledPostalAddress() = default;

    // True when every part but the ISO country code is empty.
    bool isEmpty() const;
    // Both empty: equal. Otherwise equal label texts and equal parts (the ISO
    // country code is not compared).
    bool isEqual(const QXCLabeledPostalAddress& other) const;
    // The same seven parts equal, labels ignored.
    bool isSameValue(const QXCLabeledPostalAddress& other) const;
};
