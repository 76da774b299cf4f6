#include "formats/xlsx/xlsx_numfmt.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "core/QXCUtil.h"
#include "platform/native/util.h"

namespace {

// Token types of a format section.
enum TokenType : int32_t {
    kTokNumber = 0,
    kTokPercent = 1,
    kTokLiteral = 2,
    kTokYear2 = 3,
    kTokYear4 = 4,
    kTokMonth = 5,
    kTokMonth2 = 6,
    kTokMonthShort = 7,
    kTokMonthLong = 8,
    kTokMonthLetter = 9,
    kTokDay = 10,
    kTokDay2 = 11,
    kTokWeekdayShort = 12,
    kTokWeekdayLong = 13,
    kTokHour = 14,
    kTokHour2 = 15,
    kTokMinute = 17,
    kTokSecond = 18,
    kTokSecond2 = 19,
    kTokAmPm = 20,
    kTokAP = 21,
    kTokTotalHours = 22,
    kTokTotalMinutes = 23,
    kTokValue = 24,  // "@": the stored value itself
};

struct Token {
    int32_t type;
    std::string text;
};

// Capped so that absurd formats cannot ask for huge buffers.
constexpr int32_t kMaxDecimals = 30;
constexpr int32_t kMaxExponentDigits = 30;
constexpr int64_t kMaxSerial = 2958465;  // 9999-12-31
constexpr int64_t kDays1904 = 1462;      // 1904-01-01 in the 1900 system

const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
const char* const kMonthLetter[] = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
const char* const kWeekdayShort[] = {"Sun", "Mon", "Tues", "Wed", "Thur", "Fri", "Sat"};
const char* const kWeekdayLong[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

// Appends a whole number in decimal, zero-padded to width digits.
void appendPadded(std::string& out, long long v, int width) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    const size_t digits = static_cast<size_t>(r.ptr - buf);
    if (v < 0) out += '-';
    if (static_cast<int>(digits) < width) out.append(static_cast<size_t>(width) - digits, '0');
    out.append(buf, digits);
}

// "%.*f" of v: to_chars writes the same digits as printf, without parsing a
// format string for every cell.
std::string fixed(double v, int32_t decimals) {
    char small[64];
    auto r = std::to_chars(small, small + sizeof small, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) return std::string(small, r.ptr);
    int size = std::snprintf(nullptr, 0, "%.*f", decimals, v);
    if (size <= 0) return "0";
    std::string s(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", decimals, v);
    s.resize(static_cast<size_t>(size));
    return s;
}

// strtod of a text of digits with at most one point: from_chars gives the
// same correctly rounded value without the locale; values out of its range
// are left to strtod, which gives the same infinity or tiny value as before.
double parseDecimal(const std::string& text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc()) return v;
    return std::strtod(text.c_str(), nullptr);
}

// "%f" with trailing zeros removed (the point stays).
std::string sixDecimalsTrimmed(double v) {
    std::string s = fixed(v, 6);
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

std::string stripSign(const std::string& digits) {
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) return digits.substr(1);
    return digits;
}

std::string_view withoutSign(std::string_view digits) {
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    return digits;
}

std::string_view withoutLeadingZeros(std::string_view digits) {
    size_t i = 0;
    while (i < digits.size() && digits[i] == '0') ++i;
    return digits.substr(i);
}

std::string stripLeadingZeros(const std::string& digits) {
    size_t i = 0;
    while (i < digits.size() && digits[i] == '0') ++i;
    return digits.substr(i);
}

// Adds one to a decimal digit string.
std::string increment(std::string digits) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0) {
        if (digits[static_cast<size_t>(i)] == '9') {
            digits[static_cast<size_t>(i)] = '0';
            --i;
        } else {
            ++digits[static_cast<size_t>(i)];
            return digits;
        }
    }
    digits.insert(digits.begin(), '1');
    return digits;
}

bool allZero(const std::string& text) {
    for (char c : text)
        if (c >= '1' && c <= '9') return false;
    return true;
}

int64_t parseInt64(const std::string& digits) {
    const char* p = digits.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 100000000000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    return negative ? -v : v;
}

int32_t runLength(const std::string& s, size_t i, char c) {
    int32_t n = 0;
    while (i + static_cast<size_t>(n) < s.size() && s[i + static_cast<size_t>(n)] == c) ++n;
    return n;
}

// Reads the run of "0" and "#" at i; gives its length and whether it ends in "#".
int32_t digitRun(const std::string& s, size_t& i, bool& endsWithHash) {
    int32_t count = 0;
    endsWithHash = false;
    while (i < s.size() && (s[i] == '0' || s[i] == '#')) {
        endsWithHash = s[i] == '#';
        ++count;
        ++i;
    }
    return count;
}

