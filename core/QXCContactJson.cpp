#include "core/QXCContact.h"

#include <json/json.h>
#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/QXCUtil.h"

// The detail JSON of the local store.
//
// The text is written directly, one line with the members of every object in
// ascending byte order of their keys, strings as raw UTF-8 with only the
// quotation mark, the backslash and control characters escaped, and a closing
// line feed. Reading goes through simdjson, and through jsoncpp's reader for
// a text simdjson does not take; a text of the wrong shape is refused as a
// whole and leaves the contact unchanged.

namespace {

const char kHex[] = "0123456789ABCDEF";

// Whether any of the eight bytes at `at` is one a text value escapes: a
// control character, the quotation mark or the backslash. Each test marks
// the high bit of a byte that is zero (or below 0x20); a byte at or above
// 0x80 is never marked.
bool escapes_in_eight(const char* at) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    auto zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const uint64_t control = (w - 0x20 * kOnes) & ~w & kHighs;
    return (control | zero(w ^ ('"' * kOnes)) | zero(w ^ ('\\' * kOnes))) != 0;
}

// A text value's characters, escaped, without its quotation marks.
void json_string_body(std::string& out, const std::string& s) {
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        // Runs of eight bytes with nothing to escape are passed over whole.
        while (i + 8 <= s.size() && !escapes_in_eight(s.data() + i)) i += 8;
        if (i == s.size()) break;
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
}

// Writes `"key":` preceded by the separator the object needs at this point;
// with `textFollows`, the opening quotation mark of the text value as well.
void json_key(std::string& out, bool& first, std::string_view key, bool textFollows = false) {
    const char open[2] = {first ? '{' : ',', '"'};
    first = false;
    out.append(open, 2);
    out.append(key);
    out.append("\":\"", textFollows ? 3 : 2);
}

void json_member(std::string& out, bool& first, std::string_view key, const std::string& value) {
    json_key(out, first, key, true);
    json_string_body(out, value);
    out += '"';
}

void json_member_if(std::string& out, bool& first, std::string_view key, const std::string& value) {
    if (!value.empty()) json_member(out, first, key, value);
}

void json_member(std::string& out, bool& first, std::string_view key, int32_t value) {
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
    // Written in place: a caller that makes many texts into the same strings
    // (a large add) keeps their buffers.
    std::string& out = json;
    out.clear();
    bool first = true;
    // Members in ascending byte order of their keys.
    json_list(out, first, "addrs", postalAddresses);
    json_date(out, first, "birth", birthday);
    json_list(out, first, "dates", associatedDates.vec());
    json_member_if(out, first, "dept", departmentName);
    json_list(out, first, "emails", emailAddresses);
    json_member_if(out, first, "first", firstName);
    json_list(out, first, "imas", imAddresses.vec());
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
    json_list(out, first, "rels", contactRelations.vec());
    json_list(out, first, "socials", socialProfiles.vec());
    json_member_if(out, first, "suffix", nameSuffix);
    json_list(out, first, "urls", urlAddresses.vec());
    if (first)
        out = "null";  // nothing to write
    else
        out += '}';
    out += '\n';
    return 0;
}

namespace {

// The readers below take a value through a small view, so that the same
// rules serve both parsers: simdjson for the texts it accepts (every text
// this program writes), jsoncpp for the others (it is more lenient: trailing
// content, comments, integers beyond 64 bits, ill-formed UTF-8), so that a
// text reads as it always has.
enum class Kind { Absent, Null, String, Int, UInt, Real, Bool, Array, Object };

// A jsoncpp value, or nothing.
struct JsoncppView {
    const Json::Value* v = nullptr;

    Kind kind() const {
        if (v == nullptr) return Kind::Absent;
        switch (v->type()) {
            case Json::nullValue:
                return Kind::Null;
            case Json::stringValue:
                return Kind::String;
            case Json::intValue:
                return Kind::Int;
            case Json::uintValue:
                return Kind::UInt;
            case Json::realValue:
                return Kind::Real;
            case Json::booleanValue:
                return Kind::Bool;
            case Json::arrayValue:
                return Kind::Array;
            case Json::objectValue:
                return Kind::Object;
        }
        return Kind::Null;
    }
    std::string_view text() const {
        const char* b = nullptr;
        const char* e = nullptr;
        return v->getString(&b, &e) ? std::string_view(b, static_cast<size_t>(e - b)) : std::string_view();
    }
    int64_t asInt() const { return v->asLargestInt(); }
    uint64_t asUInt() const { return v->asLargestUInt(); }
    double asDouble() const { return v->asDouble(); }
    bool asBool() const { return v->asBool(); }
    // Member of an object (or null) value; absent when missing.
    JsoncppView find(const char* key) const { return {v->find(key, key + std::strlen(key))}; }
    // The members named `keys`, each as find gives it.
    template <size_t N>
    void findAll(const std::array<std::string_view, N>& keys, std::array<JsoncppView, N>& out) const {
        for (size_t i = 0; i < N; ++i) out[i] = {v->find(keys[i].data(), keys[i].data() + keys[i].size())};
    }
    size_t size() const { return v->size(); }
    template <typename F>
    bool each(F&& f) const {
        for (const Json::Value& e : *v)
            if (!f(JsoncppView{&e})) return false;
        return true;
    }
};

// A simdjson value, or nothing.
struct SimdView {
    simdjson::dom::element e;
    bool present = false;

