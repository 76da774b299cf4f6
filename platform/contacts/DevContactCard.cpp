#include "platform/contacts/DevContactCard.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/native/util.h"

namespace {

using Params = std::vector<std::pair<std::string, std::vector<std::string>>>;

// What a modelled line of a card fills. Scalar slots hold one value; list
// slots one item of a labeled list each.
enum class Slot {
    None,
    Version,
    Uid,
    FormattedName,
    Name,
    Nickname,
    Org,
    Title,
    Note,
    Birthday,
    Photo,
    Kind,
    MaidenName,
    PhoneticGiven,
    PhoneticMiddle,
    PhoneticFamily,
    PhoneticOrg,
    Categories,
    // lists
    Tel,
    Email,
    Adr,
    Url,
    Related,
    Social,
    Impp,
    Date,
};

bool isList(Slot s) { return s >= Slot::Tel; }
constexpr size_t kSlotCount = size_t(Slot::Date) + 1;

// The properties that hold one text field of the contact each.
struct TextProperty {
    const char* name;
    Slot slot;
    std::string DevContact::*field;
};
constexpr TextProperty kTextProperties[] = {
    {"NICKNAME", Slot::Nickname, &DevContact::nickname},
    {"TITLE", Slot::Title, &DevContact::jobTitle},
    {"NOTE", Slot::Note, &DevContact::note},
    {"X-MAIDENNAME", Slot::MaidenName, &DevContact::previousFamilyName},
    {"X-PHONETIC-FIRST-NAME", Slot::PhoneticGiven, &DevContact::phoneticGivenName},
    {"X-PHONETIC-MIDDLE-NAME", Slot::PhoneticMiddle, &DevContact::phoneticMiddleName},
    {"X-PHONETIC-LAST-NAME", Slot::PhoneticFamily, &DevContact::phoneticFamilyName},
    {"X-PHONETIC-ORG", Slot::PhoneticOrg, &DevContact::phoneticOrganizationName},
};

const TextProperty* textProperty(Slot s) {
    for (const TextProperty& p : kTextProperties)
        if (p.slot == s) return &p;
    return nullptr;
}

std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return s;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (a != prefix[i]) return false;
    }
    return true;
}

// TYPE words of the standard labels that vCard names itself, per list.
struct TypeLabel {
    const char* label;
    std::vector<const char*> types;
};

const std::vector<TypeLabel>& telTypes() {
    static const std::vector<TypeLabel> t = {
        {kDevLabelPhoneNumberHomeFax, {"HOME", "FAX"}},
        {kDevLabelPhoneNumberWorkFax, {"WORK", "FAX"}},
        {kDevLabelPhoneNumberOtherFax, {"FAX"}},
        {kDevLabelPhoneNumberiPhone, {"IPHONE"}},
        {kDevLabelPhoneNumberMobile, {"CELL"}},
        {kDevLabelPhoneNumberMain, {"MAIN"}},
        {kDevLabelPhoneNumberPager, {"PAGER"}},
        {kDevLabelHome, {"HOME"}},
        {kDevLabelWork, {"WORK"}},
        {kDevLabelOther, {"OTHER"}},
    };
    return t;
}

const std::vector<TypeLabel>& placeTypes() {
    static const std::vector<TypeLabel> t = {
        {kDevLabelHome, {"HOME"}},
        {kDevLabelWork, {"WORK"}},
        {kDevLabelOther, {"OTHER"}},
    };
    return t;
}

const std::vector<TypeLabel>* typesOf(Slot s) {
    if (s == Slot::Tel) return &telTypes();
    if (s == Slot::Email || s == Slot::Adr || s == Slot::Url || s == Slot::Impp)
        return &placeTypes();
    return nullptr;
}

std::string text(const ContentLine& line) { return content_value_unescape(line.value); }

// The label of a line from the X-ABLabel line of its item group (the last
// one of the group, `labelLine`, null when there is none), or else from its
// TYPE words (the first table entry all of whose words it carries).
std::string labelOf(Slot slot, const ContentLine& line, const ContentLine* labelLine) {
    if (labelLine) {
        std::string label = text(*labelLine);
        // "_$!<Mobile>!$_" is the stored form of a standard label already.
        if (label.size() > 8 && label.compare(0, 4, "_$!<") == 0) return label;
        if (const char* standard = dev_standard_label_for_text(label)) return standard;
        return label;
    }
    if (const std::vector<TypeLabel>* table = typesOf(slot)) {
        for (const TypeLabel& entry : *table) {
            bool all = true;
            for (const char* word : entry.types) all = all && line.hasParamValue("TYPE", word);
            if (all) return entry.label;
        }
    }
    if (slot == Slot::Related) {
        for (const std::string& type : line.paramValues("TYPE")) {
            std::string word = util_to_lower(type);
            if (const char* standard = dev_standard_label_for_text(word)) return standard;
        }
    }
    return {};
}