void literal(std::vector<Token>& tokens, std::string text) {
    tokens.push_back({kTokLiteral, std::move(text)});
}

}  // namespace

namespace {

// Reads exactly count digits at text[i]; advances i.
bool digits(const std::string& text, size_t& i, size_t count, int64_t& value) {
    value = 0;
    for (size_t k = 0; k < count; ++k, ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool xlsx_iso_to_serial(const std::string& text, bool date1904, std::string& serial) {
    size_t i = 0;
    int64_t day = 0;
    bool hasDate = false;
    if (text.size() >= 10 && text[4] == '-') {
        int64_t y, m, d;
        if (!digits(text, i, 4, y) || text[i++] != '-' || !digits(text, i, 2, m) ||
            text[i++] != '-' || !digits(text, i, 2, d))
            return false;
        if (m < 1 || m > 12 || d < 1 || d > 31) return false;
        int64_t days = util_days_from_civil(y, m, d);
        int64_t cy, cm, cd;
        util_civil_from_days(days, cy, cm, cd);
        if (cy != y || cm != m || cd != d) return false;  // such as February 30
        // Serial 1 is 1900-01-01; the 1900 system counts a 29th of February
        // 1900, so days before March 1900 are one lower.
        day = days - util_days_from_civil(1899, 12, 30);
        if (day < 61) day -= 1;
        if (date1904) day -= kDays1904;
        if (day < (date1904 ? 0 : 1) || day > kMaxSerial) return false;
        hasDate = true;
        if (i < text.size() && text[i] == 'T') ++i;
    }
    int64_t seconds = 0;
    double fraction = 0;
    if (i < text.size()) {
        int64_t h, mi, sec = 0;
        if (!digits(text, i, 2, h) || i >= text.size() || text[i++] != ':' ||
            !digits(text, i, 2, mi))
            return false;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!digits(text, i, 2, sec)) return false;
            if (i < text.size() && text[i] == '.') {
                size_t start = i;
                ++i;
                while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
                fraction = std::strtod(text.substr(start, i - start).c_str(), nullptr);
            }
        }
        // A zone designator is ignored: the value is taken as written.
        if (i < text.size() && text[i] != 'Z' && text[i] != '+' && text[i] != '-') return false;
        if (h > 24 || mi > 59 || sec > 60) return false;
        seconds = h * 3600 + mi * 60 + sec;
    } else if (!hasDate) {
        return false;
    }
    double dayFraction = (static_cast<double>(seconds) + fraction) / 86400.0;
    serial = std::to_string(day);
    if (dayFraction > 0) {
        std::string f = fixed(dayFraction, 10);
        while (!f.empty() && f.back() == '0') f.pop_back();
        size_t point = f.find('.');
        if (point != std::string::npos && point + 1 < f.size()) serial += f.substr(point);
    }
    return true;
}

int32_t xlsx_is_numeric(const std::string& text) {
    if (text.empty()) return kXlsxNotNumber;
    int32_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            ++points;
        } else if (c == '+' || c == '-') {
            if (i != 0) return kXlsxNotNumber;
        } else if (c < '0' || c > '9') {
            return kXlsxNotNumber;
        }
    }
    if (points > 1) return kXlsxNotNumber;
    return points ? kXlsxWithPoint : kXlsxInteger;
}

void xlsx_split(const std::string& text, char separator, std::vector<std::string>& out) {
    out.clear();
    util_split(text, separator, out);
}

bool xlsx_day_seconds(const std::string& fractionDigits, int64_t& seconds) {
    // The seconds are those of the double nearest the fraction, times 86400,
    // plus a half, cut to a whole number; all of that lies within 10^-10 s of
    // the exact product. The first 12 digits place the exact product within
    // 86400 * 10^-12 s; when that span, widened by a microsecond each side,
    // holds no half second, the digits give the same whole second.
    constexpr int64_t kOne = 1000000000000;  // a second in units of 10^-12 s
    constexpr int64_t kMargin = 1000000;     // a microsecond
    int64_t first = 0;
    for (size_t k = 0; k < 12; ++k) {
        char c = k < fractionDigits.size() ? fractionDigits[k] : '0';
        if (c < '0' || c > '9') return false;
        first = first * 10 + (c - '0');
    }
    const int64_t low = first * 86400 + kOne / 2 - kMargin;
    const int64_t high = first * 86400 + 86400 + kOne / 2 + kMargin;
    if (low / kOne != high / kOne) return false;
    seconds = low / kOne;
    return true;
}

