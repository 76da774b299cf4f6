#include "core/QXCContact.h"

#include <json/json.h>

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
void key_field(std::string& key, const std::string& field) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
}

// The texts that the equality of each record compares, label text first.
std::string same_key(const QXCLabeledPostalAddress& a) {
    std::string key;
    for (const std::string* f : {&a.label.label, &a.street, &a.subLocality, &a.city,
                                 &a.subAdministrativeArea, &a.state, &a.postalCode, &a.country})
        key_field(key, *f);
    return key;
}
std::string same_key(const QXCLabeledSocialProfile& a) {
    std::string key;
    for (const std::string* f :
         {&a.label.label, &a.urlString, &a.username, &a.userIdentifier, &a.service})
        key_field(key, *f);
    return key;
}
std::string same_key(const QXCLabeledIMAddress& a) {
    std::string key;
    for (const std::string* f : {&a.label.label, &a.username, &a.service}) key_field(key, *f);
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

}  // namespace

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

// ---------------------------------------------------------------------------
// Detail JSON of the local store.
//
// The text is written directly, one line with the members of every object in
// ascending byte order of their keys, strings as raw UTF-8 with only the
// quotation mark, the backslash and control characters escaped, and a closing
// line feed. Reading goes through jsoncpp's reader; a text of the wrong shape
// is refused as a whole and leaves the contact unchanged.

namespace {

const char kHex[] = "0123456789ABCDEF";

void json_string(std::string& out, const std::string& s) {
    out += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // NUL too, so that a text holding one reads back whole.
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                break;
        }
    }
    out.append(s, run, std::string::npos);
    out += '"';
}

// Writes `"key":` preceded by the separator the object needs at this point.
void json_key(std::string& out, bool& first, const char* key) {
    out += first ? '{' : ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
}

void json_member(std::string& out, bool& first, const char* key, const std::string& value) {
    json_key(out, first, key);
    json_string(out, value);
}

void json_member_if(std::string& out, bool& first, const char* key, const std::string& value) {
    if (!value.empty()) json_member(out, first, key, value);
}

void json_member(std::string& out, bool& first, const char* key, int32_t value) {
    json_key(out, first, key);
    out += std::to_string(value);
}

void json_end(std::string& out, bool first) {
    out += first ? "{}" : "}";
}

bool birthday_written(const QXCBirthday& b) {
    return b.year > 0 || b.month > 0 || b.day > 0;
}

void json_date(std::string& out, bool& first, const char* key, const QXCBirthday& b) {
    if (!birthday_written(b)) return;
    json_key(out, first, key);
    bool f = true;
    json_member(out, f, "d", b.day);
    json_member(out, f, "m", b.month);
    json_member(out, f, "y", b.year);
    json_end(out, f);
}

void json_element(std::string& out, const QXCLabeledString& e) {
    bool f = true;
    json_member(out, f, "l", e.label.label);
    json_member(out, f, "l_key", e.label.key);
    json_member(out, f, "v", e.value);
    json_end(out, f);
}

void json_element(std::string& out, const QXCLabeledPostalAddress& e) {
    bool f = true;
    json_member_if(out, f, "city", e.city);
    json_member_if(out, f, "cnty", e.country);
    json_member_if(out, f, "cnty_c", e.ISOCountryCode);
    json_member(out, f, "l", e.label.label);
    json_member(out, f, "l_key", e.label.key);
    json_member_if(out, f, "post_c", e.postalCode);
    json_member_if(out, f, "state", e.state);
    json_member_if(out, f, "street", e.street);
    json_member_if(out, f, "sub_a", e.subAdministrativeArea);
    json_member_if(out, f, "sub_l", e.subLocality);
    json_end(out, f);
}

void json_element(std::string& out, const QXCLabeledSocialProfile& e) {
    bool f = true;
    json_member(out, f, "l", e.label.label);
    json_member(out, f, "l_key", e.label.key);
    json_member(out, f, "service", e.service);
    json_member(out, f, "url", e.urlString);
    json_member(out, f, "user_i", e.userIdentifier);
    json_member(out, f, "user_n", e.username);
    json_end(out, f);
}

