/*
 * Writes contacts to a workbook whose columns the caller chooses. exportExcelBegin takes the
 * column list, reads the settings and writes the titles; exportExcelARow then writes one contact
 * per call, and exportExcelEnd closes the workbook. Each contact passes through
 * exportExcelAContact, which sorts its phones into kinds and calls exportCell for one column after
 * another; that switches on the property number and leaves dates, phones, addresses and photos to
 * helpers. The cell writers find their place through the members colNum and colNo, so they work
 * within that loop alone.
 */
#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/NativePropertyObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "oldversion/engine/OldXlsCells.h"
#include "oldversion/engine/ParamsObject.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

// The own workbook layout, writing side: one header row of column titles in
// the language of the Excel_Language setting, then one row per contact. Each
// column carries one property; multi-valued properties go either into one
// multi-line cell (lines of label, colon and value) or over columns by label
// and number. The reading side (ContactsUtilOwnImport.cpp) reads every cell
// form written here.

namespace {

constexpr size_t kMaxNoteUnits = 102400;
constexpr int kPictureBox = 128;
// Compared with the area and not with the sides: 4000 x 2000 is 8,000,000 pixels and passes, 4000
// x 3000 is 12,000,000 and exceeds the limit of 9,437,184.
constexpr int64_t kMaxPictureArea = 3072LL * 3072LL;
constexpr const char* kEmbedTemporaryName = "___tmp___.jpg";

bool exportIs(const std::string& label, const char* word) {
    return old_equals_ignore_case(label, word);
}

// Multi-line cells: each line ends in "\n" until the cell is finished,
// when the last line loses it.
void addLine(std::string& cell, const std::string& a, const char* separator,
             const std::string& b) {
    cell += a;
    cell += separator;
    cell += b;
    cell += '\n';
}

// Removes one character without looking at it, so the cell must be empty or built by addLine.
// "Work:1\nHome:2\n" loses its last line break and keeps the one in the middle.
std::string finished(std::string cell) {
    if (!cell.empty()) cell.pop_back();
    return cell;
}

// The text cut to at most `units` UTF-16 code units, never inside a character.
std::string cutToUnits(const std::string& text, size_t units) {
    // Counts on the UTF-8 bytes without converting the text. A lead byte from F0 up starts a
    // character that takes two UTF-16 units, other lead bytes one. With a limit of 3, "ab"
    // followed by an emoji stands at 2, and 2 + 2 exceeds 3, so the result is "ab". The cut falls
    // on a lead byte, which leaves the character before it whole.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        const size_t width = c >= 0xF0 ? 2 : 1;
        if (count + width > units) return text.substr(0, i);
        count += width;
    }
    return text;
}

// Writes the bytes to the path through a temporary file renamed over it, so
// that the path never holds a partial file.
bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    // The process number and this counter keep the temporary names of processes and threads apart.
    // The file lies beside its target because a rename replaces the target in one step only within
    // one file system.
    static std::atomic<unsigned> counter{0};
    const std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Checked as well as fwrite, since buffered bytes may reach the disk only at the close, and a
    // full disk may show up there. The file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 7F are where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings shared by both directions

void ContactsUtilObject::readOwnLayoutSettings() {
    // Set before the params are asked, so that a missing object or an empty setting gives these
    // values and not those of an earlier run.
    ownLayoutLanguage = "en";
    ownLayoutDateFormat = "default";
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    if (!params) return;
    std::string language = params->getAParam("Excel_Language");
    if (!language.empty()) ownLayoutLanguage = language;
    std::string format = params->getAParam("Export_Date_Format");
    if (!format.empty()) ownLayoutDateFormat = format;
}

bool ContactsUtilObject::defaultDateFormat() const {
    return util_equals_ignore_case(ownLayoutDateFormat, "default");
}

// Gives a text in both cases, an empty one when gmtDay finds no day. A real date cell is made by
// dateCell alone, because lines in a shared cell cannot be dates.
std::string ContactsUtilObject::formatDay(const OldDate& date) const {
    if (defaultDateFormat()) return CommonUtilObject::isoDayOfGmtDate(date);
    int32_t year = 0, month = 0, day = 0;
    if (!CommonUtilObject::gmtDay(date, year, month, day)) return std::string();
    return util_format_ymd(ownLayoutDateFormat, year, month, day);
}