bool parseNumber(std::string_view text, int32_t& out) {
    if (text.empty()) return false;
    int32_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

// "1990-05-17", "19900517", "--05-17", "--0517", with an optional time part.
bool parseDate(std::string_view text, DevDateComponents& date) {
    size_t t = text.find('T');
    if (t != std::string_view::npos) text = text.substr(0, t);
    std::string digits;
    bool noYear = text.size() >= 2 && text[0] == '-' && text[1] == '-';
    for (char ch : text.substr(noYear ? 2 : 0))
        if (ch != '-') digits += ch;
    int32_t y = kDevDateComponentUndefined, m = 0, d = 0;
    if (noYear) {
        if (digits.size() != 4 || !parseNumber(digits.substr(0, 2), m) ||
            !parseNumber(digits.substr(2, 2), d))
            return false;
    } else {
        if (digits.size() != 8 || !parseNumber(digits.substr(0, 4), y) ||
            !parseNumber(digits.substr(4, 2), m) || !parseNumber(digits.substr(6, 2), d))
            return false;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    date = DevDateComponents(y, m, d);
    return true;
}

std::string formatDate(const DevDateComponents& d, bool v4) {
    char buf[32];
    if (!d.hasYear())
        std::snprintf(buf, sizeof buf, v4 ? "--%02d%02d" : "--%02d-%02d", d.month, d.day);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// Fills `c` (or `categories`, `uid`) from one line, whose item group's label
// line is `labelLine` (null when there is none); the slot it filled, or None
// when the line is not one the store models (it is then kept as written).
Slot decodeLine(const ContentLine& line, const ContentLine* labelLine,
                DevContact& c, std::vector<std::string>& categories, std::string& uid) {
    const std::string_view n = line.name;
    if (n == "VERSION") return Slot::Version;
    if (n == "UID") {
        uid = text(line);
        return Slot::Uid;
    }
    if (n == "FN") return Slot::FormattedName;
    if (n == "N") {
        std::vector<std::string> parts = content_value_split(line.value, ';');
        parts.resize(std::max<size_t>(parts.size(), 5));
        c.familyName = std::move(parts[0]);
        c.givenName = std::move(parts[1]);
        c.middleName = std::move(parts[2]);
        c.namePrefix = std::move(parts[3]);
        c.nameSuffix = std::move(parts[4]);
        return Slot::Name;
    }
    for (const TextProperty& p : kTextProperties) {
        if (n != p.name) continue;
        c.*p.field = text(line);
        return p.slot;
    }
    if (n == "ORG") {
        std::vector<std::string> parts = content_value_split(line.value, ';');
        c.organizationName = std::move(parts[0]);
        c.departmentName = parts.size() > 1 ? std::move(parts[1]) : std::string();
        return Slot::Org;
    }
    if (n == "KIND" || n == "X-ABSHOWAS") {
        std::string v = upper(text(line));
        if (v != "ORG" && v != "COMPANY" && v != "INDIVIDUAL" && v != "PERSON") return Slot::None;
        c.contactType = (v == "ORG" || v == "COMPANY") ? DevContactType::Organization
                                                       : DevContactType::Person;
        return Slot::Kind;
    }
    if (n == "CATEGORIES") {
        for (std::string& v : content_value_split(line.value, ','))
            if (!util_trim(v).empty()) categories.push_back(std::move(v));
        return Slot::Categories;
    }
    if (n == "BDAY") {
        if (line.hasParamValue("VALUE", "text")) return Slot::None;
        DevDateComponents d;
        if (!parseDate(line.value, d)) return Slot::None;
        if (line.hasParamValue("X-APPLE-OMIT-YEAR", line.value.substr(0, 4)))
            d.year = kDevDateComponentUndefined;
        c.birthday = d;
        return Slot::Birthday;
    }
    if (n == "PHOTO") {
        std::string bytes;
        std::string_view v = line.value;
        if (line.hasParamValue("ENCODING", "b") || line.hasParamValue("ENCODING", "BASE64")) {
            if (!content_base64_decode(v, bytes)) return Slot::None;
        } else if (v.substr(0, 5) == "data:" && v.find(";base64,") != std::string_view::npos) {
            if (!content_base64_decode(v.substr(v.find(";base64,") + 8), bytes)) return Slot::None;
        } else {
            return Slot::None;  // a photo by URL stays as written
        }
        c.imageData = std::move(bytes);
        return Slot::Photo;
    }
    if (n == "TEL") {
        std::string number = text(line);
        if (number.compare(0, 4, "tel:") == 0) number.erase(0, 4);
        c.phoneNumbers.push_back({labelOf(Slot::Tel, line, labelLine), number});
        return Slot::Tel;
    }
    if (n == "EMAIL") {
        c.emailAddresses.push_back({labelOf(Slot::Email, line, labelLine), text(line)});
        return Slot::Email;
    }
    if (n == "URL") {
        c.urlAddresses.push_back({labelOf(Slot::Url, line, labelLine), text(line)});
        return Slot::Url;
    }
    if (n == "ADR") {
        std::vector<std::string> parts = content_value_split(line.value, ';');
        parts.resize(std::max<size_t>(parts.size(), 7));
        DevPostalAddress a;
        a.street = std::move(parts[2]);
        a.city = std::move(parts[3]);
        a.state = std::move(parts[4]);
        a.postalCode = std::move(parts[5]);
        a.country = std::move(parts[6]);
        c.postalAddresses.push_back({labelOf(Slot::Adr, line, labelLine), std::move(a)});
        return Slot::Adr;
    }
    if (n == "X-ABRELATEDNAMES" || (n == "RELATED" && line.hasParamValue("VALUE", "text"))) {
        c.contactRelations.push_back({labelOf(Slot::Related, line, labelLine), text(line)});
        return Slot::Related;
    }
    if (n == "X-SOCIALPROFILE") {
        DevSocialProfile p;
        p.urlString = text(line);
        std::vector<std::string> v = line.paramValues("X-USER");
        if (!v.empty()) p.username = v[0];
        v = line.paramValues("X-USERID");
        if (!v.empty()) p.userIdentifier = v[0];
        v = line.paramValues("TYPE");
        if (!v.empty()) p.service = util_to_lower(v[0]);
        c.socialProfiles.push_back({labelOf(Slot::None, line, labelLine), p});
        return Slot::Social;
    }
    if (n == "IMPP") {
        DevInstantMessageAddress im;
        std::string v = text(line);
        size_t colon = v.find(':');
        im.username = colon == std::string::npos ? v : v.substr(colon + 1);
        std::vector<std::string> service = line.paramValues("X-SERVICE-TYPE");
        im.service = !service.empty() ? service[0]
                     : colon != std::string::npos ? v.substr(0, colon)
                                                  : std::string();
        c.instantMessageAddresses.push_back({labelOf(Slot::Impp, line, labelLine), im});
        return Slot::Impp;
    }
    if (n == "X-ABDATE" || n == "ANNIVERSARY") {
        DevDateComponents d;
        if (!parseDate(line.value, d)) return Slot::None;
        c.dates.push_back({n == "ANNIVERSARY" ? std::string(kDevLabelDateAnniversary)
                                              : labelOf(Slot::None, line, labelLine),
                           d});
        return Slot::Date;
    }
    return Slot::None;
}

std::string formattedName(const DevContact& c) {
    // The name parts in the order the lists show them (DevContactFormatter):
    // family name first for a name written so.
    const bool familyFirst = DevContactFormatter::nameOrder(c) == DevNameOrder::FamilyNameFirst;
    const std::string* first = familyFirst ? &c.familyName : &c.givenName;
    const std::string* last = familyFirst ? &c.givenName : &c.familyName;
    std::string fn;
    for (const std::string* part : {&c.namePrefix, first, &c.middleName, last, &c.nameSuffix}) {
        if (part->empty()) continue;
        if (!fn.empty()) fn += ' ';
        fn += *part;
    }
    if (fn.empty()) fn = c.organizationName;
    if (fn.empty()) fn = c.nickname;
    if (fn.empty() && !c.emailAddresses.empty()) fn = c.emailAddresses.front().value;
    if (fn.empty() && !c.phoneNumbers.empty()) fn = c.phoneNumbers.front().value;
    return fn;
}

// Whether a scalar slot holds the same value in both contacts.
bool sameScalar(Slot s, const DevContact& a, const DevContact& b,
                const std::vector<std::string>& catA, const std::vector<std::string>& catB) {
    if (const TextProperty* p = textProperty(s)) return a.*p->field == b.*p->field;
    switch (s) {
        case Slot::FormattedName:
            return formattedName(a) == formattedName(b);
        case Slot::Name:
            return a.familyName == b.familyName && a.givenName == b.givenName &&
                   a.middleName == b.middleName && a.namePrefix == b.namePrefix &&
                   a.nameSuffix == b.nameSuffix;
        case Slot::Org:
            return a.organizationName == b.organizationName && a.departmentName == b.departmentName;
        case Slot::Birthday:
            return a.birthday == b.birthday;
        case Slot::Photo:
            return a.imageData == b.imageData;
        case Slot::Kind:
            return a.contactType == b.contactType;
        case Slot::Categories:
            return std::set<std::string>(catA.begin(), catA.end()) ==
                   std::set<std::string>(catB.begin(), catB.end());
        default:
            return true;
    }
}

constexpr size_t kNoLine = size_t(-1);

// Lines of a card chained in card order: the first and last of the chain
// here, the next of each in a table by line.
struct LineChain {
    size_t first = kNoLine, last = kNoLine;

    void append(size_t line, std::vector<size_t>& next) {
        (first == kNoLine ? first : next[last]) = line;
        last = line;
    }
};

// The number N of an item group named "itemN" in any case, as a writer
// names its groups (no leading zero, up to nine digits); 0 for any other name.
uint32_t itemNumber(std::string_view group) {
    if (group.size() < 5 || group.size() > 13 || !startsWithNoCase(group, "ITEM") || group[4] == '0')
        return 0;
    uint32_t n = 0;
    for (char ch : group.substr(4)) {
        if (ch < '0' || ch > '9') return 0;
        n = n * 10 + uint32_t(ch - '0');
    }
    return n;
}

// Numbers the item groups of a card as they come, names that differ only in
// case alike. The "itemN" names most cards use go by their number, others by
// name.
class GroupIds {
  public:
    explicit GroupIds(size_t lines) : byNumber_(lines * 2 + 16, -1) {}

    int32_t idOf(std::string_view group) {
        uint32_t n = itemNumber(group);
        if (n != 0 && n < byNumber_.size()) {
            int32_t& id = byNumber_[n];
            if (id < 0) id = count_++;
            return id;
        }
        auto [it, fresh] = byName_.try_emplace(upper(std::string(group)), count_);
        if (fresh) ++count_;
        return it->second;
    }
    int32_t count() const { return count_; }

  private:
    std::vector<int32_t> byNumber_;
    std::unordered_map<std::string, int32_t> byName_;
    int32_t count_ = 0;
};

// The "itemN" numbers a card's groups take, and those given to new groups.
// Only numbers up to the card's groups and new items together can be reached
// by the search for a free one, so larger ones are not kept.
class TakenGroups {
  public:
    explicit TakenGroups(size_t reach) : taken_(reach + 2, false) {}
    void take(uint32_t n) {
        if (n < taken_.size()) taken_[n] = true;
    }
    // The first free number from `from` on, taken.
    uint32_t takeFree(uint32_t from) {
        while (from < taken_.size() && taken_[from]) ++from;
        if (from >= taken_.size()) taken_.resize(from + 1, false);
        taken_[from] = true;
        return from;
    }

  private:
    std::vector<bool> taken_;
};

// A fingerprint of values: equal values give equal prints, and unequal ones
// the same print by a chance of one in 2^64. Lines are matched to items by
// their prints and then by comparing the values themselves.
class Print {
  public:
    explicit Print(Slot s) : h_(mix(uint64_t(s) + 0x9E3779B97F4A7C15ull)) {}
    Print& add(std::string_view text) {
        h_ = mix(h_ ^ std::hash<std::string_view>{}(text)) + text.size();
        return *this;
    }
    Print& add(int64_t number) {
        h_ = mix(h_ ^ uint64_t(number));
        return *this;
    }
    uint64_t value() const { return mix(h_); }

  private:
    // The finalizer of splitmix64.
    static uint64_t mix(uint64_t x) {
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    uint64_t h_;
};

// The parameters of `line`, which a new value of slot `s` replaces, that
// the new line keeps: all but those the store models or the rewrite makes
// wrong. The value is written plain UTF-8 text (no ENCODING, no CHARSET, no
// bare 2.1 encoding word); a photo is written with its own encoding and
// type; a VALUE stays only where the new value is of that form; the omitted
// year of a birthday is the value's own; the TYPE words of a list item's
// labels are written for its label (a related name's label words too); a
// social profile's service and user names and an instant message address's
// service are the item's own. An address whose text changed drops its
// LABEL (its printed form) and GEO (the place it was): both describe the
// old address.
Params keptParams(Slot s, const ContentLine& line, bool addressChanged = false) {
    const std::vector<TypeLabel>* labels = typesOf(s);
    const bool dated = s == Slot::Birthday || s == Slot::Date;
    Params kept;
    for (const auto& [name, values] : line.params) {
        if (name == "ENCODING" || name == "CHARSET") continue;
        if (s == Slot::Photo && (name == "TYPE" || name == "MEDIATYPE" || name == "VALUE"))
            continue;
        if (dated && name == "X-APPLE-OMIT-YEAR") continue;
        if (s == Slot::Social && (name == "TYPE" || name == "X-USER" || name == "X-USERID")) continue;
        if (s == Slot::Impp && name == "X-SERVICE-TYPE") continue;
        if (s == Slot::Adr && addressChanged && (name == "LABEL" || name == "GEO")) continue;
        std::vector<std::string> keep;
        for (const std::string& v : values) {
            const std::string word = upper(v);
            if (name == "TYPE" && (word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "B" ||
                                   word == "8BIT" || word == "7BIT"))
                continue;
            bool labelWord = false;
            if (name == "TYPE" && labels)
                for (const TypeLabel& entry : *labels)
                    for (const char* w : entry.types) labelWord = labelWord || word == w;
            if (name == "TYPE" && s == Slot::Related && dev_standard_label_for_text(util_to_lower(v)))
                labelWord = true;
            if (labelWord) continue;
            if (name == "VALUE" &&
                !(dated ? word == "DATE" || word == "DATE-AND-OR-TIME" : word == "TEXT"))
                continue;
            keep.push_back(v);
        }
        if (!keep.empty()) kept.emplace_back(name, std::move(keep));
    }
    return kept;
}

// Writes new lines; item groups for labels that TYPE words cannot carry,
// named past those the card takes (which take the new ones in).
class LineWriter {
  public:
    LineWriter(std::string& out, bool v4, TakenGroups& taken, std::string_view eol)
        : out_(out), v4_(v4), taken_(taken), eol_(eol) {}

    void textLine(const char* name, const std::string& value) {
        if (!value.empty()) line(name, {}, content_value_escape(value));
    }

    // A scalar slot's line written anew in the place of `from` (null for a
    // slot the card had no line of), whose group and unmodelled parameters
    // it keeps. (A list item keeps the parameters alone: its group goes
    // with its label.)
    void scalar(Slot s, const DevContact& c, const std::vector<std::string>& categories,
                const std::string& uid, const ContentLine* from = nullptr) {
        from_ = from;
        slot_ = s;
        writeScalar(s, c, categories, uid);
        from_ = nullptr;
    }

  private:
    // One line of the scalar being written: the writer's parameters, then
    // those kept from the line it replaces.
    void line(std::string_view name, Params params, std::string_view value) {
        if (!from_) {
            content_line_append(out_, "", name, params, value, eol_);
            return;
        }
        // A parameter the writer gives itself is not kept (checked against
        // the writer's few alone: a line may hold many thousands).
        const size_t own = params.size();
        for (auto& kept : keptParams(slot_, *from_)) {
            bool given = false;
            for (size_t i = 0; i < own; ++i) given = given || params[i].first == kept.first;
            if (!given) params.push_back(std::move(kept));
        }
        content_line_append(out_, from_->group, name, params, value, eol_);
    }

    void writeScalar(Slot s, const DevContact& c, const std::vector<std::string>& categories,
                     const std::string& uid) {
        if (const TextProperty* p = textProperty(s)) {
            textLine(p->name, c.*p->field);
            return;
        }
        switch (s) {
            case Slot::Uid:
                if (!uid.empty()) line("UID", {}, content_value_escape(uid));
                break;
            case Slot::FormattedName:
                line("FN", {}, content_value_escape(formattedName(c)));
                break;
            case Slot::Name:
                line("N", {},
                     content_value_escape(c.familyName) + ";" + content_value_escape(c.givenName) +
                         ";" + content_value_escape(c.middleName) + ";" +
                         content_value_escape(c.namePrefix) + ";" +
                         content_value_escape(c.nameSuffix));
                break;
            case Slot::Org:
                if (!c.organizationName.empty() || !c.departmentName.empty())
                    line("ORG", {},
                         content_value_escape(c.organizationName) +
                             (c.departmentName.empty()
                                  ? std::string()
                                  : ";" + content_value_escape(c.departmentName)));
                break;
            case Slot::Birthday:
                if (c.birthday && c.birthday->month != kDevDateComponentUndefined &&
                    c.birthday->day != kDevDateComponentUndefined)
                    line("BDAY", {}, formatDate(*c.birthday, v4_));
                break;
            case Slot::Photo:
                if (!c.imageData.empty()) {
                    bool png = c.imageData.compare(0, 4, "\x89PNG") == 0;
                    std::string b64 = util_base64_encode(c.imageData);
                    if (v4_)
                        line(
                            "PHOTO", {},
                            std::string("data:image/") + (png ? "png" : "jpeg") + ";base64," + b64);
                    else
                        line("PHOTO", {{"ENCODING", {"b"}}, {"TYPE", {png ? "PNG" : "JPEG"}}}, b64);
                }
                break;
            case Slot::Kind:
                if (c.contactType == DevContactType::Organization)
                    v4_ ? line("KIND", {}, "org") : line("X-ABSHOWAS", {}, "COMPANY");
                break;
            case Slot::Categories:
                if (!categories.empty()) {
                    std::string v;
                    for (size_t i = 0; i < categories.size(); ++i) {
                        if (i) v += ',';
                        v += content_value_escape(categories[i]);
                    }
                    line("CATEGORIES", {}, v);
                }
                break;
            default:
                break;
        }
    }

  public:
    // One list item: TYPE words for a label vCard names, else an item group
    // with an X-ABLabel line.
    void item(Slot s, const std::string& label, const char* name, Params params,
              const std::string& value) {
        std::string group;
        bool typed = label.empty();
        if (const std::vector<TypeLabel>* table = typesOf(s)) {
            for (const TypeLabel& entry : *table) {
                if (label != entry.label) continue;
                std::vector<std::string> words(entry.types.begin(), entry.types.end());
                // Lower case, as RFC 6350 and khard write type words.
                for (std::string& w : words) w = util_to_lower(w);
                params.insert(params.begin(), {"TYPE", words});
                typed = true;
                break;
            }
        }
        if (from_)
            for (auto& kept : keptParams(s, *from_, addressChanged_)) params.push_back(std::move(kept));
        if (!typed) {
            // Groups below nextGroup_ are all taken: the search goes on from there.
            nextGroup_ = taken_.takeFree(nextGroup_);
            group = "item" + std::to_string(nextGroup_);
        }
        content_line_append(out_, group, name, params, value, eol_);
        if (!group.empty()) {
            // Standard labels keep their stored form ("_$!<Mobile>!$_"), as
            // other address books write them.
            content_line_append(out_, group, "X-ABLabel", {}, content_value_escape(label), eol_);
        }
    }

    // Item `i` of list slot `s`, written anew; in the place of the line
    // `from` when it is that item edited (null: a new item), whose
    // unmodelled parameters and address parts it keeps.
    void listItem(Slot s, const DevContact& c, size_t i, const ContentLine* from = nullptr) {
        from_ = from;
        writeItem(s, c, i);
        from_ = nullptr;
        addressChanged_ = false;
    }

  private:
    void writeItem(Slot s, const DevContact& c, size_t i) {
        switch (s) {
            case Slot::Tel:
                item(s, c.phoneNumbers[i].label, "TEL", {}, content_value_escape(c.phoneNumbers[i].value));
                break;
            case Slot::Email:
                item(s, c.emailAddresses[i].label, "EMAIL", {},
                     content_value_escape(c.emailAddresses[i].value));
                break;
            case Slot::Url:
                item(s, c.urlAddresses[i].label, "URL", {}, content_value_escape(c.urlAddresses[i].value, false));
                break;
            case Slot::Adr: {
                const DevPostalAddress& a = c.postalAddresses[i].value;
                // The post-office box and extended address, which the store
                // does not model, stay as the line had them.
                std::string unmodelled = ";";
                if (from_) {
                    std::vector<std::string> parts = content_value_split(from_->value, ';');
                    parts.resize(std::max<size_t>(parts.size(), 7));
                    unmodelled =
                        content_value_escape(parts[0]) + ";" + content_value_escape(parts[1]);
                    addressChanged_ = parts[2] != a.street || parts[3] != a.city ||
                                      parts[4] != a.state || parts[5] != a.postalCode ||
                                      parts[6] != a.country;
                }
                item(s, c.postalAddresses[i].label, "ADR", {},
                     unmodelled + ";" + content_value_escape(a.street) + ";" +
                         content_value_escape(a.city) + ";" + content_value_escape(a.state) + ";" +
                         content_value_escape(a.postalCode) + ";" +
                         content_value_escape(a.country));
                break;
            }
            case Slot::Related:
                item(s, c.contactRelations[i].label, "X-ABRELATEDNAMES", {},
                     content_value_escape(c.contactRelations[i].value));
                break;
            case Slot::Social: {
                const DevSocialProfile& p = c.socialProfiles[i].value;
                Params params;
                if (!p.service.empty()) params.push_back({"TYPE", {p.service}});
                if (!p.username.empty()) params.push_back({"X-USER", {p.username}});
                if (!p.userIdentifier.empty()) params.push_back({"X-USERID", {p.userIdentifier}});
                item(s, c.socialProfiles[i].label, "X-SOCIALPROFILE", params,
                     content_value_escape(p.urlString, false));
                break;
            }
            case Slot::Impp: {
                const DevInstantMessageAddress& im = c.instantMessageAddresses[i].value;
                Params params;
                if (!im.service.empty()) params.push_back({"X-SERVICE-TYPE", {im.service}});
                std::string scheme = im.service.empty() ? "x-im" : util_to_lower(im.service);
                std::string clean;
                for (char ch : scheme)
                    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')
                        clean += ch;
                if (clean.empty()) clean = "x-im";
                item(s, c.instantMessageAddresses[i].label, "IMPP", params,
                     content_value_escape(clean + ":" + im.username, false));
                break;
            }
            case Slot::Date:
                item(s, c.dates[i].label, "X-ABDATE", {}, formatDate(c.dates[i].value, v4_));
                break;
            default:
                break;
        }
    }

    std::string& out_;
    bool v4_;
    TakenGroups& taken_;
    std::string_view eol_;  // the line end of the lines written
    uint32_t nextGroup_ = 1;
    const ContentLine* from_ = nullptr;  // the line a scalar or an item replaces
    bool addressChanged_ = false;        // an address item's text differs from from_'s
    Slot slot_ = Slot::None;
};

size_t listSize(Slot s, const DevContact& c) {
    switch (s) {
        case Slot::Tel: return c.phoneNumbers.size();
        case Slot::Email: return c.emailAddresses.size();
        case Slot::Adr: return c.postalAddresses.size();
        case Slot::Url: return c.urlAddresses.size();
        case Slot::Related: return c.contactRelations.size();
        case Slot::Social: return c.socialProfiles.size();
        case Slot::Impp: return c.instantMessageAddresses.size();
        case Slot::Date: return c.dates.size();
        default: return 0;
    }
}

// The print of a list item: equal for two items of a slot when the items are
// equal (sameItem).
uint64_t itemPrint(Slot s, const DevContact& c, size_t i) {
    Print p(s);
    auto labeledText = [&](const DevLabeledValue<std::string>& item) {
        p.add(item.label).add(item.value);
    };
    switch (s) {
        case Slot::Tel: labeledText(c.phoneNumbers[i]); break;
        case Slot::Email: labeledText(c.emailAddresses[i]); break;
        case Slot::Url: labeledText(c.urlAddresses[i]); break;
        case Slot::Related: labeledText(c.contactRelations[i]); break;
        case Slot::Adr: {
            p.add(c.postalAddresses[i].label);
            const DevPostalAddress& a = c.postalAddresses[i].value;
            for (const std::string* f : {&a.street, &a.subLocality, &a.city, &a.subAdministrativeArea,
                                         &a.state, &a.postalCode, &a.country, &a.isoCountryCode})
                p.add(*f);
            break;
        }
        case Slot::Social: {
            p.add(c.socialProfiles[i].label);
            const DevSocialProfile& sp = c.socialProfiles[i].value;
            for (const std::string* f : {&sp.urlString, &sp.username, &sp.userIdentifier, &sp.service})
                p.add(*f);
            break;
        }
        case Slot::Impp:
            p.add(c.instantMessageAddresses[i].label);
            p.add(c.instantMessageAddresses[i].value.username);
            p.add(c.instantMessageAddresses[i].value.service);
            break;
        case Slot::Date: {
            p.add(c.dates[i].label);
            const DevDateComponents& d = c.dates[i].value;
            p.add(d.year).add(d.month).add(d.day).add(d.calendarIdentifier);
            break;
        }
        default:
            break;
    }
    return p.value();
}

// Whether item `i` of a slot of `a` (if it has one) equals item `j` of `b`.
bool sameItem(Slot s, const DevContact& a, size_t i, const DevContact& b, size_t j) {
    if (i >= listSize(s, a)) return false;
    switch (s) {
        case Slot::Tel: return a.phoneNumbers[i] == b.phoneNumbers[j];
        case Slot::Email: return a.emailAddresses[i] == b.emailAddresses[j];
        case Slot::Url: return a.urlAddresses[i] == b.urlAddresses[j];
        case Slot::Related: return a.contactRelations[i] == b.contactRelations[j];
        case Slot::Adr: return a.postalAddresses[i] == b.postalAddresses[j];
        case Slot::Social: return a.socialProfiles[i] == b.socialProfiles[j];
        case Slot::Impp: return a.instantMessageAddresses[i] == b.instantMessageAddresses[j];
        case Slot::Date: return a.dates[i] == b.dates[j];
        default: return false;
    }
}

// The print of a single-valued slot: equal for two contacts when sameScalar
// says they hold the same value.
uint64_t scalarPrint(Slot s, const DevContact& c, const std::vector<std::string>& categories,
                     const std::string& uid) {
    Print p(s);
    if (const TextProperty* t = textProperty(s)) return p.add(c.*t->field).value();
    switch (s) {
        case Slot::Uid:
            p.add(uid);
            break;
        case Slot::FormattedName:
            p.add(formattedName(c));
            break;
        case Slot::Name:
            p.add(c.familyName).add(c.givenName).add(c.middleName).add(c.namePrefix).add(c.nameSuffix);
            break;
        case Slot::Org:
            p.add(c.organizationName).add(c.departmentName);
            break;
        case Slot::Birthday:
            if (c.birthday)
                p.add(c.birthday->year).add(c.birthday->month).add(c.birthday->day)
                    .add(c.birthday->calendarIdentifier);
            break;
        case Slot::Photo:
            p.add(c.imageData);
            break;
        case Slot::Kind:
            p.add(int64_t(c.contactType));
            break;
        case Slot::Categories:
            for (const std::string& name : std::set<std::string>(categories.begin(), categories.end()))
                p.add(name);
            break;
        default:
            break;
    }
    return p.value();
}

// Lines of a card (by their places 0 .. count-1 in a list of lines) by
// their prints, chained in card order, each taken at most once.
class ItemLines {
  public:
    explicit ItemLines(size_t count) : next_(count, kNoLine), slots_(tableSize(count)) {}

    void add(uint64_t print, size_t line) {
        Entry& e = find(print);
        e.used = true;
        e.print = print;
        e.chain.append(line, next_);
    }

    // The first line not taken yet whose print is `print` and for which
    // `holds(line)`, taken; kNoLine when there is none.
    template <class Holds>
    size_t take(uint64_t print, Holds holds) {
        Entry& e = find(print);
        for (size_t prev = kNoLine, l = e.chain.first; l != kNoLine; prev = l, l = next_[l]) {
            if (!holds(l)) continue;
            (prev == kNoLine ? e.chain.first : next_[prev]) = next_[l];
            if (e.chain.last == l) e.chain.last = prev;
            return l;
        }
        return kNoLine;
    }

  private:
    struct Entry {
        uint64_t print = 0;
        LineChain chain;
        bool used = false;
    };
    static size_t tableSize(size_t items) {
        size_t n = 16;
        while (n < items * 2) n *= 2;
        return n;
    }
    // The entry of `print`, or the empty one where it would go.
    Entry& find(uint64_t print) {
        size_t mask = slots_.size() - 1;
        for (size_t i = size_t(print) & mask;; i = (i + 1) & mask) {
            Entry& e = slots_[i];
            if (!e.used || e.print == print) return e;
        }
    }

    std::vector<size_t> next_;
    std::vector<Entry> slots_;
};

// The line of the card each item of slot `s` of `c` keeps (kNoLine for one
// written anew): the first line, in card order, not taken by an item before
// it that holds an equal item. `lines` are the card's lines of the slot in
// card order; `base` holds their items as read. Items given as the card
// holds them, at the start of the list and at its end, keep the lines in
// their places without a table; only those between them are looked up.
std::vector<size_t> matchItems(Slot s, const DevContact& c, const DevContact& base,
                               const std::vector<DevContactCard::LineFill>& fills,
                               const std::vector<size_t>& lines) {
    const size_t n = listSize(s, c), m = lines.size();
    std::vector<uint64_t> prints(n);
    for (size_t j = 0; j < n; ++j) prints[j] = itemPrint(s, c, j);
    auto holds = [&](size_t line, size_t j) {
        return fills[line].print == prints[j] && sameItem(s, base, fills[line].item, c, j);
    };
    std::vector<size_t> lineOf(n, kNoLine);
    // Every line before the first item's is taken, so a line holding it is the first.
    size_t head = 0;
    for (; head < n && head < m && holds(lines[head], head); ++head) lineOf[head] = lines[head];
    size_t tail = 0;
    while (tail < n - head && tail < m - head && holds(lines[m - 1 - tail], n - 1 - tail)) ++tail;
    // The items between, looked up among the lines between (or, below, up to the end).
    auto lookUp = [&](size_t lineEnd, size_t itemEnd, std::vector<uint8_t>& taken) {
        ItemLines table(lineEnd - head);
        for (size_t k = head; k < lineEnd; ++k) table.add(fills[lines[k]].print, k - head);
        taken.assign(lineEnd - head, 0);
        for (size_t j = head; j < itemEnd; ++j) {
            size_t k = table.take(prints[j], [&](size_t at) { return holds(lines[head + at], j); });
            if (k == kNoLine) continue;
            taken[k] = 1;
            lineOf[j] = lines[head + k];
        }
    };
    std::vector<uint8_t> taken;
    lookUp(m - tail, n - tail, taken);
    if (tail == 0) return lineOf;
    // The end keeps its lines in place unless a line there could hold an item
    // between that found none, or a line between left over could hold an
    // item of the end (it would come first): then the end is looked up too.
    std::unordered_set<uint64_t> open;
    for (size_t j = head; j < n - tail; ++j)
        if (lineOf[j] == kNoLine) open.insert(prints[j]);
    for (size_t k = 0; k < taken.size(); ++k)
        if (!taken[k]) open.insert(fills[lines[head + k]].print);
    bool clash = false;
    for (size_t k = m - tail; k < m && !clash; ++k) clash = open.count(fills[lines[k]].print) != 0;
    if (clash) {
        std::fill(lineOf.begin() + std::ptrdiff_t(head), lineOf.end(), kNoLine);
        lookUp(m, n, taken);
    } else {
        for (size_t k = 0; k < tail; ++k) lineOf[n - tail + k] = lines[m - tail + k];
    }
    return lineOf;
}

constexpr Slot kWriteOrder[] = {
    Slot::Uid,           Slot::FormattedName,  Slot::Name,           Slot::Kind,
    Slot::Nickname,      Slot::MaidenName,     Slot::PhoneticGiven,  Slot::PhoneticMiddle,
    Slot::PhoneticFamily, Slot::Org,           Slot::PhoneticOrg,    Slot::Title,
    Slot::Tel,           Slot::Email,          Slot::Adr,            Slot::Url,
    Slot::Related,       Slot::Social,         Slot::Impp,           Slot::Date,
    Slot::Birthday,      Slot::Note,           Slot::Categories,     Slot::Photo,
};

// Where the first line from `pos` on that starts with `prefix` (any case)
// begins; npos when none does.
size_t findLine(std::string_view bytes, size_t pos, std::string_view prefix) {
    while (pos < bytes.size()) {
        size_t eol = bytes.find('\n', pos);
        if (startsWithNoCase(bytes.substr(pos, eol == std::string_view::npos ? eol : eol - pos),
                             prefix))
            return pos;
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
    }
    return std::string_view::npos;
}

// Windows-1252's characters for the bytes 0x80 to 0x9F (the five it leaves
// undefined stand for themselves, as in Latin-1).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Appends `bytes` read as Windows-1252 (Latin-1 with the printable
// characters of 0x80..0x9F) to `out` as UTF-8.
void appendWindows1252(std::string& out, std::string_view bytes) {
    for (unsigned char ch : bytes) {
        if (ch < 0x80)
            out += static_cast<char>(ch);
        else
            util_append_utf8(out, ch < 0xA0 ? kWindows1252High[ch - 0x80] : ch);
    }
}

// Whether `charset` names ISO-8859-1 (Latin-1), by any of its usual names.
bool isLatin1(const std::string& charset) {
    std::string name;
    for (char ch : charset)
        if (ch != '-' && ch != '_' && ch != ' ') name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name == "ISO88591" || name == "LATIN1" || name == "L1" || name == "CP819" ||
           name == "IBM819" || name == "ISOIR100" || name == "CSISOLATIN1";
}

// Appends Latin-1 `bytes` to `out` as UTF-8 (every byte is the character of
// its own number), a piece at a time through a buffer of its own.
void appendLatin1(std::string& out, std::string_view bytes) {
    constexpr size_t kPiece = 16384;
    char piece[2 * kPiece];
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        char* o = piece;
        for (unsigned char ch : bytes.substr(at, kPiece)) {
            if (ch < 0x80) {
                *o++ = static_cast<char>(ch);
            } else {
                *o++ = static_cast<char>(0xC0 | (ch >> 6));
                *o++ = static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        out.append(piece, size_t(o - piece));
    }
}

// Decodes `bytes` from the named character set to UTF-8; false when the
// system does not know it or the bytes are not text in it.
bool decodeCharset(const std::string& charset, std::string_view bytes, std::string& out) {
    // The most common set by far, each byte a character of its own: decoded
    // here at the speed of a copy rather than through a converter.
    if (isLatin1(charset)) {
        appendLatin1(out, bytes);
        return true;
    }
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Decoded a piece at a time onto the end of `out`, which grows by what
    // the value decodes to (no room sized for the worst case beside it).
    const size_t start = out.size();
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char piece[16384];
    bool ok = true;
    // The value, then the converter's shift state back to its start.
    for (bool flush = false;;) {
        char* o = piece;
        size_t outLeft = sizeof piece;
        size_t rc = flush ? ::iconv(cd, nullptr, nullptr, &o, &outLeft)
                          : ::iconv(cd, &in, &inLeft, &o, &outLeft);
        const int err = errno;
        out.append(piece, size_t(o - piece));
        if (rc == size_t(-1) && err == E2BIG) continue;
        if (rc == size_t(-1)) {
            ok = false;
            break;
        }
        if (flush) break;
        flush = true;
    }
    ::iconv_close(cd);
    if (ok && !util_is_utf8(out.data() + start, out.size() - start)) ok = false;
    if (!ok) out.resize(start);
    return ok;
}

thread_local uint64_t charsetDecodes = 0;  // charsetDecodesForTesting()

// Appends `bytes` as UTF-8 text to `out`: decoded from `charset` when one
// is named and they are text in it, else taken as they are when UTF-8, else
// from Windows-1252.
void appendLegacyText(std::string& out, const std::string& charset, std::string_view bytes) {
    charsetDecodes += !charset.empty();
    if (!charset.empty() && decodeCharset(charset, bytes, out)) return;
    if (util_is_utf8(bytes.data(), bytes.size())) {
        out += bytes;
        return;
    }
    appendWindows1252(out, bytes);
}

// Makes the text from `start` on one content line's value: a line break in
// it written "\n", with `semicolons` a ";" written "\;" (a part of a
// structured value), a NUL dropped (no text holds one; UTF-7 "+AAA-" or
// quoted-printable "=00" decode to one). Most values hold none of them and
// are left as they are.
void escapeDecodedValue(std::string& out, size_t start, bool semicolons) {
    // Looked for one character at a time (memchr runs far faster over a long
    // value than a search for any of several).
    const char* from = out.data() + start;
    const size_t size = out.size() - start;
    bool any = false;
    for (char ch : {'\r', '\n', '\0', ';'}) {
        if (ch == ';' && !semicolons) break;
        if (std::memchr(from, ch, size) != nullptr) {
            any = true;
            break;
        }
    }
    if (!any) return;
    const std::string text = out.substr(start);
    out.resize(start);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (semicolons && text[i] == ';') {
            out += "\\;";
        } else if (text[i] != '\0') {
            out += text[i];
        }
    }
}

// The lines of a card as UTF-8. Each content line (with its folded parts)
// that is not UTF-8 already has its value decoded from the character set its
// CHARSET parameter names, or else, or where the value is not text in that
// set, as other readers do with text that is not UTF-8, from Windows-1252
// (Latin-1 with the printable characters of 0x80..0x9F); its CHARSET
// parameter goes, since the card is UTF-8 from then on. Only the value is
// decoded: a character set that is not ASCII-compatible (UTF-16, EBCDIC)
// would make the name and parameters unreadable. The value is unfolded
// first (a fold may cut a character of the set), and a line break decoded
// inside it is written "\n", so that every line stays where it was.
std::string decodeLegacyLines(std::string_view bytes) {
    // Room for the text as a single-byte set decodes it (each byte not
    // ASCII becomes two), the most common case, so that a large value is
    // written once rather than moved as the text grows.
    size_t high = 0;
    for (unsigned char ch : bytes) high += ch >> 7;
    std::string out;
    out.reserve(bytes.size() + high + 64);
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = pos;
        for (;;) {
            size_t eol = bytes.find('\n', end);
            end = eol == std::string_view::npos ? bytes.size() : eol + 1;
            if (end >= bytes.size() || (bytes[end] != ' ' && bytes[end] != '\t')) break;
        }
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end;
        if (util_is_utf8(line.data(), line.size())) {
            out += line;
            continue;
        }
        // The line's own end, kept as it is.
        size_t bodyEnd = line.size();
        if (bodyEnd > 0 && line[bodyEnd - 1] == '\n') --bodyEnd;
        if (bodyEnd > 0 && line[bodyEnd - 1] == '\r') --bodyEnd;
        const std::string_view lineEnd = line.substr(bodyEnd);
        line = line.substr(0, bodyEnd);
        // The name and parameters (folded or not) end at the first ":"
        // outside quotes.
        size_t head = 0;
        for (bool quoted = false; head < line.size(); ++head) {
            if (line[head] == '"') quoted = !quoted;
            if (!quoted && line[head] == ':') break;
        }
        if (head >= line.size()) {
            // No value (the parse names the line): taken as Windows-1252 whole.
            appendWindows1252(out, line);
            out += lineEnd;
            continue;
        }
        std::string charset;
        size_t paramAt = head, paramEnd = head;
        for (size_t i = 0; i < head; ++i) {
            if (line[i] != ';' || !startsWithNoCase(line.substr(i + 1, 8), "CHARSET=")) continue;
            paramAt = i;
            paramEnd = i + 9;
            while (paramEnd < head && line[paramEnd] != ';') ++paramEnd;
            for (char ch : line.substr(i + 9, paramEnd - i - 9))
                if (ch != '"') charset += ch;
            break;
        }
        // The name and the other parameters, then the value.
        for (std::string_view part : {line.substr(0, paramAt), line.substr(paramEnd, head - paramEnd)}) {
            if (util_is_utf8(part.data(), part.size()))
                out += part;
            else
                appendWindows1252(out, part);
        }
        out += ':';
        // The value unfolded (a copy only where it is folded), decoded onto
        // the end of the card's text.
        const std::string_view folded = line.substr(head + 1);
        std::string unfolded;
        std::string_view value = folded;
        if (folded.find('\n') != std::string_view::npos) {
            for (size_t i = 0; i < folded.size(); ++i) {
                size_t br = i;
                if (folded[br] == '\r' && br + 1 < folded.size() && folded[br + 1] == '\n') ++br;
                if (folded[br] == '\n' && br + 1 < folded.size() &&
                    (folded[br + 1] == ' ' || folded[br + 1] == '\t')) {
                    i = br + 1;
                    continue;
                }
                unfolded += folded[i];
            }
            value = unfolded;
        }
        const size_t valueStart = out.size();
        appendLegacyText(out, charset, value);
        escapeDecodedValue(out, valueStart, false);
        out += lineEnd;
    }
    return out;
}

// A quoted-printable line (ENCODING=QUOTED-PRINTABLE, or vCard 2.1's bare
// QUOTED-PRINTABLE word; its soft breaks are taken out with its folds) made
// a plain one: its value decoded, in the character set its CHARSET names,
// and written as text, and the encoding and character set parameters taken
// off. Its original bytes stay in `raw`. As the vCard import reads such a
// value, the value splits at its literal ";" first, each part decoded by
// itself: a ";" encoded as "=3B" is text of its part; a line break decoded
// becomes "\n".
void decodeQuotedPrintable(ContentLine& line) {
    if (!line.hasParamValue("ENCODING", "QUOTED-PRINTABLE") &&
        !line.hasParamValue("TYPE", "QUOTED-PRINTABLE"))
        return;
    std::string charset;
    for (const auto& [name, values] : line.params)
        if (name == "CHARSET" && !values.empty()) {
            charset = values[0];
            break;
        }
    const std::string_view v = line.value;
    std::string value;
    value.reserve(v.size());
    auto part = [&](std::string_view encoded) {
        const size_t at = value.size();
        appendLegacyText(value, charset, content_qp_decode(encoded));
        escapeDecodedValue(value, at, true);
    };
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\') {
            ++i;
        } else if (v[i] == ';') {
            part(v.substr(start, i - start));
            value += ';';
            start = i + 1;
        }
    }
    part(v.substr(start));
    line.value = std::move(value);
    Params kept;
    for (auto& [name, values] : line.params) {
        if (name == "CHARSET" || name == "ENCODING") continue;
        if (name == "TYPE")
            values.erase(std::remove_if(values.begin(), values.end(),
                                        [](const std::string& w) { return upper(w) == "QUOTED-PRINTABLE"; }),
                         values.end());
        if (!values.empty()) kept.emplace_back(std::move(name), std::move(values));
    }
    line.params = std::move(kept);
}

// The lines of `text`, a line folded over several counted once (at most
// one more than the line breaks that a space or tab does not follow).
size_t lineCount(std::string_view text) {
    size_t count = 1;
    for (size_t br = text.find('\n'); br != std::string_view::npos; br = text.find('\n', br + 1))
        count += br + 1 < text.size() && text[br + 1] != ' ' && text[br + 1] != '\t';
    return count;
}

}  // namespace

