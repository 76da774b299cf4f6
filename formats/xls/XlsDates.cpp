// Serial day numbers of both date systems and the cell text parsers.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/XlsState.h"

namespace {

// The 1900 system counts a 29 February 1900, so 1900 is a leap year here.
bool isLeap1900(int64_t y) {
    return y == 1900 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}
bool isLeap(int64_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int daysInMonth(int64_t, int m, bool leap) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && leap) ? 29 : kDays[m - 1];
}

// Leading decimal digits of s[0..n) as a number ("a part without leading digits gives 0").
int leadingNumber(const char* s, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// Splits text at sep into exactly `parts` pieces; false when the count differs.
bool splitParts(const char* text, char sep, int parts, const char** start, size_t* len) {
    int k = 0;
    const char* p = text;
    start[0] = p;
    for (; *p; ++p) {
        if (*p == sep) {
            if (k + 1 >= parts) return false;
            len[k] = static_cast<size_t>(p - start[k]);
            start[++k] = p + 1;
        }
    }
    if (k + 1 != parts) return false;
    len[k] = static_cast<size_t>(p - start[k]);
    return true;
}

bool lenIn(size_t n, size_t lo, size_t hi) {
    return n >= lo && n <= hi;
}

}  // namespace

int xls_date_to_serial(int year, int month, int day, int64_t* serial) {
    if (serial) *serial = 0;
    if (year < 1900 || year > 2900 || month < 1 || month > 12 || day < 1) return -1;
    if (day > daysInMonth(year, month, isLeap1900(year))) return -1;
    // Days of the years before: 365 each, one more for 1900 and for every
    // leap year from 1901 on.
    static const int kBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    auto leapsThrough = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
    const int64_t years = year - 1900;
    int64_t s = 365 * years + (years > 0 ? 1 + leapsThrough(year - 1) - leapsThrough(1900) : 0);
    s += kBeforeMonth[month - 1] + (month > 2 && isLeap1900(year) ? 1 : 0);
    s += day;
    if (serial) *serial = s;
    return 0;
}

void xls_serial_to_date_system(int64_t serial, bool is1904, int* year, int* month, int* day) {
    int y = 0, mo = 0, d = 0;
    const int base = is1904 ? 1904 : 1900;
    if ((!is1904 && serial < 1) || (is1904 && serial < 0)) {
        // Below the range: base year, month 1 and the serial as the day (1900-01-00
        // for 0); no date (all 0) when the serial does not fit the day.
        if (serial >= INT_MIN) {
            y = base;
            mo = 1;
            d = static_cast<int>(serial);
        }
    } else {
        // Days counted from 1 January of the base year, 0-based.
        int64_t n = is1904 ? serial : serial - 1;
        int64_t yy = base;
        if (!is1904) {
            // The 1900 system's extra day: from 1 March 1900 on, the proleptic count is one behind.
            if (n >= 60)
                n -= 1;
            else if (n == 59) {
                y = 1900, mo = 2, d = 29;
                if (year) *year = y;
                if (month) *month = mo;
                if (day) *day = d;
                return;
            }
        }
        // Whole 400-year cycles first so that any serial converts in constant time.
        const int64_t kCycle = 146097;
        // Align to a cycle start: walk years until the year is a multiple of 400 plus 1.
        while (yy % 400 != 1 && n >= (isLeap(yy) ? 366 : 365)) {
            n -= isLeap(yy) ? 366 : 365;
            ++yy;
        }
        if (yy % 400 == 1) {
            int64_t cycles = n / kCycle;
            yy += cycles * 400;
            n -= cycles * kCycle;
        }
        while (n >= (isLeap(yy) ? 366 : 365)) {
            n -= isLeap(yy) ? 366 : 365;
            ++yy;
        }
        if (yy > INT_MAX) {
            // The year does not fit the output: no date.
            y = mo = d = 0;
        } else {
            bool leap = isLeap(yy);
            int m = 1;
            while (m < 12 && n >= daysInMonth(yy, m, leap)) {
                n -= daysInMonth(yy, m, leap);
                ++m;
            }
            y = static_cast<int>(yy);
            mo = m;
            d = static_cast<int>(n) + 1;
        }
    }
    if (year) *year = y;
    if (month) *month = mo;
    if (day) *day = d;
}

void xls_serial_to_date(int64_t serial, int* year, int* month, int* day) {
    xls_serial_to_date_system(serial, xls_state().is1904, year, month, day);
}

int xls_text_serial_to_date(const char* text, int* year, int* month, int* day) {
    double v = text ? std::strtod(text, nullptr) : 0.0;
    v = std::trunc(v);  // cut toward zero
    // A serial that is no number, or whose day count does not fit 32 bits (beyond
    // some five million years either way), is no date: the outputs are 0 and the
    // caller keeps the field empty.
    if (!(v >= static_cast<double>(INT_MIN) && v <= static_cast<double>(INT_MAX))) {
        if (year) *year = 0;
        if (month) *month = 0;
        if (day) *day = 0;
        return -1;
    }
    xls_serial_to_date(static_cast<int64_t>(v), year, month, day);
    return 0;
}

