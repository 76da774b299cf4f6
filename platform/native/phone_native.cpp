/*
 * Takes the region from ICU's default locale and formats numbers through a function looked up in a
 * separately loaded module. The length of the text is checked before formatter() is called, so an
 * empty text does not load the module. An empty result stands alike for an unsuitable length, a
 * module that could not be opened and a text that is no valid number.
 */
#include "platform/native/phone_native.h"

#include <unicode/locid.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/native/SharedLibrary.h"
#include "platform/native/util_native.h"

namespace {

using FormatFunction = size_t (*)(const char*, size_t, const char*, char*, size_t);

// The module: beside the installed executable, else where the build made it.
std::vector<std::string> modulePlaces() {
#ifdef TABULON_PHONENUMBER_MODULE
    return SharedLibrary::modulePlaces("libtabulon_phonenumber.so", TABULON_PHONENUMBER_MODULE);
#else
    return SharedLibrary::modulePlaces("libtabulon_phonenumber.so", nullptr);
#endif
}

// The formatter of the module, opened once; null when no module can be
// opened, which is logged once.
FormatFunction formatter() {
    // A function-local static is initialised once even when several threads arrive together. A
    // null is kept like a found function, so a failed load is not tried again.
    static const FormatFunction found = []() -> FormatFunction {
        static SharedLibrary module;
        FormatFunction format = nullptr;
        if (module.open(modulePlaces()) == 0 && module.find("tabulon_format_phone_number", format)) return format;
        util_log_native("phone numbers stay as typed: the formatter cannot be loaded (" + module.error() + ")");
        return nullptr;
    }();
    return found;
}

}  // namespace

std::string util_device_region_native() {
    const char* country = icu::Locale::getDefault().getCountry();
    std::string region = country != nullptr ? country : "";
    // Numeric regions are turned away here: the locale es_419 gives "419", which has three
    // characters, and the answer is "US".
    if (region.size() != 2 || !std::isalpha(static_cast<unsigned char>(region[0])) ||
        !std::isalpha(static_cast<unsigned char>(region[1]))) {
        return "US";
    }
    for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return region;
}

std::string util_format_phone_number_native(const std::string& number, const std::string& region) {
    // A number longer than any real one is not worth parsing.
    if (number.empty() || number.size() > 250) return std::string();
    const FormatFunction format = formatter();
    if (format == nullptr) return std::string();
    std::string formatted(64, '\0');
    size_t length = format(number.data(), number.size(), region.c_str(), formatted.data(), formatted.size());
    // The module returns the length it needs and writes nothing when that exceeds the capacity. A
    // result of 70 against the 64 bytes offered leads to a second call with room for 70.
    if (length > formatted.size()) {
        formatted.assign(length, '\0');
        length = format(number.data(), number.size(), region.c_str(), formatted.data(), formatted.size());
        if (length > formatted.size()) return std::string();
    }
    // A length of 0, meaning no valid number, leaves the string empty here.
    formatted.resize(length);
    return formatted;
}
