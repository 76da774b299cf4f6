// A labeled date (anniversary and the like) as the screens see it, over one
// shared core record. Copies of the object share the record. Label and date
// live inside the record: `label` and `date` hand out new objects over
// copies, `setLabel` and `setDate` copy the given values in.
#pragma once

#include <memory>

#include "core/QXCLabeledDay.h"
#include "services/model/QXBirthday.h"
#include "services/model/QXLabel.h"

class QXLabeledDay {
  public:
    // A new record: the label copied in, then the date.
    QXLabeledDay(const QXLabel& label, const QXBirthday& date);
    // Shares the record; a null pointer gets a new default record.
    explicit QXLabeledDay(std::shared_ptr<QXCLabeledDay> record);

    // The record itself; valid while this object (or a copy) lives.
    QXCLabeledDay* getQXCLabeledDay() const { return wrapper.get(); }

    QXLabel label() const;
    void setLabel(const QXLabel& label);
    QXBirthday date() const;
    void setDate(const QXBirthday& date);

  private:
    std::shared_ptr<QXCLabeledDay> wrapper;
};
