/*
 * Passes each read through to one shared core record, so replacing the record changes both answers
 * at once, and a null record reads as empty strings.
 */
#include "vocabulary/QXLanguage.h"

#include <utility>

QXLanguage::QXLanguage() = default;

QXLanguage::QXLanguage(std::shared_ptr<QXCLanguage> language) : wrapper(std::move(language)) {}

QXLanguage* QXLanguage::initWithQXCLanguage(std::shared_ptr<QXCLanguage> language) {
    wrapper = std::move(language);
    return this;
}

std::string QXLanguage::languageCode() const {
    return wrapper ? wrapper->code : std::string();
}

std::string QXLanguage::localizedString() const {
    return wrapper ? wrapper->name : std::string();
}
