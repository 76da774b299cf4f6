#include "core/QXCContact.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "core/QXCUtil.h"

namespace {

// Appends `part` to `result` behind one blank, skipping empty parts.
void join_part(std::string& result, const std::string& part) {
    if (part.empty()) return;
    if (!result.empty()) result += ' ';
    result += part;
}

// Appends one field to a sameness key; the length prefix keeps field
// boundaries unambiguous whatever bytes the fields hold.
void key_field(std::string& key, std::string_view field) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
}

// The texts that the equality of each record compares, label text first.
std::string same_key(const QXCLabeledPostalAddress& a) {
    std::string key;
    for (std::string_view f : {a.label.label.view(), std::string_view(a.street), a.subLocality.view(),
                               a.city.view(), a.subAdministrativeArea.view(), a.state.view(),
                               std::string_view(a.postalCode), a.country.view()})
        key_field(key, f);
    return key;
}
std::string same_key(const QXCLabeledSocialProfile& a) {
    std::string key;
    for (const std::string* f :
         {&a.label.label.str(), &a.urlString, &a.username, &a.userIdentifier, &a.service})
        key_field(key, *f);
    return key;
}
std::string same_key(const QXCLabeledIMAddress& a) {
    std::string key;
    for (const std::string* f : {&a.label.label.str(), &a.username, &a.service}) key_field(key, *f);
    return key;
}
std::string same_key(const QXCLabeledDay& a) {
    std::string key;
    key_field(key, a.label.label);
    key += std::to_string(a.date.year) + '/' + std::to_string(a.date.month) + '/' +
           std::to_string(a.date.day);
    return key;
}

// Lists up to this length are cleaned by comparing their entries pairwise:
// for the few entries of nearly every list that costs far less than building
// a key for each.
constexpr size_t kPairwiseMax = 16;

// Drops the entries not marked in keep, keeping the order of the rest.
template <typename T, typename Keep>
void keep_marked(std::vector<T>& list, const Keep& keep) {
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!keep[i]) continue;
        if (out != i) list[out] = std::move(list[i]);
        ++out;
    }
    list.resize(out);
}

// The clean-up of a short list, comparing each entry with the later ones
// (isEqual called on the later entry).
template <typename T>
void clear_pairwise(std::vector<T>& list) {
    const size_t n = list.size();
    if (n == 0) return;
    bool keep[kPairwiseMax];
    bool dropAny = false;
    for (size_t i = 0; i < n; ++i) {
        bool k = !list[i].isEmpty();
        for (size_t j = i + 1; k && j < n; ++j) k = !list[j].isEqual(list[i]);
        keep[i] = k;
        dropAny = dropAny || !k;
    }
    if (dropAny) keep_marked(list, keep);
}

// Removes empty entries and every entry for which a later entry is equal
// (isEqual called on the later entry), keeping the order of the rest. A
// non-empty entry equals a later entry exactly when their keys match, so a
// long list is walked from the back with the keys of the entries behind.
template <typename T>
void clear_empty_and_dup(std::vector<T>& list) {
    if (list.size() <= kPairwiseMax) {
        clear_pairwise(list);
        return;
    }
    std::vector<bool> keep(list.size(), false);
    std::unordered_set<std::string> later;
    for (size_t i = list.size(); i-- > 0;) {
        std::string key = same_key(list[i]);
        keep[i] = !list[i].isEmpty() && later.find(key) == later.end();
        later.insert(std::move(key));
    }
    keep_marked(list, keep);
}

// Labeled strings: the kind of the later entry decides whether values compare
// as phone numbers, so the later entries' keys are kept in two sets.
void clear_empty_and_dup(std::vector<QXCLabeledString>& list) {
    if (list.size() <= kPairwiseMax) {
        clear_pairwise(list);
        return;
    }
    std::vector<bool> keep(list.size(), false);
    std::unordered_set<std::string> laterPhones;  // label + value without separators
    std::unordered_set<std::string> laterOthers;  // label + value as stored
    for (size_t i = list.size(); i-- > 0;) {
        const QXCLabeledString& e = list[i];
        std::string rawKey;
        key_field(rawKey, e.label.label);
        std::string phoneKey = rawKey;
        rawKey += e.value;
        util_append_phone_digits(e.value, phoneKey);
        keep[i] = !e.isEmpty() && laterPhones.find(phoneKey) == laterPhones.end() &&
                  laterOthers.find(rawKey) == laterOthers.end();
        if (e.label.type == QXLabelTypePhone)
            laterPhones.insert(std::move(phoneKey));
        else
            laterOthers.insert(std::move(rawKey));
    }
    keep_marked(list, keep);
}

