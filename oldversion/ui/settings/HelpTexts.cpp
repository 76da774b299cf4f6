/*
 * Turns the text of help files into the objects the help pages show, and translates the wording on
 * the way. The parsers share one line splitter, whose extra empty line at the end lets a block
 * close without a special case. Features and FAQ texts are blocks parted by empty lines, while the
 * columns text is led by line prefixes and ignores empty lines. Sentences go through the caller's
 * translate function; column headers and bracketed label words are looked up in
 * NativePropertyObject, with the caller's overlay for custom names and words not found there.
 */
#include "oldversion/ui/settings/HelpTexts.h"

#include <QStringList>
#include <optional>

#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/NativePropertyObject.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"

namespace {

// The file's lines, split at line feeds, each trimmed of blanks (a carriage
// return of a file written with CR LF counts as one).
std::vector<std::string> trimmedLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The "<=" gives text that ends in a line feed one more, empty line; at the end of the text
    // start becomes size + 1, which stops the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t\r");
        const size_t last = line.find_last_not_of(" \t\r");
        lines.push_back(first == std::string::npos ? std::string() : line.substr(first, last - first + 1));
        start = end + 1;
    }
    // The end of the text closes the last block as an empty line does.
    lines.emplace_back();
    return lines;
}

// Turns the two characters backslash and "n" into a real line feed. Callers do this after
// splitting, so such a break stays inside its line and does not begin a new item.
std::string withLineBreaks(std::string text) {
    size_t at = 0;
    while ((at = text.find("\\n", at)) != std::string::npos) {
        text.replace(at, 2, "\n");
        ++at;
    }
    return text;
}

// With no translate function the line is shown as read.
QString shown(const std::string& line, const HelpTranslate& translate) {
    return QString::fromStdString(translate ? translate(line) : line);
}

// Matches case exactly and sets rest only on a match. What follows the prefix is not trimmed
// again, so "Column: A" leaves " A".
bool startsWith(const std::string& line, const char* prefix, std::string& rest) {
    const std::string p(prefix);
    if (line.compare(0, p.size(), p) != 0) return false;
    rest = line.substr(p.size());
    return true;
}

}  // namespace

// A failed read gives the same empty text as an empty file, and the parsers turn that into an
// empty result.
std::string readHelpFile(const std::string& name) {
    std::string bytes;
    if (foundation_read_file(MyTranslationHelper::shared().resourcesPath() + "/" + name, bytes) != kPlatformOk)
        return {};
    return bytes;
}

// The first line of a block is its section title and the others are its items: "A", "x", "y", "",
// "B" gives the sections A and B with the items [x, y] and []. A title with no items still gets
// its empty list, which keeps sections and features the same length and matched by index.
HelpFeatures parseFeaturesText(const std::string& text, const HelpTranslate& translate) {
    HelpFeatures out;
    if (text.empty()) return out;
    bool lastEmpty = true;
    std::vector<QString> items;
    for (const std::string& raw : trimmedLines(text)) {
        if (raw.empty()) {
            // The check on lastEmpty makes a run of empty lines close a block once; without it
            // each further empty line would add a list with no section.
            if (!lastEmpty) out.features.push_back(items);
            lastEmpty = true;
            continue;
        }
        const QString line = shown(withLineBreaks(raw), translate);
        if (lastEmpty) {
            out.sections.push_back(line);
            items.clear();
        } else {
            items.push_back(line);
        }
        lastEmpty = false;
    }
    return out;
}

// The first line of a block is the question and the rest are joined by line feeds into one answer.
// A question with no answer lines is still kept.
std::vector<FAQObject> parseFAQText(const std::string& text, const HelpTranslate& translate) {
    std::vector<FAQObject> out;
    if (text.empty()) return out;
    bool lastEmpty = true;
    bool begun = false;
    FAQObject entry;
    for (const std::string& raw : trimmedLines(text)) {
        if (raw.empty()) {
            // begun is true just while a block is open, so leading or repeated empty lines add no
            // entry.
            if (begun) out.push_back(entry);
            begun = false;
            lastEmpty = true;
            continue;
        }
        const QString line = shown(raw, translate);
        if (lastEmpty) {
            entry = FAQObject();
            entry.question = line;
            begun = true;
        } else {
            if (!entry.answer.isEmpty()) entry.answer += "\n";
            entry.answer += line;
        }
        lastEmpty = false;
    }
    return out;
}

QString translateColumnHeader(const QString& text, bool splitAtBracket, const ColumnHelpLanguage& language) {
    if (!language.translated) return text;
    // With splitting on, "Price [x]" is looked up as "Price " and "[x]" is put back untranslated
    // after the result. If either lookup fails, the whole text comes back unchanged, bracket
    // included.
    const qsizetype bracket = splitAtBracket ? text.indexOf('[') : -1;
    const QString first = bracket < 0 ? text : text.left(bracket);
    const QString rest = bracket < 0 ? QString() : text.mid(bracket);
    const NativePropertyObject& words = NativePropertyObject::shared();
    int id = 0;
    int seqNo = 0;
    std::string custom;
    if (words.nativeProperty(NativePropertyObject::normalizeHeader(first.toStdString()), "en", id, custom, seqNo) != 0)
        return text;
    // Must come before the second lookup, which is handed the custom name.
    if (!custom.empty() && language.overlay) custom = language.overlay(custom);
    std::string header;
    if (words.propertyNameID(id, language.deviceLanguage, header, custom, seqNo) != 0) return text;
    return QString::fromStdString(header) + rest;
}