void json_element(std::string& out, const QXCLabeledIMAddress& e) {
    bool f = true;
    json_member(out, f, "l", e.label.label);
    json_member(out, f, "l_key", e.label.key);
    json_member(out, f, "service", e.service);
    json_member(out, f, "user_n", e.username);
    json_end(out, f);
}

void json_element(std::string& out, const QXCLabeledDay& e) {
    bool f = true;
    json_member(out, f, "d", e.date.day);
    json_member(out, f, "l", e.label.label);
    json_member(out, f, "l_key", e.label.key);
    json_member(out, f, "m", e.date.month);
    json_member(out, f, "y", e.date.year);
    json_end(out, f);
}

template <typename T>
void json_list(std::string& out, bool& first, const char* key, const std::vector<T>& list) {
    if (list.empty()) return;
    json_key(out, first, key);
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        json_element(out, list[i]);
    }
    out += ']';
}

}  // namespace

int QXCContact::toJson(std::string& json) const {
    std::string out;
    out.reserve(256);
    bool first = true;
    // Members in ascending byte order of their keys.
    json_list(out, first, "addrs", postalAddresses);
    json_date(out, first, "birth", birthday);
    json_list(out, first, "dates", associatedDates);
    json_member_if(out, first, "dept", departmentName);
    json_list(out, first, "emails", emailAddresses);
    json_member_if(out, first, "first", firstName);
    json_list(out, first, "imas", imAddresses);
    json_member_if(out, first, "job", jobTitle);
    json_member_if(out, first, "last", lastName);
    json_member_if(out, first, "middle", middleName);
    json_date(out, first, "ng_birth", nonGregorianBirthday);
    json_member_if(out, first, "nick", nickName);
    json_member_if(out, first, "note", note);
    json_member_if(out, first, "org", organizationName);
    json_member_if(out, first, "ph_first", phoneticFirstName);
    json_member_if(out, first, "ph_last", phoneticLastName);
    json_member_if(out, first, "ph_middle", phoneticMiddleName);
    json_member_if(out, first, "ph_org", phoneticOrganizationName);
    json_list(out, first, "phones", phoneNumbers);
    json_member_if(out, first, "prefix", namePrefix);
    json_member_if(out, first, "prev_f", previousFamilyName);
    json_list(out, first, "rels", contactRelations);
    json_list(out, first, "socials", socialProfiles);
    json_member_if(out, first, "suffix", nameSuffix);
    json_list(out, first, "urls", urlAddresses);
    if (first)
        out = "null";  // nothing to write
    else
        out += '}';
    out += '\n';
    json = std::move(out);
    return 0;
}

namespace {

// Member of an object (or null) value; null when absent.
const Json::Value* json_find(const Json::Value& obj, const char* key) {
    return obj.find(key, key + std::strlen(key));
}

// A text member as the reader's accessors convert it: numbers as their
// decimal text, booleans as "true"/"false", null as empty. Arrays and objects
// do not convert.
bool read_text(const Json::Value* v, std::string& out) {
    if (v == nullptr) {
        out.clear();
        return true;
    }
    switch (v->type()) {
        case Json::nullValue:
            out.clear();
            return true;
        case Json::stringValue: {
            const char* b = nullptr;
            const char* e = nullptr;
            if (v->getString(&b, &e))
                out.assign(b, e);
            else
                out.clear();
            return true;
        }
        case Json::intValue:
            out = std::to_string(v->asLargestInt());
            return true;
        case Json::uintValue:
            out = std::to_string(v->asLargestUInt());
            return true;
        case Json::realValue: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.16g", v->asDouble());
            out = buf;
            return true;
        }
        case Json::booleanValue:
            out = v->asBool() ? "true" : "false";
            return true;
        default:
            return false;
    }
}

