// The phone-number formatter as a module of its own, opened by
// util_format_phone_number_native() on its first call: libphonenumber and the
// libraries it needs (protobuf, abseil) are then loaded only by a process
// that formats a number, not by every start of the application.
//
// Its one entry point has a C interface (the callers see no C++ type of the
// module's): the formatted text of `number` as util_format_phone_number_native()
// describes it, written to `out` (at most `capacity` bytes, not terminated);
// returns the formatted length (more than `capacity`: call again with room
// for that many), 0 when the text is no valid number of any region.
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) size_t tabulon_format_phone_number(const char* number,
                                                                                       size_t numberLength,
                                                                                       const char* region,
                                                                                       char* out, size_t capacity) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const std::string text(number, numberLength);
    const std::string home(region);
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    if (util->Parse(text, home, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR || !util->IsValidNumber(parsed))
        return 0;
    const size_t first = text.find_first_not_of(" \t");
    const bool typedInternational = first != std::string::npos && text[first] == '+';
    std::string numberRegion;
    util->GetRegionCodeForNumber(parsed, &numberRegion);
    std::string formatted;
    util->Format(parsed,
                 !typedInternational && numberRegion == home ? PhoneNumberUtil::NATIONAL
                                                             : PhoneNumberUtil::INTERNATIONAL,
                 &formatted);
    if (formatted.size() <= capacity) std::memcpy(out, formatted.data(), formatted.size());
    return formatted.size();
}
