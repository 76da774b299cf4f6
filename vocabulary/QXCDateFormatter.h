// A pair of date patterns (Unicode date-format letters) for exported dates:
// one for a date with a year, one for a date without.
#pragma once

#include <string>

class QXCDateFormatter {
  public:
    // Pattern of a full date, e.g. "yyyy-MM-dd".
    std::string ymd;
    // Pattern of a month and day, e.g. "MM-dd".
    std::string md;

    // The first pair of the list: "yyyy-MM-dd" and "MM-dd".
    QXCDateFormatter();
    QXCDateFormatter(const std::string& ymd, const std::string& md);

    // The text by which the pair is offered to the user: ymd + " , " + md.
    std::string localizedString() const;
};