// An integer member: null and absent give 0, booleans 0 or 1, a real number
// within the 32-bit range its value truncated toward zero. Text, arrays,
// objects and numbers out of range do not convert.
bool read_int(const Json::Value* v, int32_t& out) {
    out = 0;
    if (v == nullptr) return true;
    switch (v->type()) {
        case Json::nullValue:
            return true;
        case Json::booleanValue:
            out = v->asBool() ? 1 : 0;
            return true;
        case Json::intValue: {
            Json::LargestInt n = v->asLargestInt();
            if (n < INT32_MIN || n > INT32_MAX) return false;
            out = static_cast<int32_t>(n);
            return true;
        }
        case Json::uintValue: {
            Json::LargestUInt n = v->asLargestUInt();
            if (n > static_cast<Json::LargestUInt>(INT32_MAX)) return false;
            out = static_cast<int32_t>(n);
            return true;
        }
        case Json::realValue: {
            double d = v->asDouble();
            if (!std::isfinite(d) || d < static_cast<double>(INT32_MIN) ||
                d > static_cast<double>(INT32_MAX))
                return false;
            out = static_cast<int32_t>(d);
            return true;
        }
        default:
            return false;
    }
}

bool read_label(const Json::Value& e, int32_t type, QXCLabel& label) {
    label.type = type;
    label.reserved = false;
    return read_text(json_find(e, "l_key"), label.key) && read_text(json_find(e, "l"), label.label);
}

bool read_element(const Json::Value& e, int32_t type, QXCLabeledString& out) {
    return read_label(e, type, out.label) && read_text(json_find(e, "v"), out.value);
}

bool read_element(const Json::Value& e, int32_t type, QXCLabeledPostalAddress& out) {
    return read_label(e, type, out.label) && read_text(json_find(e, "street"), out.street) &&
           read_text(json_find(e, "sub_l"), out.subLocality) &&
           read_text(json_find(e, "city"), out.city) &&
           read_text(json_find(e, "sub_a"), out.subAdministrativeArea) &&
           read_text(json_find(e, "state"), out.state) &&
           read_text(json_find(e, "post_c"), out.postalCode) &&
           read_text(json_find(e, "cnty"), out.country) &&
           read_text(json_find(e, "cnty_c"), out.ISOCountryCode);
}

bool read_element(const Json::Value& e, int32_t type, QXCLabeledSocialProfile& out) {
    return read_label(e, type, out.label) && read_text(json_find(e, "url"), out.urlString) &&
           read_text(json_find(e, "user_n"), out.username) &&
           read_text(json_find(e, "user_i"), out.userIdentifier) &&
           read_text(json_find(e, "service"), out.service);
}

bool read_element(const Json::Value& e, int32_t type, QXCLabeledIMAddress& out) {
    return read_label(e, type, out.label) && read_text(json_find(e, "user_n"), out.username) &&
           read_text(json_find(e, "service"), out.service);
}

bool read_element(const Json::Value& e, int32_t type, QXCLabeledDay& out) {
    return read_label(e, type, out.label) && read_int(json_find(e, "y"), out.date.year) &&
           read_int(json_find(e, "m"), out.date.month) && read_int(json_find(e, "d"), out.date.day);
}

// A list member: absent or not an array gives an empty list; every element
// must be an object or null (null reads as an entry with every member missing).
template <typename T>
bool read_list(const Json::Value& root, const char* key, int32_t type, std::vector<T>& out) {
    out.clear();
    const Json::Value* arr = json_find(root, key);
    if (arr == nullptr || !arr->isArray()) return true;
    out.reserve(arr->size());
    for (const Json::Value& e : *arr) {
        if (!e.isObject() && !e.isNull()) return false;
        out.emplace_back();
        if (!read_element(e, type, out.back())) return false;
    }
    return true;
}

// A date member: absent keeps `present` false; otherwise it must be an object
// or null, with integer members.
bool read_date(const Json::Value& root, const char* key, bool& present, QXCBirthday& out) {
    const Json::Value* v = json_find(root, key);
    present = v != nullptr;
    if (!present) return true;
    if (!v->isObject() && !v->isNull()) return false;
    return read_int(json_find(*v, "y"), out.year) && read_int(json_find(*v, "m"), out.month) &&
           read_int(json_find(*v, "d"), out.day);
}

