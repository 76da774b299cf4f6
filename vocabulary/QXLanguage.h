// A language as the screens see it: a code and the language's own name,
// wrapping one shared core record.
#pragma once

#include <memory>
#include <string>

#include "vocabulary/QXCLanguage.h"

class QXLanguage {
  public:
    // An object that stands for no language until initWithQXCLanguage.
    QXLanguage();
    explicit QXLanguage(std::shared_ptr<QXCLanguage> language);

    // Keeps the record (shared with the caller); returns this object.
    QXLanguage* initWithQXCLanguage(std::shared_ptr<QXCLanguage> language);

    // The code ("fr"); empty for an object that wraps no record.
    std::string languageCode() const;
    // The language's own name ("Français"); empty without a record.
    std::string localizedString() const;

  private:
    std::shared_ptr<QXCLanguage> wrapper;
};
