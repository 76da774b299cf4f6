/*
 * Copies a header word and its language code in, unchanged.
 */
#include "vocabulary/QXCSuffixWord.h"

QXCSuffixWord::QXCSuffixWord(const std::string& word, const std::string& language)
    : word(word), language(language) {}
