/*
 * Moves contact properties by key mask and finds which keys differ; the comparison runs through
 * the copying code, so a field added to the class but not to assignProperties is never reported as
 * differing.
 */
#include "platform/contacts/DevContact.h"

void DevContact::assignProperties(const DevContact& other, DevFetchKeys mask) {
    // The name fields, contactType and the organization fields go as one group: one changed field
    // marks the whole key. Empty values in `other` overwrite too.
    if (mask & kDevKeyNames) {
        contactType = other.contactType;
        namePrefix = other.namePrefix;
        givenName = other.givenName;
        middleName = other.middleName;
        familyName = other.familyName;
        previousFamilyName = other.previousFamilyName;
        nameSuffix = other.nameSuffix;
        nickname = other.nickname;
        organizationName = other.organizationName;
        departmentName = other.departmentName;
        jobTitle = other.jobTitle;
        phoneticGivenName = other.phoneticGivenName;
        phoneticMiddleName = other.phoneticMiddleName;
        phoneticFamilyName = other.phoneticFamilyName;
        phoneticOrganizationName = other.phoneticOrganizationName;
    }
    // Only the text goes; noteKeptUnloaded stays this contact's own.
    if (mask & kDevKeyNote) note = other.note;
    if (mask & kDevKeyBirthdays) {
        birthday = other.birthday;
        nonGregorianBirthday = other.nonGregorianBirthday;
    }
    if (mask & kDevKeyImageData) imageData = other.imageData;
    if (mask & kDevKeyThumbnailImageData) thumbnailImageData = other.thumbnailImageData;
    if (mask & kDevKeyImageDataAvailable) imageDataAvailable = other.imageDataAvailable;
    if (mask & kDevKeyPhoneNumbers) phoneNumbers = other.phoneNumbers;
    if (mask & kDevKeyEmailAddresses) emailAddresses = other.emailAddresses;
    if (mask & kDevKeyPostalAddresses) postalAddresses = other.postalAddresses;
    if (mask & kDevKeyUrlAddresses) urlAddresses = other.urlAddresses;
    if (mask & kDevKeyContactRelations) contactRelations = other.contactRelations;
    if (mask & kDevKeySocialProfiles) socialProfiles = other.socialProfiles;
    if (mask & kDevKeyInstantMessageAddresses)
        instantMessageAddresses = other.instantMessageAddresses;
    if (mask & kDevKeyDates) dates = other.dates;
}

DevFetchKeys DevContact::keysDifferingFrom(const DevContact& other, DevFetchKeys mask) const {
    DevFetchKeys differing = 0;
    // Tries one bit at a time: for mask 0b101 it probes 1, skips 2, probes 4 and stops at 8.
    for (DevFetchKeys key = 1; key <= mask; key <<= 1) {
        if (!(mask & key)) continue;
        // A fresh copy for each key keeps earlier assignments out of the comparison. Its
        // identifier and keys equal this contact's, so only the assigned properties can make it
        // unequal.
        DevContact probe = *this;
        probe.assignProperties(other, key);
        if (!(probe == *this)) differing |= key;
    }
    return differing;
}
