#include "platform/foundation/LocaleNames.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::Locale localeOf(const std::string& tag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
    return locale;
}

}  // namespace

std::vector<std::string> LocaleNames::isoCountryCodes() {
    std::vector<std::string> codes;
    const char* const* list = icu::Locale::getISOCountries();
    for (size_t i = 0; list && list[i]; ++i) codes.emplace_back(list[i]);
    return codes;
}

std::string LocaleNames::countryDisplayName(const std::string& countryCode,
                                            const std::string& locale) {
    icu::Locale country("", countryCode.c_str());
    icu::UnicodeString name;
    country.getDisplayCountry(localeOf(locale), name);
    std::string out;
    name.toUTF8String(out);
    // ICU echoes the code when it has no name.
    return out == countryCode ? std::string() : out;
}

std::string LocaleNames::languageDisplayName(const std::string& languageCode,
                                             const std::string& locale) {
    icu::Locale language = localeOf(languageCode);
    icu::UnicodeString name;
    language.getDisplayName(localeOf(locale), name);
    std::string out;
    name.toUTF8String(out);
    return out;
}

bool LocaleNames::parseDateStyle(const std::string& text, const std::string& locale, int style,
                                 int& year, int& month, int& day) {
    if (text.empty()) return false;
    icu::DateFormat::EStyle styles[] = {icu::DateFormat::kShort, icu::DateFormat::kMedium,
                                        icu::DateFormat::kLong};
    if (style < 0 || style > 2) return false;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(styles[style], localeOf(locale)));
    if (!format) return false;
    format->setLenient(false);
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    UDate date = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return false;
    calendar->setTime(date, status);
    year = calendar->get(UCAL_EXTENDED_YEAR, status);
    month = calendar->get(UCAL_MONTH, status) + 1;
    day = calendar->get(UCAL_DATE, status);
    return U_SUCCESS(status);
}
