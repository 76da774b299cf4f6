// The language of this process, from the environment as gettext reads it:
// LANGUAGE (a colon-separated list of preferences), then the first set of
// LC_ALL, LC_MESSAGES and LANG. A "C" or "POSIX" locale means English.
// Languages are handed out as BCP 47 tags ("pt-BR", "zh-Hant-TW").
#pragma once

#include <string>
#include <vector>

class ProcessLocale {
  public:
    // The preferred languages, most preferred first, never empty ("en" last resort).
    static std::vector<std::string> preferredLanguages();

    // The first preferred language.
    static std::string language();

    // A POSIX locale name ("pt_BR.UTF-8@euro") or a tag as a BCP 47 tag
    // ("pt-BR"); empty for "C", "POSIX" and names ICU cannot read.
    static std::string toLanguageTag(const std::string& name);

    // The tags to try for a language, most specific first, each once:
    // "zh-TW" gives "zh-TW", "zh-Hant-TW", "zh-Hant", "zh".
    static std::vector<std::string> fallbackChain(const std::string& tag);
};
