// Shared vocabulary of the device contact store: result codes, the error
// record, the kinds of containers, contacts, sort orders, name orders,
// permission states and change-history events, and the property keys a fetch
// asks for. Every operation of the store returns an int32_t: 0 for success or
// one of the negative codes below; no exception leaves the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int32_t kDevContactsOk = 0;
// The user has not granted access to the contacts (not determined or denied).
constexpr int32_t kDevContactsErrNotAuthorized = -201;
// A contact, group or container named by an identifier does not exist.
constexpr int32_t kDevContactsErrNotFound = -202;
// An argument the store cannot take (empty identifier, contact and group of
// different containers, a malformed request).
constexpr int32_t kDevContactsErrInvalidArgument = -203;
// The database file could not be opened, read or written.
constexpr int32_t kDevContactsErrStorage = -204;
// A stored record could not be decoded.
constexpr int32_t kDevContactsErrCorrupt = -205;
// A change-history token that this store did not hand out, or whose events
// have been dropped since; the caller starts over without a token.
constexpr int32_t kDevContactsErrHistoryTokenExpired = -206;
// A contact update refused because a property it changes was changed by
// another writer since the update's edit read the contact; nothing was
// written, and the contact reads as that writer left it.
constexpr int32_t kDevContactsErrChangedMeanwhile = -207;

// The error record of a failed operation: its code and a readable text.
struct DevContactError {
    int32_t code = kDevContactsOk;
    std::string text;

    [[nodiscard]] bool isSet() const { return code != kDevContactsOk; }
    const std::string& localizedDescription() const { return text; }
};

// The failure of a stored contact record that cannot be decoded: fills the
// error (when given) and returns kDevContactsErrCorrupt.
inline int32_t dev_damaged_record(DevContactError* error, std::string_view identifier) {
    if (error) {
        error->code = kDevContactsErrCorrupt;
        error->text = "the stored record of contact ";
        error->text += identifier;
        error->text += " is damaged";
    }
    return kDevContactsErrCorrupt;
}

enum class DevContainerType : int32_t {
    Unassigned = 0,
    Local = 1,
    Exchange = 2,
    CardDAV = 3,
};

enum class DevContactType : int32_t {
    Person = 0,
    Organization = 1,
};

// Sort orders of contact fetches; UserDefault stands for the order the user
// chose (DevContactStore::userSortOrder()).
enum class DevSortOrder : int32_t {
    None = 0,
    UserDefault = 1,
    GivenName = 2,
    FamilyName = 3,
};

// Which name a formatted name starts with.
enum class DevNameOrder : int32_t {
    Default = 0,
    GivenNameFirst = 1,
    FamilyNameFirst = 2,
};

enum class DevAuthorizationStatus : int32_t {
    NotDetermined = 0,
    Denied = 2,
    Authorized = 3,
};

enum class DevHistoryEventKind : int32_t {
    DropEverything = 0,
    AddContact = 1,
    UpdateContact = 2,
    DeleteContact = 3,
    AddGroup = 4,
    UpdateGroup = 5,
    DeleteGroup = 6,
    AddMemberToGroup = 7,
    RemoveMemberFromGroup = 8,
};

// Property keys of a contact fetch, combined with "|". The identifier is always
// fetched. A fetched contact records its keys (DevContact::keys); properties
// outside them are left empty.
using DevFetchKeys = uint32_t;
constexpr DevFetchKeys kDevKeyIdentifierOnly = 0;
// Contact type, name prefix, given, middle, family and previous family name,
// suffix, nickname, organisation, department, job title and the four phonetic names.
constexpr DevFetchKeys kDevKeyNames = 1u << 0;
constexpr DevFetchKeys kDevKeyNote = 1u << 1;
constexpr DevFetchKeys kDevKeyBirthdays = 1u << 2;  // birthday and non-Gregorian birthday
constexpr DevFetchKeys kDevKeyImageData = 1u << 3;
constexpr DevFetchKeys kDevKeyThumbnailImageData = 1u << 4;
constexpr DevFetchKeys kDevKeyImageDataAvailable = 1u << 5;
constexpr DevFetchKeys kDevKeyPhoneNumbers = 1u << 6;
constexpr DevFetchKeys kDevKeyEmailAddresses = 1u << 7;
constexpr DevFetchKeys kDevKeyPostalAddresses = 1u << 8;
constexpr DevFetchKeys kDevKeyUrlAddresses = 1u << 9;
constexpr DevFetchKeys kDevKeyContactRelations = 1u << 10;
constexpr DevFetchKeys kDevKeySocialProfiles = 1u << 11;
constexpr DevFetchKeys kDevKeyInstantMessageAddresses = 1u << 12;
constexpr DevFetchKeys kDevKeyDates = 1u << 13;
constexpr DevFetchKeys kDevKeysAll = (1u << 14) - 1;
