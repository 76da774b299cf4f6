/*
 * Turns the process's locale variables and locale names into language tags. toLanguageTag() cuts a
 * name down to language, script and region as ICU reads them; preferredLanguages() gathers such
 * tags without duplicates, and fallbackChain() widens one tag step by step. Nothing is cached, so
 * preferredLanguages() reads the environment at each call.
 */
#include "platform/foundation/ProcessLocale.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>

#include "platform/native/util.h"

namespace {

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isPosixDefault(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

void addOnce(std::vector<std::string>& list, const std::string& tag) {
    if (!tag.empty() && std::find(list.begin(), list.end(), tag) == list.end()) {
        list.push_back(tag);
    }
}

std::string joinTag(const char* language, const char* script, const char* region) {
    std::string tag = language;
    if (script && *script) tag += std::string("-") + script;
    if (region && *region) tag += std::string("-") + region;
    return tag;
}

}  // namespace

std::string ProcessLocale::toLanguageTag(const std::string& name) {
    if (name.empty() || isPosixDefault(name)) return std::string();
    // The charset and modifier are cut off before ICU sees the name: "de_CH.UTF-8" becomes
    // "de_CH", then "de-CH". With neither present, find_first_of() gives npos and the whole name
    // is kept.
    std::string base = name.substr(0, name.find_first_of(".@"));
    util_replace_all(base, "_", "-");
    if (base.empty()) return std::string();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(base, status);
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') {
        return std::string();
    }
    return joinTag(locale.getLanguage(), locale.getScript(), locale.getCountry());
}

std::vector<std::string> ProcessLocale::preferredLanguages() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = envValue(name);
        // A variable set to nothing counts as unset, and the next one is tried.
        if (!locale.empty()) break;
    }
    std::vector<std::string> languages;
    // LANGUAGE is ignored under a C or POSIX locale, but read when no locale is set at all.
    // LANGUAGE "de:fr" with LANG "pt_BR.UTF-8" gives de, fr, pt-BR.
    if (!isPosixDefault(locale)) {
        std::vector<std::string> entries;
        util_split(envValue("LANGUAGE"), ':', entries);
        for (const std::string& entry : entries) addOnce(languages, toLanguageTag(entry));
    }
    addOnce(languages, toLanguageTag(locale));
    if (languages.empty()) languages.push_back("en");
    return languages;
}

std::string ProcessLocale::language() {
    return preferredLanguages().front();
}

std::vector<std::string> ProcessLocale::fallbackChain(const std::string& tag) {
    std::vector<std::string> chain;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale given = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || given.isBogus() || *given.getLanguage() == '\0') return chain;
    addOnce(chain, joinTag(given.getLanguage(), given.getScript(), given.getCountry()));
    // ICU supplies the script the user left out. "sr" gains Cyrl, so the chain is "sr", "sr-Cyrl";
    // the later steps repeat these and addOnce() drops them.
    icu::Locale full = given;
    full.addLikelySubtags(status);
    if (U_FAILURE(status)) full = given;
    const char* language = full.getLanguage();
    const char* script = full.getScript();
    // The region the user gave, never one ICU supplied: "zh" must not become "zh-CN".
    const char* region = given.getCountry();
    addOnce(chain, joinTag(language, script, region));
    addOnce(chain, joinTag(language, script, ""));
    addOnce(chain, joinTag(language, "", region));
    addOnce(chain, language);
    return chain;
}