    Kind kind() const {
        if (!present) return Kind::Absent;
        switch (e.type()) {
            case simdjson::dom::element_type::NULL_VALUE:
                return Kind::Null;
            case simdjson::dom::element_type::STRING:
                return Kind::String;
            case simdjson::dom::element_type::INT64:
                return Kind::Int;
            case simdjson::dom::element_type::UINT64:
                return Kind::UInt;
            case simdjson::dom::element_type::DOUBLE:
                return Kind::Real;
            case simdjson::dom::element_type::BOOL:
                return Kind::Bool;
            case simdjson::dom::element_type::ARRAY:
                return Kind::Array;
            case simdjson::dom::element_type::OBJECT:
                return Kind::Object;
        }
        return Kind::Null;
    }
    std::string_view text() const { return e.get_string().value_unsafe(); }
    int64_t asInt() const { return e.get_int64().value_unsafe(); }
    uint64_t asUInt() const { return e.get_uint64().value_unsafe(); }
    double asDouble() const { return e.get_double().value_unsafe(); }
    bool asBool() const { return e.get_bool().value_unsafe(); }
    // As jsoncpp keeps the last of repeated keys, so does this lookup.
    SimdView find(const char* key) const {
        SimdView found;
        if (kind() != Kind::Object) return found;
        simdjson::dom::object object;
        if (e.get_object().get(object) != simdjson::SUCCESS) return found;
        const std::string_view wanted(key);
        for (const simdjson::dom::key_value_pair field : object) {
            if (field.key == wanted) found = SimdView{field.value, true};
        }
        return found;
    }
    // The members named `keys`, each as find gives it, in one walk over the
    // object's members.
    template <size_t N>
    void findAll(const std::array<std::string_view, N>& keys, std::array<SimdView, N>& out) const {
        for (SimdView& v : out) v = SimdView();
        if (kind() != Kind::Object) return;
        simdjson::dom::object object;
        if (e.get_object().get(object) != simdjson::SUCCESS) return;
        for (const simdjson::dom::key_value_pair field : object) {
            for (size_t i = 0; i < N; ++i) {
                if (field.key == keys[i]) {
                    out[i] = SimdView{field.value, true};
                    break;
                }
            }
        }
    }
    size_t size() const {
        simdjson::dom::array array;
        return e.get_array().get(array) == simdjson::SUCCESS ? array.size() : 0;
    }
    template <typename F>
    bool each(F&& f) const {
        simdjson::dom::array array;
        if (e.get_array().get(array) != simdjson::SUCCESS) return true;
        for (const simdjson::dom::element item : array)
            if (!f(SimdView{item, true})) return false;
        return true;
    }
};

// A text member as the reader's accessors convert it: numbers as their
// decimal text, booleans as "true"/"false", null as empty. Arrays and objects
// do not convert.
template <typename V>
bool read_text(const V& v, std::string& out) {
    switch (v.kind()) {
        case Kind::Absent:
        case Kind::Null:
            out.clear();
            return true;
        case Kind::String:
            out.assign(v.text());
            return true;
        case Kind::Int:
            out = std::to_string(v.asInt());
            return true;
        case Kind::UInt:
            out = std::to_string(v.asUInt());
            return true;
        case Kind::Real: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.16g", v.asDouble());
            out = buf;
            return true;
        }
        case Kind::Bool:
            out = v.asBool() ? "true" : "false";
            return true;
        default:
            return false;
    }
}

// An integer member: null and absent give 0, booleans 0 or 1, a real number
// within the 32-bit range its value truncated toward zero. Text, arrays,
// objects and numbers out of range do not convert.
template <typename V>
bool read_int(const V& v, int32_t& out) {
    out = 0;
    switch (v.kind()) {
        case Kind::Absent:
        case Kind::Null:
            return true;
        case Kind::Bool:
            out = v.asBool() ? 1 : 0;
            return true;
        case Kind::Int: {
            const int64_t n = v.asInt();
            if (n < INT32_MIN || n > INT32_MAX) return false;
            out = static_cast<int32_t>(n);
            return true;
        }
        case Kind::UInt: {
            const uint64_t n = v.asUInt();
            if (n > static_cast<uint64_t>(INT32_MAX)) return false;
            out = static_cast<int32_t>(n);
            return true;
        }
        case Kind::Real: {
            const double d = v.asDouble();
            if (!std::isfinite(d) || d < static_cast<double>(INT32_MIN) || d > static_cast<double>(INT32_MAX))
                return false;
            out = static_cast<int32_t>(d);
            return true;
        }
        default:
            return false;
    }
}

