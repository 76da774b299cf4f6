// The direct date reading and writing agree with the platform's formatter
// (through the core helpers) on every pattern of the cells and exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/sheet/SheetDates.h"

namespace {

// Year, month and day patterns. They mix padded and unpadded fields, separators and none, and
// different field orders.
const char* const kFull[] = {"MM/dd/yyyy", "yyyy-MM-dd",   "yyyyMMdd",  "dd-MM-yyyy",
                             "dd.MM.yyyy", "yyyy年M月d日", "dd/MM/yyyy"};
const char* const kMonthDay[] = {"MM/dd", "MM-dd", "MMdd", "dd.MM", "M月d日", "dd/MM"};

// Builds the texts both readers are tried on. The loops give 8 x 7 x 8 = 448 pairs, each with 9
// longer forms, so 4480 texts before the hand-picked ones.
std::vector<std::string> corpus() {
    std::vector<std::string> texts;
    const char* const groups[] = {"1", "01", "12", "13", "29", "31", "2000", "20190701"};
    const char* const seps[] = {"/", "-", ".", "年", "月", "", "--"};
    for (const char* a : groups)
        for (const char* s1 : seps)
            for (const char* b : groups) {
                // With "12", "/" and "31" this adds "12/31", and the inner loops add such texts as
                // "12/31/2020". The empty separator gives bare digit runs such as "1231".
                texts.push_back(std::string(a) + s1 + b);
                for (const char* s2 : {"/", "-", "月"})
                    for (const char* c : {"1", "05", "2020"})
                        texts.push_back(std::string(a) + s1 + b + s2 + c);
            }
    // Shapes the loops cannot make: leading or trailing separators and spaces, full-width digits,
    // and leap days in leap and common years (1600 has a 29 February in the Gregorian calendar,
    // 1700 has none).
    for (const char* t :
         {"2019年7月1日", "2019年07月01日", "7月1日",         "07月01日",    "2019年7月1",
          "12/24/",       "/12/24",         "12/24/2020/",    "1990-05-06.", "-1990-05-06",
          "1990-05-06 ",  " 1990-05-06",    "２０２０-01-01", "02/29/2021",  "02/29/2020",
          "02-29",        "0229",           "1231",           "12/31",       "2020-1-5",
          "1582-10-10",   "1600-02-29",     "1700-02-29",     "9999-12-31",  "0001-01-01",
          "2019年7月1",   "2019年7月",      "12/24 ",         "12／24",      "00/00/2000",
          "13/01/2000"})
        texts.push_back(t);
    return texts;
}

}  // namespace

TEST(SheetDates, ReadingAgreesWithThePlatform) {
    int checked = 0;
    for (const std::string& text : corpus()) {
        for (const char* p : kFull) {
            // Both sides start from the same 7s and are compared even when parsing fails, so a
            // reader that leaves different values behind on failure is caught too.
            int32_t y1 = 7, m1 = 7, d1 = 7, y2 = 7, m2 = 7, d2 = 7;
            const bool a = util_parse_ymd(p, text, y1, m1, d1);
            const bool b = sheet_parse_ymd(p, text, y2, m2, d2);
            ASSERT_EQ(a, b) << p << " [" << text << "]";
            ASSERT_EQ((std::vector<int>{y1, m1, d1}), (std::vector<int>{y2, m2, d2}))
                << p << " " << text;
            ++checked;
        }
        for (const char* p : kMonthDay) {
            int32_t m1 = 7, d1 = 7, m2 = 7, d2 = 7;
            const bool a = util_parse_md(p, text, m1, d1);
            const bool b = sheet_parse_md(p, text, m2, d2);
            ASSERT_EQ(a, b) << p << " [" << text << "]";
            ASSERT_EQ((std::vector<int>{m1, d1}), (std::vector<int>{m2, d2})) << p << " " << text;
        }
    }
    // Counts only the full-date comparisons, 7 for each text. The bound keeps the test from
    // passing on an empty or badly shrunken corpus.
    EXPECT_GT(checked, 1000);
}

TEST(SheetDates, WritingAgreesWithThePlatform) {
    for (const char* p : kFull) {
        // Months 0 and 13, days 0 and 32, and dates such as 30 February are included on purpose:
        // both writers must give the same text for impossible dates as well.
        for (int y : {1, 1582, 1600, 1900, 1999, 2000, 2020, 2100, 9999})
            for (int m : {0, 1, 2, 9, 12, 13})
                for (int d : {0, 1, 9, 28, 29, 30, 31, 32})
                    ASSERT_EQ(util_format_ymd(p, y, m, d), sheet_format_ymd(p, y, m, d))
                        << p << " " << y << "-" << m << "-" << d;
    }
    for (const char* p : kMonthDay)
        for (int m : {0, 1, 2, 9, 12, 13})
            for (int d : {0, 1, 9, 28, 29, 30, 31, 32})
                ASSERT_EQ(util_format_md(p, m, d), sheet_format_md(p, m, d))
                    << p << " " << m << "-" << d;
}