// Uses the language stored by readOwnLayoutSettings, which therefore has to run first.
std::string ContactsUtilObject::nativeLabelOf(const std::string& label) const {
    std::string translated;
    NativePropertyObject::shared().englishLabel(label, ownLayoutLanguage, translated);
    return translated;
}

// ---------------------------------------------------------------------------
// Export steps

int32_t ContactsUtilObject::exportExcelBegin(const std::string& path,
                                             const std::string& imageFolder, bool /*includeSample*/,
                                             const std::vector<PropertyObject>& columns,
                                             bool embeddingPhotos, const std::string& sortType,
                                             int32_t maxCount, bool /*inAGroup*/,
                                             int32_t /*groupIndex*/) {
    genSortedContacts(sortType);
    readOwnLayoutSettings();
    // File names are appended to this without a separator, so the folder must come with its
    // trailing slash.
    imageRootPath = imageFolder;
    rowNum = getCount();
    rowNo = 0;
    colNum = static_cast<int32_t>(columns.size());
    exportRowNo = 0;
    properties = columns;
    mEmbeddingPhotos = embeddingPhotos;
    // The country names kept here depend on the current language, so they are not carried from one
    // export to the next.
    countryCodes_.clear();
    // One row more than maxCount, for the titles. A failure leaves the members set, and no title
    // is written.
    const int rc = xls_write_open(path.c_str(), maxCount + 1, colNum);
    if (rc != 0) return rc;
    const NativePropertyObject& vocabulary = NativePropertyObject::shared();
    for (int32_t column = 0; column < colNum; ++column) {
        const PropertyObject& property = properties[static_cast<size_t>(column)];
        std::string title;
        // The custom label and the number go along because one property can fill several columns.
        // If the vocabulary has no title for the property, the column's own name is written.
        if (vocabulary.propertyNameID(property.propertyNameID, ownLayoutLanguage, title,
                                      property.customLabel.value_or(std::string()),
                                      property.propertySeq) != 0) {
            title = property.propertyName;
        }
        const int cell = old_xls_write_text(colNum, column, title);
        if (cell != 0) return cell;
    }
    exportRowNo = 1;
    return 0;
}

// Returns -1 once the sorted contacts are used up. rowNo moves on before the row is written, so a
// contact whose row fails is not tried again by the next call.
int32_t ContactsUtilObject::exportExcelARow(std::string& displayName) {
    if (rowNo >= rowNum) return -1;
    std::optional<ContactsObject> record = getASortedContact(rowNo);
    ++rowNo;
    if (!record) {
        // A contact that cannot be read still takes its row, so the rows stay in step.
        displayName.clear();
        return exportExcelAContact(ContactsObject());
    }
    return exportExcelARow(displayName, *record);
}

// The name handed back is first name and last name, with a space just when both exist, or the
// company when both are empty. It may be empty, and it does not affect the row. rowNo stays where
// it is.
int32_t ContactsUtilObject::exportExcelARow(std::string& displayName,
                                            const ContactsObject& record) {
    displayName = record.firstName;
    if (!record.lastName.empty()) {
        if (!displayName.empty()) displayName += ' ';
        displayName += record.lastName;
    }
    if (displayName.empty()) displayName = record.company;
    return exportExcelAContact(record);
}

// Clears the state even when the close fails; the result of the close is still passed on. After
// it, exportExcelAContact does nothing, as colNum is 0.
int32_t ContactsUtilObject::exportExcelEnd() {
    const int rc = xls_write_close();
    rowNum = rowNo = colNum = exportRowNo = 0;
    properties.clear();
    countryCodes_.clear();
    return rc;
}

// Names the contact that the next exportExcelARow without a record will write, since rowNo moves
// in that call. Nothing is returned after the last one.
std::optional<std::string> ContactsUtilObject::currentExportContactName() {
    if (rowNo >= rowNum) return std::nullopt;
    return getASortedContactName(rowNo);
}

