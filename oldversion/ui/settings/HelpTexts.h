// The texts of the old version's help pages, read from the help files among
// the old version's resources, and the readers that turn them into lists.
//
//   "features.txt"   blocks separated by empty lines: a section title, then
//                    its items one a line ("\n", backslash and n, breaks a line)
//   "faqs.txt"       blocks: a question, then the lines of its answer
//   "columshelp.txt" lines "Category:", "Column:", "Format:" and "Example:"
//                    (header, value, header, value, ...), others ignored
//
// Every line is trimmed of blanks first. The readers take the text itself, so
// they never fail: a missing or unreadable file reads as the empty text and
// gives an empty list. A last block that no empty line follows is taken
// all the same, so that a file without a final line break loses nothing.
//
// Translated mode: feature and FAQ lines go through the application's own
// string tables; column titles and example headers are recognised English
// headers shown in the device language, words in angle brackets (<Home>)
// label words shown in the working language (without the brackets).
//
// The readers are plain functions, safe on any thread; the screens run them
// off the main thread (readHelpFile reads a file).
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

// The text of a help file of the old version's resources; empty when missing.
std::string readHelpFile(const std::string& name);

// A translation of one line; empty function: the line as it stands.
using HelpTranslate = std::function<std::string(const std::string& line)>;

struct HelpFeatures {
    std::vector<QString> sections;
    std::vector<std::vector<QString>> features;  // one list per section
};
HelpFeatures parseFeaturesText(const std::string& text, const HelpTranslate& translate);

class FAQObject {
  public:
    QString question;
    QString answer;
    int flag = 0;  // 1: the answer is shown
};
std::vector<FAQObject> parseFAQText(const std::string& text, const HelpTranslate& translate);

class ColumnExampleObject {
  public:
    std::vector<QString> headers;
    std::vector<QString> values;
    int getColumnNumber() const { return static_cast<int>(headers.size()); }
};

class ColumnDefinitionObject {
  public:
    QString title;
    QString format;  // empty: none
    bool hasFormat = false;
    std::vector<ColumnExampleObject> examples;
};

class ColumnCategoryObject {
  public:
    QString name;
    std::vector<ColumnDefinitionObject> columnDefinitions;
};

// How the column help is translated: the device language, and the overlay's
// text of a key (category names, custom labels, bracketed words).
struct ColumnHelpLanguage {
    bool translated = false;
    std::string deviceLanguage = "en";
    HelpTranslate overlay;
};
std::vector<ColumnCategoryObject> parseColumnsHelp(const std::string& text, const ColumnHelpLanguage& language);

// The pieces of the column help's translation, on their own.
// A title or example header: a recognised English header (up to the first
// "[" when `splitAtBracket`) shown in the device language.
QString translateColumnHeader(const QString& text, bool splitAtBracket, const ColumnHelpLanguage& language);
// The words in angle brackets of a format or value, shown in the working
// language (a stray ">" is ignored; an unclosed "<" takes nothing).
QString translateLabelWords(const QString& text, const ColumnHelpLanguage& language);

// The device language's own name for the column help's language button;
// empty for a language the page has no name for.
QString columnHelpLanguageName(const std::string& deviceLanguage);

// Right for Arabic in translated mode, else left.
bool helpAlignsRight(bool translated, const std::string& deviceLanguage);
