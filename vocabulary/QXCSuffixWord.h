// A word that ends the header of a custom-labeled phone, e-mail or address
// column ("Club Téléphone"), with the language it belongs to.
#pragma once

#include <string>

class QXCSuffixWord {
  public:
    // The word as written in headers ("Téléphone").
    std::string word;
    // Its language code ("fr").
    std::string language;

    QXCSuffixWord(const std::string& word, const std::string& language);
};