// A label text member, converted as read_text converts; a string is taken
// straight from the reader's view.
template <typename V>
bool read_text(const V& v, QXCLabelText& out) {
    if (v.kind() == Kind::String) {
        out.assign(v.text());
        return true;
    }
    std::string text;
    if (!read_text(v, text)) return false;
    out.assign(text);
    return true;
}

template <typename V>
bool read_label(const V& key, const V& text, int32_t type, QXCLabel& label) {
    label.type = type;
    label.reserved = false;
    return read_text(key, label.key) && read_text(text, label.label);
}

// The members of a list entry, its label's two first: each entry object is
// walked once.
template <typename V, size_t N>
std::array<V, N> entry_members(const V& e, const std::array<std::string_view, N>& keys) {
    std::array<V, N> m;
    e.findAll(keys, m);
    return m;
}

template <typename V>
bool read_element(const V& e, int32_t type, QXCLabeledString& out) {
    static constexpr std::array<std::string_view, 3> kKeys{"l_key", "l", "v"};
    const auto m = entry_members(e, kKeys);
    return read_label(m[0], m[1], type, out.label) && read_text(m[2], out.value);
}

template <typename V>
bool read_element(const V& e, int32_t type, QXCLabeledPostalAddress& out) {
    static constexpr std::array<std::string_view, 10> kKeys{
        "l_key", "l", "street", "sub_l", "city", "sub_a", "state", "post_c", "cnty", "cnty_c"};
    const auto m = entry_members(e, kKeys);
    return read_label(m[0], m[1], type, out.label) && read_text(m[2], out.street) &&
           read_text(m[3], out.subLocality) && read_text(m[4], out.city) &&
           read_text(m[5], out.subAdministrativeArea) && read_text(m[6], out.state) &&
           read_text(m[7], out.postalCode) && read_text(m[8], out.country) &&
           read_text(m[9], out.ISOCountryCode);
}

template <typename V>
bool read_element(const V& e, int32_t type, QXCLabeledSocialProfile& out) {
    static constexpr std::array<std::string_view, 6> kKeys{"l_key", "l", "url", "user_n", "user_i", "service"};
    const auto m = entry_members(e, kKeys);
    return read_label(m[0], m[1], type, out.label) && read_text(m[2], out.urlString) &&
           read_text(m[3], out.username) && read_text(m[4], out.userIdentifier) &&
           read_text(m[5], out.service);
}

template <typename V>
bool read_element(const V& e, int32_t type, QXCLabeledIMAddress& out) {
    static constexpr std::array<std::string_view, 4> kKeys{"l_key", "l", "user_n", "service"};
    const auto m = entry_members(e, kKeys);
    return read_label(m[0], m[1], type, out.label) && read_text(m[2], out.username) &&
           read_text(m[3], out.service);
}

template <typename V>
bool read_element(const V& e, int32_t type, QXCLabeledDay& out) {
    static constexpr std::array<std::string_view, 5> kKeys{"l_key", "l", "y", "m", "d"};
    const auto m = entry_members(e, kKeys);
    return read_label(m[0], m[1], type, out.label) && read_int(m[2], out.date.year) &&
           read_int(m[3], out.date.month) && read_int(m[4], out.date.day);
}

// A list member: absent or not an array gives an empty list; every element
// must be an object or null (null reads as an entry with every member missing).
template <typename V, typename T>
bool read_list(const V& arr, int32_t type, std::vector<T>& out) {
    out.clear();
    if (arr.kind() != Kind::Array) return true;
    out.reserve(arr.size());
    return arr.each([&](const V& e) {
        const Kind kind = e.kind();
        if (kind != Kind::Object && kind != Kind::Null) return false;
        out.emplace_back();
        return read_element(e, type, out.back());
    });
}

// A date member: absent keeps `present` false; otherwise it must be an object
// or null, with integer members.
template <typename V>
bool read_date(const V& v, bool& present, QXCBirthday& out) {
    const Kind kind = v.kind();
    present = kind != Kind::Absent;
    if (!present) return true;
    if (kind != Kind::Object && kind != Kind::Null) return false;
    return read_int(v.find("y"), out.year) && read_int(v.find("m"), out.month) && read_int(v.find("d"), out.day);
}

