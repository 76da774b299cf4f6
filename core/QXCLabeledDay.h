// A labeled date (anniversary and the like).
#pragma once

#include "core/QXCBirthday.h"
#include "core/QXCLabel.h"

class QXCLabeledDay {
  public:
    QXCLabel label;
    QXCBirthday date;

    QXCLabeledDay() = default;
    QXCLabeledDay(const QXCLabel& label, const QXCBirthday& date) : label(label), date(date) {}

    // True when the date is empty.
    bool isEmpty() const;
    // Both empty: equal. Otherwise equal label texts and equal year, month, day.
    bool isEqual(const QXCLabeledDay& other) const;
};
