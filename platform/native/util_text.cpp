/*
 * Byte-level work on strings is done here directly: trimming, splitting, phone digits, replacing,
 * base64, percent coding and the UTF-8 check. Work that depends on letter case, charsets or the
 * order of names is handed to the matching _native function. The splitting and phone-digit helpers
 * append to the caller's output without clearing it. No state is kept between calls, so the
 * functions can be called in any order.
 */
#include "platform/native/util.h"

#include <cstdint>
#include <cstring>

#include "platform/native/util_native.h"
#include "platform/native/util_utf8.h"

// Removes spaces alone, so tabs and line breaks at the ends stay. "  a b " gives b = 2 and e = 4,
// and substr(2, 3) leaves "a b". The reference returned is the argument itself, changed in place.
std::string& util_trim(std::string& text) {
    size_t b = text.find_first_not_of(' ');
    // Empty text and text of spaces alone end here; substr would throw on a start of npos.
    if (b == std::string::npos) {
        text.clear();
        return text;
    }
    size_t e = text.find_last_not_of(' ');
    text = text.substr(b, e - b + 1);
    return text;
}

// Gives one piece more than there are separators and keeps empty ones: ";a;" split at ';' appends
// "", "a" and "", and empty text appends one empty piece.
void util_split(const std::string& text, char separator, std::vector<std::string>& out) {
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Accepts "\r\n", a lone '\r' and a lone '\n' as line ends, even mixed. A break at the very end
// opens no further line: "a\r\nb\n" gives "a" and "b".
void util_split_lines(const std::string& text, std::vector<std::string>& out) {
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(text.substr(start, i - start));
            // "\r\n" is passed over as one break; taken singly, its two characters would add an
            // empty line.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Each break moves start to at least 1, so start == 0 means none was found: the whole text is
    // then the one line, even when empty.
    if (start < text.size() || start == 0) out.push_back(text.substr(start));
}

namespace {

// Other characters count as part of the number, a leading '+', dots and letters included.
bool is_phone_separator(char c) {
    return c == '-' || c == ' ' || c == '(' || c == ')';
}

}  // namespace

void util_append_phone_digits(const std::string& value, std::string& out) {
    for (char c : value)
        if (!is_phone_separator(c)) out.push_back(c);
}

std::string util_phone_digits(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    util_append_phone_digits(value, out);
    return out;
}

// Compares without building the stripped strings: "(555) 12" equals "555-12". Two values made of
// separators alone are equal, and equal to empty text.
bool util_same_phone_digits(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && is_phone_separator(a[i])) ++i;
        while (j < b.size() && is_phone_separator(b[j])) ++j;
        // Separators were skipped just before, so an index at its end has no characters left to
        // compare; the values match if both ended together.
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (a[i++] != b[j++]) return false;
    }
}

// Goes left to right and does not search the inserted text again: "a" replaced by "aa" turns "aba"
// into "aabaa". The text is written at the end, so `from` and `to` may refer to it.
void util_replace_all(std::string& text, const std::string& from, const std::string& to) {
    // An empty `from` would match at start forever without moving it.
    if (from.empty()) return;
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(from, start);
        if (at == std::string::npos) break;
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    if (start == 0) return;
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

std::string util_to_lower(const std::string& text) {
    return util_to_lower_native(text);
}

std::string util_to_lower_composed(const std::string& text) {
    return util_to_lower_composed_native(text);
}

bool util_equals_ignore_case(const std::string& a, const std::string& b) {
    return util_equals_ignore_case_native(a, b);
}

bool util_has_suffix_ignore_case(const std::string& text, const std::string& suffix) {
    return util_has_suffix_ignore_case_native(text, suffix);
}

// The native search is given the tail from byte `pos`, and its result is returned without `pos`
// added. A `pos` that is negative or at the end gives -1, even for an empty needle.
int64_t util_find_ignore_case(const std::string& text, int64_t pos, const std::string& needle) {
    if (pos < 0 || static_cast<uint64_t>(pos) >= text.size()) return -1;
    return util_find_ignore_case_native(text.substr(static_cast<size_t>(pos)), needle);
}

std::string util_fold_case_simple(const std::string& text) {
    return util_fold_case_simple_native(text);
}

bool util_replace_all_ignore_case(const std::string& text, const std::string& needle,
                                  const std::string& prefix, const std::string& suffix,
                                  std::string& output) {
    return util_replace_all_ignore_case_native(text, needle, prefix, suffix, output);
}

bool util_mark_all_ignore_case(const std::string& text, const std::string& needle,
                               const std::string& prefix, const std::string& suffix,
                               std::string& output) {
    return util_mark_all_ignore_case_native(text, needle, prefix, suffix, output);
}

std::string util_to_utf8(const char* bytes, int32_t count) {
    return util_to_utf8_native(bytes, count);
}

bool util_charset_to_utf8(const std::string& charset, const std::string& bytes, std::string& out) {
    return util_charset_to_utf8_native(charset, bytes, out);
}

bool util_is_family_name_first(const std::string& givenName, const std::string& middleName,
                               const std::string& familyName) {
    return util_is_family_name_first_native(givenName, middleName, familyName);
}

// Three bytes form a 24-bit number that is cut into four 6-bit indexes. "Man" is 0x4D616E and
// gives "TWFu"; "Ma" gives "TWE=" and "M" gives "TQ==". The uint8_t casts keep bytes above 0x7F
// from spreading their sign bit.
std::string util_base64_encode(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                     uint32_t(uint8_t(bytes[i + 2]));
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Works byte by byte, so a letter outside ASCII becomes several escapes: "é" in UTF-8 gives
// "%C3%A9". A space becomes "%20", not '+'.
std::string util_percent_encode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A '%' without two hex digits after it is kept as it stands, as in "100%". Decoded characters are
// not decoded again: "%2541" gives "%41". The result may hold any bytes, so it need not be UTF-8.
std::string util_percent_decode(const std::string& text, bool plusIsSpace) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Empty text passes, and so do zero bytes. A length of 0 from the decoder ends the check at once,
// which also keeps the loop from standing still.
bool util_is_utf8(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            // A run of ASCII (most of a contact's text) is passed over eight
            // bytes at a time: a word with no high bit set holds no other.
            constexpr uint64_t kHighBits = 0x8080808080808080ULL;
            // memcpy reads the word at any alignment. When a word holds a high bit, i stays before
            // it and the outer loop walks up to that byte singly.
            for (uint64_t word; size - i >= sizeof word; i += sizeof word) {
                std::memcpy(&word, bytes + i, sizeof word);
                if (word & kHighBits) break;
            }
            continue;
        }
        size_t length;
        util_utf8_code_point(bytes + i, size - i, length);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool util_is_utf8(const std::string& text) { return util_is_utf8(text.data(), text.size()); }
