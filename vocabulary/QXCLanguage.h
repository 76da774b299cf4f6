// One language in which column headers and labels can be written: its code
// and its name in that language, as offered on the export screen.
#pragma once

#include <string>

class QXCLanguage {
  public:
    // One of "en", "fr", "de", "ja", "it", "es", "pt", "zh-Hans", "zh-Hant", "ru".
    std::string code;
    // The language's own name ("Français", "日本語").
    std::string name;

    QXCLanguage(const std::string& code, const std::string& name);
};
