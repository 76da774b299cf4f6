#include "platform/foundation/LocaleNames.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <utility>

#include "platform/native/BoundedMemo.h"

namespace {

icu::Locale localeOf(const std::string& tag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
    return locale;
}

// The strict GMT date formatter of a locale and style, made once per thread
// (a formatter keeps parse state, so threads never share one). An import
// parses every date cell three times, once per style: making the formatters
// anew for each was most of the time of an import with dates.
icu::DateFormat* dateFormatterOf(const std::string& locale, int style) {
    thread_local std::map<std::pair<std::string, int>, std::unique_ptr<icu::DateFormat>> formatters;
    auto& slot = formatters[{locale, style}];
    if (!slot) {
        static const icu::DateFormat::EStyle kStyles[] = {icu::DateFormat::kShort, icu::DateFormat::kMedium,
                                                          icu::DateFormat::kLong};
        slot.reset(icu::DateFormat::createDateInstance(kStyles[style], localeOf(locale)));
        if (!slot) return nullptr;
        slot->setLenient(false);
        slot->setTimeZone(*icu::TimeZone::getGMT());
    }
    return slot.get();
}

// A GMT calendar of the root locale, one per thread.
icu::Calendar* gmtCalendar() {
    thread_local std::unique_ptr<icu::Calendar> calendar;
    if (!calendar) {
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(),
                                                     status));
        if (U_FAILURE(status)) calendar.reset();
    }
    return calendar.get();
}

}  // namespace

std::vector<std::string> LocaleNames::isoCountryCodes() {
    std::vector<std::string> codes;
    const char* const* list = icu::Locale::getISOCountries();
    for (size_t i = 0; list && list[i]; ++i) codes.emplace_back(list[i]);
    return codes;
}

namespace {

std::string lookUpCountryDisplayName(const std::string& countryCode, const std::string& locale) {
    icu::Locale country("", countryCode.c_str());
    icu::UnicodeString name;
    country.getDisplayCountry(localeOf(locale), name);
    std::string out;
    name.toUTF8String(out);
    // ICU echoes the code when it has no name.
    return out == countryCode ? std::string() : out;
}

}  // namespace

std::string LocaleNames::countryDisplayName(const std::string& countryCode,
                                            const std::string& locale) {
    // An import names the country of every address: each name is looked up
    // in ICU once per thread. The codes come from files, so the names kept
    // are bounded.
    thread_local BoundedMemo<std::string, 1024> names;
    std::string key = countryCode;
    key += '\0';
    key += locale;
    return names.get(std::move(key), [&] { return lookUpCountryDisplayName(countryCode, locale); });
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
    if (style < 0 || style > 2) return false;
    icu::DateFormat* format = dateFormatterOf(locale, style);
    if (!format) return false;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    UDate date = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return false;
    icu::Calendar* calendar = gmtCalendar();
    if (!calendar) return false;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date, status);
    year = calendar->get(UCAL_EXTENDED_YEAR, status);
    month = calendar->get(UCAL_MONTH, status) + 1;
    day = calendar->get(UCAL_DATE, status);
    return U_SUCCESS(status);
}
