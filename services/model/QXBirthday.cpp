/*
 * Turns the year, month and day numbers of a shared record into a local timestamp, into checked
 * calendar parts or into text. getDate does the range tests, and getDateComponents builds on it,
 * so both refuse the same days; localizedDate prints the raw numbers without any test. Setters
 * write straight into the record, so every copy of the object sees a change at once.
 */
#include "services/model/QXBirthday.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace {

// 2000 is a leap year, so 29 February without a year passes the day test in getDate.
constexpr int32_t kYearWithoutYear = 2000;  // the date formatter's default year

bool isLeap(int32_t year) {
    // The century rule matters for old birthdays: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t daysInMonth(int32_t year, int32_t month) {
    static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeap(year)) return 29;
    // The index is not tested here, so month must be 1 to 12; getDate's condition checks the month
    // before it calls this.
    return days[month - 1];
}

}  // namespace

QXBirthday::QXBirthday() : wrapper(std::make_shared<QXCBirthday>()) {}

QXBirthday::QXBirthday(int32_t year, int32_t month, int32_t day) : QXBirthday() {
    setYear(year);
    setMonth(month);
    setDay(day);
}

QXBirthday::QXBirthday(std::shared_ptr<QXCBirthday> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCBirthday>()) {}

QXBirthday QXBirthday::initWithMonth(int32_t month, int32_t day) {
    return QXBirthday(0, month, day);
}

std::optional<int64_t> QXBirthday::getDate() const {
    if (isEmpty()) return std::nullopt;
    // The formatter reads only what a four-digit year pattern and real
    // calendar months and days allow.
    int32_t year = yearIgnored() ? kYearWithoutYear : wrapper->year;
    int32_t month = wrapper->month;
    int32_t day = wrapper->day;
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    // A negative value lets mktime work out whether daylight saving applies on that day; a fixed 0
    // could shift the result by an hour in summer.
    parts.tm_isdst = -1;
    std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1) && (parts.tm_year != year - 1900)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(seconds);
}

std::optional<QXDateComponents> QXBirthday::getDateComponents() const {
    std::optional<int64_t> date = getDate();
    if (!date) return std::nullopt;
    std::time_t seconds = static_cast<std::time_t>(*date);
    std::tm parts{};
    if (!localtime_r(&seconds, &parts)) return std::nullopt;
    QXDateComponents components;
    // The year is left unset for a day without one, so the placeholder 2000 does not reach the
    // caller.
    if (!yearIgnored()) components.year = parts.tm_year + 1900;
    components.month = parts.tm_mon + 1;
    components.day = parts.tm_mday;
    return components;
}

std::string QXBirthday::localizedDate() const {
    char text[64];
    if (wrapper->year > 0) {
        // Three 32-bit numbers and two dashes need at most 35 characters, so 64 bytes hold even
        // out-of-range values. Year 85, month 3, day 9 gives "0085-03-09".
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", wrapper->year, wrapper->month,
                      wrapper->day);
    } else {
        std::snprintf(text, sizeof text, "%02d-%02d", wrapper->month, wrapper->day);
    }
    return text;
}
