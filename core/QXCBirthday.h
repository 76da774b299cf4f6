// A date without time of day: birthdays and labeled dates of a contact.
#pragma once

#include <cstdint>

class QXCBirthday {
  public:
    // Month and day count from 1; a year below 1 means the date has no year.
    // All three at 0 is the empty date.
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;

    QXCBirthday() = default;
    QXCBirthday(int32_t year, int32_t month, int32_t day) : year(year), month(month), day(day) {}

    // True when none of year, month and day is above 0.
    bool isEmpty() const;
    // True when the year is below 1.
    bool yearIgnored() const;
    // True when year, month and day are pairwise equal.
    bool isEqual(const QXCBirthday& other) const;
};
