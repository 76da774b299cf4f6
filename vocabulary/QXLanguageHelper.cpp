/*
 * Turns the first usable locale name of the environment into a language tag, and that tag into the
 * code in which a column header is written. The tag is worked out again at each call, so a change
 * of the locale variables shows in the next result. The two list operations copy each core record
 * into a wrapper of its own, so callers share nothing with one another or with the core lists.
 */
#include "vocabulary/QXLanguageHelper.h"

#include <cctype>
#include <cstdlib>

#include "platform/native/util_native.h"
#include "vocabulary/QXCLanguageHelper.h"

namespace {

bool isAlpha(const std::string& s) {
    for (char c : s) {
        // The cast is needed because bytes above 0x7F are negative where char is signed, and
        // std::isalpha is undefined for negative values other than EOF.
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    }
    return !s.empty();
}

std::string asciiLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string asciiUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string QXLanguageHelper::languageTagOfLocale(const std::string& locale) {
    // The cut comes before the test for "C", so "C.UTF-8" is reduced to "C" and gives the empty
    // tag too.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::string();

    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = name.find_first_of("_-", start);
        parts.push_back(name.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }

    std::string language = asciiLower(parts[0]);
    std::string script;
    std::string region;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // Only a four-letter part that comes before any region counts as the script: "zh_hant_tw"
        // gives "Hant", then "TW". Once a region is set, further parts are dropped.
        if (script.empty() && region.empty() && p.size() == 4 && isAlpha(p)) {
            script = asciiUpper(p.substr(0, 1)) + asciiLower(p.substr(1));
        } else if (region.empty() && !p.empty()) {
            region = asciiUpper(p);
        }
    }
    if (language == "zh" && script.empty()) {
        // The platform's language list always names the Chinese script.
        script = (region == "TW" || region == "HK" || region == "MO") ? "Hant" : "Hans";
    }

    std::string tag = language;
    if (!script.empty()) tag += "-" + script;
    if (!region.empty()) tag += "-" + region;
    return tag;
}

std::string QXLanguageHelper::devicePreferredLanguage() {
    // The same list the interface's language is chosen from.
    for (const std::string& name : util_preferred_locale_names_native()) {
        // A name without a language, such as "C", gives an empty tag and is passed over for the
        // next one.
        std::string tag = languageTagOfLocale(name);
        if (!tag.empty()) return tag;
    }
    return std::string();
}

std::string QXLanguageHelper::preferedLanguageCode() {
    return QXCLanguageHelper::preferedLanguageCode(devicePreferredLanguage());
}

std::vector<std::shared_ptr<QXLanguage>> QXLanguageHelper::getPreferedLanguages() {
    std::vector<std::shared_ptr<QXLanguage>> list;
    for (const QXCLanguage& l : QXCLanguageHelper::getPreferedLanguages()) {
        list.push_back(std::make_shared<QXLanguage>(std::make_shared<QXCLanguage>(l)));
    }
    return list;
}

std::vector<std::shared_ptr<QXDateFormatter>> QXLanguageHelper::getDateFormatters() {
    std::vector<std::shared_ptr<QXDateFormatter>> list;
    for (const QXCDateFormatter& f : QXCLanguageHelper::getDateFormatters()) {
        list.push_back(std::make_shared<QXDateFormatter>(std::make_shared<QXCDateFormatter>(f)));
    }
    return list;
}

std::string QXLanguageHelper::localizedColumnHeader(const std::string& key) {
    QXCLanguageHelper table;
    table.initColumnHeaders();
    return table.localizedColumnHeader(key, preferedLanguageCode());
}