bool DevContactCard::read(std::string_view bytes, std::string& reason) {
    return read(bytes, reason, true);
}

uint64_t DevContactCard::charsetDecodesForTesting() { return charsetDecodes; }

bool DevContactCard::readContact(std::string_view bytes, std::string& reason) {
    bool ok = read(bytes, reason, false);
    lines.clear();
    return ok;
}

bool DevContactCard::read(std::string_view bytes, std::string& reason, bool forWriting) {
    *this = DevContactCard();
    const size_t mark = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bytes.remove_prefix(mark);
    // Text in a legacy character set is decoded when it is a card at all;
    // bytes that are neither UTF-8 nor hold a card are not text.
    const bool utf8 = util_is_utf8(bytes.data(), bytes.size());
    if (!utf8 && findLine(bytes, 0, "BEGIN:VCARD") == std::string_view::npos) {
        reason = "not UTF-8 text";
        return false;
    }
    // No text holds a NUL byte: its place in the file is what lets the
    // person find it.
    if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        reason = "a NUL byte at offset " + std::to_string(mark + nul);
        return false;
    }
    // The first BEGIN:VCARD .. END:VCARD at the start of lines (ASCII: found
    // in the bytes as read, which decoding keeps in their lines).
    size_t beginLine = findLine(bytes, 0, "BEGIN:VCARD");
    if (beginLine == std::string_view::npos) {
        reason = "no BEGIN:VCARD";
        return false;
    }
    size_t begin = bytes.find('\n', beginLine);
    // The card's line end is that of its BEGIN line.
    lf_ = begin != std::string_view::npos && (begin == 0 || bytes[begin - 1] != '\r');
    begin = begin == std::string_view::npos ? bytes.size() : begin + 1;
    size_t end = findLine(bytes, begin, "END:VCARD");
    if (end == std::string_view::npos) {
        reason = "the card ends before END:VCARD (truncated)";
        return false;
    }
    std::string_view body = bytes.substr(begin, end - begin);
    // Counted before a line is decoded or parsed: a parsed line costs far
    // more than its bytes, and a line decoded from a character set a look-up
    // of the set.
    if (const size_t count = lineCount(body); count > kMaxLines) {
        reason = "refused: " + std::to_string(count) + " lines, over the limit of " + std::to_string(kMaxLines);
        return false;
    }
    std::string decoded;
    if (!utf8) {
        decoded = decodeLegacyLines(body);
        body = decoded;
    }
    if (!content_lines_parse(body, lines, &reason, forWriting)) return false;
    decodeLines(forWriting);
    if (categories.size() > kMaxCategories) {
        reason = "refused: " + std::to_string(categories.size()) + " categories, over the limit of " +
                 std::to_string(kMaxCategories);
        *this = DevContactCard();
        return false;
    }
    contact.keys = kDevKeysAll;
    contact.imageDataAvailable = !contact.imageData.empty();
    return true;
}

