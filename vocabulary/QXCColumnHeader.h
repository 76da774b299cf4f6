// One row of the column-header table or of the label table: a text as it is
// written in one language, its comparison form, and the key it stands for.
#pragma once

#include <string>

class QXCColumnHeader {
  public:
    // The text as written ("Rue (Domicile)").
    std::string display;
    // normalize(display), made once at construction ("ruedomicile").
    std::string normalized;
    // The property key or label key ("homestreet").
    std::string key;
    // One of the ten language codes.
    std::string language;
    // True: may be chosen when a text is written. False: an alias, only read.
    bool isPrimary = false;

    // `language` becomes the first supported code that begins with the given
    // text ("zh" gives "zh-Hans"), "en" when it is empty or none does.
    QXCColumnHeader(const std::string& display, const std::string& key, const std::string& language,
                    bool isPrimary);
    QXCColumnHeader(const std::string& display, const std::string& key,
                    const std::string& language);

    // The comparison form of a header or label text: Unicode lower case, then
    // every " ", "_", "-", "/", "(", ")", ":" and "." removed. Everything else
    // (full-width brackets, commas, accents, tabs) is kept.
    static std::string normalize(const std::string& text);
};
