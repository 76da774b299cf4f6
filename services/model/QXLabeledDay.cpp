/*
 * Keeps a label and a date inside one core record and passes both in and out by value. Changing an
 * object returned by a getter therefore leaves the record alone until it is given back through the
 * matching setter.
 */
#include "services/model/QXLabeledDay.h"

#include <utility>

QXLabeledDay::QXLabeledDay(const QXLabel& label, const QXBirthday& date)
    : wrapper(std::make_shared<QXCLabeledDay>()) {
    setLabel(label);
    setDate(date);
}

QXLabeledDay::QXLabeledDay(std::shared_ptr<QXCLabeledDay> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCLabeledDay>()) {}

QXLabel QXLabeledDay::label() const {
    // QXLabel may fill an empty key in its record; over a copy, that does not reach the stored
    // label.
    return QXLabel(std::make_shared<QXCLabel>(wrapper->label));
}

void QXLabeledDay::setLabel(const QXLabel& label) {
    const QXCLabel& from = *label.getQXCLabel();
    wrapper->label.type = from.type;
    wrapper->label.key = from.key;
    wrapper->label.label = from.label;
}

QXBirthday QXLabeledDay::date() const {
    return QXBirthday(std::make_shared<QXCBirthday>(wrapper->date));
}

void QXLabeledDay::setDate(const QXBirthday& date) {
    const QXCBirthday& from = *date.getQXCBirthday();
    wrapper->date.year = from.year;
    wrapper->date.month = from.month;
    wrapper->date.day = from.day;
}
