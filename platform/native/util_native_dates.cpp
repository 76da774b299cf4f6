// Numeric date patterns: reading and writing calendar dates with Unicode date
// patterns ("yyyy-MM-dd", "dd.MM.yyyy", "yyyy年M月d日").
//
// Two layers:
//  1. Direct reading and writing for patterns made of y, M and d fields with
//     literal text between them, for dates from 1600 to 9999 (where the
//     proleptic and ICU's Gregorian calendars agree). Imports and exports read
//     and write hundreds of thousands of dates with a few such patterns;
//     building or even using an ICU formatter for each costs far more than the
//     rest of a contact. The direct reader decides only where it is sure to
//     agree with ICU's strict reading (the tests compare the two over a large
//     corpus); everything else is left undecided.
//  2. ICU's SimpleDateFormat for what the direct layer leaves undecided.
//
// A calendar date never depends on a local midnight: ICU reads and writes in
// UTC, so a date on which daylight saving starts at midnight in the user's
// zone (São Paulo 2018-11-04, Cairo 2000-04-28, ...) reads and writes like
// any other.
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {

// ---------------------------------------------------------------------------
// Direct layer.

struct Token {
    char field = 0;  // 'y', 'M', 'd', or 0 for literal text
    int count = 0;
    std::string_view literal;
};

// A pattern holds at most a handful of tokens; longer ones go to ICU.
constexpr size_t kMaxTokens = 12;

struct Tokens {
    Token at[kMaxTokens + 2];  // room for the year a month-and-day text is read in
    size_t size = 0;
    bool hasYear = false;
};

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits a pattern into y/M/d fields and literal text; false when it holds any
// other field letter, a text month (MMM), a two-digit year, a quote, or too
// many parts.
bool tokenize(std::string_view pattern, Tokens& tokens) {
    tokens.size = 0;
    tokens.hasYear = false;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') return false;
        if (isAsciiLetter(c)) {
            if (c != 'y' && c != 'M' && c != 'd') return false;
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            Token t;
            t.field = c;
            t.count = static_cast<int>(j - i);
            if ((c == 'M' || c == 'd') && t.count > 2) return false;
            if (c == 'y' && t.count == 2) return false;  // two-digit years: ICU's century rules
            if (tokens.size == kMaxTokens) return false;
            tokens.hasYear = tokens.hasYear || c == 'y';
            tokens.at[tokens.size++] = t;
            i = j;
            continue;
        }
        size_t j = i;
        while (j < pattern.size() && pattern[j] != '\'' && !isAsciiLetter(pattern[j])) ++j;
        if (tokens.size == kMaxTokens) return false;
        Token t;
        t.literal = pattern.substr(i, j - i);
        tokens.at[tokens.size++] = t;
        i = j;
    }
    return true;
}

