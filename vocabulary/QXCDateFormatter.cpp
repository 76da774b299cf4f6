/*
 * Fills a pair of date patterns, defaulting to the ISO-style one, and joins both for display.
 */
#include "vocabulary/QXCDateFormatter.h"

QXCDateFormatter::QXCDateFormatter() : ymd("yyyy-MM-dd"), md("MM-dd") {}

QXCDateFormatter::QXCDateFormatter(const std::string& ymd, const std::string& md)
    : ymd(ymd), md(md) {}

std::string QXCDateFormatter::localizedString() const {
    return ymd + " , " + md;
}
