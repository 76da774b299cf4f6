/*
 * Describes how a spreadsheet column maps to contact data, and supplies the titles, label words
 * and ordering for such mappings. The factory functions fill one record according to its mapType,
 * and archive and unarchive carry it to JSON and back. Titles come from fixed tables indexed by
 * field or kind number; titleOf then asks either the property names or the translations for the
 * text. The same numbers are stored in archives and used in the grouping ranges and in
 * labelsOfKind, so the tables, ranges and switch have to change together.
 */
#include "oldversion/engine/ColumnHeaderMapField.h"

#include <json/json.h>

#include <climits>
#include <exception>
#include <memory>

#include "core/QXCUtil.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/NativePropertyObject.h"

namespace {

// How a field's or kind's title is made: a property header, a translated text,
// or a label word of the vocabulary.
enum class TitleKind { Property, Text, LabelWord };
// The kind decides which member is read: propertyID for Property, text for the other two. The
// unused one is 0 or nullptr.
struct Title {
    TitleKind kind;
    int propertyID;
    const char* text;
};

// The position is the field number, 0 to 30. Inserting or moving a row would shift the meaning of
// archived mapToField values and of the ranges in sameGroupedField; for example, "Street" must
// stay at 23 and "CountryCode" at 28.
const Title kFieldTitles[] = {{TitleKind::Property, 0, nullptr},
                              {TitleKind::Property, 1, nullptr},
                              {TitleKind::Property, 2, nullptr},
                              {TitleKind::Property, 3, nullptr},
                              {TitleKind::Property, 4, nullptr},
                              {TitleKind::Property, 5, nullptr},
                              {TitleKind::Property, 6, nullptr},
                              {TitleKind::Property, 7, nullptr},
                              {TitleKind::Property, 8, nullptr},
                              {TitleKind::Property, 9, nullptr},
                              {TitleKind::Property, 10, nullptr},
                              {TitleKind::Property, 11, nullptr},
                              {TitleKind::Property, 12, nullptr},
                              {TitleKind::Property, 56, nullptr},
                              {TitleKind::Text, 0, "Phone number"},
                              {TitleKind::Text, 0, "Email address"},
                              {TitleKind::Property, 52, nullptr},
                              {TitleKind::Text, 0, "Instant Message Service"},
                              {TitleKind::Text, 0, "Instant Message UserName"},
                              {TitleKind::Property, 55, nullptr},
                              {TitleKind::Property, 53, nullptr},
                              {TitleKind::Text, 0, "Social Profile Service"},
                              {TitleKind::Text, 0, "Social Profile UserName"},
                              {TitleKind::LabelWord, 0, "Street"},
                              {TitleKind::LabelWord, 0, "City"},
                              {TitleKind::LabelWord, 0, "State"},
                              {TitleKind::LabelWord, 0, "Zip"},
                              {TitleKind::LabelWord, 0, "Country"},
                              {TitleKind::LabelWord, 0, "CountryCode"},
                              {TitleKind::Property, 57, nullptr},
                              {TitleKind::Property, 58, nullptr}};

// The position is the label kind, 0 to 7, and must match the cases of labelsOfKind, which returns
// the words for the same number.
const Title kLabelKindTitles[] = {
    {TitleKind::Text, 0, "Phone number"}, {TitleKind::Text, 0, "Email address"},
    {TitleKind::Property, 52, nullptr},   {TitleKind::Property, 51, nullptr},
    {TitleKind::Property, 55, nullptr},   {TitleKind::Property, 53, nullptr},
    {TitleKind::Property, 54, nullptr},   {TitleKind::Property, 15, nullptr}};

// The position is the value kind, 0 to 14. The rows repeat rows 14 to 28 of kFieldTitles, so kind
// k has the title of field k + 14: kind 9 and field 23 are both "Street".
const Title kValueKindTitles[] = {{TitleKind::Text, 0, "Phone number"},
                                  {TitleKind::Text, 0, "Email address"},
                                  {TitleKind::Property, 52, nullptr},
                                  {TitleKind::Text, 0, "Instant Message Service"},
                                  {TitleKind::Text, 0, "Instant Message UserName"},
                                  {TitleKind::Property, 55, nullptr},
                                  {TitleKind::Property, 53, nullptr},
                                  {TitleKind::Text, 0, "Social Profile Service"},
                                  {TitleKind::Text, 0, "Social Profile UserName"},
                                  {TitleKind::LabelWord, 0, "Street"},
                                  {TitleKind::LabelWord, 0, "City"},
                                  {TitleKind::LabelWord, 0, "State"},
                                  {TitleKind::LabelWord, 0, "Zip"},
                                  {TitleKind::LabelWord, 0, "Country"},
                                  {TitleKind::LabelWord, 0, "CountryCode"}};

// Indexed by mapType. The English texts are also the keys passed to the translation lookup, so
// rewording one here changes the key that is looked up.
const char* const kMapTypes[] = {"Map none", "Map to a field", "Map to the label of a field",
                                 "Map to the value of a field"};

std::string titleOf(const Title& title) {
    const std::string language = ColumnHeaderMapField::titleLanguage();
    std::string out;
    switch (title.kind) {
        case TitleKind::Property:
            // A nonzero result counts as failure, and out is cleared so that text left by a failed
            // lookup does not become a title.
            if (NativePropertyObject::shared().propertyNameID(title.propertyID, language, out, "",
                                                              0) != 0) {
                out.clear();
            }
            return out;
        case TitleKind::Text:
            // This lookup takes the key alone; the language computed above is not passed to it.
            return MyTranslationHelper::shared().localizedStringForKey(title.text);
        case TitleKind::LabelWord:
            if (NativePropertyObject::shared().englishLabel(title.text, language, out) != 0) {
                out.clear();
            }
            return out;
    }
    return out;
}

// N is deduced from the table, so the bound follows when rows are added. Negative numbers are
// rejected before the cast to size_t. With the eight label kinds, index 7 gives a title and 8
// gives "".
template <size_t N>
std::string titleAt(const Title (&titles)[N], int index) {
    if (index < 0 || static_cast<size_t>(index) >= N) return std::string();
    return titleOf(titles[index]);
}

// Keeps one result per row, even an empty one for a failed lookup, so a position in the list is
// still the field or kind number.
template <size_t N>
std::vector<std::string> allTitles(const Title (&titles)[N]) {
    std::vector<std::string> out;
    for (const Title& title : titles) out.push_back(titleOf(title));
    return out;
}

// Keeps order and length, so entry i of a localized list is the translation of entry i of the
// English list, and a choice in one can be traced back to the other.
std::vector<std::string> localized(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& word : words)
        out.push_back(ColumnHeaderMapField::localizedFieldLabel(word));
    return out;
}

