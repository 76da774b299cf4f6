// One contact of an address book: names, organisation, phonetic names, note,
// photo reference, eight lists of labeled values, two birthdays and the ids
// tying it to the stores; texts and lists most contacts leave empty are
// sparse (8 bytes). Only the given and family names, which nearly every
// contact has, and the three lists most contacts fill are held inline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/QXCBirthday.h"
#include "core/QXCLabeledDay.h"
#include "core/QXCLabeledIMAddress.h"
#include "core/QXCLabeledPostalAddress.h"
#include "core/QXCLabeledSocialProfile.h"
#include "core/QXCLabeledString.h"
#include "core/QXCSparseList.h"
#include "core/QXCSparseText.h"

// Contact kinds (`contactType`); any value other than 1 is treated as a person.
enum QXCContactType : int32_t {
    QXCContactTypePerson = 0,
    QXCContactTypeOrganization = 1,
};

// Name orders (`nameOrder`); any value other than 0 means given name first.
enum QXCNameOrder : int32_t {
    QXCNameOrderFamilyFirst = 0,
    QXCNameOrderGivenFirst = 1,
};

// Field ids of a contact as the screens name them; getHighlightedField reports
// one of None, DisplayName, Organization, Department, JobTitle, Phone, Email,
// Street, Url, SocialProfile, IMAddress.
enum QXContactFieldName : int32_t {
    QXContactFieldNone = 0,
    QXContactFieldPhoto = 1,
    QXContactFieldFullName = 2,
    QXContactFieldDisplayName = 3,
    QXContactFieldNickName = 4,
    QXContactFieldOrganization = 5,
    QXContactFieldDepartment = 6,
    QXContactFieldJobTitle = 7,
    QXContactFieldNote = 8,
    QXContactFieldBirthday = 9,
    QXContactFieldPhone = 10,
    QXContactFieldEmail = 11,
    QXContactFieldStreet = 12,
    QXContactFieldUrl = 13,
    QXContactFieldRelation = 14,
    QXContactFieldSocialProfile = 15,
    QXContactFieldIMAddress = 16,
    QXContactFieldDate = 17,
    QXContactFieldGroup = 18,
};

class QXCContact {
  public:
    int32_t index = 0;  // index in its source container (not stored)
    // The small fields stand together so that no padding follows each one.
    int32_t contactType = QXCContactTypePerson;  // 0 person, 1 organisation
    int32_t nameOrder = QXCNameOrderGivenFirst;  // 0 family name first, else given name first
    bool touched = false;                        // not used on contacts
    bool hasImage = false;
    QXCSparseText identifier;    // local store row id as decimal text; empty until stored
    QXCSparseText devContactId;  // id of the phone contact this one stands for
    QXCSparseText devVersion;    // version text of that phone contact
    QXCSparseText namePrefix;
    std::string firstName;  // given name
    QXCSparseText middleName;
    std::string lastName;  // family name
    QXCSparseText previousFamilyName;
    QXCSparseText nameSuffix;
    QXCSparseText nickName;
    // The organisation texts, like the identifier and the middle name, are
    // absent from half the contacts of a book or more: held sparse, they keep
    // the contact within 368 bytes, so that with the count of the shared
    // pointer made with it, it takes a 384-byte block of the allocator, not a
    // 512-byte one.
    QXCSparseText organizationName;
    QXCSparseText departmentName;
    QXCSparseText jobTitle;
    QXCSparseText phoneticFirstName;
    QXCSparseText phoneticMiddleName;
    QXCSparseText phoneticLastName;
    QXCSparseText phoneticOrganizationName;
    QXCSparseText note;
    QXCSparseText imageFilePath;
    // The eight lists, each owned by this contact, entries held by value. Every
    // entry carries its list's kind in its label. The five that most contacts
    // leave empty are sparse (8 bytes while empty).
    std::vector<QXCLabeledString> phoneNumbers;            // kind 0
    std::vector<QXCLabeledString> emailAddresses;          // kind 1
    std::vector<QXCLabeledPostalAddress> postalAddresses;  // kind 2
    QXCSparseList<QXCLabeledString> urlAddresses;            // kind 3
    QXCSparseList<QXCLabeledString> contactRelations;        // kind 4
    QXCSparseList<QXCLabeledSocialProfile> socialProfiles;   // kind 5
    QXCSparseList<QXCLabeledIMAddress> imAddresses;          // kind 6
    QXCBirthday birthday;
    QXCBirthday nonGregorianBirthday;
    QXCSparseList<QXCLabeledDay> associatedDates;  // kind 7
    int64_t modified = 0;  // seconds since 1970 (UTC); the clock at construction
    int64_t created = 0;   // the same reading as `modified`

    // Defaults; both time stamps take one reading of the clock.
    QXCContact();
    // Deep copy of everything but `index` and `touched` (0 and false in the
    // copy; the container gives the copy its own index).
    QXCContact(const QXCContact& other);
    // Contacts are copied only by the copy constructor or copyFrom.
    QXCContact& operator=(const QXCContact&) = delete;
    ~QXCContact() = default;

    // Makes this contact a deep copy of `other` in everything but identity:
    // index, identifier, devContactId, devVersion and touched stay. A copy
    // from itself changes nothing.
    void copyFrom(const QXCContact& other);

    // Drops empty entries from all eight lists, and every entry for which a
    // later entry of the same list is equal (so of equal entries the last one
    // stays); the order is otherwise kept.
    void clearEmptyAndDupValues();

    // Sets contactType 1 when only an organisation name is given (never back
    // to 0); then, for a person, nameOrder from the platform's name order.
    void updateContactTypeAndNameOrder();

    // Organisation name for an organisation; else the non-empty given, middle,
    // family names (family, middle, given when nameOrder is 0) joined by blanks.
    std::string fullName() const;
    // fullName() == name, without making the full name (lookups by name run
    // over every contact of a book).
    bool hasFullName(std::string_view name) const;
    // fullName with prefix and suffix (organisation: its name).
    std::string displayName() const;
    // Sort key "<@^type^first^middle^last^nick^@>" (organisation: "<@^1^org^@>"),
    // cut to 197 bytes before the closing "^@>".
    std::string fullNameKey() const;

    // Writes the detail JSON of the local store into `json` (replaced). Always 0.
    int toJson(std::string& json) const;
    // Reads the detail JSON. 0 on success; -100 when the text is not JSON or
    // not of the expected shape, in which case the contact is left unchanged.
    int fromJson(std::string_view json);

    // Fills `text` (replaced) with the contact's search words, each followed by
    // one space. Always 0.
    int getSearchText(std::string& text) const;
    // Finds the first field holding `keyword` (any letter case) and gives its
    // id (a QXContactFieldName, 0 for none), for a labeled value its label key
    // (else `labelKey` is left as passed) and its text with every occurrence
    // of the keyword wrapped in "<em>" and "</em>".
    void getHighlightedField(const std::string& keyword, int& fieldName, std::string& labelKey,
                             std::string& highlightedValue) const;
};