void xlsx_serial_day(int64_t n, XlsxDateTime& dt) {
    if (n < 1 || n > kMaxSerial) return;
    dt.weekday = static_cast<int32_t>((n + 6) % 7);
    if (n == 60) {  // the 29th of February 1900 that the 1900 system counts
        dt.year = 1900;
        dt.month = 2;
        dt.day = 29;
        dt.yearDay = 59;
        return;
    }
    // Days since 0000-03-01 of the proleptic Gregorian calendar: serials
    // before the 29th of February count from 1899-12-31, later ones from
    // 1899-12-30 (693,900 and 693,899 days on). Every date of the range lies
    // after 1899, so the civil date comes out of unsigned arithmetic on
    // 32 bits, in years that start on the 1st of March.
    const uint32_t z = static_cast<uint32_t>(n + (n < 60 ? 693900 : 693899));
    const uint32_t era = z / 146097;
    const uint32_t doe = z - era * 146097;                                      // [0, 146096]
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
    const uint32_t mp = (5 * doy + 2) / 153;                                    // March = 0
    const uint32_t year = yoe + era * 400 + (mp >= 10);
    dt.year = static_cast<int32_t>(year);
    dt.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    dt.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    // From the 1st of January: January and February close the year that
    // started the March before (306 days on); the other months follow the
    // 59 or 60 days of January and February.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    dt.yearDay = static_cast<int32_t>(mp >= 10 ? doy - 306 : doy + 59 + (leap ? 1 : 0));
}

namespace {

// Whole seconds of the day of a serial's fraction, rounded once.
int64_t daySeconds(const std::string& fractionDigits) {
    if (fractionDigits.empty()) return 0;  // a whole day
    int64_t seconds = 0;
    if (!xlsx_day_seconds(fractionDigits, seconds)) {
        double fraction = parseDecimal("0." + fractionDigits);
        seconds = static_cast<int64_t>(fraction * 86400.0 + 0.5);
    }
    return seconds;
}

// The fields of serial n at seconds into its day (86400 or more: the next
// day's midnight). Serials out of range leave dt as it is.
void serialDateTime(int64_t n, int64_t seconds, XlsxDateTime& dt) {
    if (n < 0 || n > kMaxSerial) return;
    // A value within half a second of midnight carries into the next day.
    if (seconds >= 86400) {
        if (n < kMaxSerial) {
            ++n;
            seconds -= 86400;
        } else {
            seconds = 86399;
        }
    }
    if (n >= 1) xlsx_serial_day(n, dt);
    dt.hour = static_cast<int32_t>(seconds / 3600);
    dt.minute = static_cast<int32_t>(seconds % 3600 / 60);
    dt.second = static_cast<int32_t>(seconds % 60);
    int64_t total = n * 86400 + seconds;
    dt.totalHours = total / 3600;
    dt.totalMinutes = total / 60;
}

}  // namespace

void xlsx_serial_to_datetime(const std::string& integerDigits, const std::string& fractionDigits,
                             XlsxDateTime& dt) {
    const int64_t n = parseInt64(integerDigits);
    if (n < 0 || n > kMaxSerial) return;
    serialDateTime(n, daySeconds(fractionDigits), dt);
}