// The fifteen texts with their keys, in the order the contact declares them.
struct TextMember {
    const char* key;
    std::string QXCContact::*field;
};
const TextMember kTextMembers[] = {
    {"prefix", &QXCContact::namePrefix},
    {"first", &QXCContact::firstName},
    {"middle", &QXCContact::middleName},
    {"last", &QXCContact::lastName},
    {"suffix", &QXCContact::nameSuffix},
    {"nick", &QXCContact::nickName},
    {"prev_f", &QXCContact::previousFamilyName},
    {"org", &QXCContact::organizationName},
    {"dept", &QXCContact::departmentName},
    {"job", &QXCContact::jobTitle},
    {"ph_first", &QXCContact::phoneticFirstName},
    {"ph_middle", &QXCContact::phoneticMiddleName},
    {"ph_last", &QXCContact::phoneticLastName},
    {"ph_org", &QXCContact::phoneticOrganizationName},
    {"note", &QXCContact::note},
};
constexpr size_t kTextCount = sizeof kTextMembers / sizeof kTextMembers[0];

// Everything the detail JSON carries, read completely before the contact
// takes any of it.
struct Detail {
    std::string texts[kTextCount];
    bool hasBirthday = false;
    bool hasNonGregorianBirthday = false;
    QXCBirthday birthday;
    QXCBirthday nonGregorianBirthday;
    std::vector<QXCLabeledString> phones, emails, urls, rels;
    std::vector<QXCLabeledPostalAddress> addrs;
    std::vector<QXCLabeledSocialProfile> socials;
    std::vector<QXCLabeledIMAddress> imas;
    std::vector<QXCLabeledDay> dates;
};

bool read_detail(const Json::Value& root, Detail& d) {
    if (!root.isObject() && !root.isNull()) return false;
    for (size_t i = 0; i < kTextCount; ++i) {
        if (!read_text(json_find(root, kTextMembers[i].key), d.texts[i])) return false;
    }
    return read_date(root, "birth", d.hasBirthday, d.birthday) &&
           read_date(root, "ng_birth", d.hasNonGregorianBirthday, d.nonGregorianBirthday) &&
           read_list(root, "phones", QXLabelTypePhone, d.phones) &&
           read_list(root, "emails", QXLabelTypeEmail, d.emails) &&
           read_list(root, "addrs", QXLabelTypePostalAddress, d.addrs) &&
           read_list(root, "urls", QXLabelTypeUrl, d.urls) &&
           read_list(root, "rels", QXLabelTypeRelatedName, d.rels) &&
           read_list(root, "socials", QXLabelTypeSocialProfile, d.socials) &&
           read_list(root, "imas", QXLabelTypeIMAddress, d.imas) &&
           read_list(root, "dates", QXLabelTypeDate, d.dates);
}

}  // namespace

int QXCContact::fromJson(const std::string& json) {
    Detail d;
    try {
        Json::Value root;
        Json::Reader reader;
        // The reader's own depth limit keeps nested input from exhausting the stack.
        if (!reader.parse(json.data(), json.data() + json.size(), root, false)) return -100;
        if (!read_detail(root, d)) return -100;
    } catch (...) {
        // jsoncpp reports some malformed input (and running out of memory) by throwing.
        return -100;
    }
    for (size_t i = 0; i < kTextCount; ++i) this->*(kTextMembers[i].field) = std::move(d.texts[i]);
    if (d.hasBirthday) birthday = d.birthday;
    if (d.hasNonGregorianBirthday) nonGregorianBirthday = d.nonGregorianBirthday;
    phoneNumbers = std::move(d.phones);
    emailAddresses = std::move(d.emails);
    postalAddresses = std::move(d.addrs);
    urlAddresses = std::move(d.urls);
    contactRelations = std::move(d.rels);
    socialProfiles = std::move(d.socials);
    imAddresses = std::move(d.imas);
    associatedDates = std::move(d.dates);
    return 0;
}

// ---------------------------------------------------------------------------
// Search words and highlighting.

