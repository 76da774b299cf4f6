/*
 * Writes contacts as rows of a fixed-width sheet and turns such rows back into contacts, one row
 * per call, so the caller drives the loop. An export opens with exportOutlookExcelBegin, which
 * writes the titles; the row calls append to that sheet. An import opens with
 * importOutlookExcelBegin, which finds the title row, settles its language and fills `properties`,
 * the map from sheet column to layout column that importOutlookExcelAContact depends on. Both
 * directions use the column tables at the top and the same members rowNo, rowNum and colNum, so
 * one object can serve one run at a time.
 */
#include <cstring>
#include <map>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilLayouts.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "oldversion/engine/OldXlsCells.h"
#include "oldversion/engine/ParamsObject.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/native/util.h"

// The Outlook workbook layout: 50 fixed columns ("Categories" ... "Web
// Page") with their titles in one of eleven languages, one contact per row,
// written as an .xls workbook and read from one. The .xls codec keeps one
// workbook per thread.

namespace {

// Columns count from 0, so the last one is 49. The number also goes to old_xls_write_text as the
// row width with each cell, and must stay equal to the width given to xls_write_open.
constexpr int32_t kSheetColumns = 50;
constexpr size_t kNoteLimit = 102400;    // UTF-16 units of a note written
constexpr int kTitleBufferSize = 80;     // bytes read of a title cell
// 102400 * 2 + 20, that is two bytes for each UTF-16 unit of a note at kNoteLimit and a little
// room to spare. A change of kNoteLimit has to be carried over here.
constexpr int kSheetCellBufferSize = 204820;  // bytes read of a data cell
// Keys of outlookPropertiesForLanguage. A key that the map lacks is not an error: the title lookup
// then uses outlookProperties for it.
constexpr const char* kLanguageOrder[] = {"zh-Hans", "zh-Hant", "ja",    "fr", "de", "en",
                                          "it",      "pt",      "pt-PT", "es", "ru"};

// Phone columns: the label a column takes and which phone of that label it
// shows on export; on import every phone of the column gets the label. The
// second "Other" phone goes under "Other Fax", as the layout has always
// written it.
const oldlayouts::OutlookPhoneColumn kSheetPhoneColumns[] = {
    {30, "Workfax", 1}, {31, "Work", 1}, {32, "Work", 2}, {33, "Car", 1},    {34, "Work", 3},
    {35, "Homefax", 1}, {36, "Home", 1}, {37, "Home", 2}, {38, "Mobile", 1}, {39, "Other", 2},
    {40, "Other", 1},   {41, "Main", 1}, {42, "Pager", 1}};

// Address blocks of seven columns: street, street 2, street 3, city, state,
// postal code, country.
const oldlayouts::OutlookAddressBlock kSheetAddressBlocks[] = {{9, "Work"}, {16, "Home"}, {23, "Other"}};
// The gap between kSheetBirthday and kSheetNotes, columns 45 to 47, holds three e-mail addresses;
// the code below tests for them by number.
constexpr int32_t kSheetAnniversary = 43, kSheetBirthday = 44, kSheetNotes = 48, kSheetWebPage = 49;

// Serves both directions through textFieldOf. Import stores the note through this table, while
// export passes over kSheetNotes here because a note has to be cut to kNoteLimit first.
const oldlayouts::TextColumn kSheetTextColumns[] = {
    {1, &ContactsObject::prefix},     {2, &ContactsObject::firstName},
    {3, &ContactsObject::middleName}, {4, &ContactsObject::lastName},
    {5, &ContactsObject::suffix},     {6, &ContactsObject::company},
    {7, &ContactsObject::department}, {8, &ContactsObject::jobTitle},
    {kSheetNotes, &ContactsObject::note}};

// Gives the index in fieldImported for a layout column. Several columns can share one index: 12,
// 20 and 28 all lie in the address range and give 11. The result is -1 for a column outside the
// layout, which includes the -1 that marks an unrecognised title, so callers must test it before
// indexing.
int32_t flagOfColumn(int32_t column) {
    if (column == 0) return 0;
    if (column == 1) return 4;
    if (column >= 2 && column <= 4) return 1;
    if (column >= 5 && column <= 8) return column;  // suffix, company, department, job title
    if (column >= 9 && column <= 29) return 11;
    if (column >= 30 && column <= 42) return 9;
    if (column == kSheetAnniversary) return 14;
    if (column == kSheetBirthday) return 17;
    if (column >= 45 && column <= 47) return 10;
    if (column == kSheetNotes) return 18;
    if (column == kSheetWebPage) return 13;
    return -1;
}

// The date pattern of the Export_Date_Format setting; empty for "default".
std::string datePattern() {
    // Without a params object the result is the same as for "default": an empty pattern, which
    // formatDate and the import take as the sign to use the standard form.
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    std::string pattern = params ? params->getAParam("Export_Date_Format") : std::string();
    if (pattern.empty() || util_equals_ignore_case(pattern, "default")) return std::string();
    return pattern;
}

// The day is taken in GMT in both branches, so the time zone of the device cannot move a birthday.
// When gmtDay cannot split the date, the cell is left empty.
std::string formatDate(const OldDate& date, const std::string& pattern) {
    if (pattern.empty()) return oldlayouts::formatGmtDay(date, '-');
    int32_t year = 0, month = 0, day = 0;
    if (!CommonUtilObject::gmtDay(date, year, month, day)) return std::string();
    return util_format_ymd(pattern, year, month, day);
}

// A result other than 0 is a failure, and the row writer stops on it.
int writeText(int32_t column, const std::string& text) {
    return old_xls_write_text(kSheetColumns, column, text);
}

// At most `limit` UTF-16 units of a text, never half a character.
std::string firstUnits(const std::string& text, size_t limit) {
    std::u16string units = foundation_utf8_to_utf16(text);
    if (units.size() <= limit) return text;
    size_t cut = limit;
    // A unit from D800 to DBFF is the first half of a pair. If it is the last unit kept, its
    // partner is already cut off, so it goes too. With a limit of 3 and the units 61 62 D83D DE00,
    // the cut falls back from 3 to 2 and leaves "ab".
    if (cut > 0 && units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut;
    units.resize(cut);
    return foundation_utf16_to_utf8(units);
}

// The text of a cell as read: 8-bit and Unicode texts, numbers as whole
// numbers. False for other types and for an empty Unicode text.
bool cellText(const char* type, const char* value, size_t size, std::string& text) {
    // Cleared first, so a cell of an unknown type leaves no text from an earlier one.
    text.clear();
    if (std::strcmp(type, "integer") == 0) {
        text = value;
        return true;
    }
    if (std::strcmp(type, "decimal") == 0) {
        char buffer[64];
        // Long numbers such as phone numbers may be stored as decimals. "7.0" becomes "7" and
        // "1.39E+10" becomes "13900000000", without exponent or decimal point.
        std::snprintf(buffer, sizeof buffer, "%.0lf", std::atof(value));
        text = buffer;
        return true;
    }
    text = old_xls_cell_text(type, value, size);
    // An empty 8-bit text still counts as read. The import therefore compares it with the row
    // before, and a cell that has become empty in this way marks the row as changed.
    return std::strcmp(type, "text") == 0 || !text.empty();
}

// Tells the import whether a date column holds a day serial or a written date.
bool isNumber(const char* type) {
    return std::strcmp(type, "integer") == 0 || std::strcmp(type, "decimal") == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Export

int32_t ContactsUtilObject::exportOutlookExcelBegin(const std::string& path,
                                                    const std::string& sortType, int32_t maxCount,
                                                    bool /*inAGroup*/, int32_t /*groupIndex*/) {
    genSortedContacts(sortType);
    // Counts contacts without the title row, unlike exportRowNo, which counts rows of the sheet
    // including the titles.
    rowNum = static_cast<int32_t>(workingSet().size());
    rowNo = 0;
    colNum = kSheetColumns;
    exportRowNo = 0;
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    const std::string language = params ? params->getAParam("Excel_Language") : std::string();
    // An empty or unknown language setting falls back to outlookProperties, so the titles are
    // written in any case.
    auto titles = outlookPropertiesForLanguage.find(language);
    const std::vector<std::string>& written =
        titles != outlookPropertiesForLanguage.end() ? titles->second : outlookProperties;
    // One row more than maxCount, for the titles.
    int32_t result = xls_write_open(path.c_str(), maxCount + 1, kSheetColumns);
    if (result != 0) return result;
    for (int32_t column = 0; column < kSheetColumns; ++column) {
        // This layout is fixed, so the map is the identity: sheet column n carries layout column
        // n.
        outlookPropertyID[static_cast<size_t>(column)] = column;
        // A title list with fewer than 50 entries gives empty titles for the rest instead of being
        // read past its end.
        writeText(column, column < static_cast<int32_t>(written.size())
                              ? written[static_cast<size_t>(column)]
                              : std::string());
    }
    ++exportRowNo;
    return 0;
}

// Writes a cell for each of the 50 columns, empty ones included, and stops at the first cell that
// fails. The phone, address and text tables are asked first; the switch is left with the columns
// that need handling of their own.
int32_t ContactsUtilObject::exportOutlookExcelAContact(const ContactsObject& record) {
    // Counted before the cells are written, so a row that fails halfway is counted as well.
    ++exportRowNo;
    const std::string pattern = datePattern();
    for (int32_t column = 0; column < kSheetColumns; ++column) {
        std::string value;
        if (const oldlayouts::OutlookPhoneColumn* phone =
                oldlayouts::phoneColumnOf(kSheetPhoneColumns, column)) {
            // The ordinal picks among phones of one label: column 32 shows the second Work phone.
            // A contact with fewer phones of that label gives null and an empty cell.
            const LabelValueObject* found =
                oldlayouts::outlookPhone(record, phone->label, phone->ordinal);
            if (found) value = found->value;
        } else if (const oldlayouts::OutlookAddressBlock* block =
                       oldlayouts::addressBlockOf(kSheetAddressBlocks, 7, column)) {
            const LabelValueObject* address = oldlayouts::addressLabelled(record, block->label);
            // Indexed by the offset in the block: column 12 is 12 - 9 = 3, the city. The null keys
            // are the second and third street columns, which stay empty because the whole street
            // goes into the first.
            static const char* const kKeys[] = {"Street", nullptr, nullptr,  "City",
                                                "State",  "Zip",   "Country"};
            const char* key = kKeys[column - block->first];
            if (address && key) value = address->part(key);
            if (column == 9) util_replace_all(value, "\n", " ");
        } else if (column != kSheetNotes && oldlayouts::textFieldOf(kSheetTextColumns, record, column)) {
            value = *oldlayouts::textFieldOf(kSheetTextColumns, record, column);
        } else {
            switch (column) {
                case 0:
                    value = record.groupName;
                    // Several group names are held one per line; in the sheet they are parted by
                    // semicolons. The import turns them back, so both replacements must stay in
                    // step.
                    util_replace_all(value, "\n", ";");
                    break;
                case kSheetAnniversary:
                    // The sheet has one column for this, so the first date is taken whatever its
                    // label, and later dates are not written.
                    if (!record.associatedDates.empty())
                        value = formatDate(record.associatedDates[0].valueDate, pattern);
                    break;
                case kSheetBirthday:
                    value = formatDate(record.birthday, pattern);
                    break;
                case 45:
                case 46:
                case 47:
                    // Column 45 takes the first address, 46 the second and 47 the third, in stored
                    // order. Their labels have no place in the sheet.
                    if (record.emailAddresses.size() > static_cast<size_t>(column - 45))
                        value = record.emailAddresses[static_cast<size_t>(column - 45)].value;
                    break;
                case kSheetNotes:
                    value = firstUnits(record.note, kNoteLimit);
                    break;
                case kSheetWebPage:
                    if (!record.websiteURLs.empty()) value = record.websiteURLs[0].value;
                    break;
                default:
                    break;
            }
        }
        int result = writeText(column, value);
        if (result != 0) return result;
    }
    return 0;
}

// Leaves picking the contact to exportNextSortedRow and hands it the row writer as a member
// pointer; the overload below is given the contact by its caller.
int32_t ContactsUtilObject::exportOutlookExcelARow(std::string& displayName) {
    return exportNextSortedRow(displayName, &ContactsUtilObject::exportOutlookExcelAContact);
}

// Does not touch rowNo, so it can write a contact without moving the place in the sorted list.
int32_t ContactsUtilObject::exportOutlookExcelARow(std::string& displayName,
                                                   const ContactsObject& record) {
    displayName = oldlayouts::displayName(record);
    return exportOutlookExcelAContact(record);
}

// ---------------------------------------------------------------------------
// Import

int32_t ContactsUtilObject::importOutlookExcelBegin(const std::string& path,
                                                    ImportErrorObject& error) {
    const std::string name = oldlayouts::fileName(path);
    if (!util_file_exists(path)) {
        return oldlayouts::fail(error, kImportFileInvalid, "The file '%@' does not exist.", {name});
    }
    const char* kNotValid = "The file '%@' is not a valid Excel 97-2003 worksheet.";
    // Reset before the open, so that after a failed open rowNo is not below rowNum and
    // importOutlookExcelAContact reports the end at once instead of reading.
    rowNum = rowNo = 0;
    int firstRow = 0, rowEnd = 0;
    if (xls_read_open(path.c_str(), &firstRow, &rowEnd) != 0) {
        // Closed here because excelReaderOpen_ is not set yet. The failures further down leave the
        // workbook open and rely on importExcelEnd.
        xls_read_close();
        return oldlayouts::fail(error, kImportFileInvalid, kNotValid, {name});
    }
    // importExcelEnd closes the workbook.
    isXlsx = false;
    excelReaderOpen_ = true;
    // One past the last row: reading ends when rowNo reaches it.
    rowNum = rowEnd;
    if (rowNum <= 0)
        return oldlayouts::fail(error, kImportFileEmpty, "The file '%@' is empty.", {name});

    // The title row: the first row that has cells (leading empty rows are skipped).
    int firstColumn = 0, columnEnd = 0;
    for (;; ++rowNo) {
        if (rowNo >= rowNum) {
            return oldlayouts::fail(error, kImportFileEmpty, "The file '%@' is empty.", {name});
        }
        int found = xls_read_seek_row(rowNo, &firstColumn, &columnEnd);
        if (found < 0) return oldlayouts::fail(error, kImportFileInvalid, kNotValid, {name});
        if (found == 1 && columnEnd > 0) break;
    }
    // Also an exclusive end. It comes from the title row alone, so cells of a data row to the
    // right of the last title are not read.
    colNum = columnEnd;

    std::vector<std::string> titles;
    char type[XLS_TYPE_NAME_SIZE];
    char value[kTitleBufferSize];
    for (int32_t column = 0; column < colNum; ++column) {
        int result = xls_read_cell_text(rowNo, column, type, value, sizeof value);
        if (result == -2) break;
        // A missing title keeps its place as an empty string, so that an index into `titles` stays
        // the sheet column. Skipping it would shift the columns after it.
        if (result == 0 || result == -1) {
            titles.emplace_back();
            continue;
        }
        if (result < 0) {
            // The row in an error counts from 1, as shown in the message, while the column counts
            // from 0.
            error.rowNo = rowNo + 1;
            error.colNo = column;
            return oldlayouts::fail(error, kImportBadHeaders, "Invalid property name in cell %@%d.",
                                    {CommonUtilObject::colNameInExcel(column), int64_t{rowNo + 1}});
        }
        // A title must be text; a number or other type refuses the whole file instead of being
        // passed over as an unknown column.
        if (std::strcmp(type, "text") != 0 && std::strcmp(type, "unicode") != 0) {
            error.rowNo = rowNo + 1;
            error.colNo = column;
            return oldlayouts::fail(error, kImportBadProperty,
                                    "Invalid property name in cell %@%d.",
                                    {CommonUtilObject::colNameInExcel(column), int64_t{rowNo + 1}});
        }
        std::string text;
        cellText(type, value, sizeof value, text);
        // Titles are compared without spaces and punctuation, so "Business Street 2" and
        // "business-street-2" meet as the same word; letter case is ignored later. The language
        // lists go through a similar stripping in `entries`.
        text = oldlayouts::without(old_trim_whitespace(text), " _-/():.");
        // These titles do not fit this layout. One of them refuses the file even when the other
        // titles would be recognised.
        for (const char* own : {"Groupname", "Emailaddresses", "Addresses", "Phonenumbers", "Image",
                                "WebsiteURL", "WorkStreet"}) {
            if (util_equals_ignore_case(text, own)) {
                error.rowNo = rowNo + 1;
                error.colNo = column;
                return oldlayouts::fail(
                    error, kImportBadProperty, "Invalid property name '%1$@' in cell %2$@%3$d.",
                    {text, CommonUtilObject::colNameInExcel(column), int64_t{rowNo + 1}});
            }
        }
        titles.push_back(text);
    }

    // The language of the titles: the first non-empty title of columns 0 to 4
    // that a language holds decides; among several languages holding it, the
    // one that holds the most titles of the row (then the order of
    // kLanguageOrder) is taken.
    std::map<std::string, std::vector<std::string>> normalised;
    // Strips the titles of a language once and keeps them, since `score` asks for the same list
    // for each title of the row. The returned reference stays valid while other languages are
    // added, because std::map does not move its elements.
    auto entries = [&](const std::string& language) -> const std::vector<std::string>& {
        auto known = normalised.find(language);
        if (known != normalised.end()) return known->second;
        std::vector<std::string>& out = normalised[language];
        auto source = outlookPropertiesForLanguage.find(language);
        const std::vector<std::string>& words =
            source != outlookPropertiesForLanguage.end() ? source->second : outlookProperties;
        for (const std::string& word : words) out.push_back(oldlayouts::without(word, " -/():."));
        return out;
    };
    // The index found doubles as the layout column, so the lists of the languages must have the
    // same order. If a list holds a word twice, the first place counts.
    auto position = [&](const std::string& language, const std::string& title) -> int32_t {
        const std::vector<std::string>& words = entries(language);
        for (size_t i = 0; i < words.size(); ++i) {
            if (util_equals_ignore_case(words[i], title)) return static_cast<int32_t>(i);
        }
        return -1;
    };
    auto score = [&](const std::string& language) {
        int32_t n = 0;
        for (const std::string& title : titles)
            n += !title.empty() && position(language, title) >= 0;
        return n;
    };
    // The choice can change: a title among the first five that the chosen language lacks starts it
    // again. English is taken without scoring as soon as it holds such a title. If "fr" was chosen
    // for column 0 and column 1 is known in English but not in French, "en" takes over. A title
    // that no language holds refuses the file.
    std::string chosen;
    for (size_t column = 0; column < titles.size() && column < 5; ++column) {
        const std::string& title = titles[column];
        if (title.empty()) continue;
        if (!chosen.empty() && position(chosen, title) >= 0) continue;
        if (position("en", title) >= 0) {
            chosen = "en";
            continue;
        }
        std::string best;
        int32_t bestScore = -1;
        for (const char* language : kLanguageOrder) {
            if (position(language, title) < 0) continue;
            int32_t s = score(language);
            if (s > bestScore) {
                best = language;
                bestScore = s;
            }
        }
        if (best.empty()) {
            error.rowNo = rowNo + 1;
            error.colNo = static_cast<int32_t>(column);
            return oldlayouts::fail(
                error, kImportBadProperty, "Invalid property name '%1$@' in cell %2$@%3$d.",
                {title, CommonUtilObject::colNameInExcel(static_cast<int64_t>(column)),
                 int64_t{rowNo + 1}});
        }
        chosen = best;
    }
    // Happens when the first five titles are empty or the row has none; titles further right are
    // then judged as English.
    if (chosen.empty()) chosen = "en";

    properties.clear();
    int32_t recognised = 0, unrecognised = 0, present = 0;
    for (const std::string& title : titles) {
        int32_t at = title.empty() ? -1 : position(chosen, title);
        if (!title.empty()) {
            ++present;
            (at >= 0 ? recognised : unrecognised) += 1;
        }
        // One entry per title, empty and unknown ones included with the number -1, so the index
        // stays the sheet column. The name comes from outlookProperties in any language; no
        // language list may be longer than that one, as the position found indexes it.
        properties.emplace_back(at, at >= 0 ? outlookProperties[static_cast<size_t>(at)] : "", 0);
    }
    if (present == 0) {
        properties.clear();
        return oldlayouts::fail(error, kImportFileEmpty, "The file '%@' is empty.", {name});
    }
    // Unknown titles are tolerated beside at least ten known ones: 10 known and 5 unknown pass, 9
    // known and 1 unknown do not. Without unknown titles, a few known ones are enough.
    if (unrecognised > 0 && recognised <= 9) {
        properties.clear();
        return oldlayouts::fail(error, kImportBadHeaders, "Invalid column headers.");
    }
    fieldImported.fill(false);
    for (const PropertyObject& property : properties) {
        int32_t flag = flagOfColumn(property.propertyNameID);
        if (flag >= 0) fieldImported[static_cast<size_t>(flag)] = true;
    }
    // Empty strings stand for the row before the first, so a first row with a value counts as
    // changed.
    lastRowValues.assign(properties.size(), std::string());
    ++rowNo;
    return 0;
}

// The result and `record` are read together. An empty record with 0 means the rows are used up. A
// filled record with 0 is a row to leave out: no values, neither name nor company, or the same as
// before. With 1 the contact is to be taken. Needs the `properties` and lastRowValues set up by
// importOutlookExcelBegin.
int32_t ContactsUtilObject::importOutlookExcelAContact(std::optional<ContactsObject>& record,
                                                       ImportErrorObject& error) {
    record.reset();
    if (rowNo >= rowNum) return 0;
    record.emplace();
    ContactsObject& contact = *record;
    LabelValueObject parts[3];  // Work, Home, Other, as kSheetAddressBlocks
    for (size_t i = 0; i < 3; ++i) {
        parts[i].label = kSheetAddressBlocks[i].label;
        parts[i].valueType = LabelValueObject::kDictionary;
    }
    const std::string pattern = datePattern();
    std::vector<char> buffer(kSheetCellBufferSize);
    char type[XLS_TYPE_NAME_SIZE];
    bool changed = false, anyValue = false;
    const int32_t columns = static_cast<int32_t>(properties.size());
    for (int32_t column = 0; column < columns; ++column) {
        int result =
            xls_read_cell_text(rowNo, column, type, buffer.data(), static_cast<int>(buffer.size()));
        if (result == -1 && column == 0) {
            // A row without cells: reading goes on with the next row.
            if (++rowNo >= rowNum) return 0;
            // The ++column of the loop brings this back to 0 for the new row.
            column = -1;
            continue;
        }
        // A missing cell leaves lastRowValues as it was, so a gap below a value does not count as
        // a change.
        if (result == 0 || result == -1) continue;
        if (result == -2) break;
        if (result < 0) {
            // Noted before rowNo moves on; the message reads it from here.
            error.rowNo = rowNo + 1;
            error.colNo = column;
            ++rowNo;  // the row is consumed, so the row loop reaches the end
            return oldlayouts::fail(
                error, kImportBadCell,
                "Unable to get the value of cell %1$@%2$d (error code %3$d).",
                {CommonUtilObject::colNameInExcel(column), int64_t{error.rowNo}, int64_t{-result}});
        }
        std::string text;
        if (!cellText(type, buffer.data(), buffer.size(), text)) continue;
        // Compares the untrimmed text with the last one read in this column. Rows that are left
        // out later update it too, so a repeat is judged against the sheet and not against the
        // contacts taken.
        if (text != lastRowValues[static_cast<size_t>(column)]) {
            lastRowValues[static_cast<size_t>(column)] = text;
            changed = true;
        }
        if (old_trim_whitespace(text).empty()) continue;
        std::string value = old_trim_blanks(text);
        anyValue = true;
        const int32_t at = properties[static_cast<size_t>(column)].propertyNameID;
        // Placed after the comparison, so a column with an unknown title still helps to tell two
        // rows apart and to show that the row has values.
        if (at < 0) continue;
        if (const oldlayouts::OutlookPhoneColumn* phone =
                oldlayouts::phoneColumnOf(kSheetPhoneColumns, at)) {
            oldlayouts::appendOutlookPhone(contact, phone->label, value);
        } else if (const oldlayouts::OutlookAddressBlock* block =
                       oldlayouts::addressBlockOf(kSheetAddressBlocks, 7, at)) {
            // The pointer difference is the number of the block, so `parts` must keep the order of
            // kSheetAddressBlocks.
            LabelValueObject& part = parts[block - kSheetAddressBlocks];
            std::map<std::string, std::string>& dictionary = part.valueDictionary;
            switch (at - block->first) {
                case 0:
                    dictionary["Street"] = value;
                    break;
                case 1:
                case 2: {
                    // Street 2 and 3 become further lines: "12 Hill Road" and "Floor 3" give a
                    // street of two lines. If the first street column was empty, the value starts
                    // the street without a leading line break.
                    std::string& street = dictionary["Street"];
                    street = street.empty() ? value : street + "\n" + value;
                    break;
                }
                case 3:
                    dictionary["City"] = value;
                    break;
                case 4:
                    dictionary["State"] = value;
                    break;
                case 5:
                    dictionary["Zip"] = value;
                    break;
                default:
                    // The contact keeps a country code, while the sheet holds whatever was typed
                    // in the cell.
                    dictionary["CountryCode"] = countryCodeOfCell(value);
                    break;
            }
        } else if (at == kSheetBirthday || at == kSheetAnniversary) {
            OldDate date;
            if (isNumber(type)) {
                int year = 0, month = 0, day = 0;
                // Takes the raw cell and not `value`, which cellText has rounded to a whole
                // number. In the 1900 date system serial 36526 is 2000-01-01. If the serial cannot
                // be converted the date stays empty and the row goes on.
                if (xls_text_serial_to_date(buffer.data(), &year, &month, &day) == 0) {
                    char iso[32];
                    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
                    date = CommonUtilObject::dateFromString(iso);
                }
            } else {
                int32_t year = 0, month = 0, day = 0;
                // The pattern of the setting comes first, since a text such as 03/04/2020 can be
                // read in two ways; the general parser is asked when the pattern is empty or does
                // not fit.
                if (!pattern.empty() && util_parse_ymd(pattern, value, year, month, day))
                    date = CommonUtilObject::gmtDate(year, month, day);
                if (!date) date = CommonUtilObject::dateFromString(value);
            }
            if (at == kSheetBirthday) {
                contact.birthday = date;
            } else {
                oldlayouts::appendAnniversary(contact, date);
            }
        } else if (at >= 45 && at <= 47) {
            oldlayouts::appendLabelled(contact.emailAddresses, "Work", value);
        } else if (at == kSheetWebPage) {
            oldlayouts::appendWorkURLs(contact, value);
        } else if (at == 0) {
            util_replace_all(value, ";", "\n");
            contact.groupName = value;
        } else {
            if (std::string* field = oldlayouts::textFieldOf(kSheetTextColumns, contact, at))
                *field = value;
        }
    }
    // Moved on before the checks below, so a row that is left out is not read again.
    ++rowNo;
    if (!anyValue) return 0;
    if (!oldlayouts::hasNameOrCompany(contact)) return 0;
    // Done after the last column because the parts of an address are spread over several cells.
    // The contact gets Home first although the sheet has Work first.
    oldlayouts::appendAddressParts(contact,
                                   {&parts[1], &parts[0], &parts[2]});  // Home, Work, Other
    return changed ? 1 : 0;
}
