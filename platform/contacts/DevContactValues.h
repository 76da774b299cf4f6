// Value types of a device contact: date components, labeled values and the
// structured values of postal addresses, social profiles and instant-message
// addresses. Plain values, compared field by field.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

// A component that a date leaves open (a birthday without a year).
constexpr int32_t kDevDateComponentUndefined = INT32_MIN;

// The Gregorian calendar's identifier; others are e.g. "chinese", "hebrew",
// "islamic" (any text is kept as given).
inline constexpr const char* kDevCalendarGregorian = "gregorian";

// A day as year, month and day in a calendar; month and day count from 1.
struct DevDateComponents {
    int32_t year = kDevDateComponentUndefined;
    int32_t month = kDevDateComponentUndefined;
    int32_t day = kDevDateComponentUndefined;
    std::string calendarIdentifier;  // empty: the Gregorian calendar

    DevDateComponents() = default;
    DevDateComponents(int32_t y, int32_t m, int32_t d, std::string calendar = std::string())
        : year(y), month(m), day(d), calendarIdentifier(std::move(calendar)) {}

    [[nodiscard]] bool hasYear() const { return year != kDevDateComponentUndefined; }
    bool operator==(const DevDateComponents&) const = default;
};

// A value with a label: a standard label (DevContactLabels.h), a custom text,
// or the empty text for no label.
template <typename T>
struct DevLabeledValue {
    std::string label;
    T value;

    bool operator==(const DevLabeledValue&) const = default;
};

struct DevPostalAddress {
    std::string street;
    std::string subLocality;
    std::string city;
    std::string subAdministrativeArea;
    std::string state;
    std::string postalCode;
    std::string country;
    std::string isoCountryCode;

    bool operator==(const DevPostalAddress&) const = default;
};

struct DevSocialProfile {
    std::string urlString;
    std::string username;
    std::string userIdentifier;
    std::string service;

    bool operator==(const DevSocialProfile&) const = default;
};

struct DevInstantMessageAddress {
    std::string username;
    std::string service;

    bool operator==(const DevInstantMessageAddress&) const = default;
};