namespace {

bool roundDigits(std::string_view integerDigits, std::string_view fractionDigits, int32_t decimals,
                 std::string& intOut, std::string& fracOut) {
    // The value is first read into a double and then rounded to decimals
    // places; that double lies within 2^-24 of the written value when the
    // integer part is below 10^9 (< 2^30). Rounding the digits themselves
    // gives the same result unless the dropped digits are that close to a
    // half: with at most 4 places the margin below is a thousandth of a last
    // place, far wider, and values inside it are left to the double.
    if (decimals < 1 || decimals > 4 || integerDigits.size() > 9) return false;
    for (char c : integerDigits)
        if (c < '0' || c > '9') return false;
    const size_t d = static_cast<size_t>(decimals);
    int32_t dropped = 0;  // the first three dropped digits, 0..999
    for (size_t k = d; k < d + 3; ++k) {
        char c = k < fractionDigits.size() ? fractionDigits[k] : '0';
        if (c < '0' || c > '9') return false;
        dropped = dropped * 10 + (c - '0');
    }
    if (dropped == 499 || dropped == 500) return false;
    fracOut.assign(1, '.');
    for (size_t k = 0; k < d; ++k) {
        char c = k < fractionDigits.size() ? fractionDigits[k] : '0';
        if (c < '0' || c > '9') return false;
        fracOut += c;
    }
    intOut = withoutLeadingZeros(integerDigits);
    if (dropped > 500) {
        // Round up: carry through the kept places into the integer part.
        size_t k = fracOut.size() - 1;
        while (k >= 1 && fracOut[k] == '9') fracOut[k--] = '0';
        if (k >= 1)
            ++fracOut[k];
        else
            intOut = increment(intOut);
    }
    return true;
}

// Appends a number (the sign with the integer digits) written by a plain
// digit group to out.
void appendNumber(std::string_view integerDigits, std::string_view fractionDigits, bool hasFraction,
                  bool showMinus, const XlsxNumberSettings& s, std::string& out) {
    bool negative = !integerDigits.empty() && integerDigits[0] == '-';
    std::string_view a = withoutSign(integerDigits);
    std::string_view f = fractionDigits;
    std::string percentDigits;
    if (s.percent) {
        percentDigits.assign(a);
        std::string_view moved = f.substr(0, f.size() < 2 ? f.size() : 2);
        percentDigits += moved;
        percentDigits.append(2 - moved.size(), '0');
        a = percentDigits;
        f = f.size() > 2 ? f.substr(2) : std::string_view();
    }
    a = withoutLeadingZeros(a);
    std::string intOut, fracOut;
    if (!s.hasDecimalPoint) {
        intOut = (!f.empty() && f[0] >= '5') ? increment(std::string(a)) : std::string(a);
    } else if (s.decimals >= 1) {
        int32_t d = s.decimals > kMaxDecimals ? kMaxDecimals : s.decimals;
        if (!roundDigits(a, f, d, intOut, fracOut)) {
            std::string text = (a.empty() ? std::string("0") : std::string(a)) + ".";
            text += f;
            text = fixed(parseDecimal(text), d);
            size_t point = text.find('.');
            intOut = stripLeadingZeros(text.substr(0, point));
            fracOut = point == std::string::npos ? std::string(".") : text.substr(point);
        }
    } else {
        intOut = a;
        if (hasFraction) {
            double v = f.empty() ? 0.0 : parseDecimal("0." + std::string(f));
            std::string text = sixDecimalsTrimmed(v);
            if (!text.empty() && text[0] == '1') intOut = increment(intOut);
            size_t point = text.find('.');
            fracOut = point == std::string::npos ? std::string(".") : text.substr(point);
        } else {
            fracOut.assign(1, '.');
        }
    }
    std::string_view digits = withoutLeadingZeros(intOut);
    bool zero = digits.empty() && allZero(fracOut);
    if (digits.empty() && s.integerEndsWithZero) digits = "0";
    if (negative && showMinus && !zero) out += '-';
    if (s.thousands && digits.size() > 3) {
        size_t lead = digits.size() % 3;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i != 0 && (i - lead) % 3 == 0) out += ',';
            out += digits[i];
        }
    } else {
        if (static_cast<int32_t>(digits.size()) < s.zeroPaddedWidth)
            out.append(static_cast<size_t>(s.zeroPaddedWidth) - digits.size(), '0');
        out += digits;
    }
    out += fracOut;
}

}  // namespace

bool xlsx_round_digits(const std::string& integerDigits, const std::string& fractionDigits,
                       int32_t decimals, std::string& intOut, std::string& fracOut) {
    return roundDigits(integerDigits, fractionDigits, decimals, intOut, fracOut);
}

std::string xlsx_format_number(const std::string& integerDigits, const std::string& fractionDigits,
                               bool hasFraction, bool showMinus, const XlsxNumberSettings& s) {
    std::string out;
    appendNumber(integerDigits, fractionDigits, hasFraction, showMinus, s, out);
    return out;
}

