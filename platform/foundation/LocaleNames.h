// Names and dates of the user's locale, from ICU: the ISO country codes with
// their display names, and the parsing of dates written in the locale's own
// short, medium and long date styles.
#pragma once

#include <string>
#include <vector>

class LocaleNames {
  public:
    // Every ISO 3166 two-letter country code ICU knows, upper case ("US").
    static std::vector<std::string> isoCountryCodes();

    // The display name of a country code in the locale (a BCP 47 tag such as
    // "de" or "zh-Hans"); empty when ICU has none.
    static std::string countryDisplayName(const std::string& countryCode,
                                          const std::string& locale);

    // The display name of a language code in the locale.
    static std::string languageDisplayName(const std::string& languageCode,
                                           const std::string& locale);

    // Parses the whole text in the locale's date style (0 short, 1 medium,
    // 2 long), strictly (no rolled-over days such as 30 February). The date is
    // taken in UTC. True with year, month and day, else false.
    static bool parseDateStyle(const std::string& text, const std::string& locale, int style,
                               int& year, int& month, int& day);
};