// The index tells namesakes apart. Contact 17 named Ann Lee gives "17(Ann Lee).jpg"; with a letter
// outside ASCII, as in José, it is just "17.jpg"; with no name and no company it is "17().jpg".
std::string ContactsUtilObject::genImageFileName(const ContactsObject& record) {
    std::string name;
    if (!record.firstName.empty() || !record.lastName.empty()) {
        const bool familyFirst = CommonUtilObject::sortOrderByFamilyName();
        name = familyFirst ? record.lastName + " " + record.firstName
                           : record.firstName + " " + record.lastName;
    } else {
        name = record.company;
    }
    // With one half of the name missing, the joining space stands at the edge and is removed here.
    name = old_trim_whitespace(name);
    std::string clean;
    clean.reserve(name.size());
    bool ascii = true;
    for (char c : name) {
        // Path separators and other characters that file systems may refuse are left out, so a
        // name such as A/B cannot lead into another folder.
        if (c == '/' || c == '\\' || c == '<' || c == '>' || c == ':' || c == '"') continue;
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        clean += c;
    }
    const std::string index = std::to_string(record.indexInPeoples);
    return ascii ? index + "(" + clean + ").jpg" : index + ".jpg";
}

// ---------------------------------------------------------------------------
// One row

int32_t ContactsUtilObject::exportExcelAContact(const ContactsObject& record) {
    if (colNum <= 0) return 0;
    int32_t result = 0;
    // One kind for each phone, at the same index as in phoneNumbers. phoneByLabel reads it by that
    // index, so it must be filled for this record before the first cell. Working it out here saves
    // comparing the labels again for each phone column.
    rowPhoneKinds_.clear();
    rowPhoneKinds_.reserve(record.phoneNumbers.size());
    for (const LabelValueObject& number : record.phoneNumbers) {
        rowPhoneKinds_.push_back(phoneColumnKind(number.label));
    }
    // colNo is a member because the cell writers take their column from it. The first failing cell
    // ends the row.
    for (colNo = 0; colNo < colNum && result == 0; ++colNo) {
        const PropertyObject& column = properties[static_cast<size_t>(colNo)];
        result = exportCell(record, column);
    }
    ++exportRowNo;
    return result;
}

