#include "platform/native/util_native.h"

#include "platform/native/util.h"
#include "platform/native/util_log.h"

#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Case folding plus canonical decomposition: the key under which two texts
// compare equal ignoring case.
icu::UnicodeString foldKey(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return u.foldCase();
    icu::UnicodeString folded = nfd->normalize(u, status);
    if (U_FAILURE(status)) return u.foldCase();
    folded.foldCase();
    return nfd->normalize(folded, status);
}

// The text as code points with simple (one-to-one) case folding, and the UTF-16
// offset at which each code point starts, so that a match can be reported in
// UTF-16 units like the platform does.
struct FoldedText {
    std::vector<UChar32> cps;
    std::vector<int64_t> utf16Start;  // one more entry than cps: the total length
};

FoldedText foldSimple(const std::string& s) {
    FoldedText f;
    f.cps.reserve(s.size());
    f.utf16Start.reserve(s.size() + 1);
    int64_t u16 = 0;
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(s.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(s.data(), i, len, c);
        if (c < 0) c = 0xFFFD;
        f.utf16Start.push_back(u16);
        f.cps.push_back(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        u16 += U16_LENGTH(c);
    }
    f.utf16Start.push_back(u16);
    return f;
}

// Index (in code points) of the first occurrence of needle in hay at or after
// `from`, or -1.
int64_t findFolded(const std::vector<UChar32>& hay, const std::vector<UChar32>& needle,
                   size_t from) {
    if (needle.empty() || hay.size() < needle.size()) return -1;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (hay[i] != needle[0]) continue;
        size_t k = 1;
        while (k < needle.size() && hay[i + k] == needle[k]) ++k;
        if (k == needle.size()) return static_cast<int64_t>(i);
    }
    return -1;
}

// The text folded as foldSimple folds it, then put in the canonical
// composition (NFC) one normalisation segment at a time, as the search
// compares its texts. Each code point of the result keeps the span of the
// text's code points it came from, so that a match found in the composed text
// maps back onto the text's own characters also where a letter and its
// combining accent became one code point (or one code point became two).
struct ComposedText {
    std::vector<UChar32> cps;
    std::vector<size_t> from;  // per code point: the first of the text's code points it came from
    std::vector<size_t> to;    // and one past the last
};

ComposedText foldComposed(const std::string& s) {
    const FoldedText folded = foldSimple(s);
    const std::vector<UChar32>& in = folded.cps;
    ComposedText out;
    out.cps.reserve(in.size());
    out.from.reserve(in.size());
    out.to.reserve(in.size());
    auto keep = [&out](UChar32 c, size_t from, size_t to) {
        out.cps.push_back(c);
        out.from.push_back(from);
        out.to.push_back(to);
    };
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc = nullptr;
    size_t i = 0;
    while (i < in.size()) {
        // A segment runs to the next code point that composition never joins
        // with what comes before it.
        size_t end = i + 1;
        while (nfc != nullptr && end < in.size() && !nfc->hasBoundaryBefore(in[end])) ++end;
        if (nfc == nullptr || (end == i + 1 && in[i] < 0x80)) {
            for (size_t k = i; k < end; ++k) keep(in[k], k, k + 1);
            i = end;
            continue;
        }
        icu::UnicodeString segment;
        for (size_t k = i; k < end; ++k) segment.append(in[k]);
        UErrorCode check = U_ZERO_ERROR;
        if (nfc->isNormalized(segment, check) && U_SUCCESS(check)) {
            for (size_t k = i; k < end; ++k) keep(in[k], k, k + 1);
        } else {
            UErrorCode made = U_ZERO_ERROR;
            const icu::UnicodeString composed = nfc->normalize(segment, made);
            const icu::UnicodeString& used = U_SUCCESS(made) ? composed : segment;
            // The segment's code points stand together for each composed one.
            for (int32_t k = 0; k < used.length(); k = used.moveIndex32(k, 1)) keep(used.char32At(k), i, end);
        }
        i = end;
    }
    return out;
}