std::string xlsx_format_scientific(const std::string& integerDigits,
                                   const std::string& fractionDigits, bool showMinus,
                                   const XlsxNumberSettings& s) {
    bool negative = !integerDigits.empty() && integerDigits[0] == '-';
    std::string a = stripLeadingZeros(stripSign(integerDigits));
    const std::string& f = fractionDigits;
    int64_t e = 0;
    std::string mantissa;  // digits before the point
    std::string rest;      // digits that make the mantissa's fraction
    int32_t width = 1;
    if (!a.empty()) {
        e = static_cast<int64_t>(a.size()) - 1;
        std::string sig = a + f;
        int64_t w = e >= s.integerWidth ? s.integerWidth : (e < 1 ? 1 : e);
        if (w > static_cast<int64_t>(sig.size())) w = static_cast<int64_t>(sig.size());
        width = static_cast<int32_t>(w);
        mantissa = sig.substr(0, static_cast<size_t>(width));
        rest = sig.substr(static_cast<size_t>(width));
    } else {
        size_t zeros = 0;
        while (zeros < f.size() && f[zeros] == '0') ++zeros;
        if (zeros == f.size()) {
            mantissa = "0";  // the value zero
        } else {
            e = -(1 + static_cast<int64_t>(zeros));
            mantissa = f.substr(zeros, 1);
            rest = f.substr(zeros + 1);
        }
    }
    double m = rest.empty() ? 0.0 : parseDecimal("0." + rest);
    std::string fraction = s.decimals >= 1
                               ? fixed(m, s.decimals > kMaxDecimals ? kMaxDecimals : s.decimals)
                               : sixDecimalsTrimmed(m);
    if (!fraction.empty() && fraction[0] == '1') {
        // The fraction rounded up to one: carry into the mantissa digits and,
        // when they gain a digit, into the exponent.
        size_t before = mantissa.size();
        mantissa = increment(mantissa);
        if (mantissa.size() > before) {
            mantissa.pop_back();
            ++e;
        }
    }
    size_t point = fraction.find('.');
    fraction = point == std::string::npos ? std::string() : fraction.substr(point + 1);
    int64_t exponent = e >= 0 ? e - width + 1 : -e;
    std::string out;
    if (negative && showMinus) out += '-';
    out += mantissa;
    out += '.';
    out += fraction;
    out += s.exponentLetter;
    out += e >= 0 ? '+' : '-';
    std::string magnitude = std::to_string(exponent);
    int32_t digits = s.exponentDigits > kMaxExponentDigits ? kMaxExponentDigits : s.exponentDigits;
    if (static_cast<int32_t>(magnitude.size()) < digits)
        magnitude.insert(0, static_cast<size_t>(digits) - magnitude.size(), '0');
    out += magnitude;
    return out;
}

