/*
 * Forwards each read to a shared core record, answering with empty text or null while none is
 * held.
 */
#include "vocabulary/QXDateFormatter.h"

#include <utility>

QXDateFormatter::QXDateFormatter() = default;

QXDateFormatter::QXDateFormatter(std::shared_ptr<QXCDateFormatter> formatter)
    : wrapper(std::move(formatter)) {}

QXDateFormatter* QXDateFormatter::initWithQXCDateFormatter(
    std::shared_ptr<QXCDateFormatter> formatter) {
    // Releases the earlier record, so a pointer taken before from getQXCDateFormatter can dangle.
    wrapper = std::move(formatter);
    return this;
}

const QXCDateFormatter* QXDateFormatter::getQXCDateFormatter() const {
    return wrapper.get();
}

std::string QXDateFormatter::ymdFormatter() const {
    // The caller gets a copy, unaffected by later re-wrapping.
    return wrapper ? wrapper->ymd : std::string();
}

std::string QXDateFormatter::mdFormatter() const {
    return wrapper ? wrapper->md : std::string();
}

std::string QXDateFormatter::localizedString() const {
    return wrapper ? wrapper->localizedString() : std::string();
}
