// Number-format rendering: one table of format code, stored value, rendered
// text and kind, covering digit groups, percent, sections, scientific,
// dates, times, elapsed times, literals and the failures.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "formats/xlsx/XLSXFunc.h"
#include "formats/xlsx/xlsx_numfmt.h"
#include "platform/native/util.h"

namespace {

struct Case {
    const char* format;
    const char* value;
    bool ok;
    const char* text;
    int32_t kind;
};

constexpr int32_t T = XLSXFunc::kKindText, I = XLSXFunc::kKindInteger, D = XLSXFunc::kKindDecimal,
                  DT = XLSXFunc::kKindDate, TM = XLSXFunc::kKindTime, DU = XLSXFunc::kKindDuration;

const Case kCases[] = {
    // General and text
    {"General", "3.14159", true, "3.14159", T},
    {"General", "abc", true, "abc", T},
    {"@", "12", true, "12", T},
    {"\"Tel: \"@", "5551234", true, "Tel: 5551234", T},
    // Plain digit groups and rounding
    {"0", "5", true, "5", I},
    {"0", "-12.75", true, "-13", I},
    {"0", "2.5", true, "3", I},
    {"0", "-0.4", true, "0", I},
    {"0", "13912345678901", true, "13912345678901", I},
    {"0.00", "3.14159", true, "3.14", D},
    {"0.00", "12.999", true, "13.00", D},
    {"0.00", "-0.5", true, "-0.50", D},
    {"0.00", "1.005", true, "1.00", D},
    {"0.00", "2.675", true, "2.67", D},
    {"0.00", "-0.001", true, "0.00", D},
    {"0.00", "-0", true, "0.00", D},
    {"0.00", "99.995001", true, "100.00", D},
    {"#,##0", "1234567", true, "1,234,567", D},
    {"#,##0.00", "-1234.5", true, "-1,234.50", D},
    {"000", "7", true, "007", I},
    {"#.0", "0.5", true, ".5", D},
    {"0.#", "5", true, "5.", D},
    {"0.##", "2.125", true, "2.125", D},
    // Percent
    {"0%", "0.256", true, "26%", D},
    {"0.00%", "-0.5", true, "-50.00%", D},
    {"0 %", "1", false, "", T},
    // Sections
    {"#,##0 ;(#,##0)", "-1234", true, "(1,234)", D},
    {"#,##0 ;(#,##0)", "1234", true, "1,234 ", D},
    {"0;-0;\"zero\"", "0", true, "zero", T},
    {"0;-0;\"zero\";\"text\"", "0.5", true, "text", T},
    {"#,##0_);(#,##0)", "12", true, "12 ", D},
    {"[Red]0.00", "2", true, "2.00", D},
    // Scientific
    {"0.00E+00", "12345", true, "1.23E+04", D},
    {"0.00E+00", "12.5", true, "1.25E+01", D},
    {"0.00E+00", "0.00123", true, "1.23E-03", D},
    {"0.00E+00", "-12345", true, "-1.23E+04", D},
    {"0.00E+00", "9.996", true, "1.00E+01", D},
    {"0.00E+00", "1.5E+10", false, "", T},
    {"##0.0E+0", "12345", true, "123.5E+2", D},
    {"0.0E-0", "5", false, "", T},
    // Dates
    {"mm-dd-yy", "44197", true, "01-01-21", DT},
    {"d-mmm-yy", "44197", true, "1-Jan-21", DT},
    {"mmmm d, yyyy", "29225", true, "January 5, 1980", DT},
    {"dddd", "44197", true, "Friday", DT},
    {"ddd mmmmm", "44197", true, "Fri J", DT},
    {"yyyy-mm-dd", "60", true, "1900-02-29", DT},
    {"yyyy-mm-dd", "61", true, "1900-03-01", DT},
    {"yyyy-mm-dd", "1", true, "1900-01-01", DT},
    {"yyyy\\mm\\dd", "44197", true, "2021\\01\\01", DT},
    {"y", "44197", false, "", T},
    {"m/d/yy h:mm", "44197.5", true, "1/1/21 12:00", DT},
    {"yyyy-mm-dd hh:mm:ss", "44197.999999", true, "2021-01-02 00:00:00", DT},
    // Times
    {"h:mm AM/PM", "0.75", true, "6:00 PM", TM},
    {"h:mm AM/PM", "0.5", true, "12:00 PM", TM},
    {"h:mm AM/PM", "0.02", true, "12:28 AM", TM},
    {"h:mm:ss A/P", "0.25", true, "6:00:00 A", TM},
    {"h:mm:ss", "0.041666666666666664", true, "1:00:00", TM},
    {"mm:ss", "0.0625", true, "30:00", TM},
    // Elapsed time
    {"[h]:mm:ss", "1.5", true, "36:00:00", TM},
    {"[h]", "2", true, "48", DU},
    {"[mm]", "0.5", true, "720", DU},
    // Unsupported and malformed
    {"# ?/?", "1.5", true, "2 ?/?", D},
    {"\"open", "1", false, "", T},
    {"[Red", "1", false, "", T},
    {"", "1", false, "", T},
    {"0.00", "abc", false, "", T},
    {"0.00", "1.2.3", false, "", T},
    {"0.00", "12a", false, "", T},
    // Signs and points alone: a number whose integer part reads as 0
    {"0.00", "+3", true, "3.00", D},
    {"0.00", "-.5", true, "-0.50", D},
    {"0.00", "-", true, "0.00", D},
    {"0.0;-0.0;\"zero\"", "-0", true, "zero", T},
    {"0.0;-0.0;\"zero\"", ".", true, "0.0", D},
    {"yyyy-mm-dd", "abc", true, "1970-01-01", DT},
};

TEST(XlsxNumberFormat, RendersTheTable) {
    for (const Case& c : kCases) {
        XLSXCellXf xf;
        xf.formatCode = c.format;
        std::string out = "untouched";
        int32_t kind = -1;
        bool ok = XLSXFunc::formatCellValue(xf, c.value, out, kind);
        SCOPED_TRACE(std::string("format '") + c.format + "' value '" + c.value + "'");
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(out, c.ok ? std::string(c.text) : std::string("untouched"));
    }
}

// A format read once serves every value after it, in any order, and
// renders a value into the very string that holds it.
TEST(XlsxNumberFormat, OneFormatRendersEveryValueAlsoInPlace) {
    for (const Case& c : kCases) {
        const XlsxNumberFormat format(c.format);
        for (const Case& other : kCases) {
            if (std::string(other.format) != c.format) continue;
            SCOPED_TRACE(std::string("format '") + c.format + "' value '" + other.value + "'");
            std::string out = "untouched";
            int32_t kind = -1;
            EXPECT_EQ(format.render(other.value, out, kind), other.ok);
            EXPECT_EQ(kind, other.kind);
            EXPECT_EQ(out, other.ok ? std::string(other.text) : std::string("untouched"));
            std::string value = other.value;
            EXPECT_EQ(format.render(value, value, kind), other.ok);
            EXPECT_EQ(value, other.ok ? std::string(other.text) : std::string(other.value));
        }
    }
}

TEST(XlsxNumberFormat, NumberTest) {
    EXPECT_EQ(xlsx_is_numeric("-12"), kXlsxInteger);
    EXPECT_EQ(xlsx_is_numeric("+3"), kXlsxInteger);
    EXPECT_EQ(xlsx_is_numeric("5."), kXlsxWithPoint);
    EXPECT_EQ(xlsx_is_numeric("1E-3"), kXlsxNotNumber);
    EXPECT_EQ(xlsx_is_numeric(" 1"), kXlsxNotNumber);
    EXPECT_EQ(xlsx_is_numeric("1-2"), kXlsxNotNumber);
    EXPECT_EQ(xlsx_is_numeric("1.2.3"), kXlsxNotNumber);
    EXPECT_EQ(xlsx_is_numeric(""), kXlsxNotNumber);
}

TEST(XlsxNumberFormat, IsoTextsToSerials) {
    struct Iso {
        const char* text;
        bool date1904;
        const char* serial;  // nullptr: not a date
    } cases[] = {
        {"2021-01-01", false, "44197"},
        {"2021-01-01T18:00:00", false, "44197.75"},
        {"2021-01-01T18:00:00Z", false, "44197.75"},
        {"1900-02-28", false, "59"},
        {"1900-03-01", false, "61"},
        {"1900-01-01", false, "1"},
        {"06:00:00", false, "0.25"},
        {"2021-01-01", true, "42735"},
        {"1899-12-31", false, nullptr},
        {"2021-02-30", false, nullptr},
        {"2021-1-1", false, nullptr},
        {"hello", false, nullptr},
        {"", false, nullptr},
        {"2021-01-01T25", false, nullptr},
    };
    for (const Iso& c : cases) {
        std::string serial;
        bool ok = xlsx_iso_to_serial(c.text, c.date1904, serial);
        EXPECT_EQ(ok, c.serial != nullptr) << c.text;
        if (ok && c.serial) {
            EXPECT_EQ(serial, c.serial) << c.text;
        }
    }
}

TEST(XlsxNumberFormat, HugeValuesAndFormatsStayBounded) {
    XLSXCellXf xf;
    std::string out;
    int32_t kind = 0;
    std::string big(400, '9');
    xf.formatCode = "0";
    ASSERT_TRUE(XLSXFunc::formatCellValue(xf, big, out, kind));
    EXPECT_EQ(out, big);
    xf.formatCode = "0." + std::string(200, '0');
    ASSERT_TRUE(XLSXFunc::formatCellValue(xf, "1.5", out, kind));
    EXPECT_LT(out.size(), 64u);
    xf.formatCode = "0.0E+" + std::string(200, '0');
    ASSERT_TRUE(XLSXFunc::formatCellValue(xf, "12", out, kind));
    EXPECT_LT(out.size(), 64u);
    xf.formatCode = "yyyy";
    ASSERT_TRUE(XLSXFunc::formatCellValue(xf, "99999999999999999999", out, kind));
    EXPECT_EQ(out, "1970");
}


// The double nearest a decimal text, read as the format code reads it.
double doubleOf(const std::string& text) {
    double v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        v = std::strtod(text.c_str(), nullptr);
    return v;
}

// The number rounded through the double nearest it: the digits the format
// writes whenever the digit rounding declines.
void roundThroughDouble(const std::string& a, const std::string& f, int32_t decimals,
                        std::string& intOut, std::string& fracOut) {
    const double v = doubleOf((a.empty() ? std::string("0") : a) + "." + f);
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string fixed(buf, r.ptr);
    size_t point = fixed.find('.');
    intOut = fixed.substr(0, point);
    intOut.erase(0, intOut.find_first_not_of('0') == std::string::npos
                        ? intOut.size()
                        : intOut.find_first_not_of('0'));
    fracOut = fixed.substr(point);
}

// Checks one number: where the digit rounding answers it agrees with the
// double; counts the answered ones.
void expectSameRounding(const std::string& a, const std::string& f, int32_t decimals,
                        size_t& answered) {
    std::string intOut, fracOut, wantInt, wantFrac;
    if (!xlsx_round_digits(a, f, decimals, intOut, fracOut)) return;
    ++answered;
    roundThroughDouble(a, f, decimals, wantInt, wantFrac);
    ASSERT_EQ(intOut + fracOut, wantInt + wantFrac)
        << "number " << a << "." << f << " to " << decimals << " places";
}

TEST(XlsxNumberFormat, DigitRoundingMatchesTheDouble) {
    struct Edge {
        const char* integerDigits;
        const char* fractionDigits;
        int32_t decimals;
        bool answered;
    } edges[] = {
        {"1", "005", 2, false},       // halves whose double lies below or above
        {"2", "675", 2, false},
        {"", "125", 2, false},
        {"", "015", 2, false},
        {"1", "00499", 2, false},
        {"1", "00501", 2, true},      // just past a half: always up
        {"1", "004989", 2, true},
        {"", "", 2, true},            // zero and -0 (the sign is taken off first)
        {"", "0", 2, true},
        {"", "0000000001", 2, true},  // tiny
        {"", "995", 2, false},
        {"", "9951", 2, true},        // carries into the integer part
        {"999999999", "999", 2, true},
        {"999999999", "999951", 4, true},
        {"1000000000", "5", 2, false},  // 10^9 and over: left to the double
        {"1000000000000000", "25", 2, false},
        {"123", "45", 2, true},
        {"123", "4", 2, true},
        {"7", "1234567890123456789012345", 4, true},
        {"7", "12345", 4, false},
        {"7", "12", 5, false},        // more than 4 places: left to the double
        {"NaN", "", 2, false},
        {"inf", "", 2, false},
        {"1", "2e5", 2, false},
    };
    for (const Edge& e : edges) {
        std::string intOut, fracOut;
        SCOPED_TRACE(std::string(e.integerDigits) + "." + e.fractionDigits);
        EXPECT_EQ(xlsx_round_digits(e.integerDigits, e.fractionDigits, e.decimals, intOut, fracOut),
                  e.answered);
        size_t answered = 0;
        expectSameRounding(e.integerDigits, e.fractionDigits, e.decimals, answered);
    }

    // A million numbers: random integer parts of 0 to 10 digits and fractions
    // of 0 to 20 digits, a third of them built on a half of the last place
    // (5 then zeros, 4 then nines, 5 then a small tail).
    std::mt19937_64 random(20261216);
    auto digitsOf = [&random](size_t count) {
        std::string s;
        for (size_t k = 0; k < count; ++k) s += static_cast<char>('0' + random() % 10);
        return s;
    };
    size_t answered = 0;
    for (int n = 0; n < 1000000; ++n) {
        std::string a = digitsOf(random() % 11);
        a.erase(0, a.find_first_not_of('0') == std::string::npos ? a.size()
                                                                 : a.find_first_not_of('0'));
        const int32_t decimals = 1 + static_cast<int32_t>(random() % 4);
        std::string f;
        switch (random() % 6) {
            case 0:
                f = digitsOf(static_cast<size_t>(decimals)) + "5" + std::string(random() % 4, '0');
                break;
            case 1:
                f = digitsOf(static_cast<size_t>(decimals)) + "4" + std::string(1 + random() % 8, '9') +
                    digitsOf(random() % 3);
                break;
            case 2:
                f = digitsOf(static_cast<size_t>(decimals)) + "50" + digitsOf(1 + random() % 10);
                break;
            default:
                f = digitsOf(random() % 21);
                break;
        }
        expectSameRounding(a, f, decimals, answered);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(answered, 500000u);  // the sweep reaches the digit rounding
}


// The seconds of a day fraction as the date fields take them through the
// double nearest the fraction.
int64_t secondsThroughDouble(const std::string& fractionDigits) {
    return static_cast<int64_t>(doubleOf("0." + fractionDigits) * 86400.0 + 0.5);
}

TEST(XlsxNumberFormat, DaySecondsMatchTheDouble) {
    struct Edge {
        const char* fractionDigits;
        bool answered;
        int64_t seconds;
    } edges[] = {
        {"", true, 0},                      // whole days
        {"0", true, 0},
        {"5", true, 43200},                 // noon
        {"75", true, 64800},
        {"041666666666666664", true, 3600},  // 1:00:00 as a double writes it
        {"999999", true, 86400},            // carries to the next day
        {"99999", true, 86399},
        {"0000057870370370370", false, 0},   // half a second: left to the double
        {"000005787037037037", false, 0},
        {"0000057860", true, 0},            // well short of half a second
        {"0000057871", true, 1},            // well past it
        {"1234567890123456789012345678901234567890", true, 10667},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(std::string("0.") + e.fractionDigits);
        int64_t seconds = -1;
        EXPECT_EQ(xlsx_day_seconds(e.fractionDigits, seconds), e.answered);
        if (e.answered) {
            EXPECT_EQ(seconds, e.seconds);
            EXPECT_EQ(seconds, secondsThroughDouble(e.fractionDigits));
        }
    }

    // A million fractions: whole seconds and half seconds of the day as the
    // shortest text of their double (as spreadsheet programs store them),
    // those nudged by a few units in their last digit, and random digits.
    std::mt19937_64 random(20261217);
    auto shortest = [](double v) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        std::string text(buf, r.ptr);
        size_t point = text.find('.');
        return point == std::string::npos ? std::string() : text.substr(point + 1);
    };
    size_t answered = 0;
    for (int n = 0; n < 1000000; ++n) {
        const double second = static_cast<double>(random() % 86400);
        std::string f;
        switch (random() % 4) {
            case 0:
                f = shortest(second / 86400.0);
                break;
            case 1:
                f = shortest((second + 0.5) / 86400.0);
                break;
            case 2: {
                f = shortest((second + 0.5) / 86400.0);
                if (f.size() < 8 || f.find('e') != std::string::npos) break;
                int64_t last = f.back() - '0' + static_cast<int64_t>(random() % 7) - 3;
                f.back() = static_cast<char>('0' + (last < 0 ? 0 : last > 9 ? 9 : last));
                break;
            }
            default:
                for (size_t k = random() % 25; k > 0; --k)
                    f += static_cast<char>('0' + random() % 10);
                break;
        }
        if (f.find_first_not_of("0123456789") != std::string::npos) continue;
        int64_t seconds = -1;
        if (!xlsx_day_seconds(f, seconds)) continue;
        ++answered;
        ASSERT_EQ(seconds, secondsThroughDouble(f)) << "fraction 0." << f;
    }
    EXPECT_GT(answered, 500000u);  // the sweep reaches the digit reading
}


// The date of a whole-day serial of the 1900 system worked out from day
// counts: serials before the 29th of February 1900 that the system counts
// (serial 60) start from 1899-12-31, later ones from 1899-12-30.
XlsxDateTime calendarDay1900(int64_t n) {
    XlsxDateTime dt;
    dt.weekday = static_cast<int32_t>((n + 6) % 7);
    if (n == 60) {
        dt.year = 1900;
        dt.month = 2;
        dt.day = 29;
        dt.yearDay = 59;
        return dt;
    }
    const int64_t days = util_days_from_civil(1899, 12, n < 60 ? 31 : 30) + n;
    int64_t y = 0, m = 0, d = 0;
    util_civil_from_days(days, y, m, d);
    dt.year = static_cast<int32_t>(y);
    dt.month = static_cast<int32_t>(m);
    dt.day = static_cast<int32_t>(d);
    dt.yearDay = static_cast<int32_t>(days - util_days_from_civil(y, 1, 1));
    return dt;
}

constexpr int64_t kLastSerial = 2958465;  // 9999-12-31

TEST(XlsxNumberFormat, EverySerialDayReadsAsTheCalendar) {
    // Every whole-day serial of the 1900 system.
    for (int64_t n = 1; n <= kLastSerial; ++n) {
        XlsxDateTime got;
        xlsx_serial_day(n, got);
        const XlsxDateTime want = calendarDay1900(n);
        ASSERT_TRUE(got.year == want.year && got.month == want.month && got.day == want.day &&
                    got.weekday == want.weekday && got.yearDay == want.yearDay)
            << "serial " << n << ": " << got.year << "-" << got.month << "-" << got.day << " ("
            << got.weekday << ", day " << got.yearDay << "), want " << want.year << "-"
            << want.month << "-" << want.day << " (" << want.weekday << ", day " << want.yearDay
            << ")";
    }

    // Serials out of the range give no date.
    for (const int64_t n : {int64_t(-1), int64_t(0), kLastSerial + 1, int64_t(1) << 40}) {
        XlsxDateTime untouched;
        xlsx_serial_day(n, untouched);
        EXPECT_EQ(untouched.year, XlsxDateTime().year);
        EXPECT_EQ(untouched.yearDay, XlsxDateTime().yearDay);
    }

    // Every whole day of the 1904 system as a date format shows it: day 0 is
    // Friday, 1904-01-01.
    const char* const weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
    const int64_t first1904 = util_days_from_civil(1904, 1, 1);
    std::string out, want;
    char buf[32];
    for (int64_t n = 0; n + 1462 <= kLastSerial; ++n) {
        int64_t y = 0, m = 0, d = 0;
        util_civil_from_days(first1904 + n, y, m, d);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d ", static_cast<int>(y), static_cast<int>(m),
                      static_cast<int>(d));
        want.assign(buf).append(weekdays[(5 + n) % 7]);
        int32_t kind = 0;
        ASSERT_TRUE(xlsx_render_value("yyyy-mm-dd dddd", std::to_string(n), out, kind, true));
        ASSERT_EQ(out, want) << "1904 day " << n;
        ASSERT_EQ(kind, XLSXFunc::kKindDate);
    }
}

