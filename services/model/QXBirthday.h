// A calendar day as the screens see it (birthdays, labeled dates), over one
// shared core record. Copies of a QXBirthday share the record; the sharing
// constructor shares the caller's record, every other constructor makes one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/QXCBirthday.h"

// Calendar parts of a day; the year is absent for a day without a year.
struct QXDateComponents {
    std::optional<int32_t> year;
    int32_t month = 0;
    int32_t day = 0;
};

class QXBirthday {
  public:
    // A new record 0/0/0 (no date).
    QXBirthday();
    // A new record with the three numbers (not range-tested).
    QXBirthday(int32_t year, int32_t month, int32_t day);
    // Shares the record; a null pointer gets a new empty record.
    explicit QXBirthday(std::shared_ptr<QXCBirthday> record);
    // A new record for a day without a year (year 0).
    static QXBirthday initWithMonth(int32_t month, int32_t day);

    // The record itself; valid while this object (or a copy) lives.
    QXCBirthday* getQXCBirthday() const { return wrapper.get(); }

    int32_t year() const { return wrapper->year; }
    void setYear(int32_t value) { wrapper->year = value; }
    int32_t month() const { return wrapper->month; }
    void setMonth(int32_t value) { wrapper->month = value; }
    int32_t day() const { return wrapper->day; }
    void setDay(int32_t value) { wrapper->day = value; }

    bool isEmpty() const { return wrapper->isEmpty(); }
    bool yearIgnored() const { return wrapper->yearIgnored(); }

    // Local midnight of the day in seconds since 1970; nothing for an empty
    // day or one that is not a calendar day. A day without a year falls in
    // the year 2000.
    std::optional<int64_t> getDate() const;
    // Year (when the day has one), month and day of getDate(); nothing when
    // getDate() gives nothing.
    std::optional<QXDateComponents> getDateComponents() const;
    // "yyyy-mm-dd" with a year above 0, else "mm-dd" ("00-00" for no date).
    std::string localizedDate() const;

  private:
    std::shared_ptr<QXCBirthday> wrapper;
};