// Byte offset in the UTF-8 text where code point number `cp` starts.
std::vector<size_t> codePointByteOffsets(const std::string& s) {
    std::vector<size_t> offs;
    offs.reserve(s.size() + 1);
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(s.size());
    while (i < len) {
        offs.push_back(static_cast<size_t>(i));
        UChar32 c;
        U8_NEXT(s.data(), i, len, c);
        (void)c;
    }
    offs.push_back(s.size());
    return offs;
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

bool util_equals_ignore_case_native(const std::string& a, const std::string& b) {
    if (!util_is_utf8(a) || !util_is_utf8(b)) return false;
    if (a == b) return true;
    return foldKey(a) == foldKey(b);
}

bool util_ignore_case_key_native(const std::string& text, std::string& key) {
    if (!util_is_utf8(text)) return false;
    key.clear();
    foldKey(text).toUTF8String(key);
    return true;
}

int32_t util_utf16_length_native(const std::string& text) {
    return icu::UnicodeString::fromUTF8(text).length();
}

bool util_tail_ignore_case_key_native(const std::string& text, int32_t units, std::string& key) {
    const icu::UnicodeString t = icu::UnicodeString::fromUTF8(text);
    if (units < 0 || t.length() < units) return false;
    icu::UnicodeString tail;
    t.extractBetween(t.length() - units, t.length(), tail);
    key.clear();
    foldKey(toUtf8(tail)).toUTF8String(key);
    return true;
}

namespace {

bool isAscii(const std::string& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return ascii;
}

// ASCII text, the usual case for labels and keys, needs no conversion.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

icu::UnicodeString lowerUnicode(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    return u;
}

}  // namespace

std::string util_to_lower_native(const std::string& text) {
    return isAscii(text) ? lowerAscii(text) : toUtf8(lowerUnicode(text));
}

std::string util_to_lower_composed_native(const std::string& text) {
    if (isAscii(text)) return lowerAscii(text);
    const icu::UnicodeString u = lowerUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return toUtf8(u);
    icu::UnicodeString composed = nfc->normalize(u, status);
    return toUtf8(U_FAILURE(status) ? u : composed);
}

std::string util_fold_case_native(const std::string& text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out = text;
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // Folding straight on UTF-8 with one shared case map (read-only, so any
    // thread may use it) avoids converting to UTF-16 and back for short texts.
    static UCaseMap* caseMap = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        return U_SUCCESS(status) ? map : nullptr;
    }();
    char buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    if (caseMap != nullptr && text.size() < sizeof buffer / 3) {
        int32_t length = ucasemap_utf8FoldCase(caseMap, buffer, sizeof buffer, text.data(),
                                               static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status) && length >= 0 && length <= static_cast<int32_t>(sizeof buffer)) {
            return std::string(buffer, static_cast<size_t>(length));
        }
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(unicode);
}

bool util_has_suffix_ignore_case_native(const std::string& text, const std::string& suffix) {
    icu::UnicodeString t = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(suffix);
    if (s.isEmpty()) return true;
    if (t.length() < s.length()) return false;
    icu::UnicodeString tail;
    t.extractBetween(t.length() - s.length(), t.length(), tail);
    return util_equals_ignore_case_native(toUtf8(tail), suffix);
}

int64_t util_find_ignore_case_native(const std::string& text, const std::string& needle) {
    if (needle.empty() || text.empty()) return -1;
    FoldedText t = foldSimple(text);
    FoldedText n = foldSimple(needle);
    int64_t at = findFolded(t.cps, n.cps, 0);
    return at < 0 ? -1 : t.utf16Start[static_cast<size_t>(at)];
}

std::string util_fold_case_simple_native(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const int32_t len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < len) {
        const unsigned char byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte));
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(text.data(), i, len, c);
        if (c < 0) c = 0xFFFD;
        util_append_utf8(out, static_cast<uint32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    }
    return out;
}

namespace {

// Every case-insensitive occurrence of needle in text between prefix and
// suffix: the needle as passed in its place, or the text's own letters. Both
// are compared in the canonical composition, so that a letter with a combining
// accent matches the same letter precomposed; the marks stand at the edges of
// the text's own characters.
bool surroundAllIgnoreCase(const std::string& text, const std::string& needle,
                           const std::string& prefix, const std::string& suffix,
                           bool ownLetters, std::string& output) {
    std::string result;
    bool found = false;
    if (!needle.empty() && !text.empty()) {
        const ComposedText t = foldComposed(text);
        const ComposedText n = foldComposed(needle);
        const std::vector<size_t> bytes = codePointByteOffsets(text);
        size_t cur = 0;     // in t.cps: where the next match may start
        size_t copied = 0;  // the text's code points already in the result
        for (;;) {
            const int64_t at = findFolded(t.cps, n.cps, cur);
            if (at < 0) break;
            found = true;
            const size_t last = static_cast<size_t>(at) + n.cps.size() - 1;
            const size_t m = t.from[static_cast<size_t>(at)];
            const size_t end = t.to[last];
            result.append(text, bytes[copied], bytes[m] - bytes[copied]);
            result += prefix;
            if (ownLetters) {
                result.append(text, bytes[m], bytes[end] - bytes[m]);
            } else {
                result += needle;
            }
            result += suffix;
            copied = end;
            // The next match starts after the characters this one marked.
            cur = last + 1;
            while (cur < t.cps.size() && t.from[cur] < end) ++cur;
        }
        if (found) result.append(text, bytes[copied], std::string::npos);
    }
    output = found ? std::move(result) : std::string();
    return found;
}

}  // namespace

