/*
 * Converts between UTF-8 and the UTF-16 or 8-bit form in which the codec takes and delivers cell
 * text.
 */
#include "oldversion/engine/OldXlsCells.h"

#include <algorithm>
#include <cstring>

#include "formats/xls/XlsCodec.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/native/util.h"

int old_xls_write_text(int columns, int column, const std::string& text) {
    std::u16string units = foundation_utf8_to_utf16(text);
    if (units.size() > static_cast<size_t>(XLS_MAX_TEXT_UNITS)) {
        size_t keep = XLS_MAX_TEXT_UNITS;
        // A high surrogate as the last unit kept would have lost its partner to the cut, so it
        // goes too and the text ends one unit shorter.
        if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
        units.resize(keep);
    }
    return xls_write_cell_simple(columns, column, "unicode", static_cast<int>(units.size()),
                                 units.data());
}

std::string old_xls_cell_text(const char* type, const char* value, size_t size) {
    if (std::strcmp(type, "unicode") == 0) {
        if (size < 2) return std::string();
        size_t count = (static_cast<size_t>(static_cast<uint8_t>(value[0])) << 8) |
                       static_cast<uint8_t>(value[1]);
        // The stored count is capped by the bytes present: a count of 5 in a 7-byte value gives (7
        // - 2) / 2 = 2 units.
        count = std::min(count, (size - 2) / 2);
        std::u16string units(count, u'\0');
        for (size_t i = 0; i < count; ++i) {
            // Unlike the count, each unit has its low byte first: 00 01 41 00 is one unit, "A".
            units[i] = static_cast<char16_t>(static_cast<uint8_t>(value[2 + 2 * i]) |
                                             (static_cast<uint8_t>(value[3 + 2 * i]) << 8));
        }
        return foundation_utf16_to_utf8(units);
    }
    if (std::strcmp(type, "text") == 0) {
        // 8-bit cell text is the low byte of each UTF-16 unit: Latin-1.
        std::string text;
        // Ends at the first NUL, or at size when there is none.
        const size_t length = strnlen(value, size);
        text.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            util_append_utf8(text, static_cast<uint8_t>(value[i]));
        }
        return text;
    }
    return std::string();
}