bool DevContactCard::span(std::string_view bytes, size_t& begin, size_t& end) {
    // Decoding a legacy character set keeps every line where it was, and
    // the BEGIN and END lines are ASCII: they are found in the bytes as read.
    const size_t mark = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t beginLine = findLine(bytes, mark, "BEGIN:VCARD");
    if (beginLine == std::string_view::npos) return false;
    const size_t body = bytes.find('\n', beginLine);
    if (body == std::string_view::npos) return false;
    const size_t endLine = findLine(bytes, body + 1, "END:VCARD");
    if (endLine == std::string_view::npos) return false;
    const size_t eol = bytes.find('\n', endLine);
    begin = beginLine;
    end = eol == std::string_view::npos ? bytes.size() : eol + 1;
    return true;
}

void DevContactCard::decodeLines(bool prints) {
    contact = DevContact();
    categories.clear();
    uid.clear();
    version = "3.0";
    fills_.assign(lines.size(), LineFill());
    for (ContentLine& line : lines) decodeQuotedPrintable(line);
    // The item groups, and the last label line of each.
    GroupIds groups(lines.size());
    std::vector<size_t> labelLine;
    size_t tels = 0, emails = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ContentLine& line = lines[i];
        tels += line.name == "TEL";
        emails += line.name == "EMAIL";
        if (line.group.empty()) continue;
        int32_t g = groups.idOf(line.group);
        fills_[i].group = g;
        if (line.name == "X-ABLABEL") {
            if (labelLine.size() <= size_t(g)) labelLine.resize(size_t(g) + 1, kNoLine);
            labelLine[size_t(g)] = i;
        }
    }
    labelLine.resize(size_t(groups.count()), kNoLine);
    contact.phoneNumbers.reserve(tels);
    contact.emailAddresses.reserve(emails);
    for (size_t i = 0; i < lines.size(); ++i) {
        const ContentLine& line = lines[i];
        LineFill& fill = fills_[i];
        if (line.name == "VERSION") version = text(line);
        const ContentLine* label =
            fill.group >= 0 && labelLine[size_t(fill.group)] != kNoLine ? &lines[labelLine[size_t(fill.group)]]
                                                                       : nullptr;
        Slot s = decodeLine(line, label, contact, categories, uid);
        fill.slot = uint8_t(s);
        if (isList(s) && prints) {
            fill.item = uint32_t(listSize(s, contact) - 1);
            fill.print = itemPrint(s, contact, fill.item);
        }
    }
    if (!prints) {
        fills_.clear();
        return;
    }
    // A single-valued slot holds what its last line said: each of its lines
    // is compared by that value.
    uint64_t scalarPrints[kSlotCount] = {};
    bool printed[kSlotCount] = {};
    for (LineFill& fill : fills_) {
        Slot s = Slot(fill.slot);
        if (s == Slot::None || s == Slot::Version || isList(s)) continue;
        if (!printed[fill.slot]) {
            scalarPrints[fill.slot] = scalarPrint(s, contact, categories, uid);
            printed[fill.slot] = true;
        }
        fill.print = scalarPrints[fill.slot];
    }
}