QString translateLabelWords(const QString& text, const ColumnHelpLanguage& language) {
    // The words between "<" and the next ">"; a second "<" starts afresh.
    std::vector<QString> words;
    qsizetype open = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            open = i;
        } else if (text[i] == '>' && open >= 0) {
            words.push_back(text.mid(open + 1, i - open - 1));
            open = -1;
        }
    }
    QString out = text;
    // English mode also looks the words up, with "en" as the language, so labels in brackets are
    // replaced there too.
    const std::string working = language.translated ? language.deviceLanguage : std::string("en");
    for (const QString& word : words) {
        const QString bracketed = "<" + word + ">";
        std::string native;
        if (NativePropertyObject::shared().englishLabel(word.toStdString(), working, native) == 0) {
            // Replaces every occurrence, ignoring case, brackets included: the word from "<Buy>"
            // also settles a later "<buy>". The words were gathered from the untouched text, so
            // replacements do not disturb the scan. A word with neither a label nor an overlay
            // keeps its brackets.
            out.replace(bracketed, QString::fromStdString(native), Qt::CaseInsensitive);
        } else if (language.translated && language.overlay) {
            out.replace(bracketed, QString::fromStdString(language.overlay(bracketed.toStdString())),
                        Qt::CaseInsensitive);
        }
    }
    return out;
}

// At most one category and one definition are open at a time. A new "Column:" closes the
// definition before it, a new "Category:" closes both, and the end of the text does the same.
// Lines with other prefixes are passed over.
std::vector<ColumnCategoryObject> parseColumnsHelp(const std::string& text, const ColumnHelpLanguage& language) {
    std::vector<ColumnCategoryObject> out;
    std::optional<ColumnCategoryObject> category;
    std::optional<ColumnDefinitionObject> definition;
    auto closeDefinition = [&] {
        // A definition with no open category is dropped here.
        if (definition && category) category->columnDefinitions.push_back(std::move(*definition));
        definition.reset();
    };
    for (const std::string& line : trimmedLines(text)) {
        if (line.empty()) continue;
        std::string rest;
        if (startsWith(line, "Category:", rest)) {
            // The definition has to be closed first, while its category is still held; after the
            // move below it would be lost.
            closeDefinition();
            if (category) out.push_back(std::move(*category));
            category.emplace();
            category->name = QString::fromStdString(
                language.translated && language.overlay ? language.overlay(rest) : rest);
        } else if (startsWith(line, "Column:", rest)) {
            closeDefinition();
            definition.emplace();
            definition->title = translateColumnHeader(QString::fromStdString(rest), true, language);
        } else if (startsWith(line, "Format:", rest)) {
            // A format needs an open column, so one that comes straight after a "Category:" line
            // is ignored. A second format for the same column replaces the first.
            if (!definition) continue;
            definition->format = translateLabelWords(QString::fromStdString(withLineBreaks(rest)), language);
            definition->hasFormat = true;
        } else if (startsWith(line, "Example:", rest)) {
            if (!definition) continue;
            const QStringList parts = QString::fromStdString(withLineBreaks(rest)).split(',');
            ColumnExampleObject example;
            // The parts are header and value in turn: "A,1,B,2" gives A with 1 and B with 2, and a
            // fifth part without a partner is dropped. A value therefore cannot hold a comma. Each
            // "Example:" line adds another example to the column.
            for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
                example.headers.push_back(translateColumnHeader(parts[k], false, language));
                example.values.push_back(translateLabelWords(parts[k + 1], language));
            }
            definition->examples.push_back(std::move(example));
        }
    }
    closeDefinition();
    if (category) out.push_back(std::move(*category));
    return out;
}

QString columnHelpLanguageName(const std::string& deviceLanguage) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"zh-Hans", "简体中文"}, {"zh-Hant", "繁體中文"}, {"ja", "日本語"},   {"de", "Deutsch"},
        {"fr", "Français"},   {"it", "Italiano"},  {"es", "Español"}, {"pt", "Português"},
        {"pt-PT", "Português"}, {"ru", "Русска"}};
    // The whole code must match, so "DE" finds "Deutsch" but "de-AT" finds nothing and gives an
    // empty name.
    for (const auto& [code, name] : kNames)
        if (util_equals_ignore_case_native(deviceLanguage, code)) return QString::fromUtf8(name);
    return {};
}

// English mode stays left-aligned even on a device set to "ar".
bool helpAlignsRight(bool translated, const std::string& deviceLanguage) {
    return translated && util_equals_ignore_case_native(deviceLanguage, "ar");
}