// A sparse list is cleaned only when it has entries, and given up when none
// are left.
template <typename T>
void clear_empty_and_dup(QXCSparseList<T>& list) {
    if (list.empty()) return;
    clear_empty_and_dup(list.edit());
    if (list.empty()) list.clear();
}

}  // namespace

// See the note on the organisation texts in the header: a contact and the
// count of its shared pointer (16 bytes) share one 384-byte block.
static_assert(sizeof(QXCContact) <= 384 - 16);

QXCContact::QXCContact() {
    modified = static_cast<int64_t>(time(nullptr));
    created = modified;
}

QXCContact::QXCContact(const QXCContact& other)
    : identifier(other.identifier), devContactId(other.devContactId), devVersion(other.devVersion) {
    copyFrom(other);
}

void QXCContact::copyFrom(const QXCContact& other) {
    if (&other == this) return;
    contactType = other.contactType;
    nameOrder = other.nameOrder;
    namePrefix = other.namePrefix;
    firstName = other.firstName;
    middleName = other.middleName;
    lastName = other.lastName;
    previousFamilyName = other.previousFamilyName;
    nameSuffix = other.nameSuffix;
    nickName = other.nickName;
    organizationName = other.organizationName;
    departmentName = other.departmentName;
    jobTitle = other.jobTitle;
    phoneticFirstName = other.phoneticFirstName;
    phoneticMiddleName = other.phoneticMiddleName;
    phoneticLastName = other.phoneticLastName;
    phoneticOrganizationName = other.phoneticOrganizationName;
    note = other.note;
    hasImage = other.hasImage;
    imageFilePath = other.imageFilePath;
    birthday = other.birthday;
    nonGregorianBirthday = other.nonGregorianBirthday;
    modified = other.modified;
    created = other.created;
    phoneNumbers = other.phoneNumbers;
    emailAddresses = other.emailAddresses;
    postalAddresses = other.postalAddresses;
    urlAddresses = other.urlAddresses;
    contactRelations = other.contactRelations;
    socialProfiles = other.socialProfiles;
    imAddresses = other.imAddresses;
    associatedDates = other.associatedDates;
}

void QXCContact::clearEmptyAndDupValues() {
    clear_empty_and_dup(phoneNumbers);
    clear_empty_and_dup(emailAddresses);
    clear_empty_and_dup(postalAddresses);
    clear_empty_and_dup(urlAddresses);
    clear_empty_and_dup(contactRelations);
    clear_empty_and_dup(socialProfiles);
    clear_empty_and_dup(imAddresses);
    clear_empty_and_dup(associatedDates);
}

void QXCContact::updateContactTypeAndNameOrder() {
    if (firstName.empty() && lastName.empty() && middleName.empty() && !organizationName.empty())
        contactType = QXCContactTypeOrganization;
    if (contactType != QXCContactTypePerson) return;
    nameOrder = util_is_family_name_first(firstName, middleName, lastName) ? QXCNameOrderFamilyFirst
                                                                           : QXCNameOrderGivenFirst;
}

std::string QXCContact::fullName() const {
    if (contactType == QXCContactTypeOrganization) return organizationName;
    std::string result;
    if (nameOrder != 0) {
        join_part(result, firstName);
        join_part(result, middleName);
        join_part(result, lastName);
    } else {
        join_part(result, lastName);
        join_part(result, middleName);
        join_part(result, firstName);
    }
    return result;
}

bool QXCContact::hasFullName(std::string_view name) const {
    if (contactType == QXCContactTypeOrganization) return name == organizationName;
    const std::string* parts[3] = {&lastName, &middleName.str(), &firstName};
    if (nameOrder != 0) std::swap(parts[0], parts[2]);
    size_t at = 0;
    bool first = true;
    for (const std::string* part : parts) {
        if (part->empty()) continue;
        if (!first) {
            if (at >= name.size() || name[at] != ' ') return false;
            ++at;
        }
        if (name.substr(at, part->size()) != *part) return false;
        at += part->size();
        first = false;
    }
    return at == name.size();
}

std::string QXCContact::displayName() const {
    if (contactType == QXCContactTypeOrganization) return organizationName;
    std::string result;
    if (!namePrefix.empty())
        result = namePrefix + " " + fullName();
    else
        result = fullName();
    if (!nameSuffix.empty()) {
        if (!result.empty()) result += ' ';
        result += nameSuffix;
    }
    return result;
}

std::string QXCContact::fullNameKey() const {
    std::string key = "<@^" + std::to_string(contactType) + "^";
    if (contactType == QXCContactTypeOrganization) {
        key += organizationName;
    } else {
        key += firstName;
        key += '^';
        key += middleName;
        key += '^';
        key += lastName;
        key += '^';
        key += nickName;
    }
    if (key.size() > 197) key.resize(197);
    key += "^@>";
    return key;
}