bool util_replace_all_ignore_case_native(const std::string& text, const std::string& needle,
                                         const std::string& prefix, const std::string& suffix,
                                         std::string& output) {
    return surroundAllIgnoreCase(text, needle, prefix, suffix, false, output);
}

bool util_mark_all_ignore_case_native(const std::string& text, const std::string& needle,
                                      const std::string& prefix, const std::string& suffix,
                                      std::string& output) {
    return surroundAllIgnoreCase(text, needle, prefix, suffix, true, output);
}

namespace {

// The bytes decoded from the charset ICU knows as `charset`, as UTF-8; false
// (out untouched) when ICU has no such converter or the bytes are not text of
// it: a byte that is no character fails the whole text rather than turn into
// a replacement character.
bool decodeCharset(const char* charset, const char* bytes, int32_t count, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(charset, &status);
    if (U_FAILURE(status)) return false;
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString u(bytes, count, conv, status);
    ucnv_close(conv);
    if (U_FAILURE(status)) return false;
    out = toUtf8(u);
    return true;
}

}  // namespace

std::string util_to_utf8_native(const char* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return std::string();
    if (util_is_utf8(bytes, static_cast<size_t>(count))) {
        // Text ends at the first NUL, as a C string would.
        int32_t n = 0;
        while (n < count && bytes[n] != '\0') ++n;
        if (n == count) return std::string(bytes, static_cast<size_t>(count));
    }
    std::string text;
    if (decodeCharset("gb18030", bytes, count, text)) return text;
    util_log_native("failed to convert uft8 string");
    return std::string();
}

bool util_charset_to_utf8_native(const std::string& charset, const std::string& bytes,
                                 std::string& out) {
    if (charset.empty() || charset.size() > 64 || bytes.size() > static_cast<size_t>(INT32_MAX))
        return false;
    // The name comes from the file being read. Charset names are letters,
    // digits and a few marks; ICU would also take a path in the name (a
    // converter file loaded from there) or options after a comma, so any
    // other character refuses it.
    for (unsigned char ch : charset)
        if (!std::isalnum(ch) && ch != '-' && ch != '_' && ch != '.' && ch != ':' && ch != '+')
            return false;
    return decodeCharset(charset.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()), out);
}

bool util_is_family_name_first_native(const std::string& given, const std::string& middle,
                                      const std::string& family) {
    // Names written in Chinese, Japanese or Korean script are shown family name
    // first; names in other scripts given name first. An ASCII character
    // belongs to none of those scripts, so ICU is asked only about the others.
    for (const std::string* part : {&given, &middle, &family}) {
        int32_t i = 0;
        const int32_t len = static_cast<int32_t>(part->size());
        while (i < len) {
            if (static_cast<unsigned char>((*part)[static_cast<size_t>(i)]) < 0x80) {
                ++i;
                continue;
            }
            UChar32 c;
            U8_NEXT(part->data(), i, len, c);
            if (c < 0) continue;
            UErrorCode status = U_ZERO_ERROR;
            UScriptCode sc = uscript_getScript(c, &status);
            if (U_FAILURE(status)) continue;
            if (sc == USCRIPT_HAN || sc == USCRIPT_HIRAGANA || sc == USCRIPT_KATAKANA ||
                sc == USCRIPT_HANGUL || sc == USCRIPT_BOPOMOFO)
                return true;
        }
    }
    return false;
}

std::vector<std::string> util_preferred_locale_names_native() {
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string(v) : std::string();
    };
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) break;
    }
    const bool posix = locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
    std::vector<std::string> names;
    if (!posix) {
        const std::string list = value("LANGUAGE");
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    if (!locale.empty()) names.push_back(locale);
    return names;
}

namespace {
// -1 until the environment has been read, then 0 (quiet) or 1.
std::atomic<int> gLogState{-1};
}  // namespace

bool util_log_enabled() {
    int state = gLogState.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* value = std::getenv("TABULON_LOG");
        state = value != nullptr && *value != '\0' && std::string(value) != "0" ? 1 : 0;
        int unknown = -1;
        // A setting made meanwhile wins over the environment.
        if (!gLogState.compare_exchange_strong(unknown, state)) state = unknown;
    }
    return state == 1;
}

void util_log_set_enabled(bool enabled) { gLogState.store(enabled ? 1 : 0); }

void util_log_native(const std::string& line) {
    if (!util_log_enabled()) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}