bool inGroup(int field, int low, int high) {
    return field >= low && field <= high;
}

// True when both fields lie in the same range of kFieldTitles rows: 17-18 for instant messages,
// 21-22 for social profiles, 23-28 for address parts. Fields 23 and 27 match; 18 and 21 do not,
// though each is in a range.
bool sameGroupedField(int a, int b) {
    return (inGroup(a, 17, 18) && inGroup(b, 17, 18)) ||
           (inGroup(a, 21, 22) && inGroup(b, 21, 22)) || (inGroup(a, 23, 28) && inGroup(b, 23, 28));
}

// std::string::compare promises only a sign, not a size, so its result is brought to -1, 0 or 1.
int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructors

ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeaderNoMapped(
    const OptionalText& header) {
    ColumnHeaderMapField field;
    field.columnHeader = header;
    field.mapType = 0;
    return field;
}

// The shorter overloads and the count and date format variants all end here, so mapType 1 is set
// in one place for field mappings.
ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeader(const OptionalText& header,
                                                                int mapToField,
                                                                const OptionalText& fieldLabel,
                                                                int count) {
    ColumnHeaderMapField field;
    field.columnHeader = header;
    field.mapType = 1;
    field.mapToField = mapToField;
    field.fieldLabel = fieldLabel;
    field.fieldCount = count;
    return field;
}

ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeader(const OptionalText& header,
                                                                int mapToField,
                                                                const OptionalText& fieldLabel) {
    return initWithColumnHeader(header, mapToField, fieldLabel, 1);
}

ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeader(const OptionalText& header,
                                                                int mapToField) {
    return initWithColumnHeader(header, mapToField, std::nullopt, 1);
}

ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeaderCount(const OptionalText& header,
                                                                     int mapToField, int count) {
    return initWithColumnHeader(header, mapToField, std::nullopt, count);
}

// The type of the fourth argument picks the overload: an int sets the count, an optional text sets
// the date format and leaves the count at 1.
ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeader(
    const OptionalText& header, int mapToField, const OptionalText& fieldLabel,
    const OptionalText& dateFieldFormat) {
    ColumnHeaderMapField field = initWithColumnHeader(header, mapToField, fieldLabel, 1);
    field.dateFieldFormat = dateFieldFormat;
    return field;
}

ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeaderMapToFieldLabel(
    const OptionalText& header, int mapToFieldLabel) {
    ColumnHeaderMapField field;
    field.columnHeader = header;
    field.mapType = 2;
    // mapToField and mapToFieldValue stay 0, which is also a valid number in their tables, so
    // mapType has to be read before any of the three numbers.
    field.mapToFieldLabel = mapToFieldLabel;
    return field;
}