// Moves a text read from the JSON into one of the contact's text fields
// (plain or sparse).
template <auto Field>
void take_text(QXCContact& contact, std::string&& text) {
    contact.*Field = std::move(text);
}

// The fifteen texts with their keys, in the order the contact declares them.
struct TextMember {
    const char* key;
    void (*take)(QXCContact&, std::string&&);
};
constexpr TextMember kTextMembers[] = {
    {"prefix", &take_text<&QXCContact::namePrefix>},
    {"first", &take_text<&QXCContact::firstName>},
    {"middle", &take_text<&QXCContact::middleName>},
    {"last", &take_text<&QXCContact::lastName>},
    {"suffix", &take_text<&QXCContact::nameSuffix>},
    {"nick", &take_text<&QXCContact::nickName>},
    {"prev_f", &take_text<&QXCContact::previousFamilyName>},
    {"org", &take_text<&QXCContact::organizationName>},
    {"dept", &take_text<&QXCContact::departmentName>},
    {"job", &take_text<&QXCContact::jobTitle>},
    {"ph_first", &take_text<&QXCContact::phoneticFirstName>},
    {"ph_middle", &take_text<&QXCContact::phoneticMiddleName>},
    {"ph_last", &take_text<&QXCContact::phoneticLastName>},
    {"ph_org", &take_text<&QXCContact::phoneticOrganizationName>},
    {"note", &take_text<&QXCContact::note>},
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

// The members of the top object: the fifteen texts in the order of
// kTextMembers, then the dates and the lists.
enum RootMember : size_t {
    kBirth = kTextCount,
    kNonGregorianBirth,
    kPhones,
    kEmails,
    kAddrs,
    kUrls,
    kRels,
    kSocials,
    kImas,
    kDates,
    kRootCount
};
constexpr std::array<std::string_view, kRootCount> root_keys() {
    std::array<std::string_view, kRootCount> keys{};
    for (size_t i = 0; i < kTextCount; ++i) keys[i] = kTextMembers[i].key;
    keys[kBirth] = "birth";
    keys[kNonGregorianBirth] = "ng_birth";
    keys[kPhones] = "phones";
    keys[kEmails] = "emails";
    keys[kAddrs] = "addrs";
    keys[kUrls] = "urls";
    keys[kRels] = "rels";
    keys[kSocials] = "socials";
    keys[kImas] = "imas";
    keys[kDates] = "dates";
    return keys;
}
constexpr std::array<std::string_view, kRootCount> kRootKeys = root_keys();

template <typename V>
bool read_detail(const V& root, Detail& d) {
    const Kind kind = root.kind();
    if (kind != Kind::Object && kind != Kind::Null) return false;
    std::array<V, kRootCount> m;
    root.findAll(kRootKeys, m);
    for (size_t i = 0; i < kTextCount; ++i) {
        if (!read_text(m[i], d.texts[i])) return false;
    }
    return read_date(m[kBirth], d.hasBirthday, d.birthday) &&
           read_date(m[kNonGregorianBirth], d.hasNonGregorianBirthday, d.nonGregorianBirthday) &&
           read_list(m[kPhones], QXLabelTypePhone, d.phones) &&
           read_list(m[kEmails], QXLabelTypeEmail, d.emails) &&
           read_list(m[kAddrs], QXLabelTypePostalAddress, d.addrs) &&
           read_list(m[kUrls], QXLabelTypeUrl, d.urls) &&
           read_list(m[kRels], QXLabelTypeRelatedName, d.rels) &&
           read_list(m[kSocials], QXLabelTypeSocialProfile, d.socials) &&
           read_list(m[kImas], QXLabelTypeIMAddress, d.imas) &&
           read_list(m[kDates], QXLabelTypeDate, d.dates);
}

// The text read by simdjson: 1 read (`d` filled), 0 a text simdjson does not
// take (jsoncpp decides), -1 a text of the wrong shape.
int read_detail_fast(std::string_view json, Detail& d) {
    // One parser per thread: its buffers grow to the largest text and stay.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) return 0;
    return read_detail(SimdView{root, true}, d) ? 1 : -1;
}

}  // namespace

int QXCContact::fromJson(std::string_view json) {
    Detail d;
    const int fast = read_detail_fast(json, d);
    if (fast < 0) return -100;
    if (fast == 0) {
        d = Detail();
        try {
            Json::Value root;
            Json::Reader reader;
            // The reader's own depth limit keeps nested input from exhausting the stack.
            if (!reader.parse(json.data(), json.data() + json.size(), root, false)) return -100;
            if (!read_detail(JsoncppView{&root}, d)) return -100;
        } catch (...) {
            // jsoncpp reports some malformed input (and running out of memory) by throwing.
            return -100;
        }
    }
    for (size_t i = 0; i < kTextCount; ++i) kTextMembers[i].take(*this, std::move(d.texts[i]));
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
