// One contact of the device store with every property the application reads
// or writes. A contact made here (for an add) carries every key; a fetched one
// carries the keys it was fetched with, and its other properties are empty.
// An update writes only the properties covered by `keys` and leaves the
// others as stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/DevContactTypes.h"
#include "platform/contacts/DevContactValues.h"

class DevContact {
  public:
    std::string identifier;  // handed out by the store; empty on a new contact
    DevFetchKeys keys = kDevKeysAll;

    DevContactType contactType = DevContactType::Person;
    std::string namePrefix;
    std::string givenName;
    std::string middleName;
    std::string familyName;
    std::string previousFamilyName;
    std::string nameSuffix;
    std::string nickname;
    std::string organizationName;
    std::string departmentName;
    std::string jobTitle;
    std::string phoneticGivenName;
    std::string phoneticMiddleName;
    std::string phoneticFamilyName;
    std::string phoneticOrganizationName;
    std::string note;

    std::optional<DevDateComponents> birthday;
    // A birthday in another calendar, with that calendar's identifier.
    std::optional<DevDateComponents> nonGregorianBirthday;

    // Photo bytes; empty for none. The store keeps no separate thumbnail: a
    // fetch of the thumbnail key hands out the photo's own bytes.
    std::string imageData;
    std::string thumbnailImageData;   // read only
    bool imageDataAvailable = false;  // read only
    // Read only, set by a fetch of one contact with the note key: the card's
    // file keeps a note too long to load (the note reads empty), which a
    // save leaves as it is unless it gives a note of its own.
    bool noteKeptUnloaded = false;

    std::vector<DevLabeledValue<std::string>> phoneNumbers;  // the number's text
    std::vector<DevLabeledValue<std::string>> emailAddresses;
    std::vector<DevLabeledValue<DevPostalAddress>> postalAddresses;
    std::vector<DevLabeledValue<std::string>> urlAddresses;
    std::vector<DevLabeledValue<std::string>> contactRelations;  // the related person's name
    std::vector<DevLabeledValue<DevSocialProfile>> socialProfiles;
    std::vector<DevLabeledValue<DevInstantMessageAddress>> instantMessageAddresses;
    std::vector<DevLabeledValue<DevDateComponents>> dates;

    [[nodiscard]] bool isKeyAvailable(DevFetchKeys key) const { return (keys & key) == key; }

    // Copies the properties covered by `mask` from `other` (identifier and
    // keys stay).
    void assignProperties(const DevContact& other, DevFetchKeys mask);
    // The properties covered by `mask` whose values in `other` differ from
    // this contact's.
    [[nodiscard]] DevFetchKeys keysDifferingFrom(const DevContact& other, DevFetchKeys mask) const;

    bool operator==(const DevContact&) const = default;
};
