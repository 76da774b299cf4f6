// The old version's contact record: every exporter writes from it, every
// importer fills it, the engine builds it from a phone contact and turns it
// back into one, and the import preview indexes it (QXSearchIndexable).
//
// Texts are plain UTF-8; an empty text stands for an absent one. Lists are
// empty until a value is added. Dates without a time (birthday, associated
// dates) are held as 00:00 GMT of their day (CommonUtilObject::gmtDate).
//
// Archive (archive / unarchive): a JSON object with the keys "firstName",
// "lastName", "middleName", "firstNamePhonetic", "lastNamePhonetic",
// "middleNamePhonetic", "nickName", "prefix", "suffix", "jobTitle",
// "department", "company", "birthday" (seconds since 1970 UTC), "note",
// "emailAddresses", "phoneNumbers", "addresses", "IMIDs", "websiteURLs",
// "relatedNames", "associatedDates", "socialProfiles" (arrays of
// LabelValueObject archives), "recordId", "thumbnailFilePath" and
// "imageFilePath"; empty texts and lists are left out. groupName, imageData,
// modified, created and indexInPeoples are not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/LabelValueObject.h"
#include "oldversion/engine/QXSearchIndexable.h"

class ContactsObject : public QXSearchIndexable {
  public:
    // The label a value gets when none is given.
    static constexpr const char* kDefaultLabel = "Work";
    static constexpr const char* kDefaultDateLabel = "Anniversary";
    // Side of a thumbnail, and what thumbnail files append to the photo's path.
    static constexpr int kThumbnailSide = 128;
    static constexpr const char* kThumbnailSuffix = "_thumbnail";

    std::string groupName;  // group names joined by "\n"
    std::string firstName;
    std::string lastName;
    std::string middleName;
    std::string firstNamePhonetic;
    std::string lastNamePhonetic;
    std::string middleNamePhonetic;
    std::string nickName;
    std::string prefix;
    std::string suffix;
    std::string jobTitle;
    std::string department;
    std::string company;
    OldDate birthday;
    std::string note;
    std::vector<LabelValueObject> emailAddresses;
    std::vector<LabelValueObject> addresses;
    std::vector<LabelValueObject> phoneNumbers;
    std::vector<LabelValueObject> IMIDs;
    std::vector<LabelValueObject> websiteURLs;
    std::vector<LabelValueObject> relatedNames;
    std::vector<LabelValueObject> associatedDates;
    std::vector<LabelValueObject> socialProfiles;
    std::string imageData;  // the photo's bytes (normally JPEG); empty for none
    OldDate modified;       // never filled
    OldDate created;        // never filled
    int32_t indexInPeoples = 0;
    std::string recordId;
    std::string thumbnailFilePath;
    std::string imageFilePath;

    // Building a record. Each leaves the record unchanged when its input is
    // rejected (blank values, see each); accepted values are appended.
    void addGroupName(const std::string& name);
    void addPhoneNumber(const std::string& value, const std::string& label);
    void addEmailAddress(const std::string& value, const std::string& label);
    void addWebsiteURL(const std::string& value, const std::string& label);
    void addInstantMessageService(const std::string& service, const std::string& userName,
                                  const std::string& label);
    void addSocialProfileService(const std::string& service, const std::string& userName,
                                 const std::string& label);
    void addRelatedName(const std::string& name, const std::string& label);
    void addAssociatedDate(const OldDate& date, const std::string& label);
    // "CountryCode" gets the given code ("ja" read as "jp", "uk" as "gb"),
    // else the device's region in lower case; a code other than the device's
    // region without a country name adds the region's name in the device's
    // language as "Country". An address of a country alone is no address.
    void addAddressStreet(const std::string& street, const std::string& city,
                          const std::string& state, const std::string& zipCode,
                          const std::string& country, const std::string& countryCode,
                          const std::string& label);

    // The display name in the platform's sort order; empty when no name part is set.
    std::string getFullName() const;
    // Writes a thumbnail of the photo file beside it (see kThumbnailSuffix) or
    // takes the photo file itself when it is small; sets thumbnailFilePath.
    void saveThumbnail();

    // QXSearchIndexable.
    std::string getUID() const override;
    std::vector<std::string> textToIndex() const override;
    std::string archive() const override;
    // 0, or -1 when the bytes are no archive of a record (out left unchanged).
    static int unarchive(const std::string& bytes, ContactsObject& out);
    // The unarchiver the search index is given for records.
    static QXSearchUserDataClass userDataClass();
};