bool isLeap(int32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t daysIn(int32_t y, int32_t m) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The proleptic and ICU's calendars agree from 1600 on.
bool validDate(int32_t y, int32_t m, int32_t d) {
    return y >= 1600 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

void appendPadded(std::string& out, int32_t value, int count) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%0*d", count, value);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
}

std::string render(const Tokens& tokens, int32_t y, int32_t m, int32_t d) {
    std::string out;
    for (size_t i = 0; i < tokens.size; ++i) {
        const Token& t = tokens.at[i];
        if (t.field == 'y')
            appendPadded(out, y, t.count);
        else if (t.field == 'M')
            appendPadded(out, m, t.count);
        else if (t.field == 'd')
            appendPadded(out, d, t.count);
        else
            out.append(t.literal);
    }
    return out;
}

// Plain digits and the separators of the patterns in use only; other
// characters (spaces, signs, other digits) are ICU's to judge.
bool plainText(std::string_view text) {
    static constexpr std::string_view kYear = "年", kMonth = "月", kDay = "日";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (isDigit(c) || c == '/' || c == '-' || c == '.') {
            ++i;
            continue;
        }
        bool known = false;
        for (std::string_view w : {kYear, kMonth, kDay}) {
            if (text.substr(i, w.size()) == w) {
                i += w.size();
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

bool allDigits(std::string_view text) {
    for (char c : text)
        if (!isDigit(c)) return false;
    return !text.empty();
}

enum Decision { kNo = 0, kYes = 1, kUndecided = -1 };

// Reads the text with the tokens; fields are separated by literal text and
// read every digit there is. The first `own` tokens come from the caller's
// pattern and read `text`; the tokens after them (a month-and-day pattern's
// year) read `tail`, which follows the text.
Decision readNumeric(const Tokens& tokens, size_t own, std::string_view text, std::string_view tail,
                     int32_t& y, int32_t& m, int32_t& d) {
    if (!plainText(text)) return kUndecided;
    bool ownLiteral = false, abut = false;
    for (size_t i = 0; i < own; ++i) {
        if (tokens.at[i].field == 0) ownLiteral = true;
        if (i > 0 && tokens.at[i].field != 0 && tokens.at[i - 1].field != 0) abut = true;
    }
    if (abut) {
        // Fields without literal text between them read digits only.
        if (!ownLiteral && !allDigits(text)) return kNo;
        return kUndecided;
    }
    // The whole input as one view over two parts, without building it.
    const size_t total = text.size() + tail.size();
    auto charAt = [&](size_t i) { return i < text.size() ? text[i] : tail[i - text.size()]; };
    auto literalAt = [&](size_t pos, std::string_view literal) {
        if (pos + literal.size() > total) return false;
        for (size_t k = 0; k < literal.size(); ++k)
            if (charAt(pos + k) != literal[k]) return false;
        return true;
    };
    size_t pos = 0;
    bool haveY = false, haveM = false, haveD = false;
    for (size_t i = 0; i < tokens.size; ++i) {
        const Token& t = tokens.at[i];
        if (t.field == 0) {
            if (!literalAt(pos, t.literal)) {
                if (pos + t.literal.size() <= total) return kNo;
                // The text ends inside the literal: with a field still to
                // come nothing reads; a last literal ICU tolerates in part,
                // which is its to judge.
                return i + 1 < tokens.size ? kNo : kUndecided;
            }
            pos += t.literal.size();
            continue;
        }
        size_t end = pos;
        while (end < total && isDigit(charAt(end))) ++end;
        if (end == pos) return kNo;
        if (end - pos > 6) return kUndecided;
        // Strict reading takes a day of fewer digits than its letters as no day.
        if (t.field == 'd' && end - pos < static_cast<size_t>(t.count)) return kNo;
        int32_t value = 0;
        for (size_t k = pos; k < end; ++k) value = value * 10 + (charAt(k) - '0');
        if (t.field == 'y') {
            y = value;
            haveY = true;
        } else if (t.field == 'M') {
            m = value;
            haveM = true;
        } else {
            d = value;
            haveD = true;
        }
        pos = end;
    }
    if (pos != total) return kNo;
    if (!haveY || !haveM || !haveD) return kUndecided;
    if (y < 1600 || y > 9999) return kUndecided;
    return validDate(y, m, d) ? kYes : kNo;
}

// Month-and-day texts are read in a leap year so that 29 February reads.
constexpr const char* kMdYearPattern = " yyyy";
constexpr std::string_view kMdYearText = " 2000";

Decision readYmd(const std::string& pattern, const std::string& text, int32_t& y, int32_t& m,
                 int32_t& d) {
    Tokens tokens;
    if (!tokenize(pattern, tokens)) return kUndecided;
    return readNumeric(tokens, tokens.size, text, std::string_view(), y, m, d);
}

Decision readMd(const std::string& pattern, const std::string& text, int32_t& m, int32_t& d) {
    Tokens tokens;
    if (!tokenize(pattern, tokens) || tokens.hasYear) return kUndecided;
    const size_t own = tokens.size;
    Token space;
    space.literal = " ";
    Token leapYear;
    leapYear.field = 'y';
    leapYear.count = 4;
    tokens.at[tokens.size++] = space;
    tokens.at[tokens.size++] = leapYear;
    int32_t y = 0;
    return readNumeric(tokens, own, text, kMdYearText, y, m, d);
}

std::string printYmd(int32_t y, int32_t m, int32_t d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

std::string printMd(int32_t m, int32_t d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d", m, d);
    return buf;
}

// ---------------------------------------------------------------------------
// ICU layer.

std::string datesToUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// A formatter for numeric patterns: Gregorian calendar in UTC (a calendar date
// must not depend on a local midnight existing), strict reading, Latin digits
// whatever the user's locale.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc("en_US_POSIX");
    auto fmt =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), loc, status);
    if (U_FAILURE(status)) return nullptr;
    auto* cal = new icu::GregorianCalendar(icu::TimeZone::getGMT()->clone(), loc, status);
    if (U_FAILURE(status)) {
        delete cal;
        return nullptr;
    }
    fmt->adoptCalendar(cal);
    fmt->setLenient(false);
    return fmt;
}

// Building a formatter costs far more than using one: each thread keeps the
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

}  // namespace

std::string util_date_to_yyyymmdd_formatter_native(const std::string& pattern,
                                                   const std::string& text) {
    auto* fmt = cachedFormatter(pattern);
    UDate d;
    int32_t y, m, dd;
    if (!fmt || !parseWhole(*fmt, text, d) || !calendarFields(*fmt, d, y, m, dd)) return {};
    return printYmd(y, m, dd);
}

std::string util_date_to_mmdd_formatter_native(const std::string& pattern,
                                               const std::string& text) {
    auto* fmt = cachedFormatter(pattern + kMdYearPattern);
    UDate d;
    int32_t y, m, dd;
    if (!fmt || !parseWhole(*fmt, text + std::string(kMdYearText), d) ||
        !calendarFields(*fmt, d, y, m, dd))
        return {};
    return printMd(m, dd);
}

std::string util_format_ymd_formatter_native(const std::string& pattern, int32_t year,
                                             int32_t month, int32_t day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    auto* reader = cachedFormatter("yyyy-MM-dd");
    auto* writer = cachedFormatter(pattern);
    UDate d;
    if (!reader || !writer || !parseWhole(*reader, buf, d)) return {};
    icu::UnicodeString out;
    writer->format(d, out);
    return datesToUtf8(out);
}

std::string util_format_md_formatter_native(const std::string& pattern, int32_t month,
                                            int32_t day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d-%02d", month, day);
    auto* reader = cachedFormatter(std::string("MM-dd") + kMdYearPattern);
    auto* writer = cachedFormatter(pattern);
    UDate d;
    if (!reader || !writer || !parseWhole(*reader, std::string(buf) + std::string(kMdYearText), d))
        return {};
    icu::UnicodeString out;
    writer->format(d, out);
    return datesToUtf8(out);
}

std::string util_date_to_yyyymmdd_native(const std::string& pattern, const std::string& text) {
    int32_t y = 0, m = 0, d = 0;
    switch (readYmd(pattern, text, y, m, d)) {
        case kYes:
            return printYmd(y, m, d);
        case kNo:
            return {};
        case kUndecided:
            break;
    }
    return util_date_to_yyyymmdd_formatter_native(pattern, text);
}

int util_date_read_ymd_direct_native(const std::string& pattern, const std::string& text,
                                     int32_t& year, int32_t& month, int32_t& day) {
    int32_t y = 0, m = 0, d = 0;
    const Decision decision = readYmd(pattern, text, y, m, d);
    if (decision == kYes) {
        year = y;
        month = m;
        day = d;
    }
    return decision;
}

int util_date_read_md_direct_native(const std::string& pattern, const std::string& text,
                                    int32_t& month, int32_t& day) {
    int32_t m = 0, d = 0;
    const Decision decision = readMd(pattern, text, m, d);
    if (decision == kYes) {
        month = m;
        day = d;
    }
    return decision;
}

std::string util_date_to_mmdd_native(const std::string& pattern, const std::string& text) {
    int32_t m = 0, d = 0;
    switch (readMd(pattern, text, m, d)) {
        case kYes:
            return printMd(m, d);
        case kNo:
            return {};
        case kUndecided:
            break;
    }
    return util_date_to_mmdd_formatter_native(pattern, text);
}

std::string util_format_ymd_native(const std::string& pattern, int32_t year, int32_t month,
                                   int32_t day) {
    Tokens tokens;
    if (!tokenize(pattern, tokens) || year < 1600 || year > 9999)
        return util_format_ymd_formatter_native(pattern, year, month, day);
    if (!validDate(year, month, day)) return std::string();
    return render(tokens, year, month, day);
}

std::string util_format_md_native(const std::string& pattern, int32_t month, int32_t day) {
    Tokens tokens;
    if (!tokenize(pattern, tokens) || tokens.hasYear)
        return util_format_md_formatter_native(pattern, month, day);
    if (!validDate(2000, month, day)) return std::string();
    return render(tokens, 2000, month, day);
}
