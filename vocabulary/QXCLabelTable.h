// The vocabulary of contact labels: the words for work, home, mobile, father
// and the other standard labels, the captions of the parts of a postal address
// and of a social profile's service, and the names of instant-message and
// social-profile services, each tied to one English key (lower-case ASCII).
//
// Reading: a label word in any of the ten languages, in any letter case and
// with or without the punctuation that normalisation removes, gives its key.
// Writing: a key, or a label whose text is a key, gives the word of a
// language (English when the language has none).
//
// shared() is the process-wide table: built once on first use, even when
// several threads make that use together, and only read afterwards.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/QXCLabel.h"
#include "vocabulary/QXCColumnHeader.h"

class QXCLabelTable {
  public:
    // 339 rows: 50 English (32 translated keys and 18 service names), 32 in
    // each other language, and the zh-Hans alias "其它" of "other" (not primary).
    std::vector<QXCColumnHeader> rows;
    // Normalised word -> key (272 entries); the first row of a text wins.
    std::map<std::string, std::string, std::less<>> keyByNormalized;
    // Key, NUL, language code -> the word of the first primary row with that
    // key and language: exports look a label up for every value they write.
    std::unordered_map<std::string, std::string> wordByKeyAndLanguage;

    // An empty table; look-ups give their fallbacks until initLabels.
    QXCLabelTable();
    ~QXCLabelTable();

    // The process-wide table, filled before any caller receives it.
    static const QXCLabelTable& shared();

    // Fills rows, keyByNormalized and wordByKeyAndLanguage (replacing what
    // was there).
    void initLabels();

    // The English key of a label word; the word itself, unchanged, when the
    // table lacks it ('Gym' stays 'Gym').
    std::string englishKeyOfLabel(const std::string& label) const;
    // The word of an exact key in a language (any language tag), else the
    // English word; empty when the table lacks the key.
    std::string localizedLabelOfKey(const std::string& key, const std::string& language) const;
    // The word for the label's text, lower-cased, taken as a key; the label
    // text unchanged when the table lacks it.
    std::string localizedLabel(const QXCLabel& label, const std::string& language) const;
};
