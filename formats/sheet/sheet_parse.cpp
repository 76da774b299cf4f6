// Cell texts into labeled values of a contact.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/QXCShortTextMap.h"
#include "core/QXCUtil.h"
#include "formats/sheet/SheetCellText.h"
#include "formats/xls/XlsCodec.h"
#include "platform/native/FileListing.h"
#include "vocabulary/QXCLabelTable.h"

namespace {

const char* const kFullWidthColon = "\xEF\xBC\x9A";  // U+FF1A

// The trimmed, non-empty lines of a cell (split at "\r\n", "\r" and "\n"),
// as views into the text. The list is kept per thread and replaced by the
// next call: callers walk it before asking for another cell's lines.
const std::vector<std::string_view>& cellLines(const std::string& text) {
    thread_local std::vector<std::string_view> out;
    out.clear();
    const size_t n = text.size();
    // Without a carriage return the line ends are found with memchr.
    const bool lineFeedsOnly = text.find('\r') == std::string::npos;
    size_t start = 0;
    while (start <= n) {
        size_t end = start;
        if (lineFeedsOnly) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = n;
        } else {
            while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        }
        size_t b = start, e = end;
        while (b < e && text[b] == ' ') ++b;
        while (e > b && text[e - 1] == ' ') --e;
        if (e > b) out.emplace_back(text.data() + b, e - b);
        if (end >= n) break;
        start = end + ((text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

std::string_view trimView(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

// What an address line's first word names.
enum class AddressPart { None, Street, Zip, City, State, Country, CountryCode };

// A label word of a workbook as the rows use it: its key, that key as the
// shared label text a record takes, and the address part it names.
struct LabelWord {
    std::string key;
    QXCLabelText text;
    AddressPart part = AddressPart::None;
};

AddressPart addressPartOf(const std::string& key) {
    if (sheet_equals_ignore_case(key, "street")) return AddressPart::Street;
    if (sheet_equals_ignore_case(key, "zip")) return AddressPart::Zip;
    if (sheet_equals_ignore_case(key, "city")) return AddressPart::City;
    if (sheet_equals_ignore_case(key, "state")) return AddressPart::State;
    if (sheet_equals_ignore_case(key, "country")) return AddressPart::Country;
    if (sheet_equals_ignore_case(key, "countrycode")) return AddressPart::CountryCode;
    return AddressPart::None;
}

// The label words of a workbook repeat from row to row: what each stands
// for is kept per thread (a bounded cache) instead of normalising the word,
// finding its shared text and comparing it with the part words again. The
// reference holds until the next call on the thread.
const LabelWord& labelWord(std::string_view word) {
    thread_local QXCShortTextMap<LabelWord> cache;
    if (const LabelWord* known = cache.find(word)) return *known;
    if (cache.size() >= 4096) cache.clear();
    const std::string spelled(word);
    LabelWord made;
    made.key = QXCLabelTable::shared().englishKeyOfLabel(spelled);
    made.text = QXCLabelText(made.key);
    made.part = addressPartOf(made.key);
    return cache.insert(word, std::move(made));
}

const std::string& englishKey(std::string_view word) {
    return labelWord(word).key;
}

QXCLabel makeLabel(int32_t kind, const std::string& text) {
    return QXCLabel(kind, std::string(), text);
}

// The label of a record of `kind` shown as `word`'s key.
QXCLabel labelOfWord(int32_t kind, std::string_view word) {
    QXCLabel label;
    label.type = kind;
    label.label = labelWord(word).text;
    return label;
}

// A line with every full-width colon made ":"; `own` holds the text when a
// replacement was needed.
std::string_view withAsciiColons(std::string_view line, std::string& own) {
    if (line.find(kFullWidthColon) == std::string_view::npos) return line;
    own.assign(line);
    util_replace_all(own, kFullWidthColon, ":");
    return own;
}

// The first colon of a line at or after `from`, ":" or the full-width "："
// (its length in bytes in `width`); npos when there is none.
size_t colonFrom(std::string_view line, size_t from, size_t& width) {
    for (size_t i = line.find_first_of(":\xEF", from); i != std::string_view::npos;
         i = line.find_first_of(":\xEF", i + 1)) {
        if (line[i] == ':') {
            width = 1;
            return i;
        }
        if (line.substr(i, 3) == kFullWidthColon) {
            width = 3;
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether the line begins "<scheme>://" (a letter, then letters, digits, "+",
// "-" or "."; the colon full-width or not): the colon of such an address is no
// label's end.
bool startsWithSchemeAddress(std::string_view line) {
    auto isLetter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
    if (line.empty() || !isLetter(line.front())) return false;
    size_t i = 1;
    while (i < line.size() && (isLetter(line[i]) || (line[i] >= '0' && line[i] <= '9') ||
                               line[i] == '+' || line[i] == '-' || line[i] == '.'))
        ++i;
    size_t width = 0;
    return colonFrom(line, i, width) == i && line.substr(i + width, 2) == "//";
}

// Whether a label is written between double quotes: it holds a colon (either
// form), which would otherwise end it, or, trimmed, begins with a double quote.
bool labelIsQuoted(std::string_view label) {
    size_t width = 0;
    const std::string_view trimmed = trimView(label);
    return colonFrom(label, 0, width) != std::string_view::npos ||
           (!trimmed.empty() && trimmed.front() == '"');
}

// The quoted label a text begins with ("a:b", a quote inside it doubled):
// its text into `label` and the position just past its closing quote; npos
// when the text begins with none. Only a label the writer quotes is read so
// (labelIsQuoted), so that a label that merely stands in quotes ("x": y)
// reads as it always has.
size_t quotedLabelEnd(std::string_view text, std::string& label) {
    if (text.empty() || text.front() != '"') return std::string_view::npos;
    label.clear();
    size_t i = 1;
    for (;;) {
        const size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) return std::string_view::npos;
        label.append(text.substr(i, quote - i));
        i = quote + 1;
        if (i < text.size() && text[i] == '"') {
            label += '"';
            ++i;
            continue;
        }
        break;
    }
    return labelIsQuoted(label) ? i : std::string_view::npos;
}

// A line that begins with a quoted label ("a:b": value): the label's text
// into `label` and where the value begins, just past the colon after the
// closing quote; npos for any other line.
size_t afterQuotedLabel(std::string_view line, std::string& label) {
    size_t i = quotedLabelEnd(line, label);
    if (i == std::string_view::npos) return i;
    while (i < line.size() && line[i] == ' ') ++i;
    size_t width = 0;
    return colonFrom(line, i, width) == i ? i + width : std::string_view::npos;
}

// How a labeled line (trimmed) is read: false for a line read whole, as a
// value without a label: one that holds no colon (":" or the full-width
// "："), or a URL line that begins with its address ("https://x"). Otherwise
// the label is the quoted label the line begins with, or the text before its
// first colon, and the value the text after; both trimmed, the value as it
// stands (a full-width colon in it stays). `own` holds a quoted label's text,
// and `quoted` tells such a label.
bool splitLabeledLine(std::string_view line, int32_t kind, std::string& own,
                      std::string_view& label, std::string_view& value, bool& quoted) {
    const size_t valueStart = afterQuotedLabel(line, own);
    quoted = valueStart != std::string_view::npos;
    if (quoted) {
        label = trimView(own);
        value = trimView(line.substr(valueStart));
        return true;
    }
    size_t width = 0;
    const size_t colon = colonFrom(line, 0, width);
    if (colon == std::string_view::npos || (kind == QXLabelTypeUrl && startsWithSchemeAddress(line)))
        return false;
    label = trimView(line.substr(0, colon));
    value = trimView(line.substr(colon + width));
    return true;
}

// "Label: value" lines; a line without a colon is a value without a label,
// and so is a URL line that begins with its address ("https://x"), which a
// URL without a label is written as.
void parseLabeledLines(const std::string& text, int32_t kind, std::vector<QXCLabeledString>& out) {
    out.clear();
    const std::vector<std::string_view>& lines = cellLines(text);
    out.reserve(lines.size());
    std::string own;
    for (std::string_view line : lines) {
        std::string_view label, value;
        bool quoted = false;
        // Records are filled in place: no label or value is built twice.
        if (!splitLabeledLine(line, kind, own, label, value, quoted)) {
            QXCLabeledString& record = out.emplace_back();
            record.label.type = kind;
            record.value.assign(line);
            continue;
        }
        if (value.empty()) continue;
        QXCLabeledString& record = out.emplace_back();
        record.label.type = kind;
        // No word of the label table holds a colon or begins with a quote: a
        // quoted label is a custom one, kept as written ("Work:" is not "work").
        record.label.label = quoted ? QXCLabelText(label) : labelWord(label).text;
        record.value.assign(value);
    }
}

bool hasAnyPart(const QXCLabeledPostalAddress& a) {
    return !a.street.empty() || !a.city.empty() || !a.state.empty() || !a.country.empty() ||
           !a.ISOCountryCode.empty() || !a.postalCode.empty();
}

// One part line of an address: "<part word> <value>".
void applyPartLine(std::string_view line, QXCLabeledPostalAddress& address, bool& hasStreet) {
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
        const AddressPart named = labelWord(trimView(line.substr(0, space))).part;
        const std::string_view value = trimView(line.substr(space + 1));
        QXCLabelText* part = nullptr;
        switch (named) {
            case AddressPart::Street:
                address.street.assign(value);
                hasStreet = true;
                return;
            case AddressPart::Zip:
                address.postalCode.assign(value);
                return;
            case AddressPart::City:
                part = &address.city;
                break;
            case AddressPart::State:
                part = &address.state;
                break;
            case AddressPart::Country:
                part = &address.country;
                break;
            case AddressPart::CountryCode:
                part = &address.ISOCountryCode;
                break;
            case AddressPart::None:
                break;
        }
        if (part) {
            part->assign(value);
            return;
        }
    }
    // A further line of a multi-line street.
    if (hasStreet) {
        address.street += "\n";
        address.street.append(line);
    }
}

void clearParts(QXCLabeledPostalAddress& a) {
    a.street.clear();
    a.city.clear();
    a.state.clear();
    a.postalCode.clear();
    a.country.clear();
    a.ISOCountryCode.clear();
}

// "service: user" or "service user" lines (the colon full-width or not; one
// in the user name stays as it stands).
template <typename Record>
void parseServiceLines(const std::string& text, int32_t kind, const char* label,
                       std::vector<Record>& out) {
    out.clear();
    for (std::string_view line : cellLines(text)) {
        size_t width = 1;
        size_t sep = colonFrom(line, 0, width);
        if (sep == std::string_view::npos) sep = line.find(' ');
        if (sep == std::string_view::npos) continue;
        const std::string_view user = trimView(line.substr(sep + width));
        if (user.empty()) continue;
        Record r;
        r.label = makeLabel(kind, label);
        r.service = englishKey(trimView(line.substr(0, sep)));
        r.username.assign(user);
        out.push_back(std::move(r));
    }
}

bool isSerialType(const std::string& type) {
    return type == "decimal" || type == "integer";
}

// The whole text is one decimal number.
bool isNumberText(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// The one way a cell's serial day becomes a date, for birthdays and labeled
// dates alike: the number cut toward zero, in the cell's workbook's date system.
bool serialToDate(const QXCSheetCell& cell, QXCBirthday& date) {
    const double v = std::trunc(std::strtod(cell.value.c_str(), nullptr));
    // No number, or a day count beyond 32 bits (some five million years either
    // way), is no date: the field keeps its value.
    if (!(v >= static_cast<double>(INT32_MIN) && v <= static_cast<double>(INT32_MAX))) return false;
    int y = 0, m = 0, d = 0;
    xls_serial_to_date_system(static_cast<int64_t>(v), cell.date1904, &y, &m, &d);
    date = QXCBirthday(y, m, d);
    return true;
}

}  // namespace

bool sheet_value_reads_alone(const std::string& value, int32_t kind) {
    std::string own;
    std::string_view label, rest;
    bool quoted = false;
    return !splitLabeledLine(trimView(value), kind, own, label, rest, quoted);
}

bool sheet_unquote_label(std::string& label) {
    std::string text;
    if (quotedLabelEnd(label, text) != label.size()) return false;
    label.swap(text);
    return true;
}

void sheet_append_line_label(std::string& text, const std::string& label) {
    if (!labelIsQuoted(label)) {
        text += label;
        return;
    }
    text += '"';
    for (char ch : label) {
        if (ch == '"') text += '"';
        text += ch;
    }
    text += '"';
}

int sheet_parse_phone_numbers(const QXCSheetCell& cell, std::vector<QXCLabeledString>& out) {
    parseLabeledLines(cell.text, QXLabelTypePhone, out);
    return 1;
}

int sheet_parse_email_addresses(const QXCSheetCell& cell, std::vector<QXCLabeledString>& out) {
    parseLabeledLines(cell.text, QXLabelTypeEmail, out);
    return 1;
}

int sheet_parse_labeled_strings(const QXCSheetCell& cell, int32_t kind,
                                std::vector<QXCLabeledString>& out) {
    parseLabeledLines(cell.text, kind, out);
    return 1;
}

int sheet_parse_address(const QXCSheetCell& cell, const std::string& label,
                        QXCLabeledPostalAddress& out) {
    QXCLabeledPostalAddress address;
    address.label = makeLabel(QXLabelTypePostalAddress, label);
    bool hasStreet = false;
    for (std::string_view line : cellLines(cell.text)) applyPartLine(line, address, hasStreet);
    out = address;
    return 1;
}

int sheet_parse_labeled_addresses(const QXCSheetCell& cell,
                                  std::vector<QXCLabeledPostalAddress>& out) {
    out.clear();
    const std::vector<std::string_view>& lines = cellLines(cell.text);
    size_t blocks = 0;
    for (std::string_view line : lines) blocks += line.back() == ':' ? 1 : 0;
    out.reserve(blocks);
    QXCLabeledPostalAddress current;
    std::string labelText;
    bool hasStreet = false;
    auto emit = [&]() {
        if (labelText.empty() || !hasAnyPart(current)) return;
        out.push_back(current);
        out.back().label = labelOfWord(QXLabelTypePostalAddress, labelText);
    };
    for (std::string_view line : lines) {
        if (line.back() == ':') {
            emit();
            labelText.assign(trimView(line.substr(0, line.size() - 1)));
            clearParts(current);
            hasStreet = false;
            continue;
        }
        applyPartLine(line, current, hasStreet);
    }
    emit();
    return 1;
}

int sheet_parse_social_profiles(const QXCSheetCell& cell,
                                std::vector<QXCLabeledSocialProfile>& out) {
    parseServiceLines(cell.text, QXLabelTypeSocialProfile, "service", out);
    return 1;
}

int sheet_parse_im_addresses(const QXCSheetCell& cell, std::vector<QXCLabeledIMAddress>& out) {
    parseServiceLines(cell.text, QXLabelTypeIMAddress, "work", out);
    return 1;
}

bool sheet_parse_date(const std::string& text, int32_t& year, int32_t& month, int32_t& day) {
    static const char* const kFull[] = {"MM/dd/yyyy", "yyyy-MM-dd", "yyyyMMdd",
                                        "dd-MM-yyyy", "dd.MM.yyyy", "yyyy年M月d日"};
    static const char* const kMonthDay[] = {"MM/dd", "MM-dd", "MMdd", "dd.MM", "M月d日"};
    if (text.empty()) return false;
    for (const char* pattern : kFull) {
        int32_t y, m, d;
        if (util_parse_ymd(pattern, text, y, m, d)) {
            year = y;
            month = m;
            day = d;
            return true;
        }
    }
    for (const char* pattern : kMonthDay) {
        int32_t m, d;
        if (util_parse_md(pattern, text, m, d)) {
            year = -1;
            month = m;
            day = d;
            return true;
        }
    }
    return false;
}

int sheet_parse_labeled_dates(const QXCSheetCell& cell, std::vector<QXCLabeledDay>& out) {
    out.clear();
    if (isSerialType(cell.type) || cell.type == "date") {
        QXCBirthday date;
        if (serialToDate(cell, date))
            out.emplace_back(makeLabel(QXLabelTypeDate, "anniversary"), date);
        return 1;
    }
    std::string own;
    for (std::string_view raw : cellLines(cell.text)) {
        const std::string_view line = withAsciiColons(raw, own);
        int32_t y = 0, m = 0, d = 0;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (sheet_parse_date(std::string(line), y, m, d))
                out.emplace_back(makeLabel(QXLabelTypeDate, "anniversary"), QXCBirthday(y, m, d));
            continue;
        }
        // The label is the text before the first colon; a custom label may
        // hold colons itself, so when the rest is no date the next colon is
        // tried, up to the last. A date text holds no colon.
        for (; colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
            const std::string dateText(trimView(line.substr(colon + 1)));
            if (dateText.empty() || !sheet_parse_date(dateText, y, m, d)) continue;
            out.emplace_back(makeLabel(QXLabelTypeDate, englishKey(trimView(line.substr(0, colon)))),
                             QXCBirthday(y, m, d));
            break;
        }
    }
    return 1;
}

int sheet_parse_birthday(const QXCSheetCell& cell, QXCBirthday& birthday) {
    if (isSerialType(cell.type)) return serialToDate(cell, birthday) ? 1 : 0;
    int32_t y = 0, m = 0, d = 0;
    if (sheet_parse_date(cell.text, y, m, d)) {
        birthday = QXCBirthday(y, m, d);
        return 1;
    }
    // A date cell shown in a form the date patterns do not read (a time of
    // day after the date, separators escaped in the format) still holds its
    // serial day. A shown month and day alone were read above, without a year.
    if (cell.type != "date" || !isNumberText(cell.value)) return 0;
    return serialToDate(cell, birthday) ? 1 : 0;
}

namespace {

// The picture lookup of a cell, with `find(name)` finding a file below the
// root by name and `withSuffix(suffix)` the first file whose name ends so.
template <typename Find, typename WithSuffix>
bool findImageFile(const QXCSheetCell& cell, bool isXlsx, int32_t row, int32_t column,
                   const Find& find, const WithSuffix& withSuffix, std::string& path) {
    if (!cell.text.empty()) {
        std::string found = find(cell.text);
        if (found.empty()) {
            const size_t paren = cell.text.rfind('(');
            if (paren == std::string::npos) return false;
            found = withSuffix(cell.text.substr(paren));
            if (found.empty()) return false;
        }
        path = found;
        return true;
    }
    if (isXlsx) {
        if (cell.imagePath.empty() || !util_file_exists(cell.imagePath)) return false;
        path = cell.imagePath;
        return true;
    }
    for (const char* format : {"___%d-%d.jpg", "___%d-%d.png"}) {
        char name[64];
        std::snprintf(name, sizeof name, format, row, column);
        std::string found = find(name);
        if (!found.empty()) {
            path = found;
            return true;
        }
    }
    return false;
}

}  // namespace

bool sheet_find_image_file(const QXCSheetCell& cell, bool isXlsx, int32_t row, int32_t column,
                           const std::string& root, std::string& path) {
    const std::string folder = root.empty() || root.back() == '/' ? root : root + "/";
    return findImageFile(
        cell, isXlsx, row, column,
        [&](const std::string& name) { return util_find_file_recursive(folder, name); },
        [&](const std::string& suffix) {
            std::vector<std::string> files = util_list_files_recursive(folder, suffix);
            return files.empty() ? std::string() : files.front();
        },
        path);
}

bool sheet_find_image_file(const QXCSheetCell& cell, bool isXlsx, int32_t row, int32_t column,
                           const UtilFileListing& pictures, std::string& path) {
    return findImageFile(
        cell, isXlsx, row, column, [&](const std::string& name) { return pictures.find(name); },
        [&](const std::string& suffix) { return pictures.firstWithSuffix(suffix); }, path);
}
