// Number-format rendering: one table of format code, stored value, rendered
// text and kind, covering digit groups, percent, sections, scientific,
// dates, times, elapsed times, literals and the failures.
#include <gtest/gtest.h>

#include "formats/xlsx/XLSXFunc.h"
#include "formats/xlsx/xlsx_numfmt.h"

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

}  // namespace
