// A labeled social-network profile.
#pragma once

#include <string>

#include "core/QXCLabel.h"

class QXCLabeledSocialProfile {
  public:
    QXCLabel label;
    std::string urlString;
    std::string username;
    std::string userIdentifier;
    std::string service;

    QXCLabeledSocialProfile() = default;

    // True when all four value fields are empty.
    bool isEmpty() const;
    // Both empty: equal. Otherwise equal label texts and equal value fields.
    bool isEqual(const QXCLabeledSocialProfile& other) const;
    // The four value fields equal, labels ignored.
    bool isSameValue(const QXCLabeledSocialProfile& other) const;
};
