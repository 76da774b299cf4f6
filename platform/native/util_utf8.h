// One UTF-8 sequence decoded: the rules the text checks (util_is_utf8) and
// the display of names from outside (an archive entry's, say) share.
#pragma once

#include <cstddef>
#include <cstdint>

// The code point of the UTF-8 sequence at bytes[0] (`size` bytes left, at
// least one) and its length in bytes; length 0 for a byte that starts no
// well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, cut short).
inline uint32_t util_utf8_code_point(const unsigned char* bytes, size_t size, size_t& length) {
    length = 0;
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    size_t count;
    uint32_t point;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (size < count) return 0;
    for (size_t k = 1; k < count; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) return 0;
        point = (point << 6) | (bytes[k] & 0x3F);
    }
    if ((count == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (count == 4 && (point < 0x10000 || point > 0x10FFFF)))
        return 0;
    length = count;
    return point;
}