namespace {

struct CompiledSection {
    bool ok = false;
    std::vector<Token> tokens;
    XlsxNumberSettings settings;
    bool twelveHour = false;
    bool usesDateTime = false;  // a token shows a date or time field
    bool writesPoint = false;   // a token writes a number with its decimal point
};

// Reads one format section into tokens and number settings. The tokens
// depend on the value only through whether it is a number and whether its
// integer part is negative, so they are kept per format for numbers.
bool compileSection(const std::string& section, bool isNumber, bool negative,
                    CompiledSection& compiled) {
    XlsxNumberSettings& settings = compiled.settings;
    bool& twelveHour = compiled.twelveHour;
    std::vector<Token>& tokens = compiled.tokens;
    auto lastIsNumber = [&tokens] { return !tokens.empty() && tokens.back().type == kTokNumber; };
    size_t i = 0;
    const size_t n = section.size();
    while (i < n) {
        const char c = section[i];
        if (c == '"') {
            size_t close = section.find('"', i + 1);
            if (close == std::string::npos) return false;
            literal(tokens, section.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '#' || c == '0') {
            if (!isNumber) {
                ++i;
                continue;
            }
            size_t start = i;
            int32_t digits = 0;
            bool thousands = false;
            while (i < n && (section[i] == '#' || section[i] == '0' || section[i] == ',')) {
                if (section[i] == ',')
                    thousands = true;
                else
                    ++digits;
                ++i;
            }
            settings.thousands = thousands;
            settings.integerWidth = digits < 1 ? 1 : digits;
            settings.zeroPaddedWidth = section[start] == '0' ? digits : 0;
            settings.integerEndsWithZero = section[i - 1] == '0';
            tokens.push_back({kTokNumber, std::string()});
        } else if (c == '.') {
            if (!isNumber) {
                ++i;
                continue;
            }
            if (!tokens.empty() && !lastIsNumber()) {
                literal(tokens, ".");
                ++i;
                continue;
            }
            ++i;
            settings.hasDecimalPoint = true;
            bool endsWithHash = false;
            int32_t run = digitRun(section, i, endsWithHash);
            settings.decimals = endsWithHash ? 0 : run;
            if (tokens.empty()) tokens.push_back({kTokNumber, std::string()});
        } else if (c == '%') {
            if (!isNumber) {
                ++i;
                continue;
            }
            if (!tokens.empty() && !lastIsNumber()) return false;
            tokens.push_back({kTokPercent, "%"});
            ++i;
        } else if (c == 'E' || c == 'e') {
            if (!isNumber) {
                // The whole exponent part is skipped, sign and digits too.
                ++i;
                if (i < n && section[i] == '+') {
                    ++i;
                    bool endsWithHash = false;
                    digitRun(section, i, endsWithHash);
                }
                continue;
            }
            if (i + 1 >= n || section[i + 1] != '+' || !lastIsNumber()) return false;
            settings.scientific = true;
            settings.exponentLetter = c;
            i += 2;
            bool endsWithHash = false;
            int32_t run = digitRun(section, i, endsWithHash);
            settings.exponentDigits = endsWithHash ? 0 : run;
        } else if (c == '@') {
            tokens.push_back({kTokValue, std::string()});
            ++i;
        } else if (c == '[') {
            size_t close = section.find(']', i + 1);
            if (close == std::string::npos) return false;
            std::string inside = section.substr(i + 1, close - i - 1);
            if (inside == "h" || inside == "hh")
                tokens.push_back({kTokTotalHours, std::string()});
            else if (inside == "m" || inside == "mm")
                tokens.push_back({kTokTotalMinutes, std::string()});
            i = close + 1;
        } else if (c == '_') {
            if (i + 1 >= n) {
                literal(tokens, "_");
                ++i;
                continue;
            }
            // Padding the width of a character: a space for numbers, except
            // that a negative number and a text show the character itself.
            if (isNumber && !negative)
                literal(tokens, " ");
            else
                literal(tokens, std::string(1, section[i + 1]));
            i += 2;
        } else if (c == 'y') {
            int32_t run = runLength(section, i, 'y');
            if (run >= 4) {
                tokens.push_back({kTokYear4, std::string()});
                i += 4;
            } else if (run >= 2) {
                tokens.push_back({kTokYear2, std::string()});
                i += 2;
            } else {
                return false;
            }
        } else if (c == 'm') {
            int32_t run = runLength(section, i, 'm');
            int32_t take = run >= 5 ? 5 : run;
            static const int32_t types[] = {
                0, kTokMonth, kTokMonth2, kTokMonthShort, kTokMonthLong, kTokMonthLetter};
            tokens.push_back({types[take], std::string()});
            i += static_cast<size_t>(take);
        } else if (c == 'd') {
            int32_t run = runLength(section, i, 'd');
            int32_t take = run >= 4 ? 4 : run;
            static const int32_t types[] = {0, kTokDay, kTokDay2, kTokWeekdayShort,
                                            kTokWeekdayLong};
            tokens.push_back({types[take], std::string()});
            i += static_cast<size_t>(take);
        } else if (c == 'h') {
            bool two = runLength(section, i, 'h') >= 2;
            tokens.push_back({two ? kTokHour2 : kTokHour, std::string()});
            i += two ? 2 : 1;
        } else if (c == 's') {
            bool two = runLength(section, i, 's') >= 2;
            tokens.push_back({two ? kTokSecond2 : kTokSecond, std::string()});
            i += two ? 2 : 1;
        } else if (c == 'A' && section.compare(i, 5, "AM/PM") == 0) {
            tokens.push_back({kTokAmPm, std::string()});
            twelveHour = true;
            i += 5;
        } else if (c == 'A' && section.compare(i, 3, "A/P") == 0) {
            tokens.push_back({kTokAP, std::string()});
            twelveHour = true;
            i += 3;
        } else {
            literal(tokens, std::string(1, c));
            ++i;
        }
    }
    if (tokens.empty()) return false;

    for (Token& t : tokens) {
        if (t.type != kTokPercent) continue;
        if (settings.scientific)
            t.type = kTokLiteral;
        else
            settings.percent = true;
    }
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].type != kTokMonth && tokens[k].type != kTokMonth2) continue;
        bool minutes = false;
        for (size_t b = k; b-- > 0;) {
            if (tokens[b].type == kTokLiteral) continue;
            int32_t t = tokens[b].type;
            minutes = t == kTokHour || t == kTokHour2 || t == kTokTotalHours;
            break;
        }
        if (!minutes) {
            for (size_t a = k + 1; a < tokens.size(); ++a) {
                if (tokens[a].type == kTokLiteral) continue;
                int32_t t = tokens[a].type;
                minutes = t == kTokSecond || t == kTokSecond2;
                break;
            }
        }
        if (minutes) tokens[k].type = kTokMinute;
    }
    for (const Token& t : tokens)
        if (t.type != kTokNumber && t.type != kTokValue && t.type != kTokPercent &&
            t.type != kTokLiteral)
            compiled.usesDateTime = true;
    // A plain digit group with a decimal point always writes the point.
    if (settings.hasDecimalPoint && !settings.scientific)
        for (const Token& t : tokens)
            if (t.type == kTokNumber) compiled.writesPoint = true;

    return true;
}

