/*
 * Converts text between UTF-8 and UTF-16 through ICU and turns a file's bytes into UTF-8.
 * foundation_decode_text() looks for a byte-order mark first; unmarked bytes are returned
 * unchanged if they are valid UTF-8 and are otherwise repaired by a round trip through UTF-16.
 */
#include "platform/foundation/TextEncoding.h"

#include <unicode/unistr.h>

#include "platform/native/util.h"

std::u16string foundation_utf8_to_utf16(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()),
                          static_cast<size_t>(unicode.length()));
}

std::string foundation_utf16_to_utf8(const std::u16string& units) {
    icu::UnicodeString unicode(units.data(), static_cast<int32_t>(units.size()));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

namespace {

// Joins byte pairs into code units: 41 00 is 0x0041 when little-endian, and 00 41 gives the same
// when big-endian. An odd last byte is dropped. from must not exceed the size, or the subtraction
// wraps.
std::u16string unitsOf(const std::string& bytes, size_t from, bool bigEndian) {
    std::u16string units;
    units.reserve((bytes.size() - from) / 2);
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        uint8_t a = static_cast<uint8_t>(bytes[i]);
        uint8_t b = static_cast<uint8_t>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return units;
}

}  // namespace

std::string foundation_decode_text(const std::string& bytes) {
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        return foundation_utf16_to_utf8(unitsOf(bytes, 2, false));
    }
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
        return foundation_utf16_to_utf8(unitsOf(bytes, 2, true));
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return foundation_utf16_to_utf8(foundation_utf8_to_utf16(bytes.substr(3)));
    }
    if (util_is_utf8(bytes)) return bytes;
    // Repair: ICU replaces ill-formed sequences.
    return foundation_utf16_to_utf8(foundation_utf8_to_utf16(bytes));
}
