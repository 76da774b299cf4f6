// A labeled instant-message account.
#pragma once

#include <string>

#include "core/QXCLabel.h"

class QXCLabeledIMAddress {
  public:
    QXCLabel label;
    std::string username;
    std::string service;

    QXCLabeledIMAddress() = default;

    // True when user name and service are both empty.
    bool isEmpty() const;
    // Both empty: equal. Otherwise equal label texts, user names and services.
    bool isEqual(const QXCLabeledIMAddress& other) const;
    // User name and service equal, labels ignored.
    bool isSameValue(const QXCLabeledIMAddress& other) const;
};
