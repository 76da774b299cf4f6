// The contact property ids (QXCPropertyId) by name, so that code that
// switches on a column's property reads as the property it handles. The
// numbers are the ones the key table gives ("firstname" -> FirstName = 2);
// they are stored nowhere but are part of the vocabulary and never change.
//
// A plain enumeration in a namespace: the names convert to QXCPropertyId, so
// they serve as case labels and compare with ids as they are.
#pragma once

#include "vocabulary/QXCLanguageHelper.h"

namespace QXCProperty {

enum : QXCPropertyId {
    None = 0,  // no property: a header or key the vocabulary does not hold

    // Names and organisation
    GroupName = 1,
    FirstName = 2,
    MiddleName = 3,
    LastName = 4,
    FirstNamePhonetic = 5,
    MiddleNamePhonetic = 6,
    LastNamePhonetic = 7,
    Nickname = 8,
    Prefix = 9,
    Suffix = 10,
    Company = 11,
    Department = 12,
    JobTitle = 13,

    // Phones (CustomPhone: a phone with a custom label, no key)
    PhoneNumbers = 14,
    PhoneNumber = 15,
    Mobile = 16,
    IPhone = 17,
    WorkPhone = 18,
    HomePhone = 19,
    WorkFax = 20,
    HomeFax = 21,
    OtherPhone = 22,
    Pager = 23,
    CustomPhone = 24,

    // E-mail addresses (CustomEmailAddress: a custom label, no key)
    EmailAddresses = 25,
    EmailAddress = 26,
    WorkEmailAddress = 27,
    HomeEmailAddress = 28,
    OtherEmailAddress = 29,
    CustomEmailAddress = 30,

    // Postal addresses (CustomAddress: a custom label, no key)
    Addresses = 31,
    Address = 32,
    WorkAddress = 33,
    HomeAddress = 34,
    OtherAddress = 35,
    CustomAddress = 36,

    // Parts of the work, home and other address, five each in this order
    WorkStreet = 37,
    WorkCity = 38,
    WorkState = 39,
    WorkZip = 40,
    WorkCountry = 41,
    HomeStreet = 42,
    HomeCity = 43,
    HomeState = 44,
    HomeZip = 45,
    HomeCountry = 46,
    OtherStreet = 47,
    OtherCity = 48,
    OtherState = 49,
    OtherZip = 50,
    OtherCountry = 51,

    // Other fields (each list kind: all values, then one value)
    WebsiteUrls = 52,
    WebsiteUrl = 53,
    Birthday = 54,
    Note = 55,
    Image = 56,
    InstantMessageIds = 57,
    InstantMessageId = 58,
    SocialProfiles = 59,
    SocialProfile = 60,
    AssociatedDates = 61,
    AssociatedDate = 62,
    RelatedNames = 63,
    RelatedName = 64,
    Created = 65,
    Modified = 66,
};

// The parts of one address, in the order of their ids from its street on.
enum AddressPart : int32_t { Street = 0, City = 1, State = 2, Zip = 3, Country = 4 };
constexpr int32_t kAddressPartCount = 5;

}  // namespace QXCProperty