// propertyNameID chooses the property and propertySeq, counted from 1, says which of several
// values a repeated column shows. Each path writes one cell, an empty one when there is no value,
// and returns the result of that write.
int32_t ContactsUtilObject::exportCell(const ContactsObject& record, const PropertyObject& column) {
    const int32_t k = column.propertySeq;
    auto text = [this](const std::string& value) { return old_xls_write_text(colNum, colNo, value); };
    // For k = 2 this is the element at index 1. Numbers below 1 or past the end give null, which
    // the cases below turn into an empty cell.
    auto kth = [k](const std::vector<LabelValueObject>& values) -> const LabelValueObject* {
        return k >= 1 && static_cast<size_t>(k) <= values.size()
                   ? &values[static_cast<size_t>(k - 1)]
                   : nullptr;
    };
    // Needs both parts: without a service or a user name the item yields nothing. The line break
    // belongs to the result; the cases that join several items take off the last one.
    auto serviceLine = [](const LabelValueObject* item) {
        if (item == nullptr) return std::string();
        const std::string service = item->part("service");
        const std::string user = item->part("username");
        return !service.empty() && !user.empty() ? service + " " + user + "\n" : std::string();
    };
    const int32_t id = column.propertyNameID;
    switch (id) {
        case 0:
            return text(record.groupName);
        case 1:
            return text(record.firstName);
        case 2:
            return text(record.middleName);
        case 3:
            return text(record.lastName);
        case 4:
            return text(record.firstNamePhonetic);
        case 5:
            return text(record.middleNamePhonetic);
        case 6:
            return text(record.lastNamePhonetic);
        case 7:
            return text(record.nickName);
        case 8:
            return text(record.prefix);
        case 9:
            return text(record.suffix);
        case 10:
            return text(record.company);
        case 11:
            return text(record.department);
        case 12:
            return text(record.jobTitle);
        case 13: {
            const size_t perColumn = static_cast<size_t>(phoneNumbersPerColumn());
            const size_t count = record.phoneNumbers.size();
            // With 3 phones per column, column 2 of a contact with 5 phones covers the indexes
            // from 3 to min(6, 5) = 5, so the fourth and fifth. A k below 1 gives an empty range,
            // and so does a column past the last phone.
            const size_t first = perColumn * static_cast<size_t>(std::max(k - 1, 0));
            const size_t end = std::min(perColumn * static_cast<size_t>(std::max(k, 0)), count);
            std::string lines;
            for (size_t i = first; i < end; ++i) {
                const LabelValueObject& number = record.phoneNumbers[i];
                addLine(lines, nativeLabelOf(number.label), ":", number.value);
            }
            return text(finished(std::move(lines)));
        }
        case 14: {
            std::string lines;
            for (const LabelValueObject& email : record.emailAddresses) {
                // An address without a label is written as Work, because the line needs a word
                // before the colon.
                addLine(lines, nativeLabelOf(email.label.empty() ? "Work" : email.label), ":",
                          email.value);
            }
            return text(finished(std::move(lines)));
        }
        case 15: {
            std::string lines;
            for (const LabelValueObject& address : record.addresses) addressBlock(address, lines);
            return text(finished(std::move(lines)));
        }
        case 16: {
            std::string cell;
            for (const LabelValueObject& im : record.IMIDs) {
                // The label has a line of its own, followed by service and user. An entry without
                // these leaves just its label line, which also ends in a line break, so the single
                // pop below fits both.
                cell += nativeLabelOf(im.label.empty() ? "Work" : im.label) + ":\n";
                cell += serviceLine(&im);
            }
            if (!cell.empty()) cell.pop_back();
            return text(cell);
        }
        case 17: {
            std::string lines;
            for (const LabelValueObject& url : record.websiteURLs) {
                addLine(lines, nativeLabelOf(url.label.empty() ? "Homepage" : url.label), ":",
                          url.value);
            }
            return text(finished(std::move(lines)));
        }
        case 18: {
            std::string lines;
            for (const LabelValueObject& date : record.associatedDates) {
                addLine(lines, nativeLabelOf(date.label), ":", formatDay(date.valueDate));
            }
            return text(finished(std::move(lines)));
        }
        case 19: {
            std::string lines;
            for (const LabelValueObject& relation : record.relatedNames) {
                // The label carries the meaning of the relation, so a name without one is left
                // out; the one-per-column form in case 55 does the same.
                if (relation.label.empty()) continue;
                addLine(lines, nativeLabelOf(relation.label), ":", relation.value);
            }
            return text(finished(std::move(lines)));
        }
        case 20: {
            std::string cell;
            for (const LabelValueObject& profile : record.socialProfiles) {
                cell += serviceLine(&profile);
            }
            if (!cell.empty()) cell.pop_back();
            return text(cell);
        }
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29: {
            std::string number = phoneByLabel(record, column);
            // A number of digits alone would lose its leading zero if it were taken as a numeric
            // value. "0301234" is written as "(0)301234"; "+49 30" is left as it is.
            if (!number.empty() && number[0] == '0' && CommonUtilObject::digitString(number)) {
                number = "(0)" + number.substr(1);
            }
            return text(number);
        }
        case 30:
        case 31:
        case 32: {
            // Counts addresses of the wanted kind until the k-th. Missing labels and Main count as
            // Work. With Work a, Home b and Main c, column 30 with k = 2 gives c. A k below 1
            // matches nothing.
            int32_t seen = 0;
            for (const LabelValueObject& email : record.emailAddresses) {
                const std::string& label = email.label;
                const int32_t kind = label.empty() || exportIs(label, "Work") || exportIs(label, "Main")
                                         ? 30
                                         : (exportIs(label, "Home") ? 31 : 32);
                if (kind == id && ++seen == k) return text(email.value);
            }
            return text(std::string());
        }
        case 51:
            return text(serviceLine(kth(record.IMIDs)));
        case 52: {
            const LabelValueObject* url = kth(record.websiteURLs);
            return text(url != nullptr ? url->value : std::string());
        }
        case 53: {
            const LabelValueObject* date = kth(record.associatedDates);
            return dateCell(date != nullptr ? date->valueDate : std::nullopt);
        }
        case 54:
            return text(serviceLine(kth(record.socialProfiles)));
        case 55: {
            const LabelValueObject* relation = kth(record.relatedNames);
            if (relation == nullptr || relation->label.empty()) return text(std::string());
            return text(nativeLabelOf(relation->label) + ":" + relation->value);
        }
        case 56:
            return dateCell(record.birthday);
        case 57:
            return text(cutToUnits(record.note, kMaxNoteUnits));
        case 58:
            return photoCell(record);
        case 59:
            return dateCell(record.created);
        case 60:
            return dateCell(record.modified);
        default:
            // Fifteen numbers, three address blocks of five parts each. Other numbers get an empty
            // cell, so the column is still written.
            if (id >= 36 && id <= 50) return text(addressPart(record, id));
            return text(std::string());
    }
}

