// Conversions between UTF-8 (the text of the whole system) and UTF-16, and the
// decoding of resource and data files that may carry a byte-order mark.
#pragma once

#include <cstdint>
#include <string>

// UTF-16 code units of a UTF-8 text; ill-formed bytes become U+FFFD.
std::u16string foundation_utf8_to_utf16(const std::string& text);

// UTF-8 of UTF-16 code units; unpaired surrogates become U+FFFD.
std::string foundation_utf16_to_utf8(const std::u16string& units);

// Text of a file's bytes: UTF-16 with a byte-order mark (either order), UTF-8
// with or without its mark; bytes that are not well-formed UTF-8 and carry no
// mark are read as UTF-16 little-endian when their length is even and they
// decode as such, else with U+FFFD in place of the bad bytes. The mark is dropped.
std::string foundation_decode_text(const std::string& bytes);
