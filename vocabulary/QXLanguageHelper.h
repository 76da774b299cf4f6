// The vocabulary as the screens see it: the device's language as one of the
// ten supported codes, the export languages and date-format pairs as new
// wrapper objects, and the column header of a property key in the device's
// language. Class operations only; no state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vocabulary/QXDateFormatter.h"
#include "vocabulary/QXLanguage.h"

class QXLanguageHelper {
  public:
    QXLanguageHelper() = delete;

    // The device's first preferred language reduced to one of the ten codes
    // ("en" when none matches). The device language is the first entry of
    // util_preferred_locale_names_native that names a language: LANGUAGE
    // counts unless the locale is "C" or "POSIX", as for the interface.
    static std::string preferedLanguageCode();

    // Ten new objects, one per supported language, in the list's order.
    static std::vector<std::shared_ptr<QXLanguage>> getPreferedLanguages();
    // Four new objects, one per date-format pair, in the list's order.
    static std::vector<std::shared_ptr<QXDateFormatter>> getDateFormatters();

    // The header text of a property key in the device's language (English
    // when that language is unsupported); empty for a key without header.
    // Builds a private table for each call: for a few field titles only.
    static std::string localizedColumnHeader(const std::string& key);

    // The device's first preferred language as a language tag, e.g. 'fr-CA',
    // 'zh-Hant-TW' (see languageTagOfLocale); empty when none is set.
    static std::string devicePreferredLanguage();

    // A locale name of the environment ('fr_CA.UTF-8', 'zh_TW', 'de_DE@euro',
    // 'zh_Hans_CN') as a language tag: encoding and modifier dropped, "_"
    // written as "-", and Chinese given its script as the platform's language
    // list names it (zh-Hant for TW, HK and MO, zh-Hans otherwise). "C",
    // "POSIX" and the empty name give the empty tag.
    static std::string languageTagOfLocale(const std::string& locale);
};
