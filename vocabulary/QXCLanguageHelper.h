// The vocabulary of spreadsheet columns.
//
// Class level: the ten export languages and the four date-format pairs, the
// reduction of any language text to one of the ten codes, the property keys
// with their ids, and the suffix words with which the headers of
// custom-labeled phone, e-mail and address columns are composed and split.
//
// Instance: the column-header table, which maps a header text in any of the
// ten languages (any letter case, with or without spaces and the punctuation
// that normalisation removes) to its property key, and a key to the header
// text of a language. shared() is the process-wide table.
//
// Every list and the shared table are built once, on first use, thread-safely,
// and only read afterwards; all operations may run on any thread.
// No operation fails: what the vocabulary lacks gives an empty text or id 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vocabulary/QXCColumnHeader.h"
#include "vocabulary/QXCDateFormatter.h"
#include "vocabulary/QXCLanguage.h"
#include "vocabulary/QXCSuffixWord.h"

// Id of a contact property and so of a kind of spreadsheet column: 1 to 66,
// 0 for none. 24, 30 and 36 are phone, e-mail and postal-address columns with
// a custom label; they have no key.
using QXCPropertyId = int32_t;

class QXCLanguageHelper {
  public:
    // ---- Languages and date formats -------------------------------------

    // en, fr, de, ja, it, es, pt, zh-Hans, zh-Hant, ru.
    static const std::vector<QXCLanguage>& languages();
    // The four pairs; a pair's position is the stored export date-format index.
    static const std::vector<QXCDateFormatter>& dateFormatters();
    // Copies of the two lists, in list order.
    static std::vector<QXCLanguage> getPreferedLanguages();
    static std::vector<QXCDateFormatter> getDateFormatters();
    // The code of the first language whose code begins the given text
    // ('pt-BR' gives "pt", 'zh-Hant-TW' "zh-Hant"), compared byte by byte and
    // case-sensitively; "en" for an empty or unsupported text.
    static std::string preferedLanguageCode(const std::string& language);

    // ---- Property keys and suffix words ---------------------------------

    // The 63 property keys ("firstname" -> 2 ... "modified" -> 66).
    static const std::map<std::string, QXCPropertyId>& propertyKeyIds();
    // Ten words each, in the order en, fr, de, ja, it, es, zh-Hans, zh-Hant, ru, pt.
    static const std::vector<QXCSuffixWord>& phoneWords();
    static const std::vector<QXCSuffixWord>& emailAddressWords();
    static const std::vector<QXCSuffixWord>& addressWords();

    // Id of an exact key (letter case counts); 0 when there is none.
    static QXCPropertyId propertyIdOfKey(const std::string& key);
    // Key of an id; empty for 0, 24, 30, 36 and ids outside 1 to 66.
    static std::string keyOfPropertyId(QXCPropertyId propertyId);

    // label + " " + the language's word ('Club' in 'fr-CA' -> 'Club Téléphone').
    // The label is taken as it is, even when empty.
    static std::string phoneHeader(const std::string& label, const std::string& language);
    static std::string emailAddressHeader(const std::string& label, const std::string& language);
    static std::string addressHeader(const std::string& label, const std::string& language);

    // True when the header ends, ignoring letter case, with a word of the list
    // (no space needed before it); label is then set to the text in front of
    // that word, without leading and trailing spaces. Of several matching
    // words the longest is taken, so 'Club Téléphone' gives 'Club'. False
    // leaves label untouched.
    static bool splitPhoneHeader(const std::string& header, std::string& label);
    static bool splitEmailAddressHeader(const std::string& header, std::string& label);
    static bool splitAddressHeader(const std::string& header, std::string& label);

    // ---- Column-header table --------------------------------------------

    // 631 rows after initColumnHeaders: each of the 63 keys in each of the ten
    // languages (primary rows), plus the English alias "Notes" of "note".
    std::vector<QXCColumnHeader> rows;
    // Normalised header text -> key; the first row of a text wins.
    std::map<std::string, std::string, std::less<>> keyByNormalized;
    // "key-language" ('homezip-zh-Hant') -> key.
    std::map<std::string, std::string, std::less<>> keyByKeyLanguage;

    // An empty table; every look-up answers empty or 0 until initColumnHeaders.
    QXCLanguageHelper();
    ~QXCLanguageHelper();

    // The process-wide table, built and filled on the first call (once, even
    // when several threads make that call together) and never changed after.
    static const QXCLanguageHelper& shared();

    // Fills the table with its rows and both maps (replacing what was there).
    void initColumnHeaders();

    // Key of a header text in any language; empty when the table lacks it.
    std::string keyOfColumnHeader(const std::string& header) const;
    // propertyIdOfKey(keyOfColumnHeader(header)).
    QXCPropertyId propertyIdOfColumnHeader(const std::string& header) const;
    // The header text to write for a key in a language (any language tag;
    // English when the language is unsupported); empty for an unknown key.
    std::string localizedColumnHeader(const std::string& key, const std::string& language) const;
    // localizedColumnHeader of the id's key; empty for an id without key.
    std::string columnHeaderOfPropertyId(QXCPropertyId propertyId,
                                         const std::string& language) const;
};