TEST(XlsxNumberFormat, DateTimesOfBothSystemsAtTheirEdges) {
    // The time of day and its carry into the next day; the last day of the
    // range keeps its date and stops at its last second.
    struct Edge {
        const char* value;
        bool date1904;
        const char* text;
    } edges[] = {
        {"1", false, "1900-01-01 00:00:00"},
        {"59.5", false, "1900-02-28 12:00:00"},
        {"59.99999999", false, "1900-02-29 00:00:00"},
        {"60.75", false, "1900-02-29 18:00:00"},
        {"61", false, "1900-03-01 00:00:00"},
        {"366", false, "1900-12-31 00:00:00"},
        {"367.0000057871", false, "1901-01-01 00:00:01"},
        {"1462.5", false, "1904-01-01 12:00:00"},
        {"2958464.99999999", false, "9999-12-31 00:00:00"},
        {"2958465.99999999", false, "9999-12-31 23:59:59"},
        {"0.5", true, "1904-01-01 12:00:00"},
        {"0.99999999", true, "1904-01-02 00:00:00"},
        {"59", true, "1904-02-29 00:00:00"},
        {"2957002.99999999", true, "9999-12-31 00:00:00"},
        {"2957003.99999999", true, "9999-12-31 23:59:59"},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(std::string(e.value) + (e.date1904 ? " (1904)" : ""));
        std::string out;
        int32_t kind = 0;
        ASSERT_TRUE(xlsx_render_value("yyyy-mm-dd hh:mm:ss", e.value, out, kind, e.date1904));
        EXPECT_EQ(out, e.text);
    }
}

}  // namespace
