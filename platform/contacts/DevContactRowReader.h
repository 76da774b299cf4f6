// The columns of a stored contact row and how a row becomes a contact: shared
// by the store's own reads (straight from a statement) and by the rows a
// read hands out undecoded (DevContactRows). `Row` gives text(i), integer(i)
// and blob(i, size) of a column, as a statement does.
#pragma once

#include <string>

#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevContactCodec.h"

// The columns every contact read takes, in this order; then three chosen per
// request (details, image, image length) and the row id.
constexpr const char* kDevContactColumns =
    "c.identifier, c.contact_type, c.name_prefix, c.given_name, c.middle_name, c.family_name, "
    "c.previous_family_name, c.name_suffix, c.nickname, c.organization_name, c.department_name, "
    "c.job_title, c.phonetic_given_name, c.phonetic_middle_name, c.phonetic_family_name, "
    "c.phonetic_organization_name, c.note";
constexpr int kDevContactTypeColumn = 1;
constexpr int kDevDetailsColumn = 17;
constexpr int kDevImageColumn = 18;
constexpr int kDevImageLengthColumn = 19;
constexpr int kDevRowIdColumn = 20;
// The columns a row of DevContactRows keeps (all but the row id).
constexpr int kDevContactRowColumns = 20;

constexpr DevFetchKeys kDevDetailKeys =
    kDevKeyBirthdays | kDevKeyPhoneNumbers | kDevKeyEmailAddresses | kDevKeyPostalAddresses |
    kDevKeyUrlAddresses | kDevKeyContactRelations | kDevKeySocialProfiles |
    kDevKeyInstantMessageAddresses | kDevKeyDates;

// Fills the properties `keys` names from the row; false when the stored
// details are damaged.
template <typename Row>
[[nodiscard]] bool devReadContactRow(const Row& s, DevFetchKeys keys, DevContact& c) {
    c.identifier = s.text(0);
    c.keys = keys;
    if (keys & kDevKeyNames) {
        c.contactType = s.integer(kDevContactTypeColumn) == 1 ? DevContactType::Organization
                                                              : DevContactType::Person;
        c.namePrefix = s.text(2);
        c.givenName = s.text(3);
        c.middleName = s.text(4);
        c.familyName = s.text(5);
        c.previousFamilyName = s.text(6);
        c.nameSuffix = s.text(7);
        c.nickname = s.text(8);
        c.organizationName = s.text(9);
        c.departmentName = s.text(10);
        c.jobTitle = s.text(11);
        c.phoneticGivenName = s.text(12);
        c.phoneticMiddleName = s.text(13);
        c.phoneticFamilyName = s.text(14);
        c.phoneticOrganizationName = s.text(15);
    }
    if (keys & kDevKeyNote) c.note = s.text(16);
    if (keys & kDevDetailKeys) {
        size_t size = 0;
        const void* bytes = s.blob(kDevDetailsColumn, size);
        if (!DevContactCodec::decodeDetails(bytes, size, keys, c)) return false;
    }
    if (keys & (kDevKeyImageData | kDevKeyThumbnailImageData)) {
        std::string image = s.text(kDevImageColumn);
        if (keys & kDevKeyThumbnailImageData) c.thumbnailImageData = image;
        if (keys & kDevKeyImageData) c.imageData = std::move(image);
    }
    if (keys & kDevKeyImageDataAvailable)
        c.imageDataAvailable = s.integer(kDevImageLengthColumn) > 0;
    return true;
}