ColumnHeaderMapField ColumnHeaderMapField::initWithColumnHeaderMapToFieldValue(
    const OptionalText& header, int mapToFieldValue) {
    ColumnHeaderMapField field;
    field.columnHeader = header;
    field.mapType = 3;
    // As with label mappings, only the number belonging to this mapType is set, and fieldCount
    // stays 0.
    field.mapToFieldValue = mapToFieldValue;
    return field;
}

// ---------------------------------------------------------------------------
// Copying and comparison

void ColumnHeaderMapField::copyTo(ColumnHeaderMapField& other) const {
    // The header is the one member added here; a new member to be copied belongs in
    // copyToExceptColumnHeader, so that both functions carry it.
    copyToExceptColumnHeader(other);
    other.columnHeader = columnHeader;
}

void ColumnHeaderMapField::copyToExceptColumnHeader(ColumnHeaderMapField& other) const {
    other.mapType = mapType;
    other.mapToField = mapToField;
    other.mapToFieldLabel = mapToFieldLabel;
    other.mapToFieldValue = mapToFieldValue;
    other.fieldLabel = fieldLabel;
    // The column position travels with the mapping here, although the archive leaves it out.
    other.colIndex = colIndex;
    other.dateFieldFormat = dateFieldFormat;
}

bool ColumnHeaderMapField::stringCompare(const OptionalText& a, const OptionalText& b) {
    // Two absent texts count as equal, but an absent text and an empty one differ.
    if (!a || !b) return a.has_value() != b.has_value();
    return *a != *b;
}

bool ColumnHeaderMapField::stringCaseInsensitiveCompare(const OptionalText& a,
                                                        const OptionalText& b) {
    if (!a || !b) return a.has_value() != b.has_value();
    return !util_equals_ignore_case(*a, *b);
}

// Both text helpers return true for a difference, hence the negations. Headers match without
// regard to case, while labels and date formats must match exactly: "work" and "Work" make two
// records differ. colIndex, fieldCount and checked play no part, so the same mapping in two column
// positions is the same.
bool ColumnHeaderMapField::sameAs(const ColumnHeaderMapField& other) const {
    return !stringCaseInsensitiveCompare(columnHeader, other.columnHeader) &&
           mapType == other.mapType && mapToField == other.mapToField &&
           mapToFieldLabel == other.mapToFieldLabel && mapToFieldValue == other.mapToFieldValue &&
           !stringCompare(fieldLabel, other.fieldLabel) &&
           !stringCompare(dateFieldFormat, other.dateFieldFormat);
}

std::string ColumnHeaderMapField::orderPrefixOfLabel(const OptionalText& label) {
    // The ranks have two digits so that comparing them as text follows their numbers; a bare "9"
    // would sort after "10".
    static const char* const kOrder[][2] = {
        {"Work", "01"},        {"Home", "02"},    {"Mobile", "03"},  {"iPhone", "04"},
        {"Main", "05"},        {"Homefax", "06"}, {"Workfax", "07"}, {"Pager", "08"},
        {"Anniversary", "09"}, {"Other", "10"}};
    if (label) {
        for (const auto& entry : kOrder) {
            if (util_equals_ignore_case(*label, entry[0])) return entry[1];
        }
    }
    // Absent labels and words outside the table share this rank and so follow all the known ones.
    return "99";
}

// Puts the rank before the label and compares in lower case, so rank decides first and spelling
// second. "Mobile" becomes "03mobile" and precedes "99father", which precedes "99mother". An
// absent label is treated as an empty one, and the two tie.
int ColumnHeaderMapField::compareLabel(const OptionalText& a, const OptionalText& b) {
    std::string left = orderPrefixOfLabel(a) + a.value_or("");
    std::string right = orderPrefixOfLabel(b) + b.value_or("");
    return sign(util_to_lower(left).compare(util_to_lower(right)));
}