int xls_parse_integer(const char* text, int64_t* value) {
    if (value) *value = 0;
    if (!text) return 0;
    // Digits and '-' are kept, ',' (thousands) dropped; up to 18 kept characters so
    // that any accepted text fits a 64-bit integer.
    char buf[20];
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == ',') continue;
        if (!((c >= '0' && c <= '9') || c == '-')) return -1;
        if (n >= 18) return -1;
        buf[n++] = c;
    }
    buf[n] = 0;
    size_t i = 0;
    bool neg = false;
    if (buf[0] == '-') {
        neg = true;
        i = 1;
    }
    int64_t v = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) v = v * 10 + (buf[i] - '0');
    if (value) *value = neg ? -v : v;
    return 0;
}

int xls_parse_decimal(const char* text, double* value) {
    if (value) *value = 0;
    if (!text) return 0;
    char buf[20];
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == ',') continue;
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return -1;
        if (n >= 18) return -1;
        buf[n++] = c;
    }
    buf[n] = 0;
    // Read the longest prefix of the form -?digits(.digits)? ("1..2" gives 1).
    size_t i = 0;
    bool neg = false;
    if (buf[0] == '-') {
        neg = true;
        i = 1;
    }
    size_t start = i;
    while (i < n && buf[i] >= '0' && buf[i] <= '9') ++i;
    if (i < n && buf[i] == '.') {
        ++i;
        while (i < n && buf[i] >= '0' && buf[i] <= '9') ++i;
    }
    char num[20];
    size_t k = 0;
    for (size_t j = start; j < i; ++j) num[k++] = buf[j];
    num[k] = 0;
    double v = (k == 0 || (k == 1 && num[0] == '.')) ? 0.0 : std::strtod(num, nullptr);
    if (value) *value = neg ? -v : v;
    return 0;
}

int xls_parse_date_text(const char* text, int* year, int* month, int* day) {
    if (year) *year = 0;
    if (month) *month = 0;
    if (day) *day = 0;
    if (!text) return -1;
    const char* s[3];
    size_t l[3];
    int y, m, d;
    if (std::strchr(text, '-')) {
        if (!splitParts(text, '-', 3, s, l) || l[0] != 4 || !lenIn(l[1], 1, 2) ||
            !lenIn(l[2], 1, 2))
            return -1;
        y = leadingNumber(s[0], l[0]);
        m = leadingNumber(s[1], l[1]);
        d = leadingNumber(s[2], l[2]);
    } else if (std::strchr(text, '/')) {
        if (!splitParts(text, '/', 3, s, l) || !lenIn(l[0], 1, 2) || !lenIn(l[1], 1, 2) ||
            l[2] != 4)
            return -1;
        m = leadingNumber(s[0], l[0]);
        d = leadingNumber(s[1], l[1]);
        y = leadingNumber(s[2], l[2]);
    } else if (std::strlen(text) == 8) {
        y = leadingNumber(text, 4);
        m = leadingNumber(text + 4, 2);
        d = leadingNumber(text + 6, 2);
    } else {
        return -1;
    }
    if (year) *year = y;
    if (month) *month = m;
    if (day) *day = d;
    return 0;
}

int xls_parse_time_text(const char* text, int* hours, int* minutes, int* seconds) {
    if (hours) *hours = 0;
    if (minutes) *minutes = 0;
    if (seconds) *seconds = 0;
    if (!text) return -1;
    int h, m, s2;
    if (std::strchr(text, ':')) {
        const char* s[3];
        size_t l[3];
        if (!splitParts(text, ':', 3, s, l) || !lenIn(l[0], 1, 2) || !lenIn(l[1], 1, 2) ||
            !lenIn(l[2], 1, 2))
            return -1;
        h = leadingNumber(s[0], l[0]);
        m = leadingNumber(s[1], l[1]);
        s2 = leadingNumber(s[2], l[2]);
    } else if (std::strlen(text) == 6) {
        h = leadingNumber(text, 2);
        m = leadingNumber(text + 2, 2);
        s2 = leadingNumber(text + 4, 2);
    } else {
        return -1;
    }
    if (hours) *hours = h;
    if (minutes) *minutes = m;
    if (seconds) *seconds = s2;
    return 0;
}

int xls_parse_duration_text(const char* text, int* hours, int* minutes) {
    if (hours) *hours = 0;
    if (minutes) *minutes = 0;
    if (!text) return -1;
    int h, m;
    if (std::strchr(text, ':')) {
        const char* s[2];
        size_t l[2];
        if (!splitParts(text, ':', 2, s, l) || !lenIn(l[0], 1, 2) || !lenIn(l[1], 1, 2)) return -1;
        h = leadingNumber(s[0], l[0]);
        m = leadingNumber(s[1], l[1]);
    } else if (std::strlen(text) == 4) {
        h = leadingNumber(text, 2);
        m = leadingNumber(text + 2, 2);
    } else {
        return -1;
    }
    if (hours) *hours = h;
    if (minutes) *minutes = m;
    return 0;
}