namespace {

void add_word(std::string& out, const std::string& word) {
    out += word;
    out += ' ';
}

void add_word_if(std::string& out, const std::string& word) {
    if (!word.empty()) add_word(out, word);
}

// Tries one candidate text; on a hit sets the field id and returns true.
bool try_highlight(const std::string& text, const std::string& keyword, int field, int& fieldName,
                   std::string& value) {
    if (!util_replace_all_ignore_case(text, keyword, "<em>", "</em>", value)) return false;
    fieldName = field;
    return true;
}

template <typename T, typename Get>
bool try_highlight_list(const std::vector<T>& list, Get get, const std::string& keyword, int field,
                        int& fieldName, std::string& labelKey, std::string& value) {
    for (const T& e : list) {
        if (try_highlight(get(e), keyword, field, fieldName, value)) {
            labelKey = e.label.key;
            return true;
        }
    }
    return false;
}

}  // namespace

int QXCContact::getSearchText(std::string& text) const {
    std::string out;
    add_word_if(out, firstName);
    add_word_if(out, middleName);
    add_word_if(out, lastName);
    add_word_if(out, nickName);
    add_word_if(out, namePrefix);
    add_word_if(out, nameSuffix);
    add_word_if(out, organizationName);
    add_word_if(out, departmentName);
    add_word_if(out, jobTitle);
    add_word_if(out, note);
    if (birthday.year > 0) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", birthday.year, birthday.month, birthday.day);
        add_word(out, buf);
    } else if (birthday.month >= 1 || birthday.day >= 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d%02d", birthday.month, birthday.day);
        add_word(out, buf);
    }
    for (const QXCLabeledString& e : phoneNumbers) add_word(out, util_phone_digits(e.value));
    for (const QXCLabeledString& e : emailAddresses) add_word(out, e.value);
    for (const QXCLabeledPostalAddress& e : postalAddresses) {
        add_word_if(out, e.street);
        add_word_if(out, e.subLocality);
        add_word_if(out, e.city);
        add_word_if(out, e.subAdministrativeArea);
        add_word_if(out, e.state);
        add_word_if(out, e.postalCode);
    }
    for (const QXCLabeledSocialProfile& e : socialProfiles) add_word(out, e.username);
    for (const QXCLabeledIMAddress& e : imAddresses) add_word(out, e.username);
    text = std::move(out);
    return 0;
}

void QXCContact::getHighlightedField(const std::string& keyword, int& fieldName,
                                     std::string& labelKey, std::string& highlightedValue) const {
    fieldName = QXContactFieldNone;
    highlightedValue.clear();
    if (keyword.empty()) return;
    auto value = [](const QXCLabeledString& e) -> const std::string& { return e.value; };
    auto street = [](const QXCLabeledPostalAddress& e) -> const std::string& { return e.street; };
    auto socialUser = [](const QXCLabeledSocialProfile& e) -> const std::string& {
        return e.username;
    };
    auto imUser = [](const QXCLabeledIMAddress& e) -> const std::string& { return e.username; };
    std::string& v = highlightedValue;
    if (try_highlight(displayName(), keyword, QXContactFieldDisplayName, fieldName, v)) return;
    if (try_highlight(organizationName, keyword, QXContactFieldOrganization, fieldName, v)) return;
    if (try_highlight(departmentName, keyword, QXContactFieldDepartment, fieldName, v)) return;
    if (try_highlight(jobTitle, keyword, QXContactFieldJobTitle, fieldName, v)) return;
    if (try_highlight_list(phoneNumbers, value, keyword, QXContactFieldPhone, fieldName, labelKey,
                           v))
        return;
    if (try_highlight_list(emailAddresses, value, keyword, QXContactFieldEmail, fieldName, labelKey,
                           v))
        return;
    if (try_highlight_list(urlAddresses, value, keyword, QXContactFieldUrl, fieldName, labelKey, v))
        return;
    if (try_highlight_list(postalAddresses, street, keyword, QXContactFieldStreet, fieldName,
                           labelKey, v))
        return;
    if (try_highlight_list(socialProfiles, socialUser, keyword, QXContactFieldSocialProfile,
                           fieldName, labelKey, v))
        return;
    try_highlight_list(imAddresses, imUser, keyword, QXContactFieldIMAddress, fieldName, labelKey,
                       v);
}