// Writes the value by a compiled section; kind receives its kind. integerPart
// is the value of integerDigits.
void renderSection(const CompiledSection& compiled, const std::string& value, bool isNumber,
                   const std::string& integerDigits, const std::string& fractionDigits,
                   int64_t integerPart, bool hasFraction, bool showMinus, bool date1904,
                   std::string& out, int32_t& kind) {
    const XlsxNumberSettings& settings = compiled.settings;
    const std::vector<Token>& tokens = compiled.tokens;
    const bool twelveHour = compiled.twelveHour;
    XlsxDateTime dt;
    // Plain number formats show no field of the date, which is then not worked out.
    const bool dated = isNumber && compiled.usesDateTime;
    const int64_t day = dated ? integerPart : -1;
    const int64_t seconds = day >= 0 && day <= kMaxSerial ? daySeconds(fractionDigits) : 0;
    if (dated) serialDateTime(day, seconds, dt);
    if (date1904 && day >= 0 && day + kDays1904 <= kMaxSerial) {
        // Day 0 of the 1904 system is serial 1462 of the 1900 system.
        XlsxDateTime shifted;
        serialDateTime(day + kDays1904, seconds, shifted);
        shifted.totalHours = dt.totalHours;
        shifted.totalMinutes = dt.totalMinutes;
        dt = shifted;
    }
    int32_t hour = dt.hour;
    if (twelveHour) hour = (dt.hour == 0 || dt.hour == 12) ? 12 : dt.hour % 12;
    const bool pm = dt.hour >= 12;
    const bool monthOk = dt.month >= 1 && dt.month <= 12;
    const bool weekdayOk = dt.weekday >= 0 && dt.weekday <= 6;

    // Written into out, or where out is the value itself into a buffer kept
    // per thread and then copied.
    thread_local std::string scratch;
    const bool direct = &out != &value;
    std::string& text = direct ? out : scratch;
    text.clear();
    auto timeKind = [&kind] {
        if (kind != 3) kind = 4;
    };
    auto durationKind = [&kind] {
        if (kind != 4) kind = 5;
    };
    for (const Token& t : tokens) {
        switch (t.type) {
            case kTokNumber:
                if (settings.scientific)
                    text += xlsx_format_scientific(integerDigits, fractionDigits, showMinus,
                                                   settings);
                else
                    appendNumber(integerDigits, fractionDigits, hasFraction, showMinus, settings,
                                 text);
                kind = 2;
                break;
            case kTokValue:
                text += value;
                break;
            case kTokPercent:
            case kTokLiteral:
                text += t.text;
                break;
            case kTokYear2:
                appendPadded(text, ((dt.year % 100) + 100) % 100, 2);
                kind = 3;
                break;
            case kTokYear4:
                appendPadded(text, dt.year, 4);
                kind = 3;
                break;
            case kTokMonth:
                appendPadded(text, dt.month, 0);
                kind = 3;
                break;
            case kTokMonth2:
                appendPadded(text, dt.month, 2);
                kind = 3;
                break;
            case kTokMonthShort:
                if (monthOk) text += kMonthShort[dt.month - 1];
                kind = 3;
                break;
            case kTokMonthLong:
                if (monthOk) text += kMonthLong[dt.month - 1];
                kind = 3;
                break;
            case kTokMonthLetter:
                if (monthOk) text += kMonthLetter[dt.month - 1];
                kind = 3;
                break;
            case kTokDay:
                appendPadded(text, dt.day, 0);
                kind = 3;
                break;
            case kTokDay2:
                appendPadded(text, dt.day, 2);
                kind = 3;
                break;
            case kTokWeekdayShort:
                if (weekdayOk) text += kWeekdayShort[dt.weekday];
                kind = 3;
                break;
            case kTokWeekdayLong:
                if (weekdayOk) text += kWeekdayLong[dt.weekday];
                kind = 3;
                break;
            case kTokHour:
                appendPadded(text, hour, 0);
                timeKind();
                break;
            case kTokHour2:
                appendPadded(text, hour, 2);
                timeKind();
                break;
            case kTokMinute:
                appendPadded(text, dt.minute, 2);
                timeKind();
                break;
            case kTokSecond:
                appendPadded(text, dt.second, 0);
                timeKind();
                break;
            case kTokSecond2:
                appendPadded(text, dt.second, 2);
                timeKind();
                break;
            case kTokAmPm:
                text += pm ? "PM" : "AM";
                break;
            case kTokAP:
                text += pm ? "P" : "A";
                break;
            case kTokTotalHours:
                appendPadded(text, dt.totalHours, 0);
                durationKind();
                break;
            case kTokTotalMinutes:
                appendPadded(text, dt.totalMinutes, 0);
                durationKind();
                break;
            default:
                break;
        }
    }
    if (kind == 2 && !compiled.writesPoint) {
        bool digitsOnly = true;
        for (char ch : text)
            if (!((ch >= '0' && ch <= '9') || ch == '+' || ch == '-')) digitsOnly = false;
        if (digitsOnly) kind = 1;
    }
    if (!direct) out.assign(text);
}

}  // namespace