// The phone column kind (IDs 21 to 29) of a label.
int32_t ContactsUtilObject::phoneColumnKind(const std::string& label) {
    // Main shares a column kind with Work. Labels not listed here, the empty one included, fall to
    // 29, where phoneByLabel tells them apart by the label itself.
    static const std::pair<const char*, int32_t> kKinds[] = {
        {"Mobile", 21}, {"iPhone", 22}, {"Work", 23},    {"Main", 23},
        {"Home", 24},   {"Workfax", 25}, {"Homefax", 26}, {"Other", 27}, {"Pager", 28}};
    for (const auto& [word, kind] : kKinds) {
        if (exportIs(label, word)) return kind;
    }
    return 29;
}

// Finds the n-th phone of the column's kind, with a number below 1 read as 1. Kind 29 gathers
// different labels, so there the label must also equal the column's custom label; if the column
// has none, phones without a label match. Relies on rowPhoneKinds_ for the same record.
std::string ContactsUtilObject::phoneByLabel(const ContactsObject& record,
                                             const PropertyObject& column) {
    const int32_t id = column.propertyNameID;
    const std::string custom = column.customLabel.value_or(std::string());
    const int32_t wanted = std::max(column.propertySeq, 1);
    int32_t seen = 0;
    for (size_t i = 0; i < record.phoneNumbers.size(); ++i) {
        if (rowPhoneKinds_[i] != id) continue;
        if (id == 29 && !old_equals_ignore_case(record.phoneNumbers[i].label, custom)) continue;
        if (++seen == wanted) return record.phoneNumbers[i].value;
    }
    return std::string();
}

// The country name outweighs the stored code when the two disagree: code "de" with the name France
// is looked up by name and gives the code for France. If the name is unknown too, the result is
// the device region or, without regionWhenUnknown, empty. With no country name the stored code is
// returned unchanged.
std::string ContactsUtilObject::exportCountryCode(const LabelValueObject& address,
                                                  bool regionWhenUnknown) {
    std::string code = address.part("CountryCode");
    const std::string country = address.part("Country");
    if (!country.empty()) {
        // Display names and reverse look-ups go through ICU; an export meets
        // the same few countries again and again.
        auto name = countryCodes_.find("=" + code);
        // The map holds two kinds of entries: "=" plus a code leads to a display name, a plain
        // country name leads to a code. The sign keeps the two apart.
        if (name == countryCodes_.end()) {
            name = countryCodes_
                       .emplace("=" + code, LocaleNames::countryDisplayName(
                                                upper(code), CommonUtilObject::currentLanguage()))
                       .first;
        }
        if (!util_equals_ignore_case(country, name->second)) {
            auto found = countryCodes_.find(country);
            if (found == countryCodes_.end()) {
                found = countryCodes_
                            .emplace(country, CommonUtilObject::countryCodeFromName(country))
                            .first;
            }
            code = found->second;
            if (code.empty() && regionWhenUnknown) {
                code = util_to_lower(CommonUtilObject::deviceRegionCode());
            }
        }
    }
    return code;
}

// Writes a label line such as "Work:" and below it one line per part present, with a space and not
// a colon between the part's name and its value, so that part lines differ from label lines.
void ContactsUtilObject::addressBlock(const LabelValueObject& address, std::string& lines) {
    addLine(lines, nativeLabelOf(address.label), ":", std::string());
    for (const char* part : {"Street", "City", "State", "Zip"}) {
        auto found = address.valueDictionary.find(part);
        if (found == address.valueDictionary.end()) continue;
        addLine(lines, nativeLabelOf(part), " ", found->second);
    }
    // The country line depends on a CountryCode entry and is left out when the code is that of the
    // device region. A country name that cannot be resolved takes the device region here, so it
    // adds no line either.
    if (address.valueDictionary.count("CountryCode") == 0) return;
    const std::string code = exportCountryCode(address, true);
    if (!util_equals_ignore_case(code, CommonUtilObject::deviceRegionCode())) {
        addLine(lines, nativeLabelOf("CountryCode"), " ", code);
    }
}

