#include "platform/native/phone_native.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

#include <cctype>

std::string util_device_region_native() {
    const char* country = icu::Locale::getDefault().getCountry();
    std::string region = country != nullptr ? country : "";
    if (region.size() != 2 || !std::isalpha(static_cast<unsigned char>(region[0])) ||
        !std::isalpha(static_cast<unsigned char>(region[1]))) {
        return "US";
    }
    for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return region;
}

std::string util_format_phone_number_native(const std::string& number, const std::string& region) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    // A number longer than any real one is not worth parsing.
    if (number.empty() || number.size() > 250) return std::string();
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    if (util->Parse(number, region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util->IsValidNumber(parsed)) {
        return std::string();
    }
    size_t first = number.find_first_not_of(" \t");
    bool typedInternational = first != std::string::npos && number[first] == '+';
    std::string numberRegion;
    util->GetRegionCodeForNumber(parsed, &numberRegion);
    std::string formatted;
    util->Format(parsed,
                 !typedInternational && numberRegion == region ? PhoneNumberUtil::NATIONAL
                                                               : PhoneNumberUtil::INTERNATIONAL,
                 &formatted);
    return formatted;
}