// The format's sections and, for numbers, each section's tokens for values
// with a non-negative and with a negative integer part, read once.
struct XlsxNumberFormat::Sections {
    std::vector<std::string> sections;
    std::vector<char> general;                 // by section: it reads "General"
    std::vector<CompiledSection> compiled[2];  // by whether the value is negative
};

XlsxNumberFormat::XlsxNumberFormat(const std::string& formatCode)
    : mSections(std::make_unique<Sections>()) {
    mEmpty = formatCode.empty();
    if (mEmpty) return;
    Sections& s = *mSections;
    xlsx_split(formatCode, ';', s.sections);
    for (const std::string& section : s.sections) s.general.push_back(section == "General");
    for (int negative = 0; negative < 2; ++negative) {
        s.compiled[negative].resize(s.sections.size());
        for (size_t i = 0; i < s.sections.size(); ++i) {
            CompiledSection& compiled = s.compiled[negative][i];
            if (!s.general[i])
                compiled.ok = compileSection(s.sections[i], true, negative != 0, compiled);
        }
    }
}

XlsxNumberFormat::~XlsxNumberFormat() = default;

bool XlsxNumberFormat::render(const std::string& value, std::string& out, int32_t& kind,
                              bool date1904) const {
    kind = 0;
    if (mEmpty) return false;
    // One pass over the value: whether it is a number (as xlsx_is_numeric),
    // where its point lies and its integer part (as parseInt64 reads it).
    bool isNumber = !value.empty();
    size_t point = std::string::npos;
    int64_t magnitude = 0;
    for (size_t i = 0; i < value.size() && isNumber; ++i) {
        const char c = value[i];
        if (c >= '0' && c <= '9') {
            if (point == std::string::npos && magnitude < 100000000000000000LL)
                magnitude = magnitude * 10 + (c - '0');
        } else if (c == '.') {
            if (point != std::string::npos) isNumber = false;
            point = i;
        } else if ((c == '+' || c == '-') && i == 0) {
            continue;
        } else {
            isNumber = false;
        }
    }
    std::string integerDigits, fractionDigits;
    bool hasFraction = false;
    if (isNumber) {
        integerDigits.assign(value, 0, point);
        if (point != std::string::npos) {
            fractionDigits.assign(value, point + 1);
            hasFraction = true;
        }
    }
    const int64_t v = !isNumber ? 0 : value[0] == '-' ? -magnitude : magnitude;
    const std::vector<std::string>& sections = mSections->sections;
    size_t chosen = 0;
    const size_t count = sections.size();
    if (count == 2) {
        chosen = (isNumber && v < 0) ? 1 : 0;
    } else if (count == 3) {
        if (isNumber && v < 0)
            chosen = 1;
        else if (isNumber && v == 0 && !hasFraction)
            chosen = 2;
    } else if (count == 4) {
        if (isNumber && v > 0)
            chosen = 0;
        else if (isNumber && v < 0)
            chosen = 1;
        else if (isNumber && v == 0 && !hasFraction)
            chosen = 2;
        else
            chosen = 3;
    }
    const bool showMinus = chosen != 1;
    if (mSections->general[chosen]) {
        out = value;
        kind = 0;
        return true;
    }
    const bool negative = v < 0;
    // Numbers (nearly every call) use the section read with the format;
    // other values read it afresh.
    if (!isNumber) {
        CompiledSection local;
        if (!compileSection(sections[chosen], false, negative, local)) return false;
        renderSection(local, value, false, integerDigits, fractionDigits, v, hasFraction,
                      showMinus, date1904, out, kind);
        return true;
    }
    const CompiledSection& compiled = mSections->compiled[negative ? 1 : 0][chosen];
    if (!compiled.ok) return false;
    renderSection(compiled, value, true, integerDigits, fractionDigits, v, hasFraction, showMinus,
                  date1904, out, kind);
    return true;
}

bool xlsx_render_value(const std::string& formatCode, const std::string& value, std::string& out,
                       int32_t& kind, bool date1904) {
    kind = 0;
    if (formatCode.empty()) return false;
    // The format of most cells: every value shows as stored.
    if (formatCode == "General") {
        out = value;
        return true;
    }
    // The formats seen are kept in a small per-thread table (emptied when
    // it fills) so that each is read once.
    thread_local std::unordered_map<std::string, XlsxNumberFormat> cache;
    auto found = cache.find(formatCode);
    if (found == cache.end()) {
        if (cache.size() >= 256) cache.clear();
        found = cache.try_emplace(formatCode, formatCode).first;
    }
    return found->second.render(value, out, kind, date1904);
}
