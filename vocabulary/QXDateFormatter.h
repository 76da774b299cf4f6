// A date-format pair as the screens see it, wrapping one shared core record.
#pragma once

#include <memory>
#include <string>

#include "vocabulary/QXCDateFormatter.h"

class QXDateFormatter {
  public:
    // An object that stands for no pair until initWithQXCDateFormatter.
    QXDateFormatter();
    explicit QXDateFormatter(std::shared_ptr<QXCDateFormatter> formatter);

    // Keeps the record (shared with the caller); returns this object.
    QXDateFormatter* initWithQXCDateFormatter(std::shared_ptr<QXCDateFormatter> formatter);

    // The wrapped record itself, not owned by the caller and valid while this
    // object lives (the export task copies it); null without a record.
    const QXCDateFormatter* getQXCDateFormatter() const;
    // The full-date pattern ("yyyy-MM-dd"); empty without a record.
    std::string ymdFormatter() const;
    // The month-and-day pattern ("MM-dd"); empty without a record.
    std::string mdFormatter() const;
    // The pair's display text ("yyyy-MM-dd , MM-dd"); empty without a record.
    std::string localizedString() const;

  private:
    std::shared_ptr<QXCDateFormatter> wrapper;
};