// Orders by field number, except that fields of one group go by label first. This keeps the parts
// of one address together: with labels Work and Home on fields 23 and 24, the order is 23 Work, 24
// Work, 23 Home, 24 Home.
int ColumnHeaderMapField::compareByFieldAndLabel(const ColumnHeaderMapField& other) const {
    int a = mapToField, b = other.mapToField;
    if (CommonUtilObject::sortOrderByFamilyName()) {
        // Exchanges the ranks of fields 1 and 3 when family names go first, so 3 sorts before 1
        // while 2 stays between them. Just the local copies change, not the stored mapping.
        auto swap = [](int field) { return field == 1 ? 3 : (field == 3 ? 1 : field); };
        a = swap(a);
        b = swap(b);
    }
    // Taken only when the labels differ; with equal labels the field number below decides the
    // order inside the group.
    if (sameGroupedField(a, b) && stringCaseInsensitiveCompare(fieldLabel, other.fieldLabel)) {
        return compareLabel(fieldLabel, other.fieldLabel);
    }
    if (a != b) return a < b ? -1 : 1;
    return compareLabel(fieldLabel, other.fieldLabel);
}

// An absent or empty label is not custom. The ten words are the ones ranked in orderPrefixOfLabel,
// so a nonempty label is custom exactly when its rank there is "99"; keep both lists the same.
// Related-name words such as "Father" are not among them and return true.
bool ColumnHeaderMapField::isCustomLabel(const OptionalText& label) {
    if (!label || label->empty()) return false;
    for (const char* standard : {"Work", "Home", "Mobile", "iPhone", "Main", "Homefax", "Workfax",
                                 "Pager", "Anniversary", "Other"}) {
        if (util_equals_ignore_case(*label, standard)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Titles and lists

std::string ColumnHeaderMapField::titleLanguage() {
    std::string language = CommonUtilObject::currentLanguage();
    // The tag is matched whole, ignoring case; other tags, "pt-BR" among them, pass through
    // unchanged.
    return util_equals_ignore_case(language, "pt-PT") ? "pt" : language;
}

std::string ColumnHeaderMapField::localizedMapType(int mapType) {
    // The bound here and the loop count in allLocalizedMapTypes are written out, so both must grow
    // along with kMapTypes.
    if (mapType < 0 || mapType > 3) return std::string();
    return MyTranslationHelper::shared().localizedStringForKey(kMapTypes[mapType]);
}

std::vector<std::string> ColumnHeaderMapField::allLocalizedMapTypes() {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) out.push_back(localizedMapType(i));
    return out;
}

std::string ColumnHeaderMapField::localizedTitleOfField(int field) {
    return titleAt(kFieldTitles, field);
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedTitleOfFields() {
    return allTitles(kFieldTitles);
}
std::string ColumnHeaderMapField::localizedTitleOfFieldLabel(int kind) {
    return titleAt(kLabelKindTitles, kind);
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedTitleOfFieldLabels() {
    return allTitles(kLabelKindTitles);
}
std::string ColumnHeaderMapField::localizedTitleOfFieldValue(int kind) {
    return titleAt(kValueKindTitles, kind);
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedTitleOfFieldValues() {
    return allTitles(kValueKindTitles);
}

// The lookup's result code is not used: an empty text is what signals that there is no
// translation, and the English word is returned instead. titleOf, in contrast, gives an empty
// title when its lookup fails.
std::string ColumnHeaderMapField::localizedFieldLabel(const std::string& englishLabel) {
    std::string out;
    NativePropertyObject::shared().englishLabel(englishLabel, titleLanguage(), out);
    return out.empty() ? englishLabel : out;
}

// The order of this list is separate from the sorting ranks: "Other" is third here, but
// compareLabel puts it after "Pager".
std::vector<std::string> ColumnHeaderMapField::allPhoneNumberLabels() {
    return {"Work", "Home", "Other", "Mobile", "iPhone", "Main", "Homefax", "Workfax", "Pager"};
}
std::vector<std::string> ColumnHeaderMapField::allEmailAddressLabels() {
    return {"Work", "Home", "Other"};
}
std::vector<std::string> ColumnHeaderMapField::allWebsiteURLLabels() {
    return {"Work", "Home", "Other"};
}
std::vector<std::string> ColumnHeaderMapField::allIMIDLabels() {
    return {"Work", "Home", "Other"};
}
std::vector<std::string> ColumnHeaderMapField::allRelatedNameLabels() {
    return {"Father", "Mother", "Parent",  "Brother",   "Sister", "Child",
            "Friend", "Spouse", "Partner", "Assistant", "Manager"};
}
// Of the label lists, this is the one that offers "Anniversary".
std::vector<std::string> ColumnHeaderMapField::allAssociatedDateLabels() {
    return {"Anniversary", "Work", "Home", "Other"};
}
std::vector<std::string> ColumnHeaderMapField::allSocialProfileLabels() {
    return {"Work", "Home", "Other"};
}
std::vector<std::string> ColumnHeaderMapField::allAddressLabels() {
    return {"Work", "Home", "Other"};
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedPhoneNumberLabels() {
    return localized(allPhoneNumberLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedEmailAddressLabels() {
    return localized(allEmailAddressLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedWebsiteURLLabels() {
    return localized(allWebsiteURLLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedIMIDLabels() {
    return localized(allIMIDLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedRelatedNameLabels() {
    return localized(allRelatedNameLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedAssociatedDateLabels() {
    return localized(allAssociatedDateLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedSocialProfileLabels() {
    return localized(allSocialProfileLabels());
}
std::vector<std::string> ColumnHeaderMapField::allLocalizedAddressLabels() {
    return localized(allAddressLabels());
}

// The kind numbers are the positions in kLabelKindTitles, so a new kind needs a case here and a
// row there.
std::vector<std::string> ColumnHeaderMapField::labelsOfKind(int kind) {
    switch (kind) {
        case 0:
            return allPhoneNumberLabels();
        case 1:
            return allEmailAddressLabels();
        case 2:
            return allWebsiteURLLabels();
        case 3:
            return allIMIDLabels();
        case 4:
            return allRelatedNameLabels();
        case 5:
            return allAssociatedDateLabels();
        case 6:
            return allSocialProfileLabels();
        case 7:
            return allAddressLabels();
        default:
            return {};
    }
}

// The first entry repeats the text of defaultDateFormat; change both together, or the default
// would no longer be among the offered formats.
std::vector<std::string> ColumnHeaderMapField::allDateFormats() {
    return {"yyyy-MM-dd", "dd/MM/yyyy", "dd.MM.yyyy", "MM/dd/yyyy", "yyyy年M月d日"};
}

std::string ColumnHeaderMapField::defaultDateFormat() {
    return "yyyy-MM-dd";
}

// ---------------------------------------------------------------------------
// Archive

std::string ColumnHeaderMapField::archive() const {
    Json::Value root(Json::objectValue);
    // Absent texts are left out instead of written as "", so unarchive can restore them as absent;
    // stringCompare treats the two as different.
    if (columnHeader) root["columnHeader"] = *columnHeader;
    root["mapType"] = mapType;
    root["mapToField"] = mapToField;
    root["mapToFieldLabel"] = mapToFieldLabel;
    root["mapToFieldValue"] = mapToFieldValue;
    if (fieldLabel) root["fieldLabel"] = *fieldLabel;
    if (dateFieldFormat) root["dateFieldFormat"] = *dateFieldFormat;
    Json::StreamWriterBuilder writer;
    // Empty indentation puts the whole record on one line.
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, root);
}

// Reads into local values and assigns out only at the end, so a failure leaves it untouched.
// Missing keys are no failure: "{}" returns 0 and yields a record with default values.
int ColumnHeaderMapField::unarchive(const std::string& bytes, ColumnHeaderMapField& out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Caps nesting while parsing. An archive is one flat object, so the limit does not affect
    // records written by archive.
    builder["stackLimit"] = 32;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = !bytes.empty() &&
                 reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors);
    } catch (const std::exception&) {
        parsed = false;  // jsoncpp throws for nesting beyond its depth limit
    }
    // Valid JSON of another shape, such as an array or a number, must stop here, because looking
    // up members by name below requires an object.
    if (!parsed || !root.isObject()) return -1;
    auto text = [&root](const char* key) -> OptionalText {
        // On this non-const root, looking up a missing key adds a null member; null is not a
        // string, so the text comes back absent.
        const Json::Value& value = root[key];
        return value.isString() ? OptionalText(value.asString()) : std::nullopt;
    };
    auto number = [&root](const char* key) -> int {
        const Json::Value& value = root[key];
        // isInt also checks the range, so asInt cannot throw. A string, 2.5 or 3000000000 reads as
        // 0. The numbers are not checked against the tables; for one outside them, the title
        // functions return "".
        if (value.isInt()) return value.asInt();
        return 0;
    };
    ColumnHeaderMapField field;
    field.columnHeader = text("columnHeader");
    field.mapType = number("mapType");
    field.mapToField = number("mapToField");
    field.mapToFieldLabel = number("mapToFieldLabel");
    field.mapToFieldValue = number("mapToFieldValue");
    field.fieldLabel = text("fieldLabel");
    field.dateFieldFormat = text("dateFieldFormat");
    // Replaces the whole record, so colIndex, fieldCount and checked in out go back to their
    // defaults.
    out = field;
    return 0;
}
