#include "platform/native/util_native.h"

#include "platform/native/util.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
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

// A formatter for numeric patterns: Gregorian calendar, local time zone,
// strict reading, Latin digits whatever the user's locale.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc("en_US_POSIX");
    auto fmt =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), loc, status);
    if (U_FAILURE(status)) return nullptr;
    auto* cal = new icu::GregorianCalendar(icu::TimeZone::createDefault(), loc, status);
    if (U_FAILURE(status)) {
        delete cal;
        return nullptr;
    }
    fmt->adoptCalendar(cal);
    fmt->setLenient(false);
    return fmt;
}

// Building a formatter costs far more than using one, and imports read
// thousands of dates with the same few patterns: each thread keeps the
// formatters it made, a handful at most.
icu::SimpleDateFormat* cachedFormatter(const std::string& pattern) {
    thread_local std::vector<std::pair<std::string, std::unique_ptr<icu::SimpleDateFormat>>> cache;
    for (auto& entry : cache)
        if (entry.first == pattern) return entry.second.get();
    auto fmt = makeFormatter(pattern);
    if (!fmt) return nullptr;
    // An evicted formatter lives until the next eviction, so that a caller
    // holding two formatters from this cache never holds a freed one.
    thread_local std::unique_ptr<icu::SimpleDateFormat> evicted;
    if (cache.size() >= 16) {
        evicted = std::move(cache.front().second);
        cache.erase(cache.begin());
    }
    cache.emplace_back(pattern, std::move(fmt));
    return cache.back().second.get();
}

// Reads the whole text with the pattern; false when it does not read or text
// is left over.
bool parseWhole(icu::SimpleDateFormat& fmt, const std::string& text, UDate& out) {
    if (!util_is_utf8(text)) return false;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    UDate d = fmt.parse(u, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length() || u.length() == 0) return false;
    out = d;
    return true;
}

bool calendarFields(const icu::SimpleDateFormat& fmt, UDate d, int32_t& y, int32_t& m,
                    int32_t& dd) {
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::Calendar> cal;
    if (!cal) cal.reset(fmt.getCalendar()->clone());
    cal->setTime(d, status);
    y = cal->get(UCAL_EXTENDED_YEAR, status);
    m = cal->get(UCAL_MONTH, status) + 1;
    dd = cal->get(UCAL_DATE, status);
    return U_SUCCESS(status);
}

// Month-and-day texts are read in a leap year so that 29 February reads.
constexpr const char* kMdYearPattern = " yyyy";
constexpr const char* kMdYearText = " 2000";

}  // namespace

bool util_equals_ignore_case_native(const std::string& a, const std::string& b) {
    if (!util_is_utf8(a) || !util_is_utf8(b)) return false;
    if (a == b) return true;
    return foldKey(a) == foldKey(b);
}

std::string util_to_lower_native(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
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

bool util_replace_all_ignore_case_native(const std::string& text, const std::string& needle,
                                         const std::string& prefix, const std::string& suffix,
                                         std::string& output) {
    std::string result;
    bool found = false;
    if (!needle.empty() && !text.empty()) {
        FoldedText t = foldSimple(text);
        FoldedText n = foldSimple(needle);
        std::vector<size_t> bytes = codePointByteOffsets(text);
        size_t cur = 0;
        for (;;) {
            int64_t at = findFolded(t.cps, n.cps, cur);
            if (at < 0) break;
            found = true;
            size_t m = static_cast<size_t>(at);
            result.append(text, bytes[cur], bytes[m] - bytes[cur]);
            result += prefix;
            result += needle;
            result += suffix;
            cur = m + n.cps.size();
        }
        if (found) result.append(text, bytes[cur], std::string::npos);
    }
    output = found ? std::move(result) : std::string();
    return found;
}

std::string util_to_utf8_native(const char* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return std::string();
    if (util_is_utf8(bytes, static_cast<size_t>(count))) {
        // Text ends at the first NUL, as a C string would.
        int32_t n = 0;
        while (n < count && bytes[n] != '\0') ++n;
        if (n == count) return std::string(bytes, static_cast<size_t>(count));
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("gb18030", &status);
    if (U_SUCCESS(status)) {
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        icu::UnicodeString u(bytes, count, conv, status);
        ucnv_close(conv);
        if (U_SUCCESS(status)) return toUtf8(u);
    }
    util_log_native("failed to convert uft8 string");
    return std::string();
}

std::string util_date_to_yyyymmdd_native(const std::string& pattern, const std::string& text) {
    auto* fmt = cachedFormatter(pattern);
    UDate d;
    int32_t y, m, dd;
    if (!fmt || !parseWhole(*fmt, text, d) || !calendarFields(*fmt, d, y, m, dd)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, dd);
    return buf;
}

std::string util_date_to_mmdd_native(const std::string& pattern, const std::string& text) {
    auto* fmt = cachedFormatter(pattern + kMdYearPattern);
    UDate d;
    int32_t y, m, dd;
    if (!fmt || !parseWhole(*fmt, text + kMdYearText, d) || !calendarFields(*fmt, d, y, m, dd))
        return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d", m, dd);
    return buf;
}

std::string util_format_ymd_native(const std::string& pattern, int32_t year, int32_t month,
                                   int32_t day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    auto* reader = cachedFormatter("yyyy-MM-dd");
    auto* writer = cachedFormatter(pattern);
    UDate d;
    if (!reader || !writer || !parseWhole(*reader, buf, d)) return {};
    icu::UnicodeString out;
    writer->format(d, out);
    return toUtf8(out);
}

std::string util_format_md_native(const std::string& pattern, int32_t month, int32_t day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d-%02d", month, day);
    auto* reader = cachedFormatter(std::string("MM-dd") + kMdYearPattern);
    auto* writer = cachedFormatter(pattern);
    UDate d;
    if (!reader || !writer || !parseWhole(*reader, std::string(buf) + kMdYearText, d)) return {};
    icu::UnicodeString out;
    writer->format(d, out);
    return toUtf8(out);
}

bool util_is_family_name_first_native(const std::string& given, const std::string& middle,
                                      const std::string& family) {
    // Names written in Chinese, Japanese or Korean script are shown family name
    // first; names in other scripts given name first.
    for (const std::string* part : {&given, &middle, &family}) {
        int32_t i = 0;
        const int32_t len = static_cast<int32_t>(part->size());
        while (i < len) {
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

void util_log_native(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}
