#include "vocabulary/QXCColumnHeader.h"

#include <algorithm>

#include "core/QXCUtil.h"
#include "vocabulary/QXCLanguageHelper.h"

namespace {

// The row's language: the first supported code that begins with the given text.
std::string rowLanguage(const std::string& language) {
    if (language.empty()) return "en";
    for (const QXCLanguage& l : QXCLanguageHelper::languages()) {
        if (l.code.compare(0, language.size(), language) == 0) return l.code;
    }
    return "en";
}

bool isRemovedCharacter(char c) {
    switch (c) {
        case ' ':
        case '_':
        case '-':
        case '/':
        case '(':
        case ')':
        case ':':
        case '.':
            return true;
        default:
            return false;
    }
}

}  // namespace

QXCColumnHeader::QXCColumnHeader(const std::string& display, const std::string& key,
                                 const std::string& language, bool isPrimary)
    : display(display),
      normalized(normalize(display)),
      key(key),
      language(rowLanguage(language)),
      isPrimary(isPrimary) {}

QXCColumnHeader::QXCColumnHeader(const std::string& display, const std::string& key,
                                 const std::string& language)
    : QXCColumnHeader(display, key, language, false) {}

std::string QXCColumnHeader::normalize(const std::string& text) {
    // Most headers are plain ASCII; their Unicode lower case is the ASCII one,
    // so the round trip through the Unicode library is only taken when needed.
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out;
    if (ascii) {
        out.reserve(text.size());
        for (char c : text) {
            if (isRemovedCharacter(c)) continue;
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        return out;
    }
    out = util_to_lower(text);
    // The removed characters are ASCII, so dropping their bytes never cuts
    // into a multi-byte character.
    std::erase_if(out, isRemovedCharacter);
    return out;
}
