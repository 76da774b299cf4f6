/*
 * Decides whether a text is blank and derives index letters from its first characters. Both jobs
 * first turn the UTF-8 text into code points by way of UTF-16, so a character outside the basic
 * plane counts as one. The object holds no state, so the shared instance and any other give the
 * same answers.
 */
#include "services/model/QXCommonUtil.h"

#include <vector>

#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/TextEncoding.h"

namespace {

bool isSpaceOrBreak(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Covers the run of fixed-width spaces; the zero-width space U+200B lies just past it
            // and counts as text.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The text's code points (ill-formed bytes as U+FFFD).
std::u32string codePoints(const std::string& text) {
    std::u16string units = foundation_utf8_to_utf16(text);
    std::u32string points;
    points.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        // A high surrogate is joined with the next unit only when that one is a low surrogate:
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The i + 1 test keeps a high
        // surrogate at the end from reading past the text.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            points.push_back(unit);
        }
    }
    return points;
}

std::string toUtf8(char32_t c) {
    std::u16string units;
    if (c >= 0x10000) {
        // The reverse of the joining in codePoints: 0x1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        c -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(c));
    }
    return foundation_utf16_to_utf8(units);
}

}  // namespace

QXCommonUtil& QXCommonUtil::shared() {
    static QXCommonUtil instance;
    return instance;
}

bool QXCommonUtil::isEmptyString(const std::string& text) const {
    // One character that is not a space settles the answer, which equals trimming both ends and
    // testing for empty.
    for (char32_t c : codePoints(text)) {
        if (!isSpaceOrBreak(c)) return false;
    }
    return true;
}

bool QXCommonUtil::isEmptyString(const char* text) const {
    // The explicit std::string picks the text overload; passing the pointer on would call this
    // same function without end.
    return text == nullptr || isEmptyString(std::string(text));
}

bool QXCommonUtil::isEmptyString(const std::optional<std::string>& text) const {
    return !text || isEmptyString(*text);
}

std::string QXCommonUtil::getIndexLetters(const std::string& text, int64_t maxLen) const {
    std::string letters;
    if (maxLen < 1 || text.empty()) return letters;
    const IndexedCollation& collation = IndexedCollation::current();
    const std::vector<std::string>& titles = collation.sectionIndexTitles();
    std::u32string points = codePoints(text);
    // maxLen limits the characters looked at, not the letters produced, so a character without a
    // section uses up its place and the result can be shorter.
    for (size_t i = 0; i < points.size() && static_cast<int64_t>(i) < maxLen; ++i) {
        size_t section = collation.sectionForString(toUtf8(points[i]));
        if (section < titles.size()) letters += titles[section];
    }
    return letters;
}
