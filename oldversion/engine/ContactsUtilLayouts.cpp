/*
 * Small text, date and list steps for reading and writing contact files. Some serve export: they
 * format a name or a day, or find the phone or address that fits a label. Others build up a record
 * during import, adding labelled entries in the order given; the phone, date, address and URL
 * steps skip empty input before they add anything. The functions keep no state of their own; the
 * device's region and language are asked from CommonUtilObject at each call.
 */
#include "oldversion/engine/ContactsUtilLayouts.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/native/util.h"

namespace oldlayouts {

std::string displayName(const ContactsObject& record) {
    std::string name = record.firstName;
    if (!record.lastName.empty()) name += (name.empty() ? "" : " ") + record.lastName;
    return name.empty() ? record.company : name;
}

std::string without(const std::string& text, const char* characters) {
    std::string out;
    for (char c : text) {
        // strchr also finds the terminating zero of the list, so a zero character inside the text
        // is dropped too.
        if (!std::strchr(characters, c)) out += c;
    }
    return out;
}

std::string fileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t fail(ImportErrorObject& error, int32_t code, const std::string& messageKey,
             const std::vector<FormatArg>& args) {
    error.errorCode = code;
    error.errorMessage = MyTranslationHelper::shared().localizedFormat(messageKey, args);
    return code;
}

std::string localeCountryCode() {
    return util_to_lower(CommonUtilObject::deviceRegionCode());
}

void completeAddress(LabelValueObject& address) {
    // operator[] creates the entry when it is missing, and the reference stays valid when
    // "Country" is inserted below, because a map does not move its nodes.
    std::string& code = address.valueDictionary["CountryCode"];
    if (code.empty()) code = localeCountryCode();
    // The key alone decides: a "Country" that is present but empty is left as it is.
    if (address.valueDictionary.count("Country") != 0) return;
    if (old_equals_ignore_case(code, CommonUtilObject::deviceRegionCode())) return;
    std::string upper = code;
    // The region name is looked up by the upper-case code, so "de" on a device set to "US" is
    // asked for as "DE".
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string name = LocaleNames::countryDisplayName(upper, CommonUtilObject::currentLanguage());
    if (!name.empty()) address.valueDictionary["Country"] = name;
}

std::string formatGmtDay(const OldDate& date, char separator) {
    int32_t year = 0, month = 0, day = 0;
    if (!CommonUtilObject::gmtDay(date, year, month, day)) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", year, separator, month, separator, day);
    return text;
}

OldDate parseGmtDay(const std::string& text, char separator) {
    int32_t parts[3] = {0, 0, 0};
    const size_t maxDigits[3] = {4, 2, 2};
    size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        size_t digits = 0;
        // The digit limit keeps the number from overflowing and makes an overlong part fail: in
        // "20245/1/1" the fifth digit stands where the separator must be. "2024/3/7" gives 2024, 3
        // and 7.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               digits < maxDigits[part]) {
            parts[part] = parts[part] * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (part < 2) {
            if (i >= text.size() || text[i] != separator) return std::nullopt;
            ++i;
        }
    }
    // Text after the day, such as a time, makes the whole value no date.
    if (i != text.size()) return std::nullopt;
    return CommonUtilObject::gmtDate(parts[0], parts[1], parts[2]);
}

const LabelValueObject* outlookPhone(const ContactsObject& record, const char* label,
                                     int32_t ordinal) {
    const bool mobile = util_equals_ignore_case(label, "Mobile");
    int32_t count = 0;
    for (const LabelValueObject& phone : record.phoneNumbers) {
        bool match = util_equals_ignore_case(phone.label, label) ||
                     (mobile && util_equals_ignore_case(phone.label, "iPhone"));
        // The count moves on only at a match. With phones labelled Mobile, Home and iPhone,
        // ordinal 2 of "Mobile" gives the iPhone entry.
        if (match && ++count == ordinal) return &phone;
    }
    return nullptr;
}

const LabelValueObject* addressLabelled(const ContactsObject& record, const std::string& label) {
    const bool other = util_equals_ignore_case(label, "Other");
    for (const LabelValueObject& address : record.addresses) {
        if (other ? !util_equals_ignore_case(address.label, "Home") &&
                        !util_equals_ignore_case(address.label, "Work")
                  : util_equals_ignore_case(address.label, label)) {
            return &address;
        }
    }
    return nullptr;
}

void appendOutlookPhone(ContactsObject& record, const char* label, std::string value) {
    // One quote mark goes, so a value of just "'" becomes empty and is not added.
    if (!value.empty() && value[0] == '\'') value.erase(0, 1);
    if (!value.empty()) appendLabelled(record.phoneNumbers, label, std::move(value));
}

void appendAnniversary(ContactsObject& record, const OldDate& date) {
    if (!date) return;
    LabelValueObject item;
    item.label = "Anniversary";
    item.valueType = LabelValueObject::kDate;
    item.valueDate = date;
    record.associatedDates.push_back(std::move(item));
}

void appendLabelled(std::vector<LabelValueObject>& list, const char* label, std::string value) {
    LabelValueObject item;
    item.label = label;
    item.value = std::move(value);
    list.push_back(std::move(item));
}

bool hasNameOrCompany(const ContactsObject& record) {
    return !record.firstName.empty() || !record.middleName.empty() || !record.lastName.empty() ||
           !record.company.empty();
}

void appendAddressParts(ContactsObject& record, const std::vector<LabelValueObject*>& parts) {
    for (LabelValueObject* part : parts) {
        // This test must come before completeAddress, which adds a "CountryCode" and would make an
        // empty part look filled.
        if (part->valueDictionary.empty()) continue;
        completeAddress(*part);
        // The part's content is moved out, so the caller must not read the parts afterwards.
        record.addresses.push_back(std::move(*part));
    }
}

void appendWorkURLs(ContactsObject& record, const std::string& text) {
    std::vector<std::string> lines;
    util_split(text, '\n', lines);
    for (const std::string& line : lines) {
        std::string url = old_trim_whitespace(line);
        if (!url.empty()) appendLabelled(record.websiteURLs, "Work", std::move(url));
    }
}

}  // namespace oldlayouts