// Splits the number into block and part: 43 - 36 = 7 gives block 1 and part 2, the state of the
// Home address. The first address that fits is used. Block 2 takes an address that is labelled
// neither Work nor Home, whatever its label says.
std::string ContactsUtilObject::addressPart(const ContactsObject& record, int32_t id) {
    const int32_t block = (id - 36) / 5;  // 0 Work, 1 Home, 2 Other
    const int32_t part = (id - 36) % 5;
    for (const LabelValueObject& address : record.addresses) {
        const std::string& label = address.label;
        const bool work = exportIs(label, "Work");
        const bool home = exportIs(label, "Home");
        const bool matches = block == 0 ? work : (block == 1 ? home : !work && !home);
        if (!matches) continue;
        static const char* const kParts[] = {"Street", "City", "State", "Zip"};
        if (part < 4) return address.part(kParts[part]);
        return exportCountryCode(address, false);
    }
    return std::string();
}

// Makes a real date cell in the default format; with a pattern of the user's the cell is text, so
// the chosen form is kept. A missing date gives an empty text cell.
int32_t ContactsUtilObject::dateCell(const OldDate& date) {
    if (!date) return old_xls_write_text(colNum, colNo, std::string());
    if (!defaultDateFormat()) return old_xls_write_text(colNum, colNo, formatDay(date));
    const std::string digits = CommonUtilObject::yyyymmddOfGmtDate(date);
    // Both sides have the form yyyymmdd, so comparing the strings compares the days. Excel's
    // serial dates begin in 1900: 19850702 becomes a date cell, while 18991231 and 19000101 itself
    // are written as ISO text.
    if (digits > "19000101") {
        return xls_write_cell_simple(colNum, colNo, "date", 0, digits.c_str());
    }
    return old_xls_write_text(colNum, colNo, CommonUtilObject::isoDayOfGmtDate(date));
}

// A contact without a photo gets a single space. Otherwise the cell holds either the name of a
// photo file written to the image folder or the picture itself. Trouble with a photo does not end
// the export; just a failed cell write is returned.
int32_t ContactsUtilObject::photoCell(const ContactsObject& record) {
    if (record.imageData.empty()) return old_xls_write_text(colNum, colNo, " ");
    if (!mEmbeddingPhotos) {
        const std::string name = genImageFileName(record);
        // The file is named .jpg: a photo in another format is written as JPEG.
        if (!writeFileAtomically(imageRootPath + name, util_photo_as_jpeg(record.imageData))) {
            // The name is still written to the cell and the row goes on; the log is the one trace
            // of the failure.
            util_log_native("exportExcel: the photo file " + name + " cannot be written");
        }
        return old_xls_write_text(colNum, colNo, name);
    }
    const std::string temporary = imageRootPath + kEmbedTemporaryName;
    // Stays -1 until the picture is placed, so each failure on the way ends in the empty cell at
    // the bottom.
    int32_t result = -1;
    RgbaImage image;
    // The codec takes the picture from a file, hence the temporary one. Decoding supplies the size
    // in pixels and also sorts out data that is not a readable image.
    if (writeFileAtomically(temporary, record.imageData) &&
        ImageUtil::decode(record.imageData, image) == kPlatformOk) {
        int width = image.width;
        int height = image.height;
        bool ready = true;
        // Widened before the multiplication, as the product of two large int sides could overflow.
        if (static_cast<int64_t>(width) * height > kMaxPictureArea) {
            auto [w, h] = CommonUtilObject::scaledSize(static_cast<float>(width),
                                                       static_cast<float>(height), 3072, 3072);
            RgbaImage scaled =
                CommonUtilObject::imageWithImage(image, static_cast<int>(w), static_cast<int>(h));
            std::string jpeg;
            // The order matters: the temporary file is replaced just when scaling and encoding
            // have succeeded. If one of the three steps fails, no picture is placed, rather than
            // the oversized original.
            ready = !scaled.empty() && ImageUtil::encodeJpeg(scaled, 80, jpeg) == kPlatformOk &&
                    writeFileAtomically(temporary, jpeg);
            // The size passed on has to be that of the file now on disk, which is the scaled one.
            width = scaled.width;
            height = scaled.height;
        }
        if (ready) {
            result = xls_write_picture(colNum, colNo, temporary.c_str(), width, height, kPictureBox,
                                       kPictureBox);
        }
    }
    // Reached on success and failure alike, so no temporary file stays among the photos.
    // xls_write_picture must be done with the file when it returns.
    std::remove(temporary.c_str());
    if (result == 0) return 0;
    return old_xls_write_text(colNum, colNo, std::string());
}