std::string DevContactCard::write(const DevContact& c, const std::vector<std::string>& cats,
                                  const std::string& newUid) const {
    if (fills_.size() != lines.size()) {
        // Lines set by hand: what each holds is found first.
        DevContactCard decoded;
        decoded.lines = lines;
        decoded.decodeLines();
        decoded.version = version;
        decoded.lf_ = lf_;
        return decoded.write(c, cats, newUid);
    }
    bool v4 = version == "4.0";
    // Lines written anew end as the card's own lines do; a new card's with CRLF.
    const std::string_view eol = lf_ && !lines.empty() ? "\n" : "\r\n";
    std::string out;
    size_t rawBytes = 0;
    for (const ContentLine& line : lines) rawBytes += line.raw.size();
    out.reserve(rawBytes + rawBytes / 4 + 256);
    out += "BEGIN:VCARD";
    out += eol;

    // The item groups: whether a modelled list line is in each, its label
    // lines in card order, and the "itemN" numbers they take. The lines of
    // each list slot in card order.
    int32_t groupCount = 0;
    std::vector<size_t> slotLines[kSlotCount];
    for (size_t i = 0; i < lines.size(); ++i) {
        groupCount = std::max(groupCount, fills_[i].group + 1);
        if (isList(Slot(fills_[i].slot))) slotLines[fills_[i].slot].push_back(i);
    }
    size_t newItems = 0;
    for (Slot s : kWriteOrder) newItems += listSize(s, c);
    std::vector<uint8_t> groupList(size_t(groupCount), 0);
    std::vector<LineChain> groupLabels(static_cast<size_t>(groupCount));
    std::vector<size_t> nextLabel(lines.size(), kNoLine);
    TakenGroups taken(size_t(groupCount) + newItems);
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineFill& fill = fills_[i];
        if (fill.group < 0) continue;
        size_t g = size_t(fill.group);
        if (isList(Slot(fill.slot)))
            groupList[g] = 1;
        else if (lines[i].name == "X-ABLABEL")
            groupLabels[g].append(i, nextLabel);
        taken.take(itemNumber(lines[i].group));
    }
    if (lines.empty()) out += "VERSION:3.0\r\n";

    LineWriter writer(out, v4, taken, eol);
    bool seen[kSlotCount] = {};
    auto emitList = [&](Slot s) {
        const std::vector<size_t>& slotLine = slotLines[size_t(s)];
        const std::vector<size_t> lineOf = matchItems(s, c, contact, fills_, slotLine);
        // A list of as many items as the card has lines: an item that no
        // line holds, where the line in its place holds no item, is that
        // line edited, and keeps what the store does not model of it.
        std::unordered_set<size_t> held;
        const bool inPlace = lineOf.size() == slotLine.size() &&
                             std::find(lineOf.begin(), lineOf.end(), kNoLine) != lineOf.end();
        if (inPlace)
            for (size_t i : lineOf)
                if (i != kNoLine) held.insert(i);
        for (size_t j = 0; j < lineOf.size(); ++j) {
            // The line of the card holding this item stays as written.
            const size_t i = lineOf[j];
            if (i == kNoLine) {
                const bool edited = inPlace && !held.count(slotLine[j]);
                writer.listItem(s, c, j, edited ? &lines[slotLine[j]] : nullptr);
                continue;
            }
            out += lines[i].raw;
            // The item's own label lines go with it.
            if (fills_[i].group >= 0)
                for (size_t l = groupLabels[size_t(fills_[i].group)].first; l != kNoLine; l = nextLabel[l])
                    out += lines[l].raw;
        }
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const ContentLine& line = lines[i];
        const LineFill& fill = fills_[i];
        Slot s = Slot(fill.slot);
        if (fill.group >= 0 && groupList[size_t(fill.group)] && line.name == "X-ABLABEL") continue;
        if (s == Slot::None || s == Slot::Version) {
            out += line.raw;
            // The last line before END had no break of its own.
            if (s == Slot::None && (line.raw.empty() || line.raw.back() != '\n') &&
                line.raw.find_first_of("\r\n") == std::string::npos)
                out += eol;
            continue;
        }
        bool first = !seen[fill.slot];
        seen[fill.slot] = true;
        if (isList(s)) {
            if (first) emitList(s);
            continue;
        }
        // Kept when the values given hold what the card held as read.
        bool same = s == Slot::Uid ? uid == newUid : sameScalar(s, contact, c, categories, cats);
        if (same && scalarPrint(s, c, cats, newUid) == fill.print) {
            out += line.raw;
        } else if (first) {
            writer.scalar(s, c, cats, newUid, &line);
        }
    }
    for (Slot s : kWriteOrder) {
        if (seen[size_t(s)]) continue;
        if (isList(s))
            emitList(s);
        else
            writer.scalar(s, c, cats, newUid);
    }
    out += "END:VCARD";
    out += eol;
    return out;
}
