// Calendar dates with numeric patterns: the direct reading and writing agree
// with ICU's strict formatter on every pattern the imports and exports use,
// and no date depends on a local midnight existing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/native/util_native.h"

// The tests compare paired functions, a plain one and one with "formatter" in its name, on the
// same patterns and inputs, so the expected result comes from the formatter and not from a table.
// Texts from a generated corpus drive the reading, a grid of numbers the writing. Days without a
// local midnight need another time zone, so one test starts this same binary again for each zone
// with TZ replaced, and the child runs only the disabled test. Parent and child share one table of
// days: the parent takes its zones from it, the child the rows of its own zone. The child's exit
// status carries the result back.
extern char** environ;

namespace {

// Both fixed-width and single-letter fields are here, and yyyyMMdd has no separator to show where
// a field ends.
const char* const kFull[] = {"MM/dd/yyyy", "yyyy-MM-dd",   "yyyyMMdd",  "dd-MM-yyyy",
                             "dd.MM.yyyy", "yyyy年M月d日", "dd/MM/yyyy"};
const char* const kMonthDay[] = {"MM/dd", "MM-dd", "MMdd", "dd.MM", "M月d日", "dd/MM"};

// Joins the groups and separators in every combination, mostly giving texts that fit no pattern,
// because both readers must also agree on what they refuse. The loops alone give 8 * 7 * 8 pairs
// with 10 texts each, 4480 in all; "2000" "-" "12" "-" "05" is one that fits yyyy-MM-dd.
std::vector<std::string> corpus() {
    std::vector<std::string> texts;
    const char* const groups[] = {"1", "01", "12", "13", "29", "31", "2000", "20190701"};
    const char* const seps[] = {"/", "-", ".", "年", "月", "", "--"};
    for (const char* a : groups)
        for (const char* s1 : seps)
            for (const char* b : groups) {
                texts.push_back(std::string(a) + s1 + b);
                for (const char* s2 : {"/", "-", "月"})
                    for (const char* c : {"1", "05", "2020"})
                        texts.push_back(std::string(a) + s1 + b + s2 + c);
            }
    // Near misses the loops do not build: stray spaces and separators, full-width digits, a
    // missing 日, and days on which calendars differ, such as 1582-10-10, which the Gregorian
    // changeover skipped, and 1700-02-29, a leap day only in the Julian calendar.
    for (const char* t :
         {"2019年7月1日", "2019年07月01日", "7月1日",         "07月01日",    "2019年7月1",
          "12/24/",       "/12/24",         "12/24/2020/",    "1990-05-06.", "-1990-05-06",
          "1990-05-06 ",  " 1990-05-06",    "２０２０-01-01", "02/29/2021",  "02/29/2020",
          "02-29",        "0229",           "1231",           "12/31",       "2020-1-5",
          "1582-10-10",   "1600-02-29",     "1700-02-29",     "9999-12-31",  "0001-01-01",
          "2019年7月1",   "2019年7月",      "12/24 ",         "12／24",      "00/00/2000",
          "13/01/2000",   "2018-11-04",     "11/04/2018",     "04-28",       ""})
        texts.push_back(t);
    return texts;
}

TEST(NativeDates, DirectReadingAgreesWithTheFormatter) {
    int checked = 0;
    for (const std::string& text : corpus()) {
        for (const char* p : kFull) {
            ASSERT_EQ(util_date_to_yyyymmdd_native(p, text),
                      util_date_to_yyyymmdd_formatter_native(p, text))
                << p << " [" << text << "]";
            ++checked;
        }
        for (const char* p : kMonthDay)
            ASSERT_EQ(util_date_to_mmdd_native(p, text),
                      util_date_to_mmdd_formatter_native(p, text))
                << p << " [" << text << "]";
    }
    // Keeps the test from passing on an empty or shrunken corpus; only the full-date comparisons
    // are counted.
    EXPECT_GT(checked, 1000);
}

TEST(NativeDates, DirectWritingAgreesWithTheFormatter) {
    for (const char* p : kFull) {
        // Months 0 and 13 and days 0 and 32 are out of range on purpose. In February, day 29 tells
        // the leap years 1600 and 2000 from 1900 and 2100.
        for (int y : {1, 1582, 1600, 1900, 1999, 2000, 2020, 2100, 9999})
            for (int m : {0, 1, 2, 9, 12, 13})
                for (int d : {0, 1, 9, 28, 29, 30, 31, 32})
                    ASSERT_EQ(util_format_ymd_native(p, y, m, d),
                              util_format_ymd_formatter_native(p, y, m, d))
                        << p << " " << y << "-" << m << "-" << d;
    }
    for (const char* p : kMonthDay)
        for (int m : {0, 1, 2, 9, 12, 13})
            for (int d : {0, 1, 9, 28, 29, 30, 31, 32})
                ASSERT_EQ(util_format_md_native(p, m, d), util_format_md_formatter_native(p, m, d))
                    << p << " " << m << "-" << d;
}

// Days on which daylight saving started at local midnight, so that the day
// began at 01:00 there; year 0 is a month and day read in a leap year (2000).
struct MidnightGap {
    const char* zone;
    int year, month, day;
};
// Rows of one zone must stay next to each other, since the parent compares a zone only with the
// last one it collected.
const MidnightGap kGaps[] = {
    {"America/Sao_Paulo", 2018, 11, 4}, {"Asia/Beirut", 2018, 3, 25},
    {"America/Havana", 2018, 3, 11},    {"America/Santiago", 2018, 8, 12},
    {"Asia/Tehran", 2018, 3, 22},       {"America/Asuncion", 2018, 10, 7},
    {"Africa/Cairo", 0, 4, 28},
};

// Run by SkippedLocalMidnights in a child process whose TZ names the zone:
// ICU takes the process's zone once, so each zone needs a fresh process.
TEST(NativeDatesInTheEnvironmentZone, DISABLED_ReadAndWriteTheGapDays) {
    const char* zone = std::getenv("TZ");
    ASSERT_NE(zone, nullptr);
    int found = 0;
    for (const MidnightGap& g : kGaps) {
        if (std::string(g.zone) != zone) continue;
        ++found;
        char ymd[16], md[8], iso[16], dotted[16];
        // The expected texts come from the row itself: 2018, 11, 4 gives "20181104", "1104",
        // "2018-11-04" and "04.11".
        std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", g.year, g.month, g.day);
        std::snprintf(md, sizeof md, "%02d%02d", g.month, g.day);
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", g.year, g.month, g.day);
        std::snprintf(dotted, sizeof dotted, "%02d.%02d", g.day, g.month);
        // The direct forms and the formatter alone (a quoted literal is left
        // to the formatter) must both keep the day.
        if (g.year > 0) {
            EXPECT_EQ(util_date_to_yyyymmdd_native("yyyy-MM-dd", iso), ymd);
            EXPECT_EQ(util_date_to_yyyymmdd_formatter_native("yyyy-MM-dd", iso), ymd);
            EXPECT_EQ(util_date_to_yyyymmdd_native("yyyy'-'MM'-'dd", iso), ymd);
            EXPECT_EQ(util_format_ymd_native("yyyy-MM-dd", g.year, g.month, g.day), iso);
            EXPECT_EQ(util_format_ymd_formatter_native("yyyy-MM-dd", g.year, g.month, g.day), iso);
            EXPECT_EQ(util_format_ymd_native("yyyy'-'MM'-'dd", g.year, g.month, g.day), iso);
        } else {
            EXPECT_EQ(util_date_to_mmdd_native("dd.MM", dotted), md);
            EXPECT_EQ(util_date_to_mmdd_formatter_native("dd.MM", dotted), md);
            // Month comes before day in the arguments even where the pattern writes the day first.
            EXPECT_EQ(util_format_md_native("dd.MM", g.month, g.day), dotted);
            EXPECT_EQ(util_format_md_formatter_native("dd.MM", g.month, g.day), dotted);
            EXPECT_EQ(util_format_md_native("dd'.'MM", g.month, g.day), dotted);
        }
    }
    // A TZ that matches no row would otherwise pass with nothing checked.
    EXPECT_GT(found, 0) << zone;
}

TEST(NativeDates, SkippedLocalMidnightsKeepTheirDays) {
    std::vector<std::string> zones;
    for (const MidnightGap& g : kGaps)
        if (zones.empty() || zones.back() != g.zone) zones.push_back(g.zone);
    for (const std::string& zone : zones) {
        std::vector<std::string> env;
        // An inherited TZ is left out, so the child sees a single value for it.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("TZ=", 0) != 0) env.push_back(*e);
        env.push_back("TZ=" + zone);
        std::vector<char*> envp;
        // The pointers are taken only once env is complete, as a later push_back could move the
        // strings.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter =
            "--gtest_filter=NativeDatesInTheEnvironmentZone.DISABLED_ReadAndWriteTheGapDays";
        // Without this flag the child would skip the DISABLED_ test and still exit with 0.
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::string quiet = "--gtest_brief=1";
        char* argv[] = {self.data(), filter.data(), disabled.data(), quiet.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal fails here too, and the remaining zones still run.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << zone;
    }
}

}  // namespace
