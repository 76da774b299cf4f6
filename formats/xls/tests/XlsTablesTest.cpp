// Table tests of the serial dates, the cell text parsers, the formula tokens, the
// picture identifier and the container sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/XlsMd4.h"

namespace {

// Pins the serials of the 1900 system, in which 29 February 1900 counts as day 60 and 1 March is
// therefore 61. Dates outside 1900 to 2900, or absent from the calendar, must give serial 0.
TEST(XlsDates, DateToSerial1900) {
    struct Case {
        int y, m, d;
        int64_t serial;
    } cases[] = {
        {1900, 1, 1, 1},      {1900, 2, 28, 59},      {1900, 2, 29, 60},    {1900, 3, 1, 61},
        {2020, 1, 31, 43861}, {2900, 12, 31, 365609}, {2020, 2, 29, 43890}, {2000, 2, 29, 36585},
        {2100, 2, 29, 0},     {2020, 4, 31, 0},       {1899, 12, 31, 0},    {2901, 1, 1, 0},
        {2020, 13, 1, 0},     {2020, 0, 1, 0},        {2020, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that a refused date really has its output set to 0.
        int64_t s = -1;
        xls_date_to_serial(c.y, c.m, c.d, &s);
        EXPECT_EQ(s, c.serial) << c.y << "-" << c.m << "-" << c.d;
    }
    // Every day of the range, century years included, is one serial after the
    // day before and reads back as itself.
    int64_t previous = 0;
    for (int y = 1900; y <= 2900; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d) {
                int64_t s = 0;
                // Days such as 31 April are refused and skipped. If an existing day were refused,
                // the next accepted serial would normally jump by two and fail the check below.
                if (xls_date_to_serial(y, m, d, &s) != 0) continue;
                ASSERT_EQ(s, previous + 1) << y << "-" << m << "-" << d;
                int yy, mm, dd;
                xls_serial_to_date_system(s, false, &yy, &mm, &dd);
                // Packing the date as yyyymmdd compares three numbers at once: 31 January 2020
                // becomes 20200131.
                ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d) << s;
                previous = s;
            }
    // 1001 years of 365 days make 365365; 243 leap days and the extra 29 February 1900 bring that
    // to 365609.
    EXPECT_EQ(previous, 365609);
}

// The same serial means different days in the two systems: 43861 is 31 January 2020 counted from
// 1900 and 1 February 2024 counted from 1904, 1462 days later. Reading goes past the writer's
// limit of 2900, up to 31 December 9999.
TEST(XlsDates, SerialToDateInBothSystems) {
    struct Case {
        int64_t serial;
        bool is1904;
        int ymd;
    } cases[] = {
        {1, false, 19000101},       {59, false, 19000228},    {60, false, 19000229},
        {61, false, 19000301},      {43861, false, 20200131}, {365609, false, 29001231},
        {0, false, 19000100},       {-5, false, 18999995},    {0, true, 19040101},
        {1, true, 19040102},        {1461, true, 19080101},   {43861, true, 20240201},
        {2958465, false, 99991231},
    };
    for (const Case& c : cases) {
        int y, m, d;
        xls_serial_to_date_system(c.serial, c.is1904, &y, &m, &d);
        // Serials below 1 stay in January 1900 with the serial as the day, so -5 gives day -5. A
        // negative day does not pack into yyyymmdd, hence the separate checks.
        if (c.serial == -5) {
            EXPECT_EQ(y, 1900);
            EXPECT_EQ(m, 1);
            EXPECT_EQ(d, -5);
            continue;
        }
        EXPECT_EQ(y * 10000 + m * 100 + d, c.ymd) << c.serial << (c.is1904 ? " 1904" : " 1900");
    }
    // Every day of three centuries goes there and back.
    for (int64_t s = 61; s < 110000; s += 7) {
        // Serials are sampled a week apart, from 61, the first day after 29 February 1900, into
        // the year 2201.
        int y, m, d;
        xls_serial_to_date_system(s, false, &y, &m, &d);
        int64_t back = 0;
        if (y <= 2900) {
            xls_date_to_serial(y, m, d, &back);
            ASSERT_EQ(back, s);
        }
    }
    // Serials whose date does not fit the outputs are no date, in constant time and
    // without overflow (the sanitizer build checks the latter).
    for (int64_t serial : {INT64_MAX, INT64_MIN, int64_t(INT32_MIN) - 1}) {
        for (bool is1904 : {false, true}) {
            // Values of 7 make sure that all three outputs are overwritten with zeros.
            int y = 7, m = 7, d = 7;
            xls_serial_to_date_system(serial, is1904, &y, &m, &d);
            EXPECT_EQ(y * 10000 + m * 100 + d, 0) << serial << " " << is1904;
        }
    }
}

// Cell texts on their way to a birthday: a serial beyond the 32-bit range of days,
// or no number at all, is no date (-1 and zeros) instead of a day that overflows.
TEST(XlsDates, TextSerialOutOfRangeIsNoDate) {
    // An ymd of -1 means that only the return code is checked, as for the two ends of the 32-bit
    // range. One below the lower end, -2147483649, is already refused. A fraction is dropped:
    // 43861.75 is still 31 January 2020.
    struct Case {
        const char* text;
        int rc;
        int ymd;  // y * 10000 + m * 100 + d
    } cases[] = {
        {"43861.75", 0, 20200131},  {"-5", 0, 18999995},       {"0", 0, 19000100},
        {"2147483647", 0, -1},      {"-2147483648", 0, -1},    {"-1e19", -1, 0},
        {"-9.3e18", -1, 0},         {"1e19", -1, 0},           {"1e300", -1, 0},
        {"-2147483649", -1, 0},     {"nan", -1, 0},            {"-inf", -1, 0},
    };
    for (const Case& c : cases) {
        int y = 7, m = 7, d = 7;
        EXPECT_EQ(xls_text_serial_to_date(c.text, &y, &m, &d), c.rc) << c.text;
        // The std::string makes this compare characters; two const char pointers would compare
        // addresses.
        if (c.text == std::string("-5")) {
            EXPECT_EQ(y * 10000 + m * 100, 19000100);
            EXPECT_EQ(d, -5);
        } else if (c.ymd >= 0) {
            EXPECT_EQ(y * 10000 + m * 100 + d, c.ymd) << c.text;
        }
    }
}

// Commas are skipped, while a plus sign, a space or a letter refuses the text. A second minus or
// dot is not an error: "1-2" gives 1 and "1..2" gives 1.0. Seventeen digits still pass, nineteen
// do not.
TEST(XlsParsers, IntegerAndDecimal) {
    struct IntCase {
        const char* text;
        int rc;
        int64_t value;
    } ints[] = {
        {"1,234", 0, 1234},
        {"-45", 0, -45},
        {"", 0, 0},
        {"1-2", 0, 1},
        {"--3", 0, 0},
        {"12a", -1, 0},
        {"+5", -1, 0},
        {"1.5", -1, 0},
        {" 1", -1, 0},
        {"123456789", 0, 123456789},
        {"9876543210", 0, 9876543210LL},
        {"-99999999999999999", 0, -99999999999999999LL},
        {"1234567890123456789", -1, 0},
    };
    for (const IntCase& c : ints) {
        // The preset 77 shows that a refused text sets the value to 0 instead of leaving it alone.
        int64_t v = 77;
        EXPECT_EQ(xls_parse_integer(c.text, &v), c.rc) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    struct DecCase {
        const char* text;
        int rc;
        double value;
    } decs[] = {
        {"1..2", 0, 1.0}, {".5", 0, 0.5}, {"-3.25", 0, -3.25}, {"1,234.5", 0, 1234.5},
        {"1e5", -1, 0},   {"+1", -1, 0},  {"1 ", -1, 0},       {"1234567890123456789", -1, 0},
    };
    for (const DecCase& c : decs) {
        double v = 77;
        EXPECT_EQ(xls_parse_decimal(c.text, &v), c.rc) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

// The parsers check the shape of the text, not the calendar. "abcd-ef-gh" has the right shape and
// succeeds with zeros, which xls_date_to_serial then turns into serial 0. Years need four digits,
// and slashes are taken only in month/day/year order.
TEST(XlsParsers, DateTimeAndDuration) {
    struct Case {
        const char* text;
        int rc;
        int a, b, c;
    } dates[] = {
        {"2020-1-3", 0, 2020, 1, 3},  {"01/31/2020", 0, 2020, 1, 31},
        {"20200131", 0, 2020, 1, 31}, {"1900-02-29", 0, 1900, 2, 29},
        {"20-01-31", -1, 0, 0, 0},    {"2020-001-31", -1, 0, 0, 0},
        {"1/31/20", -1, 0, 0, 0},     {"2020/01/31", -1, 0, 0, 0},
        {"2020-01-31x", -1, 0, 0, 0}, {"2020-01-31-1", -1, 0, 0, 0},
        {"2020", -1, 0, 0, 0},        {"abcd-ef-gh", 0, 0, 0, 0},
    };
    for (const Case& c : dates) {
        int y = 9, m = 9, d = 9;
        EXPECT_EQ(xls_parse_date_text(c.text, &y, &m, &d), c.rc) << c.text;
        EXPECT_EQ(y * 10000 + m * 100 + d, c.a * 10000 + c.b * 100 + c.c) << c.text;
    }
    // Here a, b and c are hours, minutes and seconds. Without colons exactly six digits are
    // needed, so "12301" is refused.
    Case times[] = {
        {"1:2:3", 0, 1, 2, 3},  {"123015", 0, 12, 30, 15}, {"12:30", -1, 0, 0, 0},
        {"12301", -1, 0, 0, 0}, {"1:2:3:4", -1, 0, 0, 0},  {"123:0:0", -1, 0, 0, 0},
    };
    for (const Case& c : times) {
        int h = 9, m = 9, s = 9;
        EXPECT_EQ(xls_parse_time_text(c.text, &h, &m, &s), c.rc) << c.text;
        EXPECT_EQ(h * 10000 + m * 100 + s, c.a * 10000 + c.b * 100 + c.c) << c.text;
    }
    // Durations use only a and b. The compact form needs four digits: "0130" is 1:30, but "130" is
    // refused.
    Case durations[] = {
        {"12:5", 0, 12, 5, 0},
        {"0130", 0, 1, 30, 0},
        {"130", -1, 0, 0, 0},
        {"1:305", -1, 0, 0, 0},
    };
    for (const Case& c : durations) {
        int h = 9, m = 9;
        EXPECT_EQ(xls_parse_duration_text(c.text, &h, &m), c.rc) << c.text;
        EXPECT_EQ(h * 100 + m, c.a * 100 + c.b) << c.text;
    }
}

// Token list builder: (kind, data) pairs.
std::vector<uint8_t> tokenList(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& toks) {
    // The list starts with a 16-bit token count, and each token has its kind, a 16-bit length and
    // its data. Both numbers have the high byte first, the layout writeShowcase builds by hand.
    std::vector<uint8_t> out = {static_cast<uint8_t>(toks.size() >> 8),
                                static_cast<uint8_t>(toks.size())};
    for (const auto& [kind, data] : toks) {
        out.push_back(kind);
        out.push_back(static_cast<uint8_t>(data.size() >> 8));
        out.push_back(static_cast<uint8_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// String tokens (kind 0) carry a closing NUL in their data; number, operator and boolean tokens do
// not.
std::vector<uint8_t> bytesOf(const char* s, bool withNul = false) {
    std::vector<uint8_t> v(s, s + std::strlen(s));
    if (withNul) v.push_back(0);
    return v;
}

// The input is a little-endian length followed by tokens in postfix order; "5+2" has 3 + 3 + 1 = 7
// bytes. The 0xC0 bits in a column's high byte mark a relative reference, giving kind 5 with them
// and kind 12 without. A bad overall length returns -221, a bad token -1.
TEST(XlsFormula, DecodeTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> biff;  // formula length then tokens
        int rc;
        std::vector<uint8_t> tokens;
    } cases[] = {
        {"5+2",
         {7, 0, 0x1E, 5, 0, 0x1E, 2, 0, 0x03},
         0,
         tokenList({{2, bytesOf("5")}, {2, bytesOf("2")}, {6, bytesOf("+")}})},
        {"SUM(A1:B2)",
         {13, 0, 0x25, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0, 0x22, 1, 4, 0},
         0,
         tokenList({{10, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0}}, {9, {1, 'S', 'U', 'M'}}})},
        {"sum attribute", {4, 0, 0x19, 0x10, 0, 0}, 0, tokenList({{6, bytesOf("SUM")}})},
        {"compare",
         {5, 0, 0x1D, 1, 0x1D, 0, 0x0D},
         0,
         tokenList({{4, bytesOf("TRUE")}, {4, bytesOf("FALSE")}, {6, bytesOf(">")}})},
        {"string", {6, 0, 0x17, 3, 0, 'a', 'b', 'c'}, 0, tokenList({{0, bytesOf("abc", true)}})},
        {"reference", {5, 0, 0x44, 2, 0, 3, 0xC0}, 0, tokenList({{5, {0, 2, 0, 3}}})},
        {"absolute reference", {5, 0, 0x24, 2, 0, 3, 0}, 0, tokenList({{12, {0, 2, 0, 3}}})},
        {"unknown function", {3, 0, 0x21, 0xFF, 0x7F}, -1, {}},
        {"volatile attribute", {4, 0, 0x19, 0x01, 0, 0}, -1, {}},
        {"empty", {0, 0}, -221, {}},
        {"length past the record", {40, 0, 0x1E, 5, 0}, -221, {}},
        {"token cut short", {2, 0, 0x1E, 5}, -1, {}},
        {"string past the end", {4, 0, 0x17, 200, 0, 'a'}, -1, {}},
    };
    for (const Case& c : cases) {
        uint8_t out[256];
        EXPECT_EQ(xls_decode_formula(c.biff.data(), c.biff.size(), out, sizeof out), c.rc)
            << c.what;
        if (c.rc == 0) {
            // Success returns 0 and not a size, so only as many bytes as the expected list holds
            // are compared.
            std::vector<uint8_t> got(out, out + c.tokens.size());
            EXPECT_EQ(got, c.tokens) << c.what;
        }
    }
    // A small output buffer is refused, never overrun.
    std::vector<uint8_t> many = {0, 0};
    for (int i = 0; i < 40; ++i) many.insert(many.end(), {0x1E, 1, 0});
    // Forty tokens of 3 bytes make 120, which fits the low byte, so the high byte can stay 0.
    // Decoded, they need 2 + 40 * 4 = 162 bytes, far more than the 60 offered.
    many[0] = static_cast<uint8_t>(many.size() - 2);
    uint8_t small[60];
    EXPECT_EQ(xls_decode_formula(many.data(), many.size(), small, sizeof small), -222);
}

// A positive result is the number of bytes written, including the two-byte length. 70000 does not
// fit the 16-bit integer token, so it becomes an eight-byte double: 2 + 1 + 8 = 11. Decoding and
// compiling are not full inverses, as the SUM operator token that the decoder emits is refused
// here.
TEST(XlsFormula, CompileTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tokens;
        int rc;
        std::vector<uint8_t> biff;
    } cases[] = {
        {"5+2",
         tokenList({{2, bytesOf("5")}, {2, bytesOf("2")}, {6, bytesOf("+")}}),
         9,
         {7, 0, 0x1E, 5, 0, 0x1E, 2, 0, 0x03}},
        {"abc", tokenList({{0, bytesOf("abc", true)}}), 8, {6, 0, 0x17, 3, 0, 'a', 'b', 'c'}},
        {"< and >", tokenList({{6, bytesOf("<")}, {6, bytesOf(">")}}), 4, {2, 0, 0x09, 0x0D}},
        {"big integer",
         tokenList({{2, bytesOf("70000")}}),
         11,
         {9, 0, 0x1F, 0, 0, 0, 0, 0, 0x17, 0xF1, 0x40}},
        {"relative reference", tokenList({{5, {0, 2, 0, 3}}}), 7, {5, 0, 0x44, 2, 0, 3, 0xC0}},
        {"function", tokenList({{9, {2, 'R', 'O', 'U', 'N', 'D'}}}), 6, {4, 0, 0x22, 2, 27, 0}},
        {"unknown function", tokenList({{9, {1, 'N', 'O', 'P', 'E'}}}), -1, {}},
        {"decoder's SUM has no token", tokenList({{6, bytesOf("SUM")}}), -1, {}},
        {"kind 13", tokenList({{13, {}}}), -1, {}},
        {"number text too long", tokenList({{3, std::vector<uint8_t>(50, '1')}}), -2, {}},
        {"count beyond the list", {0, 5, 2, 0, 1, '1'}, -1, {}},
    };
    for (const Case& c : cases) {
        uint8_t out[64];
        int n = xls_compile_formula(c.tokens.data(), c.tokens.size(), out, sizeof out);
        EXPECT_EQ(n, c.rc) << c.what;
        // On failure n is negative and cannot serve as a length for the copy.
        if (n > 0) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.biff) << c.what;
        }
    }
    // Output too small for the next token.
    auto list = tokenList({{2, bytesOf("5")}, {2, bytesOf("2")}, {6, bytesOf("+")}});
    // The length and the first number take 5 bytes; the second number would need 8, so it no
    // longer fits into 6.
    uint8_t out[6];
    EXPECT_EQ(xls_compile_formula(list.data(), list.size(), out, sizeof out), -2);
}

// Lookups work by number and by name. Numbers without an entry, such as 2, return -1, and names
// are matched in upper case, so "sum" is not found.
TEST(XlsFormula, FunctionTable) {
    char name[32];
    int args = -1, number = -1;
    EXPECT_EQ(xls_function_by_id(26, name, &args), 0);
    EXPECT_STREQ(name, "SIGN");
    EXPECT_EQ(args, 1);
    EXPECT_EQ(xls_function_by_id(336, name, &args), 0);
    EXPECT_STREQ(name, "CONCATENATE");
    EXPECT_EQ(xls_function_by_id(2, name, &args), -1);
    EXPECT_EQ(xls_function_by_name("ISBLANK", &number), 0);
    EXPECT_EQ(number, 129);
    EXPECT_EQ(xls_function_by_name("sum", &number), -1);
}

TEST(XlsMd4, Rfc1320Vectors) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const Case& c : cases) {
        XlsMd4Context ctx;
        md4_init(&ctx);
        // Fed in uneven pieces.
        size_t n = std::strlen(c.text);
        // Pieces of 7 bytes do not line up with MD4's 64-byte blocks: in the 80-character text the
        // piece at 63 straddles the boundary. For the empty text the loop does not run, and the
        // digest comes from md4_final alone.
        for (size_t i = 0; i < n; i += 7) md4_update(&ctx, c.text + i, std::min<size_t>(7, n - i));
        uint8_t d[16];
        md4_final(&ctx, d);
        char hex[33];
        // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands
        // in hex[32], hence the 33 bytes.
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        EXPECT_STREQ(hex, c.hex) << c.text;
    }
}

// A 512-byte FAT sector has 128 entries, and the counts fit if n, the FAT sectors themselves and
// one more sector need entries: 126 + 1 + 1 = 128 takes one sector, 127 takes two. Likewise 13842
// + 109 + 1 = 109 * 128. The compound file header lists only 109 FAT sectors, so the cases around
// that number cover the step beyond it.
TEST(XlsContainer, FatSectorCounts) {
    struct Case {
        uint32_t n, c;
    } cases[] = {{8, 1}, {126, 1}, {127, 2}, {13842, 109}, {13843, 110}, {14065, 111}};
    for (const Case& c : cases) EXPECT_EQ(xls_count_fat_sectors(c.n), c.c) << c.n;
}

}  // namespace
