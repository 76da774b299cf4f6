/*
 * Converts text between UTF-16 and UTF-8 and offers small trimming and comparison helpers for cell
 * texts. Both conversions are all or nothing: one malformed sequence empties the whole result
 * rather than leaving a partial text. The helpers work byte by byte, so multi-byte characters pass
 * through unchanged. No state is kept between calls.
 */
#include <cstdint>

#include "core/QXCUtil.h"
#include "formats/sheet/SheetCellText.h"

// An unpaired surrogate gives an empty string, the same result as empty input.
std::string sheet_utf16_to_utf8(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = static_cast<uint16_t>(units[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units.size()) return std::string();
            const uint32_t lo = static_cast<uint16_t>(units[i + 1]);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::string();
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::string();
        }
        util_append_utf8(out, cp);
    }
    return out;
}

namespace {
bool fail(std::u16string& out) {
    out.clear();
    return false;
}
}  // namespace

bool sheet_utf8_to_utf16(const std::string& text, std::u16string& out) {
    out.clear();
    // No UTF-8 sequence yields more units than it has bytes, so this capacity suffices.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp;
        size_t len;
        uint32_t min;
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            return fail(out);
        }
        // Must precede the loop, which would otherwise read past a sequence cut off at the end.
        if (i + len > n) return fail(out);
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return fail(out);
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values
        // past Unicode's end and encoded surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail(out);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return true;
}

// Drops the success flag: malformed and empty input both come back empty.
std::u16string sheet_utf8_to_utf16(const std::string& text) {
    std::u16string out;
    sheet_utf8_to_utf16(text, out);
    return out;
}

// "1.50" becomes "1.5" and "2.00" becomes "2"; without a point, "100" keeps its zeros.
std::string sheet_trim_decimal_zeros(const std::string& text) {
    if (text.find('.') == std::string::npos) return text;
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Strips spaces only, not tabs or line breaks; an all-space text becomes empty.
std::string sheet_trim_copy(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return text.substr(b, e - b);
}

void sheet_trim_into(const std::string& text, std::string& out) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    out.assign(text, b, e - b);
}

namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

// Folds A to Z only, whatever the locale, so "Ä" and "ä" differ.
bool sheet_equals_ignore_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool sheet_has_suffix_ignore_case(const std::string& text, const std::string& suffix) {
    // Keeps the subtraction below from wrapping around, which would make substr throw.
    if (text.size() < suffix.size()) return false;
    return sheet_equals_ignore_case(text.substr(text.size() - suffix.size()), suffix);
}
